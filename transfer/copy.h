// The copy engine.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// Copies src to dst with the source's time stamp: inside the host's kernel
/// where it can, otherwise through the run's copy buffers. Never replaces an
/// existing file unless the same-name decision says so. Returns the outcome.
outcome copy_file(run_state& rs, const char* src, const char* dst);

/// The first step of a copy, which a worker may take ahead of the pass: what
/// the exclusive create of the destination said, and, when it made the file,
/// the outcome of filling it (a failed fill removes it again).
struct new_copy {
    dos_error create = dos_error::none;
    outcome result = outcome_code::transferred;
};

/// The copy of a destination that does not exist yet: exclusive create,
/// the bytes, the stamp, the checked close. It decides nothing and prints
/// nothing, so a worker can make it with a run state of its own (its own
/// copy buffers, no meter); an existing destination or a missing folder
/// comes back in `create`, untouched.
new_copy copy_new(run_state& rs, const char* src, const char* dst);

/// The rest of copy_file once copy_new has been made (`first`): the missing
/// folders and a second create, or the same-name decision and the
/// overwrite, or the outcome of a refused create. With `first` made just
/// now, the two are copy_file, call for call.
outcome finish_copy(run_state& rs, const char* src, const char* dst, const new_copy& first);
