// Placeholder until the copy engine lands: nothing is copied.
#include "copy.h"

outcome copy_file(run_state&, const char*, const char*) { return outcome_code::other_error; }
