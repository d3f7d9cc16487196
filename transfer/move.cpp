#include "move.h"

#include "copy.h"
#include "journal_hooks.h"
#include "make_dirs.h"
#include "report/report.h"
#include "texts.h"

outcome move_file(run_state& rs, const char* src, const char* dst) {
    journal_entry entry;
    if (outcome j = journal_begin(rs, transfer_kind::rename, src, dst, entry); j != 0) return j;
    dos_error e = rs.sys.rename_new(src, dst);
    if (e == dos_error::path_not_found) {
        // The directories a copy would make. A source that is not there
        // fails in the copy below, as it always did.
        if (make_dest_dirs(rs, dst) != 0) return outcome_code::no_directory;
        e = rs.sys.rename_new(src, dst);
    }
    journal_end(rs, entry, e == dos_error::none ? outcome_code::transferred : outcome_code::other_error);
    if (e == dos_error::none) return outcome_code::transferred;

    // An existing destination (which goes through the same-name decision),
    // another file system, a read-only source or a refused rename: a copy.
    entry = journal_entry{};
    outcome r = copy_for_move(rs, src, dst, entry);
    if (r != outcome_code::transferred) {
        journal_end(rs, entry, r);
        return r;
    }
    // The source goes only when its copy is on the disk, so that no crash
    // can leave neither of them whole.
    if (!rs.sys.sync_file(dst)) {
        journal_source_kept(rs, entry);
        report_kept(rs, src, text_id::move_kept_unsynced);
        return r;
    }
    e = rs.sys.remove_file(src);
    if (e == dos_error::none || e == dos_error::path_not_found)  // gone already
        journal_end(rs, entry, r);
    else
        journal_source_kept(rs, entry);
    if (e == dos_error::access_denied)
        report_kept(rs, src, text_id::move_kept_read_only);
    else if (e != dos_error::none && e != dos_error::path_not_found)
        report_kept(rs, src, text_id::move_kept);
    return r;
}
