// The copy engine.
#pragma once

#include <string>
#include <vector>

#include "outcome.h"
#include "run_state.h"
#include "journal_hooks.h"

/// What a copy for a move learns of the files it touches, so that right
/// before the source's removal both can be checked to be what they were.
struct copy_record {
    /// Filled in: the source's identity as opened for reading (before the
    /// first byte was read), and the written file's (after the last byte).
    file_identity source, written;
    bool source_known = false, written_known = false;
    /// The copy went through the host's write-through by its own handle
    /// before the handle was closed.
    bool synced = false;
    /// The copy replaced a destination that may be the source itself, seen
    /// through another view of its folder (nothing could tell them apart).
    bool maybe_source = false;
    /// The folders the copy created, the highest first.
    std::vector<std::string> made_dirs;
    /// The journal's record of the move, whose end the mover writes.
    journal_entry journal;
};

/// Copies src to dst with the source's time stamp: inside the host's kernel
/// where it can, otherwise through the run's copy buffers. Never replaces an
/// existing file unless the same-name decision says so, and never one that
/// this run created or replaced already (outcome_code::sorted_earlier). Under
/// --keep-both an existing dst that is not src stays, and the copy is
/// written under the first free numbered name beside it (keep_both.h),
/// without the question; so does one that this run sorted already. dst is
/// then rs.dest_path, which comes back holding the name used. With `record`
/// (a move), the copy is written through to the disk by its handle before
/// its close, and the record filled. Returns the outcome.
outcome copy_file(run_state& rs, const char* src, const char* dst, copy_record* record = nullptr);

/// Replaces the existing file dst with a copy of src and its stamp, without
/// the same-name decision: through a temporary beside it, renamed over it.
outcome replace_file(run_state& rs, const char* src, const char* dst);
/// Copies src into the new file dst (never an existing one, no directories
/// made, nothing journaled).
outcome copy_to_new_file(run_state& rs, const char* src, const char* dst);
