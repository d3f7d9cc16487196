// Per-file outcome codes.
#pragma once

/// The result of one file's processing. 1 to 6, 255 and 259 come from the
/// copy engine, 256 to 258 and 260 to 266 from the archive scan, 267 from
/// either; any other value is unknown. 268 is the copy engine's too, and no
/// failure.
using outcome = int;

namespace outcome_code {
inline constexpr outcome transferred = 0;
inline constexpr outcome unreadable = 1;
inline constexpr outcome read_only = 2;
inline constexpr outcome not_copied = 3;
inline constexpr outcome no_handle = 4;
inline constexpr outcome no_directory = 5;
inline constexpr outcome disk_full = 6;
inline constexpr outcome other_error = 255;
inline constexpr outcome archive_unreadable = 256;
inline constexpr outcome archive_bad_header = 257;
inline constexpr outcome archive_bad_level = 258;
/// Outcome 3 with a message of its own: the destination is a file this run
/// sorted a file into already, which it never replaces again.
inline constexpr outcome sorted_earlier = 259;
// --archives: an archive of another format that the library cannot list.
inline constexpr outcome archive_damaged = 260;
inline constexpr outcome archive_encrypted = 261;
inline constexpr outcome archive_wrong_format = 262;
inline constexpr outcome archive_over_limit = 263;
/// The confined reader died or went past its memory or time ceiling.
inline constexpr outcome archive_too_large = 264;
/// A solid archive whose data is encrypted: its names need the data.
inline constexpr outcome archive_data_encrypted = 265;
/// A ZIP whose member headers name other files than its directory.
inline constexpr outcome archive_names_disagree = 266;
/// The source is, when its turn comes, no ordinary file (a FIFO, a device or
/// a folder put in its place): nothing is read from it, and the run goes on.
inline constexpr outcome not_regular = 267;
/// --watch: the destination holds the same file already (size, stamp and
/// bytes), sorted there by an earlier run; no failure.
inline constexpr outcome already_sorted = 268;
}  // namespace outcome_code

/// The outcome that `code` counts as, for the summary and for going on: a
/// destination sorted earlier is outcome 3.
inline constexpr outcome counted_as(outcome code) {
    return code == outcome_code::sorted_earlier ? outcome_code::not_copied : code;
}
