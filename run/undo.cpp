#include "undo.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "text/texts.h"
#include "text/voice.h"
#include "transfer/copy.h"
#include "transfer/duplicate.h"
#include "transfer/file_handle.h"
#include "transfer/journal_hooks.h"
#include "transfer/move.h"
#include "transfer/path_parts.h"

namespace {

struct undo_counts {
    unsigned long restored = 0, kept = 0, failed = 0;
};

// What happened to one record.
enum class verdict {
    restored,  ///< taken back
    nothing,   ///< nothing of it was left to take back
    kept,      ///< left as it is, reported
    failed,    ///< taking it back failed, reported
    skipped,   ///< a directory that still holds something: it stays, unreported
};

class undoer {
  public:
    undoer(run_state& rs, std::string journal) : rs_(rs), journal_(std::move(journal)) {}

    verdict take_back(const journal_record& r);

  private:
    bool exists(const std::string& p) { return facts_of_path(rs_.sys, p.c_str()).size >= 0; }
    // Still what the run left there: the source's size and time.
    bool as_left(const journal_record& r, const std::string& p) {
        return r.facts.size >= 0 && kept_as_recorded(facts_of_path(rs_.sys, p.c_str()), r.facts);
    }
    std::string backup(const journal_record& r) const {
        return journal_ + ".backup" + rs_.sys.path_separator() + std::to_string(r.serial);
    }
    // Whether the source path leads to another file than the copy: not the
    // copy itself (the source replaced by a link to it, its folder by a link
    // to the copy's folder, or one folder seen through a second view). A
    // copy goes only then: otherwise its bytes may be the only ones.
    bool apart(const journal_record& r) {
        return sameness_of(rs_, r.src.c_str(), r.dst.c_str()) == sameness::distinct;
    }
    bool same_bytes(const std::string& a, const std::string& b);
    // Whether the source path and the moved file's are two hard links of one
    // file, in two folders: what a rename by a link and an unlink leaves
    // when it ends between the two. Never a source that is a symbolic link
    // to the file, nor a folder that is one folder seen twice.
    bool two_names(const journal_record& r) {
        file_identity a, b, fa, fb;
        return rs_.sys.identify_path(r.src, a) && rs_.sys.identify_path(r.dst, b) &&
               same_file_number(a, b) && rs_.sys.link_resolved(r.src) == r.src &&
               rs_.sys.identify_path(folder_of(r.src), fa) &&
               rs_.sys.identify_path(folder_of(r.dst), fb) && !same_file_number(fa, fb);
    }

    void name(const std::string& p) {
        con_printf(rs_.sys, console_stream::out, text(rs_, text_id::file_name),
                   shown_on(rs_, console_stream::out, p).c_str());
    }
    void kept(text_id why) {
        con_printf(rs_.sys, console_stream::err, "%s\n", text(rs_, why));
    }
    verdict keep(const std::string& p, text_id why) {
        name(p);
        con_printf(rs_.sys, console_stream::out, "\n");
        kept(why);
        return verdict::kept;
    }
    // A file kept over its backup: the old content stays, and where it is.
    verdict keep_over_backup(const journal_record& r, text_id why) {
        verdict v = keep(r.dst, why);
        left_backup(r);
        return v;
    }
    void left_backup(const journal_record& r) {
        const std::string b = backup(r);
        if (exists(b))
            con_printf(rs_.sys, console_stream::err, text(rs_, text_id::undo_backup_left),
                       shown_on(rs_, console_stream::err, b).c_str());
    }

    verdict remove_copy(const journal_record& r);
    verdict move_back(const journal_record& r, bool then_backup);
    verdict restore_backup(const journal_record& r);
    verdict judge_open(const journal_record& r);

