#include "journal_hooks.h"

#include <string>

#include "copy.h"
#include "path_parts.h"
#include "text/voice.h"

namespace {

void not_written(run_state& rs) {
    // A worker writes nothing to the console: the pass reports the outcome.
    if (rs.worker) return;
    con_printf(rs.sys, console_stream::err, text(rs, text_id::journal_not_written),
               shown_on(rs, console_stream::err, rs.settings.ext.journal_file).c_str());
}

outcome record(run_state& rs, long serial, transfer_kind kind, const char* src, const char* dst,
               journal_entry& entry) {
    std::string s = rs.sys.absolute_path(src), d = rs.sys.absolute_path(dst);
    // A plan of this source that is not this transfer ends with its record.
    rs.journal->retire(src);
    if (s.empty() || d.empty() ||
        !rs.journal->begin(serial, kind, s, d, facts_of_path(rs.sys, src))) {
        not_written(rs);
        return outcome_code::other_error;
    }
    entry.serial = serial;
    return outcome_code::transferred;
}

bool copies(transfer_kind kind) {
    return kind == transfer_kind::copy || kind == transfer_kind::move_copy;
}

}  // namespace

journal_facts facts_of(const file_identity& id) {
    journal_facts f;
    f.size = id.length;
    f.sec = id.modified_sec;
    f.nsec = id.modified_nsec;
    return f;
}

journal_facts facts_of_path(dos_services& sys, const char* path) {
    file_identity id;
    return sys.identify_path(path, id) ? facts_of(id) : journal_facts();
}

outcome journal_begin(run_state& rs, transfer_kind kind, const char* src, const char* dst,
                      journal_entry& entry) {
    run_journal* j = rs.journal;
    if (j == nullptr) return outcome_code::transferred;
    // A transfer of the window whose plan is on the disk needs no record of
    // its own; a copy's create is noted before its first byte.
    if (long planned = j->take_plan(kind, src, dst)) {
        entry.serial = planned;
        if (copies(kind) && !j->made(planned)) {
            j->end(planned, transfer_end::failed);
            entry.serial = 0;
            not_written(rs);
            return outcome_code::other_error;
        }
        return outcome_code::transferred;
    }
    return record(rs, j->reserve(), kind, src, dst, entry);
}

void journal_plan(run_state& rs, transfer_kind kind, const std::string& src,
                  const std::string& abs_src, const journal_facts& facts, const std::string& dst,
                  const std::string& abs_dst) {
    if (rs.journal != nullptr && !abs_src.empty() && !abs_dst.empty())
        rs.journal->plan(kind, src, dst, abs_src, abs_dst, facts);
}

bool journal_flush_plans(run_state& rs) {
    return rs.journal == nullptr || rs.journal->flush_plans();
}

void journal_retire(run_state& rs, const std::string& src) {
    if (rs.journal != nullptr && !src.empty()) rs.journal->retire(src);
}

outcome journal_begin_overwrite(run_state& rs, transfer_kind kind, const char* src, const char* dst,
                                journal_entry& entry) {
    if (rs.journal == nullptr) return outcome_code::transferred;
    long serial = rs.journal->reserve();
    // There already, after the first. The backups' folder is looked at again
    // by the search's checks: it is no folder to sort.
    rs.sys.make_dir(rs.journal->backup_dir());
    rs.journal->backups_folder_made();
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

bool journal_owns(run_state& rs, const char* path, const std::uint64_t* number) {
    if (rs.journal == nullptr) return false;
    // Known by identity, as the error log is: the search may reach the
    // journal by another spelling of its folder (./in, in//, a link). A file
    // whose number the search found is not the journal's needs no look.
    file_identity id;
    if ((number == nullptr || rs.journal->may_be_self(*number)) && rs.sys.identify_path(path, id) &&
        rs.journal->is_self(id))
        return true;
    std::string dir = folder_of(path);
    return rs.journal->holds_backups(dir.empty() ? "." : dir);
}
