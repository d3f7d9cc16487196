#include "config.h"

#include <cstdint>
#include <cstring>

#include "config_lines.h"
#include "options.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// One read takes at most 249 characters and its NUL; the rest of a longer
// line comes with the next read, as a line of its own.
constexpr std::size_t line_read_size = 250;
// The line buffer is larger than one read: the cut of an option line looks at
// positions 1 to 254, and the bytes past the read are NUL.
constexpr std::size_t line_buffer_size = 256;
constexpr std::size_t option_cut_end = 255;
// Where the extension field of a rule line starts, and its length.
constexpr std::size_t ext_start = 2;
constexpr std::size_t ext_size = sizeof(sort_entry::ext);

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The file name of a path starts after its last separator or drive colon.
bool ends_directory(char c) {
    return c == '/' || c == '\\' || c == ':';
}

enum class rule_result { stored, bad_priority, bad_layout };

// Fills slot `e` from a rule line "P:EXT = DIR". The priority is stored even
// when it is refused, as the slot keeps what was read before the failure.
rule_result read_rule(const char* line, sort_entry& e) {
    auto first = static_cast<unsigned char>(line[0]);
    e.priority = static_cast<std::int8_t>((first & 0xDF) - 'A');
    if (e.priority < 0 || e.priority > 2) return rule_result::bad_priority;
    if (line[1] != ':') return rule_result::bad_layout;

    // Up to four bytes, ended early by a blank, tab, '=' or the end of the
    // line's text; a newline is kept like any other byte. A field that ends
    // early leaves NUL at the place of the byte that ended it.
    std::memset(e.ext, 0, sizeof e.ext);
    std::size_t pos = ext_start;
    for (std::size_t k = 0; k < ext_size; ++k, ++pos) {
        char c = line[pos];
        if (c == '\0' || is_blank(c) || c == '=') break;
        e.ext[k] = c;
    }
    // When the field ended at '=', the value starts at that '='; otherwise the
    // '=' is looked for in the rest of the line.
    config_value(line + pos, config_path_limit, e.dir);
    return rule_result::stored;
}

// An option word ends at its first blank, tab or newline.
void cut_option(char* line) {
    for (std::size_t i = 1; i < option_cut_end; ++i) {
        if (is_blank(line[i]) || line[i] == '\n') {
            line[i] = '\0';
            return;
        }
    }
}

void path_message(run_state& rs, text_id id, const std::string& path) {
    con_printf(rs.sys, console_stream::err, text(rs, id),
               shown_on(rs, console_stream::err, path).c_str());
}

// Interprets one line that is not a comment; `slot` is the next rule slot.
run_end interpret_line(run_state& rs, char* line, int& slot, const std::string& path) {
    run_settings& s = rs.settings;
    switch (line[0]) {
        case 'H':
        case 'h':
            if (s.head_path[0] == '\0') config_value(line, config_path_limit, s.head_path);
            return run_end::go_on;
        case 'O':
        case 'o':
            if (s.other_path[0] == '\0') config_value(line, config_path_limit, s.other_path);
            return run_end::go_on;
        case '/':
        case '-':
            cut_option(line);
            return apply_option(rs, line, option_source::config_file);
        default:
            break;
    }
    switch (read_rule(line, rs.table[static_cast<std::size_t>(slot)])) {
        case rule_result::bad_priority:
            con_printf(rs.sys, console_stream::err, text(rs, text_id::bad_priority), slot);
            return run_end::end_fail;
        case rule_result::bad_layout:
            path_message(rs, text_id::bad_config, path);
            return run_end::end_fail;
        case rule_result::stored:
            break;
    }
    ++slot;
    return run_end::go_on;
}

// An option line: '-' or '/' first, after blanks in the free grammar.
bool is_option_line(std::string_view line) {
    std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && (line[first] == '-' || line[first] == '/');
}

// One whole line of any length, its "\n" included; false at the end of the
// file. A line begun in the DOS grammar and cut there is not met here: the
// free grammar starts only after the line that turned it on.
bool read_whole_line(text_reader& in, std::string& out) {
    char piece[line_buffer_size];
    while (true) {
        std::size_t got = in.read_line(piece, sizeof piece);
        if (got == 0) return !out.empty();
        out.append(piece, got);
        if (piece[got - 1] == '\n') return true;
    }
}

}  // namespace

