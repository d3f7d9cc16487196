// The copy engine.
#pragma once

#include "outcome.h"
#include "run_state.h"

/// Copies src to dst with the source's time stamp: inside the host's kernel
/// where it can, otherwise through the run's copy buffers. Never replaces an
/// existing file unless the same-name decision says so. Returns the outcome.
outcome copy_file(run_state& rs, const char* src, const char* dst);

struct journal_entry;

/// The copy of a move (move_file): journaled as a move, whose end the mover
/// records in `entry`.
outcome copy_for_move(run_state& rs, const char* src, const char* dst, journal_entry& entry);
/// Replaces the existing file dst with a copy of src and its stamp, without
/// the same-name decision: through a temporary beside it, renamed over it.
outcome replace_file(run_state& rs, const char* src, const char* dst);
/// Copies src into the new file dst (never an existing one, no directories
/// made, nothing journaled).
outcome copy_to_new_file(run_state& rs, const char* src, const char* dst);
