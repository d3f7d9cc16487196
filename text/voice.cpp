/*
 * Maps locale and codeset names to a language and an encoding, and renders catalog and host text
 * in the pair held in the run's settings. The text functions read those settings at each call, so
 * both must be set before output starts.
 */
#include "voice.h"

#include <cstring>

#include "console.h"
#include "run_state.h"

namespace {

// Letters compared in either case, with '-' and '_' left out: "Shift_JIS"
// and "SHIFT-JIS" are one name.
std::string folded(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '-' || c == '_') continue;
        // Only ASCII a to z change, whatever the C locale; other bytes pass as they are.
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

}  // namespace

text_lang lang_of_locale(std::string_view name) {
    // The third character must be a separator: "ja_JP" matches, "jam" does not.
    bool ja = name.size() >= 2 && (name[0] == 'j' || name[0] == 'J') &&
              (name[1] == 'a' || name[1] == 'A') &&
              (name.size() == 2 || std::strchr("_-.@", name[2]) != nullptr);
    return ja ? text_lang::ja : text_lang::en;
}

text_encoding encoding_of_codeset(std::string_view codeset) {
    std::string c = folded(codeset);
    // Entries must be in folded form, or they never match: "Windows-31J" arrives as "WINDOWS31J".
    for (const char* sjis : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MS932", "MSKANJI"})
        if (c == sjis) return text_encoding::cp932;
    return text_encoding::utf8;
}

const char* text(const run_state& rs, text_id id) {
    return catalog_text(id, rs.settings.ext.lang, rs.settings.ext.encoding);
}

std::string shown(const run_state& rs, std::string_view host) {
    if (rs.settings.ext.encoding == text_encoding::utf8) return std::string(host);
    return cp932(host);
}

std::string for_console(const run_state& rs, console_stream s, std::string_view host) {
    return rs.sys.is_terminal(s) ? terminal_safe(host) : std::string(host);
}

std::string shown_on(const run_state& rs, console_stream s, std::string_view host) {
    // Control characters are replaced first, while the text is still host text; shown() may turn
    // it into code page 932 bytes.
    return shown(rs, for_console(rs, s, host));
}

std::string shown_column(const run_state& rs, std::string_view host, std::size_t columns,
                         field_align align) {
    // `columns` and `align` have no effect here.
    if (rs.settings.ext.encoding != text_encoding::utf8) return cp932(host);
    return padded_to(host, columns, align);
}
