// Processing of one found file.
#pragma once

#include "run_state.h"

/// Classifies rs.work_path (whose bare name is rs.cur_name), shows its
/// destination, and writes its batch line or copies it. Returns 0 to go on
/// with the next file, 1 to end the run.
int process_file(run_state& rs);
