#include "move.h"

#include <string>
#include <string_view>
#include <vector>

#include "copy.h"
#include "destination_key.h"
#include "duplicate.h"
#include "journal_hooks.h"
#include "keep_both.h"
#include "make_dirs.h"
#include "path_parts.h"
#include "report/report.h"
#include "text/texts.h"

namespace {

// The new entries of a move on the disk: the destination's folder, every
// folder the move created and the folder that holds the highest of them,
// the first one that existed already. False when one cannot be written
// through.
bool sync_new_entries(run_state& rs, const char* dst, const std::vector<std::string>& made) {
    std::vector<std::string> folders{folder_of(dst)};
    if (!made.empty()) folders.push_back(folder_of(made.front()));
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (*it != folders.front()) folders.push_back(*it);
    for (const std::string& f : folders)
        if (!rs.sys.sync_folder(f)) return false;
    return true;
}

// Why a copied source must stay, checked right before its removal: the
// copy is on the disk, the destination's name still names the file that was
// written, and the source's name still names the file that was read, in the
// state it was read in (a write through another view of it moves its change
// time on). text_id::move_kept stands for "nothing keeps it".
text_id reason_to_keep(run_state& rs, const char* src, const char* dst, const copy_record& rec) {
    if (!rec.synced || !sync_new_entries(rs, dst, rec.made_dirs))
        return text_id::move_kept_unsynced;
    if (rec.maybe_source) return text_id::move_kept_one_file;
    file_identity now;
    if (!rec.written_known || !rs.sys.identify_path(dst, now) ||
        !same_file_number(now, rec.written))
        return text_id::move_kept_replaced;
    if (!rec.source_known || !rs.sys.identify_path(src, now) || !same_file_state(now, rec.source))
        return text_id::move_kept_changed;
    return text_id::move_kept;
}

// Whether the file `now` is the source `read` as it was read: the same file,
// length and modification time. The change time is not asked: the rename
// that put it aside moves it on.
bool as_read(const file_identity& now, const file_identity& read) {
    return same_file_number(now, read) && now.length == read.length &&
           now.modified_sec == read.modified_sec && now.modified_nsec == read.modified_nsec;
}

// A file put aside that is to stay gets a name the user sees: its own back,
// or, where another file took that name meanwhile, the first free numbered
// name beside it. False when it keeps its private name.
bool put_back(run_state& rs, const char* src, const std::string& aside) {
    dos_error e = rs.sys.restore_aside(aside, src);
    for (unsigned n = 1; e == dos_error::file_exists && n <= keep_both_most; ++n)
        e = rs.sys.restore_aside(aside, numbered_destination(rs, src, n));
    return e == dos_error::none;
}

// The source's removal, only as the file that was checked: it leaves its name
// for a private one first, so that a file renamed onto its name after the
// check (a new version from a downloader) is never the one removed; what the
// private name holds is removed when it is the file that was read, and put
// back otherwise. The classes of remove_file; `changed` when what the name
// held was another file.
dos_error remove_as_read(run_state& rs, const char* src, const copy_record& rec, bool& changed) {
    changed = false;
    std::string aside;
    dos_error e = rs.sys.rename_aside(src, aside);
    if (e != dos_error::none) return e;
    file_identity now;
    if (rec.source_known && rs.sys.identify_path(aside, now) && as_read(now, rec.source)) {
        e = rs.sys.remove_file(aside);
        if (e == dos_error::none) return e;
    } else {
        changed = true;
        e = dos_error::other;
    }
    put_back(rs, src, aside);
    return e;
}

// The end of a move by copy: once the copy (outcome `r`) is on the disk and
// both files are what they were, the source goes.
outcome remove_copied(run_state& rs, const char* src, const char* dst, outcome r,
                      copy_record& rec) {
    // A destination that holds the source's very bytes already stands for
    // its copy: the source goes after the same checks.
    if (r != outcome_code::transferred && r != outcome_code::already_sorted) {
        journal_end(rs, rec.journal, r);
        return r;
    }
    // The source goes only when its copy is on the disk and both are what
    // they were, so that no crash or race can leave neither of them whole.
    text_id keep = reason_to_keep(rs, src, dst, rec);
    if (keep != text_id::move_kept) {
        journal_source_kept(rs, rec.journal);
        report_kept(rs, src, keep);
        return r;
    }
    bool changed = false;
    dos_error e = remove_as_read(rs, src, rec, changed);
    bool gone = e == dos_error::none || e == dos_error::path_not_found;  // gone already
    gone ? journal_end(rs, rec.journal, r) : journal_source_kept(rs, rec.journal);
    if (changed)
        report_kept(rs, src, text_id::move_kept_changed);
    else if (e == dos_error::access_denied)
        report_kept(rs, src, text_id::move_kept_read_only);
    else if (e != dos_error::none && e != dos_error::path_not_found)  // gone already
        report_kept(rs, src, text_id::move_kept);
    return r;
}

}  // namespace

