#include "summary.h"

#include "texts.h"

int finish_pass(run_state& rs, int status) {
    if (!rs.settings.ext.summary) return status;
    const pass_counts& c = rs.counts;
    unsigned long transferred = c.processed - c.not_copied - c.failed;
    const bool batch = rs.settings.batch_mode;
    if (c.links == 0) {
        con_printf(rs.sys, console_stream::out,
                   text(rs, batch ? text_id::summary_batch : text_id::summary_copy), c.processed,
                   transferred, c.not_copied, c.failed);
    } else {
        con_printf(rs.sys, console_stream::out,
                   text(rs, batch ? text_id::summary_batch_passed_over
                                  : text_id::summary_passed_over),
                   c.processed, transferred, c.not_copied, c.failed, c.links);
    }
    return status == 0 && c.failed > 0 ? 2 : status;
}
