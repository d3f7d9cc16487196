// How the run tells that two destination paths name one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "run_state.h"

/// The destination `path` as the run compares it with the destinations it
/// wrote: absolute, each separator '/', empty and "." steps left out, and
/// letters in one case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
/// full-width Latin). Every spelling that a folder ignoring letter case (FAT,
/// exFAT, NTFS, a share) takes for one name gives one key; in a folder that
/// tells cases apart two files may share a key, which keeps a file back, and
/// never loses one.
/// `here` holds the current folder's absolute form once asked (the run
/// never changes its current folder), so that a relative path costs no call.
std::string destination_key(dos_services& sys, std::string_view path, std::string& here);

/// A 64-bit digest of a key, as the run keeps it: two keys that share one
/// keep a file back, and never lose one.
std::uint64_t key_digest(std::string_view key);

/// `text` (UTF-8 where it is valid; other bytes as they are) with the
/// letters of destination_key in one case.
std::string fold_letter_case(std::string_view text);

/// The digest of `dst`'s key, as rs.sorted keeps it.
inline std::uint64_t sorted_key(run_state& rs, std::string_view dst) {
    return key_digest(destination_key(rs.sys, dst, rs.sorted.here));
}
