/*
 * Builds the closing line from the run's counts and settles the exit status; without the summary
 * setting the status passes through untouched, even when files failed.
 */
#include "summary.h"

#include <string>

#include "text/console.h"
#include "text/texts.h"
#include "text/voice.h"

int finish_pass(run_state& rs, int status) {
    if (!rs.settings.ext.summary) return status;
    const pass_counts& c = rs.counts;
    // Kept back and failed files must be in `processed` too, as the result is unsigned. With 10
    // processed, 2 not copied and 1 failed, 7 were transferred; under --move with 3 sources kept,
    // 4 are shown as moved.
    unsigned long transferred = c.processed - c.not_copied - c.failed;
    std::string line;
    if (rs.settings.batch_mode) {
        line = format_text(text(rs, text_id::summary_batch), c.processed, transferred,
                           c.not_copied, c.failed);
    } else if (rs.settings.ext.move) {
        line = format_text(text(rs, text_id::summary_move), c.processed,
                           transferred - c.source_kept, c.source_kept, c.not_copied, c.failed);
    } else {
        line = format_text(text(rs, text_id::summary_copy), c.processed, transferred,
                           c.not_copied, c.failed);
    }
    // The partial downloads gone by are named only when there were any.
    if (c.passed_over > 0 && !line.empty() && line.back() == '\n') {
        line.pop_back();
        line += format_text(text(rs, text_id::summary_passed), c.passed_over);
        line += '\n';
    }
    con_printf(rs.sys, console_stream::out, "%s", line.c_str());
    // An early end, status 1, is kept even when files failed.
    return status == 0 && c.failed > 0 ? 2 : status;
}
