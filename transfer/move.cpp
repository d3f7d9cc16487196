#include "move.h"

#include "copy.h"
#include "keep_both.h"
#include "make_dirs.h"
#include "report/report.h"
#include "texts.h"

outcome move_file(run_state& rs, const char* src, const char* dst) {
    dos_error e = rs.sys.rename_new(src, dst);
    if (e == dos_error::path_not_found) {
        // The directories a copy would make. A source that is not there
        // fails in the copy below, as it always did.
        if (make_dest_dirs(rs, dst) != 0) return outcome_code::no_directory;
        e = rs.sys.rename_new(src, dst);
    }
    // --keep-both: the rename goes to the first free numbered name instead;
    // where the host refuses the rename, the copy below finds that name.
    if (e == dos_error::file_exists && rs.settings.ext.keep_both && !rs.sys.same_file(src, dst))
        e = take_numbered(rs, dst, [&](const std::string& name) { return rs.sys.rename_new(src, name); });
    if (e == dos_error::none) return outcome_code::transferred;

    // An existing destination (which goes through the same-name decision),
    // another file system, a read-only source or a refused rename: a copy.
    outcome r = copy_file(rs, src, dst);
    if (r != outcome_code::transferred) return r;
    // The source goes only when its copy is on the disk, so that no crash
    // can leave neither of them whole.
    if (!rs.sys.sync_file(dst)) {
        report_kept(rs, src, text_id::move_kept_unsynced);
        return r;
    }
    e = rs.sys.remove_file(src);
    if (e == dos_error::access_denied)
        report_kept(rs, src, text_id::move_kept_read_only);
    else if (e != dos_error::none && e != dos_error::path_not_found)  // gone already
        report_kept(rs, src, text_id::move_kept);
    return r;
}
