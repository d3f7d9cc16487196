/*
 * Tells the user and the error log what became of a file, and keeps the run's counts in step. An
 * outcome code is looked up in a table for its catalog text; report_message then writes that text
 * to standard error and to the log, while its callers do the counting. The log, the counts and the
 * list of the run's own files live in run_state, so the functions keep nothing between calls.
 * open_error_log has to come before the first report: it either opens the log or sets
 * log_deferred, which lets log_ready open it when the first line is due.
 */
#include "report.h"

#include <string>

#include "text/texts.h"
#include "text/voice.h"

namespace {

constexpr const char* log_name = error_log_name;
// The width of the name field of a log line (%-12s).
constexpr std::size_t log_name_columns = 12;
// The width of the arrow line's field (%-10s).
constexpr std::size_t arrow_columns = 10;

struct outcome_text {
    outcome code;
    text_id message;
};

// Every outcome that has a message of its own; any other code is unknown.
constexpr outcome_text outcome_texts[] = {
    {outcome_code::unreadable, text_id::outcome_unreadable},
    {outcome_code::read_only, text_id::outcome_read_only},
    {outcome_code::not_copied, text_id::outcome_not_copied},
    {outcome_code::no_handle, text_id::outcome_no_handle},
    {outcome_code::no_directory, text_id::outcome_no_directory},
    {outcome_code::disk_full, text_id::outcome_disk_full},
    {outcome_code::other_error, text_id::outcome_other},
    {outcome_code::archive_unreadable, text_id::outcome_unreadable},
    {outcome_code::archive_bad_header, text_id::outcome_bad_header},
    {outcome_code::archive_bad_level, text_id::outcome_bad_level},
    {outcome_code::sorted_earlier, text_id::outcome_sorted_earlier},
    {outcome_code::archive_damaged, text_id::outcome_archive_damaged},
    {outcome_code::archive_encrypted, text_id::outcome_archive_encrypted},
    {outcome_code::archive_wrong_format, text_id::outcome_archive_wrong_format},
    {outcome_code::archive_over_limit, text_id::outcome_archive_over_limit},
    {outcome_code::archive_too_large, text_id::outcome_archive_too_large},
    {outcome_code::archive_data_encrypted, text_id::outcome_archive_data_encrypted},
    {outcome_code::archive_names_disagree, text_id::outcome_archive_names_disagree},
    {outcome_code::not_regular, text_id::outcome_not_regular},
};

}  // namespace

namespace {

// The deferred log is opened for its first line, its header first. One that
// cannot be opened is said once; the run goes on with its console lines.
bool log_ready(run_state& rs) {
    // Nothing is opened when the log is not deferred, is open already, or has failed to open
    // before; the answer is then just whether it is open.
    if (!rs.log_deferred || rs.error_log.is_open() || rs.log_open_tried)
        return rs.error_log.is_open();
    // Set before the attempt, so that a failed open is neither tried nor announced again at the
    // next report.
    rs.log_open_tried = true;
    dos_handle h = no_handle;
    if (rs.sys.open_append(log_name, h) != dos_error::none) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::log_not_opened));
        return false;
    }
    rs.error_log.attach(h);
    // Made now, it is still the run's own file: the watch passes it over.
    file_identity id;
    // Identified through the open handle because the file may not have existed when open_error_log
    // looked for it by name.
    if (rs.sys.identify(h, id)) rs.own_files.push_back(id);
    rs.error_log.write(text(rs, text_id::log_header));
    return true;
}

}  // namespace

// With log_when_needed the run goes on without a log and a later failure to open it is just a
// message; otherwise the log is opened here and a failure ends the run.
run_end open_error_log(run_state& rs) {
    if (rs.settings.ext.log_when_needed) {
        // A log left by an earlier run is still this run's own file: the
        // search passes over it before a line goes into it.
        rs.log_deferred = true;
        file_identity id;
        if (rs.sys.identify_path(log_name, id)) rs.own_files.push_back(id);
        return run_end::go_on;
    }
    dos_handle h = no_handle;
    if (rs.sys.open_append(log_name, h) != dos_error::none) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::log_not_opened));
        return run_end::end_fail;
    }
    rs.error_log.attach(h);
    return run_end::go_on;
}

// A deferred log gets its header from log_ready when it is opened, so writing it here as well
// would be too early.
void write_log_header(run_state& rs) {
    if (rs.log_deferred) return;
    rs.error_log.write(text(rs, text_id::log_header));
}

