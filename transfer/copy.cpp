#include "copy.h"

#include <cstring>
#include <string>

#include "destination_key.h"
#include "duplicate.h"
#include "file_handle.h"
#include "keep_both.h"
#include "make_dirs.h"
#include "path_parts.h"
#include "progress.h"
#include "report/report.h"

namespace {

/// The identity of a file the copy wrote, where it could be asked.
struct written_file {
    file_identity id;
    bool known = false;
};

// Keeps the holes of a sparse source in the cycles: a block of zeros that
// lies past the destination's end (which reads as zeros) is passed with a
// seek instead of written, and a copy that ends in such a block gets its
// length set at the end. A destination whose length cannot be asked, or a
// seek that fails, gets the zeros written.
struct hole_keeper {
    std::int64_t dest_end = -2;  ///< the destination's length when first asked; -1 unknown
    bool pending = false;        ///< the last block was passed: the length is still short

    /// True when the block of `n` bytes at `at` was passed.
    bool pass(run_state& rs, dos_handle to, const char* block, long n, std::int64_t at) {
        pending = false;
        if (n <= 0 || block[0] != 0 ||
            std::memcmp(block, block + 1, static_cast<std::size_t>(n - 1)) != 0)
            return false;
        if (dest_end == -2) dest_end = rs.sys.file_length(to);
        if (dest_end < 0 || at < dest_end || !rs.sys.seek(to, n, SEEK_CUR)) return false;
        return pending = true;
    }
    /// Gives the copy its length when it ends in a passed block; false when
    /// that fails (the copy is short).
    bool finish(run_state& rs, dos_handle to, std::int64_t length) {
        return !pending || rs.sys.set_length(to, length);
    }
};

// Moves the rest of `from` into `to` in cycles: up to ten blocks are read,
// each into its own copy buffer, before any of them is written. A read that
// returns nothing ends the cycle's reading, and a cycle that reads nothing
// ends the copy. Blocks of zeros may become holes (hole_keeper). Returns 0,
// 1 (a read failed) or 6 (a write failed or was short, or the length could
// not be set).
outcome pump(run_state& rs, dos_handle from, dos_handle to, copy_progress& meter,
             std::int64_t& done) {
    long counts[copy_block_count];
    hole_keeper holes;
    for (;;) {
        std::size_t filled = 0;
        for (; filled < copy_block_count; ++filled) {
            long n = rs.sys.read(from, rs.copy_buffers[filled], copy_block_size);
            if (n < 0) return outcome_code::unreadable;
            if (n == 0) break;
            counts[filled] = n;
        }
        if (filled == 0)
            return holes.finish(rs, to, done) ? outcome_code::transferred : outcome_code::disk_full;
        for (std::size_t i = 0; i < filled; ++i) {
            if (holes.pass(rs, to, rs.copy_buffers[i], counts[i], done)) {
                meter.moved(done += counts[i]);
                continue;
            }
            long stored = rs.sys.write(to, rs.copy_buffers[i], static_cast<std::size_t>(counts[i]));
            if (stored != counts[i]) return outcome_code::disk_full;
            meter.moved(done += stored);
        }
    }
}

// Moves all of `from` into `to`: inside the host's kernel where it can, in
// calls as large as it takes (pieces of a few megabytes while a progress
// meter may show), until the source's end. A full disk is outcome
// 6. A refusal, or any other failure, hands over to the cycles at the
// position reached; their read or write then fails with its own outcome, or
// the copy goes through. A first call that finds nothing hands over too: a
// kernel that reports no bytes (a file of unknown size, as in /proc) does not
// prove the source empty, and the cycles' read does.
outcome move_bytes(run_state& rs, dos_handle from, dos_handle to, std::int64_t& done) {
    copy_progress meter(rs, from);
    done = 0;
    bool moved = false;
    for (;;) {
        kernel_copy_result k = rs.sys.kernel_copy(from, to, meter.piece(kernel_copy_all));
        if (k.status == kernel_copy_status::disk_full) return outcome_code::disk_full;
        if (k.status != kernel_copy_status::copied || (k.bytes == 0 && !moved)) break;
        if (k.bytes == 0) return outcome_code::transferred;
        moved = true;
        meter.moved(done += k.bytes);
    }
    return pump(rs, from, to, meter, done);
}

// Fills the open file `out` from the open source, gives it the source's
// stamp by handle after the last byte (a stamp that cannot be read or set is
// no failure), takes its identity into `w`, and closes the source; `out`
// stays open for the caller to close or name. `cut` (an overwrite in place,
// which writes over the old bytes) cuts the file to the length copied. With
// `record`, the source's identity is taken before the first byte is read,
// and the copy is written through to the disk before its identity is taken.
outcome fill(run_state& rs, file_handle& from, file_handle& out, copy_record* record,
             written_file& w, bool cut = false) {
    w.known = false;
    if (record) record->source_known = rs.sys.identify(from.get(), record->source);
    // A move's copy grants no more than its source from the first byte on,
    // so that nobody opens a private file while it is written; it gets them
    // again after the last byte (a write takes set-user-ID bits away).
    if (record) rs.sys.copy_metadata(from.get(), out.get());
    std::int64_t done = 0;
    outcome r = move_bytes(rs, from.get(), out.get(), done);
    if (r == outcome_code::transferred && cut && !rs.sys.set_length(out.get(), done))
        r = outcome_code::disk_full;
    if (r == outcome_code::transferred) {
        file_stamp stamp;
        if (rs.sys.get_stamp(from.get(), stamp)) rs.sys.set_stamp(out.get(), stamp);
        // A move keeps what a rename keeps (mode, owner, attributes), as far
        // as the destination holds them and the process may give them; a
        // copy keeps the stamp alone. Before the sync and the identity, which
        // take the file as it stays.
        if (record) rs.sys.copy_metadata(from.get(), out.get());
        if (record) record->synced = rs.sys.sync_handle(out.get());
        w.known = rs.sys.identify(out.get(), w.id);
    }
    from.close();
    return r;
}

// Opens the source for reading: outcome 1 when it cannot be, 267 when
// something other than an ordinary file has taken its name.
outcome open_source(run_state& rs, const char* src, file_handle& from) {
    dos_error e = rs.sys.open_read(src, from.slot());
    if (e == dos_error::none) return outcome_code::transferred;
    return e == dos_error::not_regular ? outcome_code::not_regular : outcome_code::unreadable;
}

// A copy of the pass that found the disk full, while copies that workers
// made ahead for later files hold room on it: that room comes back, and the
// copy is made again, as the serial run makes it with none of them there.
bool room_given(run_state& rs, outcome r) {
    return r == outcome_code::disk_full && rs.later != nullptr && rs.later->give_room();
}

// A destination written whole and stored: one of the run's sorted
// destinations from now on, and for a move the file its checks look for.
void note_written(run_state& rs, const char* dst, const written_file& w, copy_record* record) {
    rs.sorted.add(w.known ? &w.id : nullptr, sorted_key(rs, dst));
    if (record && w.known) {
        record->written = w.id;
        record->written_known = true;
    }
}

// The first time this run writes into the folder of `dst`, what ended runs
// left there (their private temporaries) goes.
void tidy_folder(run_state& rs, const char* dst) {
    std::string_view d = dst;
    std::string folder(d.substr(0, leaf_start(d)));
    if (rs.tidied_folders.size() < 4096 && rs.tidied_folders.insert(folder).second)
        rs.sys.remove_leftovers(folder);
}

// Fills a new unnamed file from src. A copy that fails is closed, and so
// gone, whatever failed; one made whole stays open in `made.unnamed`.
void fill_unnamed(run_state& rs, const char* src, file_handle& out, copy_record* record,
                  new_copy& made) {
    made.result = outcome_code::unreadable;
    file_handle from(rs.sys);
    written_file w;
    made.result = open_source(rs, src, from);
    if (made.result == outcome_code::transferred) made.result = fill(rs, from, out, record, w);
    if (made.result != outcome_code::transferred) {
        out.close();
        return;
    }
    made.unnamed = out.release();
    made.written = w.id;
    made.written_known = w.known;
}

// Gives the whole copy of `made` the name `dst`, never replacing an entry.
// none: named, or the host could not name it (made.result is then outcome
// 6, as for a copy that could not be stored); file_exists or access_denied:
// an entry of that name came while the copy was made, and the copy is gone.
dos_error give_name(run_state& rs, const char* dst, new_copy& made, copy_record* record) {
    tidy_folder(rs, dst);
    dos_error e = rs.sys.name_new(made.unnamed, dst);
    made.unnamed = no_handle;
    if (e == dos_error::file_exists || e == dos_error::access_denied) return e;
    if (e != dos_error::none) {
        made.result = outcome_code::disk_full;
        return dos_error::none;
    }
    note_written(rs, dst, written_file{made.written, made.written_known}, record);
    return e;
}

// The outcome of a failed exclusive create (the destination or the
// temporary beside it) that directory creation cannot mend, or of a failed
// open of the destination for an overwrite in place.
outcome create_failure(dos_error e) {
    switch (e) {
        case dos_error::access_denied:
            return outcome_code::read_only;
        case dos_error::too_many_open:
            return outcome_code::no_handle;
        default:
            return outcome_code::other_error;
    }
}

// The overwrite when the directory refuses the temporary while the
// destination itself can be written: the copy goes into the destination,
// over its old bytes, and the file is cut to the copy's length at the end.
// Nothing is truncated first: a destination that is the source seen another
// way (which nothing could rule out) is then written over with its own bytes
// and stays whole. The source is opened first, so that one that cannot be
// read leaves the destination as it was. A copy that fails is removed only
// when the destination is known to be another file; one that may be the
// source gets its own stamp back instead and stays.
outcome overwrite_in_place(run_state& rs, const char* src, const char* dst, sameness seen,
                           copy_record* record) {
    file_handle from(rs.sys), out(rs.sys);
    if (outcome o = open_source(rs, src, from); o != outcome_code::transferred) return o;
    // Never through a link, which the temporary's rename would have replaced.
    dos_error e = rs.sys.open_write_in_place(dst, out.slot());
    if (e != dos_error::none) return create_failure(e);
    const bool other_file = seen == sameness::distinct;
    if (record) record->maybe_source = !other_file;
    file_stamp old_stamp;
    const bool stamp_read = rs.sys.get_stamp(out.get(), old_stamp);
    if (other_file) rs.sys.guard_partial(dst);
    written_file w;
    outcome r = fill(rs, from, out, record, w, true);
    // A close of the written file that fails is a failed write: a delayed
    // write error (NFS, a quota) may have lost its data.
    bool stored = out.close_written();
    if (r == outcome_code::transferred && !stored) r = outcome_code::disk_full;
    if (r == outcome_code::transferred) note_written(rs, dst, w, record);
    if (r != outcome_code::transferred) {
        if (other_file) {
            rs.sys.delete_file(dst);
        } else if (stamp_read) {
            file_handle again(rs.sys);
            if (rs.sys.open_write_in_place(dst, again.slot()) == dos_error::none)
                rs.sys.set_stamp(again.get(), old_stamp);
        }
    }
    rs.sys.guard_partial("");
    return r;
}

// Replaces an existing destination once the same-name decision allows it.
// The copy goes to a file without a name in the destination's folder and
// is put over the destination in one step only when complete and stamped,
// so a failure leaves the existing file exactly as it was.
outcome replace(run_state& rs, const char* src, const char* dst, sameness seen,
                copy_record* record) {
    file_handle out(rs.sys);
    dos_error e = rs.sys.create_replacement(dst, out.slot());
    if (e == dos_error::access_denied) return overwrite_in_place(rs, src, dst, seen, record);
    if (e != dos_error::none) return create_failure(e);
    file_handle from(rs.sys);
    outcome r = open_source(rs, src, from);
    written_file w;
    if (r == outcome_code::transferred) r = fill(rs, from, out, record, w);
    if (record) record->maybe_source = seen != sameness::distinct;
    if (r != outcome_code::transferred) {
        out.close();  // the unnamed file goes, and the room it took with it
        if (room_given(rs, r)) return replace(rs, src, dst, seen, record);
        return r;
    }
    tidy_folder(rs, dst);
    if (!rs.sys.name_over(out.release(), dst)) return outcome_code::disk_full;
    note_written(rs, dst, w, record);
    return r;
}

// Replaces an existing destination once the same-name decision allows it,
// and the journal (if any) keeps what it replaces.
outcome overwrite(run_state& rs, const char* src, const char* dst, copy_record* record,
                  journal_entry& entry) {
    sameness seen = sameness::unknown;
    outcome r = resolve_duplicate(rs, src, dst, &seen);
    if (r != outcome_code::transferred) return r;
    transfer_kind kind = record ? transfer_kind::move_over : transfer_kind::overwrite;
    r = journal_begin_overwrite(rs, kind, src, dst, entry);
    if (r != outcome_code::transferred) return r;
    return replace(rs, src, dst, seen, record);
}

// The hook of the rule that a run never replaces what it sorted itself:
// true when `dst` names a file this run created or replaced already, by its
// identity or by its path.
bool sorted_earlier(run_state& rs, const char* dst) {
    file_identity id;
    bool known = rs.sys.identify_path(dst, id);
    return rs.sorted.holds(known ? &id : nullptr, sorted_key(rs, dst));
}

// A copy whose name came meanwhile (`e`) is no transfer: its journal
// record ends as failed, and the name goes on as the create would have met it.
void name_taken(run_state& rs, journal_entry& entry, new_copy& r, dos_error e) {
    journal_end(rs, entry, outcome_code::other_error);
    entry = journal_entry{};
    r.create = e;
}

// Reads `n` bytes, or to the end; false when a read fails.
bool read_full(dos_services& sys, dos_handle h, char* buf, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        long r = sys.read(h, buf + got, n - got);
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

bool holds_same_file(run_state& rs, const char* src, const char* dst, copy_record* record) {
    if (!rs.settings.ext.watch || rs.sys.same_file(src, dst)) return false;
    file_handle hs(rs.sys), hd(rs.sys);
    if (rs.sys.open_read(src, hs.slot()) != dos_error::none ||
        rs.sys.open_read(dst, hd.slot()) != dos_error::none)
        return false;
    file_identity a, b;
    file_stamp sa, sb;
    if (!rs.sys.identify(hs.get(), a) || !rs.sys.identify(hd.get(), b) || same_file_number(a, b) ||
        a.length != b.length || !rs.sys.get_stamp(hs.get(), sa) ||
        !rs.sys.get_stamp(hd.get(), sb) || sa.date != sb.date || sa.time != sb.time)
        return false;
    char* x = rs.copy_buffers[0];
    char* y = rs.copy_buffers[1];
    if (x == nullptr || y == nullptr) return false;
    std::int64_t seen = 0;
    for (;;) {
        std::size_t nx = 0, ny = 0;
        if (!read_full(rs.sys, hs.get(), x, copy_block_size, nx) ||
            !read_full(rs.sys, hd.get(), y, copy_block_size, ny) || nx != ny ||
            std::memcmp(x, y, nx) != 0)
            return false;
        seen += static_cast<std::int64_t>(nx);
        if (nx < copy_block_size) break;
    }
    // Both as they were compared, to their last byte: a file that grew or
    // was rewritten meanwhile is no proof.
    file_identity a2, b2;
    if (seen != a.length || !rs.sys.identify(hs.get(), a2) || !rs.sys.identify(hd.get(), b2) ||
        !same_file_state(a, a2) || !same_file_state(b, b2))
        return false;
    if (record) {
        record->source = a;
        record->source_known = true;
        record->written = b;
        record->written_known = true;
        record->synced = rs.sys.sync_handle(hd.get());
    }
    return true;
}

namespace {

// --keep-both: the copy goes to the first free numbered name beside the
// existing destination, which it takes once whole, never replacing one. A
// name taken by another program meanwhile sends the copy round again, to
// the next free name.
outcome copy_beside(run_state& rs, const char* src, const char* dst, copy_record* record,
                    journal_entry& entry) {
    constexpr int rounds = 3;
    for (int round = 1;; ++round) {
        file_handle out(rs.sys);
        std::string used;
        dos_error e = take_numbered(rs, dst, [&](const std::string& name) {
            used = name;
            return rs.sys.create_unnamed(name, out.slot());
        });
        show_arrow_if_due(rs);
        if (e != dos_error::none) return create_failure(e);
        transfer_kind kind = record ? transfer_kind::move_copy : transfer_kind::copy;
        if (outcome j = journal_begin(rs, kind, src, used.c_str(), entry);
            j != outcome_code::transferred)
            return j;
        new_copy made;
        fill_unnamed(rs, src, out, record, made);
        if (made.result != outcome_code::transferred) return made.result;
        e = give_name(rs, used.c_str(), made, record);
        if (e == dos_error::none) return made.result;
        name_taken(rs, entry, made, e);
        if (e != dos_error::file_exists || round == rounds) return create_failure(e);
    }
}

// The new copy: the look at its name, the journal's record of the transfer,
// the fill of a file without a name. A create that fails comes back in
// `create`, nothing touched; a copy made whole comes back unnamed.
new_copy new_copy_into(run_state& rs, const char* src, const char* dst, copy_record* record,
                       journal_entry& entry) {
    file_handle out(rs.sys);
    new_copy r;
    r.create = rs.sys.create_unnamed(dst, out.slot());
    if (r.create != dos_error::none) return r;
    show_arrow_if_due(rs);
    transfer_kind kind = record ? transfer_kind::move_copy : transfer_kind::copy;
    if (outcome j = journal_begin(rs, kind, src, dst, entry); j != outcome_code::transferred) {
        r.result = j;
        return r;
    }
    fill_unnamed(rs, src, out, record, r);
    if (room_given(rs, r.result)) return new_copy_into(rs, src, dst, record, entry);
    return r;
}

// What follows the first create: the copy's name, or the missing directories
// and the create again, or the same-name decision, or the outcome of the
// refusal.
outcome finish_into(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record* record, journal_entry& entry) {
    new_copy r = first;
    if (r.unnamed != no_handle) {
        if (dos_error e = give_name(rs, dst, r, record); e != dos_error::none)
            name_taken(rs, entry, r, e);
    }
    if (r.create == dos_error::path_not_found) {
        if (make_dest_dirs(rs, dst, record ? &record->made_dirs : nullptr) != 0)
            return outcome_code::no_directory;
        r = new_copy_into(rs, src, dst, record, entry);
        if (r.create != dos_error::none) return outcome_code::no_directory;
        if (r.unnamed != no_handle) {
            if (dos_error e = give_name(rs, dst, r, record); e != dos_error::none)
                name_taken(rs, entry, r, e);
        }
    }
    if (r.create == dos_error::file_exists) {
        // A restarted watch meets what it sorted before: no conflict.
        if (holds_same_file(rs, src, dst, record)) {
            show_arrow_if_due(rs);
            return outcome_code::already_sorted;
        }
        // Under --keep-both an existing file stays, whether this run sorted
        // it or not. A copy beside itself would keep nothing new: the same
        // file, also seen through a second view of its folder, goes to the
        // same-name decision, which copies nothing onto it.
        if (rs.settings.ext.keep_both && sameness_of(rs, src, dst) != sameness::same)
            return copy_beside(rs, src, dst, record, entry);
        show_arrow_if_due(rs);
        if (sorted_earlier(rs, dst)) return outcome_code::sorted_earlier;
        return overwrite(rs, src, dst, record, entry);
    }
    if (r.create != dos_error::none) {
        show_arrow_if_due(rs);
        return create_failure(r.create);
    }
    return r.result;
}

}  // namespace

// A move's copy (with `record`) is journaled as a move, whose end the mover
// writes.
outcome copy_file(run_state& rs, const char* src, const char* dst, copy_record* record) {
    journal_entry own;
    journal_entry& entry = record ? record->journal : own;
    outcome r = finish_into(rs, src, dst, new_copy_into(rs, src, dst, record, entry), record, entry);
    journal_end(rs, own, r);
    return r;
}

new_copy copy_new(run_state& rs, const char* src, const char* dst, copy_record* record) {
    journal_entry own;
    new_copy r = new_copy_into(rs, src, dst, record, record ? record->journal : own);
    r.journal = own;
    return r;
}

outcome finish_copy(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record* record) {
    journal_entry own = first.journal;
    outcome r = finish_into(rs, src, dst, first, record, record ? record->journal : own);
    journal_end(rs, own, r);
    return r;
}

outcome replace_file(run_state& rs, const char* src, const char* dst) {
    return replace(rs, src, dst, sameness::unknown, nullptr);
}

outcome copy_to_new_file(run_state& rs, const char* src, const char* dst) {
    file_handle out(rs.sys);
    new_copy made;
    made.create = rs.sys.create_unnamed(dst, out.slot());
    if (made.create != dos_error::none) return create_failure(made.create);
    fill_unnamed(rs, src, out, nullptr, made);
    if (made.result != outcome_code::transferred) return made.result;
    dos_error e = give_name(rs, dst, made, nullptr);
    return e == dos_error::none ? made.result : create_failure(e);
}
