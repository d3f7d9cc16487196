#include "wildcard.h"

#include <cstddef>

namespace {

unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }

// Length of the character starting at s[i]: a whole UTF-8 sequence when one
// starts there, otherwise one byte.
std::size_t char_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

bool match_from(std::string_view p, std::string_view n) {
    // Iterative matching with one backtrack point for the last '*': linear in
    // practice and never recursive, whatever the pattern.
    std::size_t pi = 0, ni = 0;
    std::size_t star = std::string_view::npos, star_n = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            star_n = ni;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ni += char_len(n, ni);
        } else if (pi < p.size() &&
                   fold(static_cast<unsigned char>(p[pi])) == fold(static_cast<unsigned char>(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            pi = star;
            star_n += char_len(n, star_n);
            ni = star_n;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool match_name(std::string_view pattern, std::string_view name) {
    if (match_from(pattern, name)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return match_from(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || pattern.back() != '.') return match_name(pattern, name);
    // A final '.' asks for a name without an extension, as on DOS. A name
    // that ends in its only '.' has none either.
    std::string_view stem = name;
    if (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
    if (stem.find('.') != std::string_view::npos) return false;
    return match_name(pattern.substr(0, pattern.size() - 1), stem);
}
