#include "match.h"

#include <cstddef>

namespace {

// Only this many leading characters of a name are looked at.
constexpr std::size_t name_window = 30;

bool same_masked(char a, char b) {
    return (static_cast<unsigned char>(a) & 0xDF) == (static_cast<unsigned char>(b) & 0xDF);
}

// True when `s` is well-formed UTF-8.
bool is_utf8(const char* s) {
    for (auto p = reinterpret_cast<const unsigned char*>(s); *p != 0;) {
        unsigned char c = *p++;
        int more = c < 0x80                 ? 0
                   : c >= 0xC2 && c <= 0xDF ? 1
                   : c >= 0xE0 && c <= 0xEF ? 2
                   : c >= 0xF0 && c <= 0xF4 ? 3
                                            : -1;
        if (more < 0) return false;
        for (; more > 0; --more, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

bool is_cp932_pair(unsigned char lead, unsigned char trail) {
    bool l = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return l && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

// The extension of `name` under the last-dot rule, from its '.' to the end;
// "" when it has none.
const char* last_dot_extension(const char* name) {
    // Member names are stored bytes, often code page 932, where 0x5C can be
    // the second byte of a character (表 is 0x95 0x5C) rather than a
    // separator. Text that is well-formed UTF-8 has no such pairs.
    const bool pairs = !is_utf8(name);
    const char* component = name;
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (pairs && is_cp932_pair(c, static_cast<unsigned char>(p[1]))) {
            ++p;
        } else if (c == '/' || c == '\\') {
            component = p + 1;
            dot = nullptr;
        } else if (c == '.') {
            dot = p;
        }
    }
    return dot == nullptr || dot == component ? "" : dot;
}

}  // namespace

int match_extension(const sort_table& table, const char* name, int first_slot, ext_rule rule) {
    // The last-dot rule hands on the extension alone. The comparison looks at
    // no more than its first four bytes, so the window never cuts it.
    if (rule == ext_rule::last_dot) name = last_dot_extension(name);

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
