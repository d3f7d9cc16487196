// Photos with a known time of taking, written byte by byte: the smallest
// files that carry an Exif DateTimeOriginal as cameras write it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace photo_detail {

inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// One IFD entry: tag, type, count, and the value or its offset.
inline void entry(std::string& s, unsigned tag, unsigned type, std::uint32_t count,
                  std::uint32_t value) {
    put16(s, tag);
    put16(s, type);
    put32(s, count);
    put32(s, value);
}

}  // namespace photo_detail

/// A little-endian TIFF structure whose first directory points to an Exif
/// directory holding `taken` ("YYYY:MM:DD HH:MM:SS") as DateTimeOriginal;
/// with `image`, the first directory also describes a 1x1 grey image, so
/// that the bytes are a TIFF file of their own.
inline std::string exif_tiff(std::string_view taken, bool image = false) {
    using namespace photo_detail;
    constexpr unsigned ascii = 2, short_type = 3, long_type = 4;
    const unsigned entries0 = image ? 9 : 1;
    const std::uint32_t ifd0 = 8;
    const std::uint32_t exif_ifd = ifd0 + 2 + 12 * entries0 + 4;
    const std::uint32_t text = exif_ifd + 2 + 12 + 4;
    const std::uint32_t pixel = text + static_cast<std::uint32_t>(taken.size()) + 1;
    std::string s = "II*";
    s += '\0';
    put32(s, ifd0);
    put16(s, entries0);
    if (image) {
        entry(s, 0x0100, short_type, 1, 1);      // width
        entry(s, 0x0101, short_type, 1, 1);      // height
        entry(s, 0x0102, short_type, 1, 8);      // bits per sample
        entry(s, 0x0103, short_type, 1, 1);      // no compression
        entry(s, 0x0106, short_type, 1, 1);      // black is zero
        entry(s, 0x0111, long_type, 1, pixel);   // the strip
        entry(s, 0x0116, short_type, 1, 1);      // rows per strip
        entry(s, 0x0117, long_type, 1, 1);       // strip bytes
    }
    // Entries in the order of their tags, as TIFF asks: 0x8769 follows them.
    entry(s, 0x8769, long_type, 1, exif_ifd);
    put32(s, 0);
    put16(s, 1);
    entry(s, 0x9003, ascii, static_cast<std::uint32_t>(taken.size()) + 1, text);
    put32(s, 0);
    s += taken;
    s += '\0';
    if (image) s += '\x80';
    return s;
}

/// A JPEG whose APP1 segment holds exif_tiff(taken); without `taken`, a
/// JPEG with no Exif at all.
inline std::string exif_jpeg(std::string_view taken) {
    std::string s = "\xFF\xD8";
    if (!taken.empty()) {
        std::string app1 = std::string("Exif\0\0", 6) + exif_tiff(taken);
        const std::size_t n = app1.size() + 2;
        s += "\xFF\xE1";
        s += static_cast<char>(n >> 8);
        s += static_cast<char>(n & 0xFF);
        s += app1;
    }
    s += "\xFF\xD9";
    return s;
}