std::string config_path_for(std::string_view program_path) {
    // Only the file name's extension is replaced: a '.' in a directory name
    // (~/.local/bin, tools.v2) belongs to the directory.
    std::size_t name = 0;
    for (std::size_t i = 0; i < program_path.size(); ++i)
        if (ends_directory(program_path[i])) name = i + 1;
    std::string path(program_path.substr(0, program_path.find('.', name)));
    path += ".CFG";
    return path;
}

std::string config_location(const run_state& rs, std::string_view program_path,
                            config_source* from) {
    config_source source = config_source::given;
    std::string path(field_text(rs.settings.ext.config_file));
    if (path.empty()) {
        // The user's own file counts once it exists: one that cannot be read
        // is reported, never passed over for another.
        source = config_source::user;
        path = rs.sys.user_config_path();
        if (path.empty() || !rs.sys.file_exists(path)) {
            source = config_source::beside_program;
            path = config_path_for(program_path);
        }
    }
    if (from != nullptr) *from = source;
    return path;
}

run_end load_config(run_state& rs, std::string_view program_path, config_part part) {
    config_source from = config_source::given;
    std::string path = config_location(rs, program_path, &from);
    if (from == config_source::user) rs.user_config = path;
    const bool options_only = part == config_part::options;
    text_reader in(rs.sys);
    if (!in.open(path)) {
        // Without a file of its own the options are the command line's; a
        // file named with --config is one the user means.
        if (options_only && from != config_source::given) return run_end::go_on;
        path_message(rs, text_id::no_config, path);
        return run_end::end_fail;
    }
    char line[line_buffer_size];
    int slot = 1;
    int line_no = 0;
    bool line_began = true;
    // Reading stops once the last slot is filled: the rest is never looked at.
    // The free grammar has no such limit.
    while (rs.settings.ext.free_grammar || slot < sort_slots) {
        if (rs.settings.ext.free_grammar) {
            std::string whole;
            bool got = read_whole_line(in, whole);
            if (in.failed()) {
                path_message(rs, text_id::no_config, path);
                return run_end::end_fail;
            }
            if (!got) break;
            ++line_no;
            std::string_view text = whole;
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            if (options_only && !is_option_line(text)) continue;
            if (run_end e = interpret_free_line(rs, text, line_no, slot, path); e != run_end::go_on)
                return e;
            continue;
        }
        std::memset(line, 0, sizeof line);
        std::size_t got = in.read_line(line, line_read_size);
        // A file that cannot be read is as good as missing.
        if (in.failed()) {
            path_message(rs, text_id::no_config, path);
            return run_end::end_fail;
        }
        if (got == 0) break;
        // The DOS grammar reads a long line in pieces; a piece that starts a
        // line counts it, for a free grammar that begins after it.
        if (line_began) ++line_no;
        line_began = line[got - 1] == '\n';
        if (line[0] == ';') continue;
        // A ';' anywhere ends the line's meaningful text.
        for (std::size_t i = 0; i < got; ++i)
            if (line[i] == ';') line[i] = '\0';
        if (options_only && !is_option_line(line)) {
            // A rule line still fills its slot, so that reading stops where a run's does.
            if (std::strchr("HhOo", line[0]) == nullptr) ++slot;
            continue;
        }
        if (run_end e = interpret_line(rs, line, slot, path); e != run_end::go_on) return e;
    }
    return run_end::go_on;
}

void config_value(const char* text, std::size_t max, char* target) {
    const char* p = std::strchr(text, '=');
    std::size_t n = 0;
    if (p != nullptr) {
        ++p;
        while (is_blank(*p)) ++p;
        std::size_t len = 0;
        while (p[len] != '\0' && !is_blank(p[len]) && p[len] != '\n') ++len;
        n = utf8_cut(std::string_view(p, len), max);
        std::memcpy(target, p, n);
    }
    target[n] = '\0';
}
