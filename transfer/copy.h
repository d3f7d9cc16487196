// The copy engine.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// Copies src to dst with the source's time stamp: inside the host's kernel
/// where it can, otherwise through the run's copy buffers. Never replaces an
/// existing file unless the same-name decision says so. Under --keep-both
/// an existing dst that is not src stays, and the copy is written under the
/// first free numbered name beside it (keep_both.h), without the question;
/// dst is then rs.dest_path, which comes back holding the name used.
/// Returns the outcome.
outcome copy_file(run_state& rs, const char* src, const char* dst);
