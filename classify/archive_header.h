// Reading the member headers of an LZH archive for the archive scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classify/byte_stream.h"
#include "classify/member_source.h"

/// Room for a member name with its directory, sized as a host path. A longer
/// name (only level 2 and 3 headers can hold one) is kept to its first
/// member_name_size - 1 bytes: it names no file that a host could hold.
inline constexpr std::size_t member_name_size = 4096;

/// The archive as the headers are read from it: the byte stream with a short
/// look-ahead, so that the level byte of a header can be seen before the
/// bytes in front of it are taken as a size. Reads and skips take the bytes
/// looked at first; with none held they go straight to the stream.
class archive_input {
  public:
    /// Room of the look-ahead: the common part of every header level, the
    /// size bytes to the level byte at offset 20.
    static constexpr std::size_t lookahead = 21;

    explicit archive_input(byte_stream& s) : s_(s) {}
    archive_input(const archive_input&) = delete;
    archive_input& operator=(const archive_input&) = delete;

    /// Holds the next `n` (at most `lookahead`) bytes without taking them.
    /// Returns how many are held: fewer at the end of the stream.
    std::size_t peek(std::size_t n);
    /// The bytes held, valid until the next call.
    const unsigned char* held() const { return buf_ + pos_; }
    /// Bytes read into `out`: fewer at the end of the stream or on failure.
    std::size_t read(void* out, std::size_t n);
    /// Moves forward by `n` bytes; past the end succeeds, as a seek does.
    bool skip(std::uint64_t n);

  private:
    byte_stream& s_;
    unsigned char buf_[lookahead];
    std::size_t pos_ = 0, len_ = 0;
};

/// One member header, as the scan uses it.
struct member_entry {
    char name[member_name_size];  ///< the directory, '\', then the file name; NUL-ended
    bool directory;               ///< method letter 'd': a directory (or a link)
    std::uint32_t original;       ///< the original size
    unsigned level;               ///< the header level
    std::uint64_t data_size;      ///< bytes from the end of what was read to the next member
};

/// Reads the next member header into `m`: member_read, end_of_archive at the
/// end byte, or the outcome 256 (the archive cannot be read), 257 (not an LZH
/// header, or a header whose sizes contradict each other) or 258 (a level
/// that is not read; `m.level` holds it). Without `all_levels` the header is
/// read as levels 0 and 1 share it and any other level is refused; with it,
/// levels 2 and 3 are read too, and the extended headers of levels 1 to 3
/// give the name. Only header bytes are read, never more than the sizes in
/// the header allow, and nothing is allocated.
int read_member(archive_input& in, bool all_levels, member_entry& m);
