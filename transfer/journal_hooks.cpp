#include "journal_hooks.h"

#include <string>

#include "copy.h"
#include "text/voice.h"

namespace {

void not_written(run_state& rs) {
    con_printf(rs.sys, console_stream::err, text(rs, text_id::journal_not_written),
               shown_on(rs, console_stream::err, rs.settings.ext.journal_file).c_str());
}

outcome record(run_state& rs, long serial, transfer_kind kind, const char* src, const char* dst,
               journal_entry& entry) {
    std::string s = rs.sys.absolute_path(src), d = rs.sys.absolute_path(dst);
    if (s.empty() || d.empty() ||
        !rs.journal->begin(serial, kind, s, d, facts_of_path(rs.sys, src))) {
        not_written(rs);
        return outcome_code::other_error;
    }
    entry.serial = serial;
    return outcome_code::transferred;
}

}  // namespace

journal_facts facts_of_path(dos_services& sys, const char* path) {
    journal_facts f;
    file_identity id;
    if (!sys.identify_path(path, id)) return f;
    f.size = id.length;
    f.sec = id.modified_sec;
    f.nsec = id.modified_nsec;
    return f;
}

outcome journal_begin(run_state& rs, transfer_kind kind, const char* src, const char* dst,
                      journal_entry& entry) {
    if (rs.journal == nullptr) return outcome_code::transferred;
    return record(rs, rs.journal->reserve(), kind, src, dst, entry);
}

outcome journal_begin_overwrite(run_state& rs, transfer_kind kind, const char* src,
                                const char* dst, journal_entry& entry) {
    if (rs.journal == nullptr) return outcome_code::transferred;
    long serial = rs.journal->reserve();
    rs.sys.make_dir(rs.journal->backup_dir());  // there already, after the first
    std::string backup = rs.journal->backup_path(serial);
    outcome r = copy_to_new_file(rs, dst, backup.c_str());
    if (r == outcome_code::transferred && !rs.sys.sync_file(backup)) {
        rs.sys.delete_file(backup);
        r = outcome_code::disk_full;
    }
    if (r != outcome_code::transferred) {
        con_printf(rs.sys, console_stream::err, "%s\n", text(rs, text_id::journal_no_backup));
        return r == outcome_code::disk_full ? r : outcome_code::other_error;
    }
    r = record(rs, serial, kind, src, dst, entry);
    if (r != outcome_code::transferred) rs.sys.delete_file(backup);
    return r;
}

void journal_end(run_state& rs, const journal_entry& entry, outcome r) {
    if (entry.serial == 0) return;
    rs.journal->end(entry.serial,
                    r == outcome_code::transferred ? transfer_end::done : transfer_end::failed);
}

void journal_source_kept(run_state& rs, const journal_entry& entry) {
    if (entry.serial != 0) rs.journal->end(entry.serial, transfer_end::kept);
}

void journal_made_dir(run_state& rs, const char* dir) {
    if (rs.journal == nullptr) return;
    std::string d = rs.sys.absolute_path(dir);
    if (!d.empty()) rs.journal->made_dir(d);
}

bool journal_owns(run_state& rs, const char* path) {
    if (rs.journal == nullptr) return false;
    std::string p = rs.sys.absolute_path(path);
    const std::string& j = rs.journal->absolute();
    if (p.empty() || j.empty() || p.compare(0, j.size(), j) != 0) return false;
    std::string_view rest = std::string_view(p).substr(j.size());
    std::string backups = std::string(".backup") + rs.sys.path_separator();
    return rest.empty() || rest.starts_with(backups);
}
