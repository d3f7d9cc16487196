// The one thing the archive scan reads of a 7z archive itself: how large its
// header says it unpacks to, so that a header that would unpack to more
// than the scan allows is refused before the library unpacks it whole.
#pragma once

#include <cstddef>
#include <cstdint>

/// Room the scan reads of the header to find the sizes (the encoded-header
/// record is a few dozen bytes).
inline constexpr std::size_t seven_zip_probe_size = 4096;
/// The 32-byte start header at the beginning of a 7z archive.
inline constexpr std::size_t seven_zip_start_size = 32;

/// Where the header lies, from the start header: false when `start` is not
/// a 7z start header.
bool seven_zip_header_place(const unsigned char (&start)[seven_zip_start_size],
                            std::uint64_t& offset, std::uint64_t& size);

/// The largest size that the header in `header` (its first `n` bytes, of
/// `size` in all) unpacks to: `size` for a header stored as it is, the
/// largest unpacked size its encoded-header record declares otherwise.
/// None (the largest number there is) when the record cannot be read: what
/// the library would make of it is not known, so it is not handed on.
std::uint64_t seven_zip_unpacked_size(const unsigned char* header, std::size_t n,
                                      std::uint64_t size);