    run_state& rs_;
    std::string journal_;
};

// Whether two files hold the same bytes, read through; false when either
// cannot be read.
bool undoer::same_bytes(const std::string& a, const std::string& b) {
    file_handle ha(rs_.sys), hb(rs_.sys);
    if (rs_.sys.open_read(a, ha.slot()) != dos_error::none ||
        rs_.sys.open_read(b, hb.slot()) != dos_error::none)
        return false;
    char* x = rs_.copy_buffers[0];
    char* y = rs_.copy_buffers[1];
    for (;;) {
        long n = rs_.sys.read(ha.get(), x, copy_block_size);
        long m = n > 0 ? rs_.sys.read(hb.get(), y, static_cast<std::size_t>(n)) : 0;
        if (n < 0 || m < 0 || m != n) return false;
        if (n == 0) return rs_.sys.read(hb.get(), y, 1) == 0;
        if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    }
}

// A copy goes only while its source is still there as it was, and is
// another file than the copy: otherwise it may be the only one left. A copy
// that is gone while its source is as it was has nothing left to take back
// (an undo that ended after the removal, before its mark).
verdict undoer::remove_copy(const journal_record& r) {
    if (!exists(r.dst)) {
        // Removed since, or by an undo that ended before its mark: nothing
        // is left to take back, and nothing is kept.
        name(r.dst);
        con_printf(rs_.sys, console_stream::out, "%s", text(rs_, text_id::undo_gone));
        return verdict::nothing;
    }
    if (!as_left(r, r.dst)) return keep(r.dst, text_id::undo_kept_changed);
    if (!as_left(r, r.src) || !apart(r)) return keep(r.dst, text_id::undo_kept_only_copy);
    name(r.dst);
    con_printf(rs_.sys, console_stream::out, "%s", text(rs_, text_id::undo_removed));
    if (rs_.sys.remove_file(r.dst) != dos_error::none) {
        kept(text_id::undo_failed);
        return verdict::failed;
    }
    return verdict::restored;
}

// The moved file goes back by the road of --move: a rename that never
// replaces, or a copy that is synced before the file leaves. A file now at
// the source's path is never replaced. An undo that ended on the way is
// finished: the file back whole at the source's path (its size, time and
// bytes) while the moved one is still there means the copy back was made,
// and the moved one goes; the file back with the moved one gone means it
// went back, and only the backup of a move over a file may be left to
// restore. A half copy back is no whole one: both stay.
verdict undoer::move_back(const journal_record& r, bool then_backup) {
    const std::string b = backup(r);
    const bool back = as_left(r, r.src);
    if (back && !exists(r.dst)) {
        if (!then_backup || !exists(b)) return verdict::nothing;
    } else if (back && as_left(r, r.dst)) {
        if (!two_names(r) && (!apart(r) || !same_bytes(r.src, r.dst)))
            return then_backup ? keep_over_backup(r, text_id::undo_kept_taken)
                               : keep(r.dst, text_id::undo_kept_taken);
        name(r.dst);
        con_printf(rs_.sys, console_stream::out, text(rs_, text_id::undo_back),
                   shown_on(rs_, console_stream::out, r.src).c_str());
        if (rs_.sys.remove_file(r.dst) != dos_error::none) {
            kept(text_id::undo_failed);
            return verdict::failed;
        }
        if (!then_backup) return verdict::restored;
    } else if (back && then_backup && !exists(b)) {
        // The backup goes only once the file it kept is back on the disk.
        return verdict::nothing;
    } else if (back && then_backup) {
        // The backup was being restored when the undo ended: a whole one
        // is there already, and only the backup is left to go.
        if (facts_of_path(rs_.sys, r.dst.c_str()) == facts_of_path(rs_.sys, b.c_str()) &&
            same_bytes(r.dst, b)) {
            rs_.sys.remove_file(b);
            return verdict::restored;
        }
        return keep_over_backup(r, text_id::undo_kept_changed);
    } else {
        if (!as_left(r, r.dst))
            return then_backup ? keep_over_backup(r, text_id::undo_kept_changed)
                               : keep(r.dst, text_id::undo_kept_changed);
        if (exists(r.src))
            return then_backup ? keep_over_backup(r, text_id::undo_kept_taken)
                               : keep(r.dst, text_id::undo_kept_taken);
        name(r.dst);
        con_printf(rs_.sys, console_stream::out, text(rs_, text_id::undo_back),
                   shown_on(rs_, console_stream::out, r.src).c_str());
        outcome o = move_file(rs_, r.dst.c_str(), r.src.c_str());
        if (o != outcome_code::transferred) {
            // A refused create with no file at the old place: the folder
            // itself (a read-only disk, no right to write in it), not a file
            // of the name.
            if (o == outcome_code::read_only && !exists(r.src))
                con_printf(rs_.sys, console_stream::err, "%s\n",
                           text(rs_, text_id::undo_folder_refused));
            else
                con_printf(rs_.sys, console_stream::err, "%s\n", outcome_message(rs_, o));
            return o == outcome_code::not_copied ? verdict::kept : verdict::failed;
        }
        if (!then_backup) return verdict::restored;
    }
    // The file that the move replaced comes back from the backup.
    name(r.dst);
    con_printf(rs_.sys, console_stream::out, "%s", text(rs_, text_id::undo_restored));
    if (exists(r.dst)) {
        kept(text_id::undo_kept_taken);
        left_backup(r);
        return verdict::kept;
    }
    outcome o = copy_file(rs_, b.c_str(), r.dst.c_str());
    if (o != outcome_code::transferred || !rs_.sys.sync_file(r.dst)) {
        con_printf(rs_.sys, console_stream::err, "%s\n", text(rs_, text_id::undo_failed));
        return verdict::failed;
    }
    rs_.sys.remove_file(b);
    return verdict::restored;
}

// An overwritten file gets its old content and stamp back from the backup.
// An undo that ended once the old file was back is finished: before the
// backup went, only the backup goes; after, nothing is left to do.
verdict undoer::restore_backup(const journal_record& r) {
    std::string b = backup(r);
    // The backup goes only once the old file is back on the disk.
    if (!as_left(r, r.dst) && !exists(b)) return verdict::nothing;
    if (!as_left(r, r.dst) &&
        facts_of_path(rs_.sys, r.dst.c_str()) == facts_of_path(rs_.sys, b.c_str()) &&
        same_bytes(r.dst, b)) {
        rs_.sys.remove_file(b);
        return verdict::restored;
    }
    if (!as_left(r, r.dst)) return keep_over_backup(r, text_id::undo_kept_changed);
    name(r.dst);
    con_printf(rs_.sys, console_stream::out, "%s", text(rs_, text_id::undo_restored));
    if (replace_file(rs_, b.c_str(), r.dst.c_str()) != outcome_code::transferred ||
        !rs_.sys.sync_file(r.dst)) {
        kept(text_id::undo_failed);
        return verdict::failed;
    }
    rs_.sys.remove_file(b);
    return verdict::restored;
}

// A transfer that began and has no end in the journal: what the files say.
verdict undoer::judge_open(const journal_record& r) {
    bool src_as_was = as_left(r, r.src), src_there = exists(r.src);
    bool dst_whole = as_left(r, r.dst), dst_there = exists(r.dst);
    bool moving = r.kind == transfer_kind::rename || r.kind == transfer_kind::move_copy ||
                  r.kind == transfer_kind::move_over;
    bool over = r.kind == transfer_kind::overwrite || r.kind == transfer_kind::move_over;
    if (moving && !src_there && dst_whole) return move_back(r, r.kind == transfer_kind::move_over);
    if (src_as_was && over) {
        // Either the replacement arrived whole, or the old file is still there.
        if (dst_whole) return restore_backup(r);
        if (facts_of_path(rs_.sys, r.dst.c_str()) == facts_of_path(rs_.sys, backup(r).c_str())) {
            rs_.sys.remove_file(backup(r));
            return verdict::nothing;
        }
        return keep_over_backup(r, text_id::undo_kept_unclear);
    }
    if (src_as_was && r.kind == transfer_kind::rename) {
        // A rename is one step: the source still there was not renamed. A
        // host that renames by a link and an unlink may have left the link.
        file_identity a, b;
        if (rs_.sys.identify_path(r.src, a) && rs_.sys.identify_path(r.dst, b) &&
            same_file_number(a, b))
            rs_.sys.remove_file(r.dst);
        return verdict::nothing;
    }
    if (src_as_was && !dst_there) return verdict::nothing;
    // A planned copy without its "made" line was not created by the run
    // (or only in the instant before that line, still empty): what is there
    // is not the run's, and stays as it is.
    if (r.planned && !r.made && !dst_whole && r.kind != transfer_kind::rename)
        return verdict::nothing;
    // The record comes after the copy's exclusive create: what is there is
    // the run's own part, no longer than its source.
    if (src_as_was && r.kind != transfer_kind::rename &&
        facts_of_path(rs_.sys, r.dst.c_str()).size <= r.facts.size) {
        name(r.dst);
        con_printf(rs_.sys, console_stream::out, "%s", text(rs_, text_id::undo_removed));
        if (rs_.sys.remove_file(r.dst) == dos_error::none) return verdict::restored;
        kept(text_id::undo_failed);
        return verdict::failed;
    }
    return keep(dst_there ? r.dst : r.src, text_id::undo_kept_unclear);
}

verdict undoer::take_back(const journal_record& r) {
    if (r.is_dir) {
        // Only an empty one goes; one that holds a file still stays, unreported.
        if (rs_.sys.remove_dir(r.dst) || !exists(r.dst)) return verdict::nothing;
        return verdict::skipped;
    }
    bool over = r.kind == transfer_kind::overwrite || r.kind == transfer_kind::move_over;
    switch (r.end) {
        case transfer_end::failed:
            return verdict::nothing;
        case transfer_end::open:
            return judge_open(r);
        case transfer_end::kept:
            return over ? restore_backup(r) : remove_copy(r);
        case transfer_end::done:
            break;
    }
    switch (r.kind) {
        case transfer_kind::copy:
            return remove_copy(r);
        case transfer_kind::overwrite:
            return restore_backup(r);
        case transfer_kind::rename:
        case transfer_kind::move_copy:
            return move_back(r, false);
        case transfer_kind::move_over:
            return move_back(r, true);
    }
    return verdict::kept;
}

}  // namespace

