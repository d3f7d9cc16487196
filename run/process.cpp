// Placeholder until file processing lands: names are listed only.
#include "process.h"

#include "texts.h"

int process_file(run_state& rs) {
    con_printf(rs.sys, console_stream::out, "%s\n", cp932(rs.cur_name).c_str());
    return 0;
}