// A linear search whose fallback is the unknown message, so a code missing from the table still
// yields text. Different codes may share a message, as unreadable and archive_unreadable do.
text_id outcome_text_id(outcome code) {
    for (const outcome_text& t : outcome_texts)
        if (t.code == code) return t.message;
    return text_id::outcome_unknown;
}

const char* outcome_message(const run_state& rs, outcome code) {
    return text(rs, outcome_text_id(code));
}

namespace {

// Leaves the counts to the caller. log_ready comes before the log line because a deferred log is
// opened there and its header must stand first.
void report_message(run_state& rs, const char* path, const char* message) {
    con_printf(rs.sys, console_stream::err, text(rs, text_id::outcome_line), message);
    log_ready(rs);
    rs.error_log.printf(text(rs, text_id::log_error),
                        shown_column(rs, path, log_name_columns).c_str(), message);
}

}  // namespace

// counted_as decides which count goes up, but the message is looked up with the code itself, so
// codes counted alike can still be told apart in the text.
void report_outcome(run_state& rs, const char* path, outcome code) {
    if (counted_as(code) == outcome_code::not_copied)
        ++rs.counts.not_copied;
    else
        ++rs.counts.failed;
    report_message(rs, path, outcome_message(rs, code));
}

// The file is not counted as failed: finish_pass takes source_kept off the transferred files to
// get the number moved.
void report_kept(run_state& rs, const char* path, text_id why) {
    ++rs.counts.source_kept;
    report_message(rs, path, text(rs, why));
}

void report_passed_over(run_state& rs, const char* path, bool folder) {
    con_printf(rs.sys, console_stream::err,
               text(rs, folder ? text_id::tree_folder_unread : text_id::tree_name_unusable),
               shown_on(rs, console_stream::err, path).c_str());
    log_ready(rs);
    rs.error_log.printf(
        text(rs, text_id::log_error), shown_column(rs, path, log_name_columns).c_str(),
        text(rs, folder ? text_id::passed_folder_unread : text_id::passed_name_unusable));
    // The other reporters leave `processed` alone. Here it rises together with `failed`, so the
    // transferred number that finish_pass derives stays the same.
    ++rs.counts.processed;
    ++rs.counts.failed;
}

void report_refused(run_state& rs, const char* path, text_id why) {
    ++rs.counts.failed;
    report_message(rs, path, text(rs, why));
}

void report_watch_folder(run_state& rs, const char* folder, text_id what) {
    con_printf(rs.sys, console_stream::err, text(rs, what),
               shown_on(rs, console_stream::err, folder).c_str());
    // The log has its own wording for both events; a `what` other than watch_back is logged as the
    // folder having gone.
    text_id logged = what == text_id::watch_back ? text_id::watch_back_log : text_id::watch_gone_log;
    rs.error_log.printf(text(rs, text_id::log_error),
                        shown_column(rs, folder, log_name_columns).c_str(), text(rs, logged));
}

void report_already_sorted(run_state& rs) {
    con_printf(rs.sys, console_stream::out, "%s", text(rs, text_id::already_sorted));
}

void show_arrow(run_state& rs) {
    con_printf(rs.sys, console_stream::out, text(rs, text_id::arrow),
               shown_column(rs, for_console(rs, console_stream::out, rs.dest_path), arrow_columns)
                   .c_str());
}

// The flag is cleared before the line is written, so a second call for the same file writes
// nothing, and a call with no arrow due is harmless.
void show_arrow_if_due(run_state& rs) {
    if (!rs.arrow_due) return;
    rs.arrow_due = false;
    show_arrow(rs);
}

// A failure to set the attributes ends in a warning; it changes no count and the caller is not
// told.
void mark_uncopied(run_state& rs, const char* path) {
    if (rs.settings.no_mark) return;
    // Replaces every attribute: the source ends up exactly read-only + archive.
    if (!rs.sys.set_attributes(path, dos_attr::read_only | dos_attr::archive))
        warn_unmarked(rs, path);
}

// The console gets the general failure and then the line naming the file; the log gets just the
// naming line.
void warn_unmarked(run_state& rs, const char* path) {
    con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::mark_failed));
    con_printf(rs.sys, console_stream::err, text(rs, text_id::not_marked),
               shown_on(rs, console_stream::err, path).c_str());
    log_ready(rs);
    rs.error_log.printf(text(rs, text_id::not_marked), shown(rs, path).c_str());
}