outcome move_file(run_state& rs, const char* src, const char* dst) {
    journal_entry entry;
    if (outcome j = journal_begin(rs, transfer_kind::rename, src, dst, entry); j != 0) return j;
    copy_record rec;
    std::vector<std::string>& made = rec.made_dirs;
    dos_error e = rs.sys.rename_new(src, dst);
    if (e == dos_error::path_not_found) {
        // The directories a copy would make, on the disk before the rename
        // takes the source's name away. A source that is not there fails in
        // the copy below, as it always did.
        if (make_dest_dirs(rs, dst, &made) != 0) {
            journal_end(rs, entry, outcome_code::no_directory);
            return outcome_code::no_directory;
        }
        // The folder that holds the highest new one, then the new ones; new
        // folders that cannot be written through take no rename, whose
        // removal of the source could outlive them: a copy is tried.
        bool synced = made.empty() || rs.sys.sync_folder(folder_of(made.front()));
        for (auto it = made.rbegin(); synced && it != made.rend(); ++it)
            synced = rs.sys.sync_folder(*it);
        e = synced ? rs.sys.rename_new(src, dst) : dos_error::other;
    }
    // --keep-both: the rename goes to the first free numbered name instead
    // (dst is rs.dest_path, which then holds it); where the host refuses the
    // rename, the copy below finds that name. Each name tried is journaled
    // as its own rename, and the rename to `dst` as one that did not happen.
    if (e == dos_error::file_exists && holds_same_file(rs, src, dst, &rec)) {
        journal_end(rs, entry, outcome_code::other_error);
        return remove_copied(rs, src, dst, outcome_code::already_sorted, rec);
    }
    if (e == dos_error::file_exists && rs.settings.ext.keep_both &&
        sameness_of(rs, src, dst) != sameness::same) {
        journal_end(rs, entry, outcome_code::other_error);
        e = take_numbered(rs, dst, [&](const std::string& name) {
            // Under --journal a name that is taken is passed without a record
            // of a rename that cannot happen; the rename still never replaces.
            file_identity there;
            if (rs.journal != nullptr && rs.sys.identify_path(name, there))
                return dos_error::file_exists;
            journal_entry numbered;
            if (journal_begin(rs, transfer_kind::rename, src, name.c_str(), numbered) !=
                outcome_code::transferred)
                return dos_error::other;
            dos_error taken = rs.sys.rename_new(src, name);
            journal_end(rs, numbered,
                        taken == dos_error::none ? outcome_code::transferred
                                                 : outcome_code::other_error);
            return taken;
        });
    } else {
        journal_end(rs, entry, e == dos_error::none ? 0 : outcome_code::other_error);
    }
    if (e == dos_error::none) {
        file_identity moved;
        bool known = rs.sys.identify_path(dst, moved);
        rs.sorted.add(known ? &moved : nullptr, sorted_key(rs, dst));
        return outcome_code::transferred;
    }

    // An existing destination (which goes through the same-name decision),
    // another file system, a read-only source or a refused rename: a copy.
    return remove_copied(rs, src, dst, copy_file(rs, src, dst, &rec), rec);
}

outcome move_copied(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record& rec) {
    return remove_copied(rs, src, dst, finish_copy(rs, src, dst, first, &rec), rec);
}
