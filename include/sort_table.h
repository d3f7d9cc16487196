// The table of extension rules.
#pragma once

#include <array>
#include <cstdint>

/// One extension rule and its resolved destination.
struct sort_entry {
    char ext[4];         ///< ".DOC"; a shorter extension ends with NUL, four characters have none
    std::int8_t priority;///< 0, 1, 2 for A, B, C; lower is stronger
    char dir[64];        ///< configured destination directory, at most 63 characters
    char res_drive[3];   ///< resolved drive part, at most 2 characters
    char res_dir[130];   ///< resolved directory part, at most 129 characters
};

inline constexpr int sort_slots = 64;
using sort_table = std::array<sort_entry, sort_slots>;

/// The built-in archive extension of slot 0: '.' with bit 0x20 cleared, then LZH,
/// so that the masked comparison matches ".LZH" in any letter case.
inline constexpr char archive_ext[4] = {0x0E, 'L', 'Z', 'H'};

/// A slot is defined when its extension field is not empty.
inline bool slot_defined(const sort_entry& e) { return e.ext[0] != '\0'; }
