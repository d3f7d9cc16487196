// Processing of one found file.
#pragma once

#include "run_state.h"

/// Classifies rs.work_path (whose bare name is rs.cur_name), shows its
/// destination, and writes its batch line or copies it. Returns 0 to go on
/// with the next file, 1 to end the run.
int process_file(run_state& rs);

/// True when rs.work_path is a symbolic link the run does not sort: one that
/// leads nowhere, and under links_stay every link; in the DOS run a link to
/// a file is sorted as that file. With `report`, a link the run leaves gets
/// its line on standard output and is counted (a link to a folder, which the
/// DOS run never found, passes silently there). With `report` (the pass at
/// the file's turn), what the entry is goes into rs.entry_seen too; without
/// it, into `file` where one is given, when the entry is a file itself (no
/// link), or nothing.
bool passes_link(run_state& rs, bool report, std::optional<file_identity>* file = nullptr);