int run_undo(run_state& rs) {
    const char* path = rs.settings.ext.undo_file;
    std::vector<journal_record> records;
    journal_status s = read_journal(rs.sys, path, records);
    // The marks of what is taken back go into the journal; the transfers that
    // take it back are journaled nowhere.
    run_journal marks(rs.sys);
    journal_status m = s == journal_status::ok ? marks.open(path, false) : s;
    if (m == journal_status::busy) {
        // A running watch that moves files would sort each one again as it
        // comes back, and its records would interleave with the marks.
        con_printf(rs.sys, console_stream::err, text(rs, text_id::journal_busy_undo),
                   shown_on(rs, console_stream::err, path).c_str());
        return 1;
    }
    if (s == journal_status::ok && m != journal_status::ok) {
        con_printf(rs.sys, console_stream::err, text(rs, text_id::journal_not_written),
                   shown_on(rs, console_stream::err, path).c_str());
        return 1;
    }
    // What the journal holds once it is locked: no run wrote to it since.
    if (s == journal_status::ok) {
        records.clear();
        s = read_journal(rs.sys, path, records);
    }
    if (s != journal_status::ok) {
        text_id id = s == journal_status::missing ? text_id::journal_missing
                                                  : text_id::journal_not_journal;
        con_printf(rs.sys, console_stream::err, text(rs, id),
                   shown_on(rs, console_stream::err, path).c_str());
        return 1;
    }
    // A file found where one goes back is never replaced, not even on a
    // race: the same-name decision answers "do not copy".
    rs.settings.dup_policy = 'I';
    undoer u(rs, path);
    undo_counts c;
    // The files first, then the directories the runs made, which are empty
    // only once the files are out of them. While a file stays where the runs
    // put it, they stay too: a later undo may still need them.
    for (bool dirs : {false, true}) {
        if (dirs && (c.kept > 0 || c.failed > 0)) break;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->undone || it->is_dir != dirs) continue;
            verdict v = u.take_back(*it);
            if (v == verdict::restored || v == verdict::nothing) marks.undone(it->serial);
            if (v == verdict::restored) ++c.restored;
            if (v == verdict::kept) ++c.kept;
            if (v == verdict::failed) ++c.failed;
        }
    }
    rs.sys.remove_dir(std::string(path) + ".backup");  // once no backup is left in it
    marks.close();
    if (rs.settings.ext.summary)
        con_printf(rs.sys, console_stream::out, text(rs, text_id::summary_undo), c.restored,
                   c.kept, c.failed);
    // Under --summary a file kept where the run left it is a file not taken
    // back, which a script must hear of too.
    return c.failed > 0 || (rs.settings.ext.summary && c.kept > 0) ? 2 : 0;
}
