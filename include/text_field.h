// Bounded copies into fixed-size character arrays.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

/// Copies at most `limit` bytes of `src` (and never more than fits) into `dst`,
/// always NUL-terminated. Returns true when the value was cut.
template <std::size_t N>
bool copy_field(char (&dst)[N], std::string_view src, std::size_t limit = N - 1) {
    static_assert(N > 0);
    if (limit > N - 1) limit = N - 1;
    std::size_t n = src.size() < limit ? src.size() : limit;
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
