// Bounded copies into fixed-size character arrays.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

/// The length of the well-formed UTF-8 sequence that starts at s[i] (1 for an
/// ASCII byte); 0 when none starts there: a stray continuation byte, a lead
/// byte without its continuation, an overlong form, a surrogate, or a code
/// point past U+10FFFF.
inline std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = at(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size() || at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((at(k) & 0xC0) != 0x80) return 0;
    return n;
}

/// True when all of `s` is well-formed UTF-8.
inline bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

/// True when `lead` and `trail` make one double-byte character of code page
/// 932; its second byte may be 0x5C, the byte of '\\'.
inline bool is_cp932_pair(unsigned char lead, unsigned char trail) {
    bool l = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return l && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

/// The length of the longest prefix of `s` of at most `limit` bytes that does
/// not end inside a UTF-8 character. Bytes that are not UTF-8 are characters
/// of one byte each.
inline std::size_t utf8_cut(std::string_view s, std::size_t limit) {
    if (limit >= s.size()) return s.size();
    // A lead byte is never part of another sequence, so a character split by
    // the cut starts at most three bytes before it.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back)
        if (utf8_sequence(s, limit - back) > back) return limit - back;
    return limit;
}

/// Copies at most `limit` bytes of `src` (and never more than fits) into `dst`,
/// always NUL-terminated; a cut that would split a UTF-8 character ends before
/// it. Returns true when the value was cut.
template <std::size_t N>
bool copy_field(char (&dst)[N], std::string_view src, std::size_t limit = N - 1) {
    static_assert(N > 0);
    if (limit > N - 1) limit = N - 1;
    std::size_t n = utf8_cut(src, limit);
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n < src.size();
}

/// Appends `src` to the NUL-terminated text in `dst` if the whole of it fits.
/// Returns false, leaving `dst` unchanged, when it would not fit: built paths
/// are refused rather than shortened.
template <std::size_t N>
bool append_whole(char (&dst)[N], std::string_view src) {
    std::size_t len = std::strlen(dst);
    if (len + src.size() > N - 1) return false;
    if (!src.empty()) std::memcpy(dst + len, src.data(), src.size());
    dst[len + src.size()] = '\0';
    return true;
}

/// The NUL-terminated text held in a fixed field.
template <std::size_t N>
std::string_view field_text(const char (&f)[N]) {
    return std::string_view(f, strnlen(f, N));
}
