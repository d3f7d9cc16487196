#include "match.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "text_field.h"

namespace {

// Only this many leading bytes of a name are looked at.
constexpr std::size_t name_window = 30;

bool same_masked(char a, char b) {
    return (static_cast<unsigned char>(a) & 0xDF) == (static_cast<unsigned char>(b) & 0xDF);
}

// U+FF61..U+FF9F, one byte in code page 932.
bool is_halfwidth_katakana(std::string_view s) {
    auto b1 = static_cast<unsigned char>(s[1]), b2 = static_cast<unsigned char>(s[2]);
    return static_cast<unsigned char>(s[0]) == 0xEF &&
           ((b1 == 0xBD && b2 >= 0xA1) || (b1 == 0xBE && b2 <= 0x9F));
}

// The length of the part of `name` that the window holds: whole characters
// while their code page 932 bytes fit, for host text; bytes, for stored names.
std::size_t window_length(const char* name, name_form form) {
    std::size_t len = strnlen(name, name_window * 4 + 1);
    if (form == name_form::stored_bytes) return len < name_window ? len : name_window;
    std::string_view s(name, len);
    std::size_t i = 0, dos_bytes = 0;
    while (i < s.size()) {
        std::size_t n = utf8_sequence(s, i);
        std::size_t width = n <= 1 || (n == 3 && is_halfwidth_katakana(s.substr(i))) ? 1 : 2;
        if (dos_bytes + width > name_window) break;
        dos_bytes += width;
        i += n == 0 ? 1 : n;
    }
    return i;
}

}  // namespace

int match_extension(const sort_table& table, const char* name, int first_slot, name_form form) {
    std::string_view window(name, window_length(name, form));
    std::size_t dot = window.find('.');
    if (dot == std::string_view::npos) return -1;
    for (int s = first_slot; s < sort_slots; ++s) {
        const char* ext = table[static_cast<std::size_t>(s)].ext;
        bool matched = true;
        for (std::size_t k = 0; k < 4; ++k) {
            // Past the window the name reads as ended.
            char n = dot + k < window.size() ? window[dot + k] : '\0';
            if (!same_masked(ext[k], n)) {
                matched = false;
                break;
            }
            if (ext[k] == '\0') {
                matched = n == '\0';
                break;
            }
        }
        if (matched) return s;
    }
    return -1;
}
