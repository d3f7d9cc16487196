#include "match.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/text_field.h"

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

// ASCII letters in either case; every other byte as it is.
bool same_text_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::size_t extension_start(const char* name, name_form form, ext_rule rule) {
    std::size_t len = std::strlen(name);
    if (rule == ext_rule::last_dot) {
        const char* ext = last_dot_extension(name);
        return *ext == '\0' ? len : static_cast<std::size_t>(ext - name);
    }
    std::size_t dot = std::string_view(name, window_length(name, form)).find('.');
    return dot == std::string_view::npos ? len : dot;
}

int match_extension(const sort_table& table, const char* name, int first_slot, name_form form,
                    ext_rule rule) {
    // The last-dot rule hands on the extension alone, whole.
    std::string_view whole;
    std::string_view full_name = name;
    if (rule == ext_rule::last_dot) {
        name = last_dot_extension(name);
        whole = name;
    }
    std::string_view window(name, window_length(name, form));
    std::size_t dot = window.find('.');
    if (dot == std::string_view::npos) return -1;
    if (rule == ext_rule::first_dot) whole = window.substr(dot);
    for (int s = first_slot; s < table.count(); ++s) {
        const sort_entry& e = table[static_cast<std::size_t>(s)];
        if (e.whole_ext[0] != '\0') {
            if (same_text_nocase(e.whole_ext, whole)) return s;
            // Under the last-dot rule a rule of two dots (.tar.gz) takes the
            // names that end with it, which no single extension would.
            std::string_view rule_ext = e.whole_ext;
            if (rule == ext_rule::last_dot && rule_ext.find('.', 1) != std::string_view::npos &&
                full_name.size() > rule_ext.size() &&
                same_text_nocase(rule_ext, full_name.substr(full_name.size() - rule_ext.size())))
                return s;
            continue;
        }
        const char* ext = e.ext;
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
