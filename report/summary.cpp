#include "summary.h"

#include "text/texts.h"
#include "text/voice.h"

int finish_pass(run_state& rs, int status) {
    if (!rs.settings.ext.summary) return status;
    const pass_counts& c = rs.counts;
    unsigned long transferred = c.processed - c.not_copied - c.failed;
    text_id line = rs.settings.batch_mode ? text_id::summary_batch : text_id::summary_copy;
    con_printf(rs.sys, console_stream::out, text(rs, line), c.processed, transferred, c.not_copied,
               c.failed);
    return status == 0 && c.failed > 0 ? 2 : status;
}
