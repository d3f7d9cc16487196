// Outcome reporting, the error log and the read-only mark.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// The error log's name, in the current directory.
inline constexpr const char* error_log_name = "HAKOWAKE.ERR";
/// Opens HAKOWAKE.ERR in the current directory for appending.
run_end open_error_log(run_state& rs);
/// The header line of this run's part of the log.
void write_log_header(run_state& rs);
/// The catalog text of an outcome's message.
text_id outcome_text_id(outcome code);
/// The message of an outcome, in the run's language and encoding.
const char* outcome_message(const run_state& rs, outcome code);
/// The message on standard error, then the ERROR line in the log; the file
/// counts as kept back (outcome 3) or failed.
void report_outcome(run_state& rs, const char* path, outcome code);
/// --move: a source that was copied but stays where it was, with the reason
/// (a catalog message), reported as an outcome is; it is not marked.
void report_kept(run_state& rs, const char* path, text_id why);
/// --recursive: a folder the search cannot list or enter (`folder`), or a
/// name it cannot take, reported by its path on standard error and in the
/// log, and counted as a processed file that failed.
void report_passed_over(run_state& rs, const char* path, bool folder);
/// A file the run refuses, with the reason (a catalog message), reported
/// as an outcome is; it counts as failed.
void report_refused(run_state& rs, const char* path, text_id why);
/// --watch: the watched folder went or came back (`what`, a catalog line
/// that names it), on standard error and in the log; no file is counted.
void report_watch_folder(run_state& rs, const char* folder, text_id what);
/// --watch: a file whose destination holds the same file already, from an
/// earlier run: a line on standard output, no mark, nothing logged.
void report_already_sorted(run_state& rs);
/// The arrow line of the current file, naming rs.dest_path. Under
/// --keep-both it waits until the copy engine has settled the name
/// (arrow_due), and show_arrow_if_due writes it then, once.
void show_arrow(run_state& rs);
void show_arrow_if_due(run_state& rs);

/// Marks a source file read-only plus archive, unless /M; warns when it fails.
void mark_uncopied(run_state& rs, const char* path);
/// The warning for a file whose mark could not be set.
void warn_unmarked(run_state& rs, const char* path);
