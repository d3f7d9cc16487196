// The decision on a destination that already exists.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// Whether two paths name one file. `same` also when one is the other seen
/// through a second view of its folder (a bind mount, a share of a local
/// folder), which shows the file under another volume: a new entry made in
/// one folder then shows in the other. `unknown` when the paths are on two
/// volumes and nothing could tell (neither folder takes a new entry).
enum class sameness { same, distinct, unknown };
sameness sameness_of(run_state& rs, const char* src, const char* dst);

/// Shows src and the existing dst side by side (size, date, time) and takes
/// the answer from dup_policy or from one key: I skips, N copies only when
/// src is newer (date word, then time word, unsigned), O overwrites; any
/// other key asks again, end of input answers I. Returns 0 to go ahead with
/// an overwrite (dst is then known to be writable and is left untouched), 1
/// when either file cannot be opened for reading, 2 when dst cannot be opened
/// for writing, 3 when nothing is to be copied (also when src and dst are the
/// same file, also through two views). With `seen`, what sameness_of found
/// for a go-ahead.
outcome resolve_duplicate(run_state& rs, const char* src, const char* dst,
                          sameness* seen = nullptr);
