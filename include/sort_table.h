// The table of extension rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Room for an extension compared whole: a name's extension is never longer
/// than a host name.
inline constexpr std::size_t whole_ext_size = 256;

/// One extension rule and its resolved destination.
struct sort_entry {
    char ext[4];         ///< ".DOC"; a shorter extension ends with NUL, four characters have none
    std::int8_t priority;///< 0, 1, 2 for A, B, C; lower is stronger
    char dir[64];        ///< configured destination directory, at most 63 characters
    char res_drive[3];   ///< resolved drive part, at most 2 characters
    char res_dir[130];   ///< resolved directory part, at most 129 characters
    /// A rule of the free grammar: its whole extension, compared whole
    /// (".webp" is not ".webm"); `ext` holds its first four bytes. Empty for
    /// a rule of the DOS grammar, which compares `ext`.
    char whole_ext[whole_ext_size];
};

/// The slots of the DOS table: slot 0 and the 63 rules a configuration fills.
inline constexpr int sort_slots = 64;

/// The rules in slot order: the 64 slots of the DOS table, every one there
/// from the start, and past them the further rules of a configuration in the
/// free grammar, which has no limit.
class sort_table {
  public:
    sort_table() : slots_(sort_slots) {}
    sort_entry& operator[](std::size_t i) { return slots_[i]; }
    const sort_entry& operator[](std::size_t i) const { return slots_[i]; }
    /// The slots there are: 64, or more once rules past the 63rd were added.
    int count() const { return static_cast<int>(slots_.size()); }
    /// A new empty slot at the end, for a rule past the last slot.
    void add_slot() { slots_.emplace_back(); }
    sort_entry* data() { return slots_.data(); }
    const sort_entry* data() const { return slots_.data(); }
    std::size_t byte_size() const { return slots_.size() * sizeof(sort_entry); }
    auto begin() { return slots_.begin(); }
    auto end() { return slots_.end(); }
    auto begin() const { return slots_.begin(); }
    auto end() const { return slots_.end(); }

  private:
    std::vector<sort_entry> slots_;
};

/// The built-in archive extension of slot 0: '.' with bit 0x20 cleared, then LZH,
/// so that the masked comparison matches ".LZH" in any letter case.
inline constexpr char archive_ext[4] = {0x0E, 'L', 'Z', 'H'};

/// A slot is defined when its extension field is not empty.
inline bool slot_defined(const sort_entry& e) { return e.ext[0] != '\0'; }
