#include "destination_key.h"

#include <cstdint>

namespace {

// The lower case of a code point, for the scripts whose case a file system
// folds; any other code point as it is.
std::uint32_t fold(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0x80) return c;
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return c + 0x20;  // Latin-1
    if (c == 0x0178) return 0x00FF;                                  // Y with diaeresis
    // Latin Extended-A: pairs, the capital first; from U+0139 to U+0148 and
    // from U+0179 to U+017E the capital is odd.
    if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177)) return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) return c % 2 == 1 ? c + 1 : c;
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return c + 0x20;  // Greek
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;                 // Cyrillic
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
    return c;
}

// The length of the UTF-8 sequence at `s` (its code point in `c`), or 0
// when it is no valid sequence.
std::size_t decode(std::string_view s, std::uint32_t& c) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t n = u(0) < 0x80                   ? 1
                    : u(0) >= 0xC2 && u(0) < 0xE0 ? 2
                    : u(0) >= 0xE0 && u(0) < 0xF0 ? 3
                                                  : 0;
    if (n == 0 || n > s.size()) return 0;
    c = n == 1 ? u(0) : n == 2 ? u(0) & 0x1F : u(0) & 0x0F;
    for (std::size_t i = 1; i < n; ++i) {
        if ((u(i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (u(i) & 0x3F);
    }
    if (n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return 0;
    return n;
}

void encode(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string fold_letter_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t c = 0;
        std::size_t n = decode(text, c);
        if (n == 0) {
            // Four-byte sequences (no case to fold here) and stray bytes.
            out += text[0];
            text.remove_prefix(1);
            continue;
        }
        encode(fold(c), out);
        text.remove_prefix(n);
    }
    return out;
}

std::uint64_t key_digest(std::string_view key) {
    // FNV-1a, then the splitmix64 finalizer to spread it.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

std::string destination_key(dos_services& sys, std::string_view path, std::string& here) {
    // A path with a drive, or one that begins at a root, is asked about as it
    // is; a relative one is joined to the current folder.
    const bool relative = !path.empty() && path[0] != '/' && path[0] != '\\' &&
                          path.find(':') == std::string_view::npos;
    if (relative && here.empty()) here = sys.absolute_path(".");
    std::string whole;
    if (relative && !here.empty()) {
        whole = here;
        whole += '/';
        whole += path;
    } else {
        whole = sys.absolute_path(path);
    }
    if (whole.empty()) whole.assign(path);
    std::string key;
    key.reserve(whole.size());
    std::size_t at = 0;
    while (at <= whole.size()) {
        std::size_t end = whole.find_first_of("\\/", at);
        if (end == std::string::npos) end = whole.size();
        std::string_view step = std::string_view(whole).substr(at, end - at);
        if (at == 0 || (!step.empty() && step != ".")) {
            if (at != 0) key += '/';
            key += step;
        }
        at = end + 1;
    }
    return fold_letter_case(key);
}
