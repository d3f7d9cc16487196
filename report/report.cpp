// Placeholder until reporting lands.
#include "report.h"

#include "texts.h"

run_end open_error_log(run_state& rs) {
    dos_handle h = no_handle;
    if (rs.sys.open_append("HAKOWAKE.ERR", h) != dos_error::none) return run_end::end_fail;
    rs.error_log.attach(h);
    return run_end::go_on;
}

void write_log_header(run_state& rs) { rs.error_log.write(text(text_id::log_header)); }

const char* outcome_message(outcome) { return text(text_id::outcome_unknown); }

void report_outcome(run_state&, const char*, outcome) {}

void mark_uncopied(run_state&, const char*) {}

void warn_unmarked(run_state&, const char*) {}
