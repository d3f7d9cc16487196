// Moving a file (--move): it arrives whole before it leaves.
#pragma once

#include "copy.h"
#include "outcome.h"
#include "run_state.h"

/// Transfers src to dst as copy_file does, and takes it out of its folder.
/// A free destination on the same file system gets the file by a rename that
/// never replaces (its missing directories are made first, as a copy makes
/// them); otherwise copy_file copies it, the same-name decision included, the
/// copy is synced to disk and only then is src removed. A source that is
/// read-only, or that the host refuses to remove or whose copy cannot be
/// synced, is kept and reported (report_kept), not marked; its outcome stays
/// 0. Under --keep-both an existing dst stays, and the file takes the first
/// free numbered name (dst is then rs.dest_path, as for copy_file). Returns
/// the outcome of the transfer.
outcome move_file(run_state& rs, const char* src, const char* dst);

/// The move of src to dst on another file system, whose copy was begun
/// ahead by copy_new with `rec` (`first`): the rest of the copy, as
/// finish_copy makes it, then the same checks and removal as move_file.
/// With `first` made just now, the two are move_file after a rename that
/// the host refused, call for call.
outcome move_copied(run_state& rs, const char* src, const char* dst, const new_copy& first,
                    copy_record& rec);

