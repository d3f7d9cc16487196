#include "match.h"

#include <cstddef>

namespace {

// Only this many leading characters of a name are looked at.
constexpr std::size_t name_window = 30;

bool same_masked(char a, char b) {
    return (static_cast<unsigned char>(a) & 0xDF) == (static_cast<unsigned char>(b) & 0xDF);
}

}  // namespace

int match_extension(const sort_table& table, const char* name, int first_slot) {
    // The name as the window holds it: its first 30 characters, then NUL.
    char window[name_window + 1];
    std::size_t len = 0;
    while (len < name_window && name[len] != '\0') {
        window[len] = name[len];
        ++len;
    }
    window[len] = '\0';
    std::size_t dot = 0;
    while (dot < len && window[dot] != '.') ++dot;
    if (dot == len) return -1;
    for (int s = first_slot; s < sort_slots; ++s) {
        const char* ext = table[static_cast<std::size_t>(s)].ext;
        bool matched = true;
        for (std::size_t k = 0; k < 4; ++k) {
            char n = dot + k <= len ? window[dot + k] : '\0';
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
