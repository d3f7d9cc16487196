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
/// (a move), the copy also gets what a rename keeps (mode, owner,
/// attributes: copy_metadata), is written through to the disk by its handle
/// before its close, and the record filled. Returns the outcome.
outcome copy_file(run_state& rs, const char* src, const char* dst, copy_record* record = nullptr);

/// --watch: true when the existing dst holds the same file as src (another
/// file of the same size, stamp and bytes), as an earlier run of the watch
/// sorted it; the copy engine then copies nothing (outcome_code::
/// already_sorted). With `record` (a move), the record gets both files'
/// identities as compared and whether dst is on the disk, for the checks
/// before the source's removal. False outside a watch.
bool holds_same_file(run_state& rs, const char* src, const char* dst, copy_record* record);

/// Replaces the existing file dst with a copy of src and its stamp, without
/// the same-name decision: through a temporary beside it, renamed over it.
outcome replace_file(run_state& rs, const char* src, const char* dst);
/// Copies src into the new file dst (never an existing one, no directories
/// made, nothing journaled).
outcome copy_to_new_file(run_state& rs, const char* src, const char* dst);

/// The first step of a copy, which a worker may take ahead of the pass: what
/// the exclusive create of the destination said, and, when it made the file,
/// the outcome of filling it (a failed fill removes it again).
struct new_copy {
    dos_error create = dos_error::none;
    outcome result = outcome_code::transferred;
};

/// The copy of a destination that does not exist yet: exclusive create,
/// the bytes, the stamp, the checked close; a file written whole joins
/// rs.sorted. It decides nothing and prints nothing, so a worker can make it
/// with a run state of its own (its own copy buffers, no meter, no journal);
/// an existing destination or a missing folder comes back in `create`,
/// untouched. With `record`, a move's copy, as copy_file makes it.
new_copy copy_new(run_state& rs, const char* src, const char* dst,
                  copy_record* record = nullptr);

/// The rest of copy_file once copy_new has been made (`first`): the missing
/// folders and a second create, or the same-name decision and the
/// overwrite, or the outcome of a refused create. With `first` made just
/// now, the two are copy_file, call for call (with the same `record`).
outcome finish_copy(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record* record = nullptr);
