/*
 * Reads one line of the free configuration grammar and applies it to the run. The line is trimmed
 * and then taken as a comment, an option, a path or a rule, tried in that order. Options go to
 * apply_option, paths to the settings and rules to the table slot the caller's `slot` points at.
 * The helpers print nothing: they return a line_fault, which interpret_free_line turns into a
 * message with the file and line number before it ends the run.
 */
#include "config_lines.h"

#include <cstring>

#include "options.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// '\r' counts as blank because load_config strips just the '\n', so a line ending in "\r\n" would
// otherwise keep it in its value.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Blanks inside the text stay, so a folder name may contain them. The result is a view into the
// caller's characters.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Expects trimmed text. The sign counts at the start alone: in "head = /a/#b" the '#' belongs to
// the folder.
bool is_comment(std::string_view t) {
    return t.empty() || t[0] == '#' || t[0] == ';';
}

// Folds just `a`, so `b` must be given in lower case: "HEAD" matches "head", but not the other way
// round.
bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// The name before '=' of a path line: head_path or other_path, or the short
// forms DOS configurations use (H, O, head, other), letters in either case.
enum class path_key { none, head, other };

path_key key_of(std::string_view key) {
    for (std::string_view k : {"head_path", "head", "h"})
        if (same_nocase(key, k)) return path_key::head;
    for (std::string_view k : {"other_path", "other", "o"})
        if (same_nocase(key, k)) return path_key::other;
    return path_key::none;
}

enum class line_fault { none, unknown, too_long, no_home };

// A folder value: "~" or "$HOME" alone or before a separator is the home
// folder. Fits the field's limit whole, or is refused: a cut path names
// another folder.
line_fault take_path(run_state& rs, std::string_view value, char (&field)[64]) {
    // An empty value is a fault, and on any fault `field` is left as it was.
    if (value.empty()) return line_fault::unknown;
    std::string path(value);
    for (std::string_view home_word : {std::string_view("~"), std::string_view("$HOME")}) {
        if (value.substr(0, home_word.size()) != home_word) continue;
        std::string_view rest = value.substr(home_word.size());
        // "~/pics" gets the home folder in front of "/pics", while "~pics" is an ordinary name and
        // stays as written.
        if (!rest.empty() && rest[0] != '/' && rest[0] != '\\') continue;
        std::string home = rs.sys.home_folder();
        if (home.empty()) return line_fault::no_home;
        path = home + std::string(rest);
        break;
    }
    // Checked after the home folder is put in, since the expanded path is what has to fit.
    if (path.size() > config_path_limit) return line_fault::too_long;
    copy_field(field, path);
    return line_fault::none;
}

// "P:.EXT = FOLDER" into the slot `e`.
line_fault read_free_rule(run_state& rs, std::string_view t, sort_entry& e) {
    if (t.size() < 2 || t[1] != ':') return line_fault::unknown;
    // Clearing this bit turns 'a' into 'A', so either case gives priority 0 to 2.
    char letter = static_cast<char>(t[0] & 0xDF);
    if (letter < 'A' || letter > 'C') return line_fault::unknown;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line_fault::unknown;
    // `eq` is at least 2 here, as the first two characters are known to be a letter and ':', so
    // the length cannot wrap.
    std::string_view ext = trimmed(t.substr(2, eq - 2));
    if (ext.size() < 2 || ext[0] != '.' || ext.find_first_of(" \t") != std::string_view::npos)
        return line_fault::unknown;
    if (ext.size() >= whole_ext_size) return line_fault::unknown;
    e = sort_entry{};
    e.priority = static_cast<std::int8_t>(letter - 'A');
    // `ext` takes what fits and may end without a NUL: ".jpeg" leaves ".jpe" in its four bytes,
    // and `whole_ext` holds the full text.
    std::memcpy(e.ext, ext.data(), ext.size() < sizeof e.ext ? ext.size() : sizeof e.ext);
    std::memcpy(e.whole_ext, ext.data(), ext.size());
    return take_path(rs, trimmed(t.substr(eq + 1)), e.dir);
}

// An option word, then nothing but blanks or a comment.
line_fault read_free_option(std::string_view t, std::string& word) {
    // "/M ; note" gives the word "/M"; "/M x" is refused.
    std::size_t end = t.find_first_of(" \t");
    word = std::string(t.substr(0, end));
    if (end != std::string_view::npos && !is_comment(trimmed(t.substr(end))))
        return line_fault::unknown;
    return line_fault::none;
}

}  // namespace

run_end interpret_free_line(run_state& rs, std::string_view line, int line_no, int& slot,
                            const std::string& path) {
    std::string_view t = trimmed(line);
    if (is_comment(t)) return run_end::go_on;
    line_fault fault = line_fault::unknown;
    // Must come first: apply_option takes a C string, which would end at the NUL and hide the
    // rest.
    if (t.find('\0') != std::string_view::npos) {
        fault = line_fault::unknown;
    } else if (t[0] == '-' || t[0] == '/') {
        std::string word;
        fault = read_free_option(t, word);
        if (fault == line_fault::none)
            return apply_option(rs, word.c_str(), option_source::config_file);
    } else if (std::size_t eq = t.find('=');
               eq != std::string_view::npos && key_of(trimmed(t.substr(0, eq))) != path_key::none) {
        // As in the DOS grammar, a path the command line gave stays.
        run_settings& s = rs.settings;
        bool head = key_of(trimmed(t.substr(0, eq))) == path_key::head;
        char(&field)[64] = head ? s.head_path : s.other_path;
        char value[64] = {};
        // The value is checked even when the path is already set, so a bad line is reported either
        // way. Of two good lines for the same path, the first wins.
        fault = take_path(rs, trimmed(t.substr(eq + 1)), value);
        if (fault == line_fault::none) {
            if (field[0] == '\0') copy_field(field, field_text(value));
            return run_end::go_on;
        }
    } else {
        if (slot >= rs.table.count()) rs.table.add_slot();
        fault = read_free_rule(rs, t, rs.table[static_cast<std::size_t>(slot)]);
        if (fault == line_fault::none) {
            ++slot;
            return run_end::go_on;
        }
        // A rule can fail at its folder, after priority and extension were stored, so the slot is
        // emptied again.
        rs.table[static_cast<std::size_t>(slot)] = sort_entry{};
    }
    const std::string shown_path = shown_on(rs, console_stream::err, path);
    switch (fault) {
        case line_fault::too_long:
            con_printf(rs.sys, console_stream::err, text(rs, text_id::config_line_too_long),
                       shown_path.c_str(), line_no, static_cast<int>(config_path_limit));
            break;
        case line_fault::no_home:
            con_printf(rs.sys, console_stream::err, text(rs, text_id::config_line_no_home),
                       shown_path.c_str(), line_no);
            break;
        default:
            con_printf(rs.sys, console_stream::err, text(rs, text_id::config_line_unknown),
                       shown_path.c_str(), line_no);
            break;
    }
    return run_end::end_fail;
}
