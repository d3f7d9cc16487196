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
/// where it can, otherwise through the run's copy buffers, into a file that
/// gets its name only once whole and stamped (and a replacement that goes
/// over the old file only then). Never replaces an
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
/// the look at the destination's name said, and, when the name was free, the
/// outcome of filling a new file without a name (a failed fill leaves
/// nothing). A file made whole is held open in `unnamed`, stamped, until
/// finish_copy gives it its name, in file order; closed without one, it is
/// gone.
struct new_copy {
    dos_error create = dos_error::none;
    outcome result = outcome_code::transferred;
    dos_handle unnamed = no_handle;  ///< the whole copy, not yet named
    file_identity written;           ///< its identity, where written_known
    bool written_known = false;
    journal_entry journal;  ///< the journal's record of a copy that is no move's
};

/// The copy of a destination that does not exist yet: the name asked about,
/// an unnamed file, the bytes, the stamp (and with `record` what a move's
/// copy takes). It decides, names and prints nothing, so a worker can make
/// it with a run state of its own (its own copy buffers, no meter, no
/// journal); an existing destination or a missing folder comes back in
/// `create`, untouched.
new_copy copy_new(run_state& rs, const char* src, const char* dst,
                  copy_record* record = nullptr);

/// The rest of copy_file once copy_new has been made (`first`): the copy's
/// name, which never replaces a file (one that came meanwhile goes to the
/// same-name decision); or the missing folders and a second try, or the
/// same-name decision and the overwrite, or the outcome of a refused
/// create. A copy named joins rs.sorted. With `first` made just now, the
/// two are copy_file, call for call (with the same `record`).
outcome finish_copy(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record* record = nullptr);
