// The decision on a destination that already exists.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// Shows src and the existing dst side by side (size, date, time) and takes
/// the answer from dup_policy or from one key: I skips, N copies only when
/// src is newer (date word, then time word, unsigned), O overwrites; any
/// other key asks again, end of input answers I. Returns 0 to go ahead with
/// an overwrite (dst is then known to be writable and is left untouched), 1
/// when either file cannot be opened for reading, 2 when dst cannot be opened
/// for writing, 3 when nothing is to be copied (also when src and dst are the
/// same file).
outcome resolve_duplicate(run_state& rs, const char* src, const char* dst);
