// The closing line of --summary.
#pragma once

#include "run_state.h"

/// Ends a pass that went through files with exit status `status` (0: every
/// file was looked at, 1: the run ended early). With --summary the closing
/// line of counts goes to standard output, and a pass that looked at every
/// file while one of them failed ends with status 2. Returns the status.
int finish_pass(run_state& rs, int status);
