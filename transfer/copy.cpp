#include "copy.h"

#include <string>

#include "duplicate.h"
#include "file_handle.h"
#include "make_dirs.h"
#include "progress.h"

namespace {

// Moves all of `from` into `to` in cycles: up to ten blocks are read, each
// into its own copy buffer, before any of them is written. A read that
// returns nothing ends the cycle's reading, and a cycle that reads nothing
// ends the copy. Returns 0, 1 (a read failed) or 6 (a write failed or was
// short).
outcome pump(run_state& rs, dos_handle from, dos_handle to, copy_progress& meter) {
    long counts[copy_block_count];
    std::int64_t done = 0;
    for (;;) {
        std::size_t filled = 0;
        for (; filled < copy_block_count; ++filled) {
            long n = rs.sys.read(from, rs.copy_buffers[filled], copy_block_size);
            if (n < 0) return outcome_code::unreadable;
            if (n == 0) break;
            counts[filled] = n;
        }
        if (filled == 0) return outcome_code::transferred;
        for (std::size_t i = 0; i < filled; ++i) {
            long stored = rs.sys.write(to, rs.copy_buffers[i], static_cast<std::size_t>(counts[i]));
            if (stored != counts[i]) return outcome_code::disk_full;
            meter.moved(done += stored);
        }
    }
}

// Copies src into the open file `to` and gives it the source's stamp, by
// handle after the last write; a stamp that cannot be read or set is no
// failure.
outcome transfer(run_state& rs, const char* src, dos_handle to) {
    file_handle from(rs.sys);
    if (rs.sys.open_read(src, from.slot()) != dos_error::none) return outcome_code::unreadable;
    copy_progress meter(rs, from.get());
    outcome r = pump(rs, from.get(), to, meter);
    if (r != outcome_code::transferred) return r;
    file_stamp stamp;
    if (rs.sys.get_stamp(from.get(), stamp)) rs.sys.set_stamp(to, stamp);
    return r;
}

// Fills a destination that was just created. A copy that fails is removed,
// whatever failed: a leftover part would carry the current time and look
// newer than its source to every later "copy if newer".
outcome fill_new(run_state& rs, const char* src, file_handle& out, const char* dst) {
    rs.sys.guard_partial(dst);
    outcome r = transfer(rs, src, out.get());
    out.close();
    if (r != outcome_code::transferred) rs.sys.delete_file(dst);
    rs.sys.guard_partial("");
    return r;
}

// The outcome of a failed exclusive create (the destination or the
// temporary beside it) that directory creation cannot mend.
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

// Replaces an existing destination once the same-name decision allows it.
// The copy goes to a temporary file beside the destination and is renamed
// over it only when complete and stamped, so a failure leaves the existing
// file exactly as it was.
outcome overwrite(run_state& rs, const char* src, const char* dst) {
    outcome r = resolve_duplicate(rs, src, dst);
    if (r != outcome_code::transferred) return r;
    file_handle out(rs.sys);
    std::string tmp;
    dos_error e = rs.sys.create_temp(dst, tmp, out.slot());
    if (e != dos_error::none) return create_failure(e);
    rs.sys.guard_partial(tmp);
    r = transfer(rs, src, out.get());
    out.close();
    if (r == outcome_code::transferred && !rs.sys.rename_over(tmp, dst))
        r = outcome_code::disk_full;
    if (r != outcome_code::transferred) rs.sys.delete_file(tmp);
    rs.sys.guard_partial("");
    return r;
}

}  // namespace

outcome copy_file(run_state& rs, const char* src, const char* dst) {
    file_handle out(rs.sys);
    dos_error e = rs.sys.create_new(dst, out.slot());
    if (e == dos_error::path_not_found) {
        if (make_dest_dirs(rs, dst) != 0) return outcome_code::no_directory;
        if (rs.sys.create_new(dst, out.slot()) != dos_error::none)
            return outcome_code::no_directory;
        e = dos_error::none;
    }
    if (e == dos_error::none) return fill_new(rs, src, out, dst);
    if (e == dos_error::file_exists) return overwrite(rs, src, dst);
    return create_failure(e);
}
