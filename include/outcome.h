// Per-file outcome codes.
#pragma once

/// The result of one file's processing. 1 to 6 and 255 come from the copy
/// engine, 256 to 262 from the archive scan; any other value is unknown.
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
// --archives: an archive of another format that the library cannot list.
inline constexpr outcome archive_damaged = 259;
inline constexpr outcome archive_encrypted = 260;
inline constexpr outcome archive_wrong_format = 261;
inline constexpr outcome archive_over_limit = 262;
}  // namespace outcome_code
