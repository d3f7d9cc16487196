/*
 * Turns command-line words into fields of rs.settings, one word at a time from left to right.
 * parse_command_line sends option words to apply_option and keeps the one remaining argument as
 * the file pattern; the first result other than go_on ends the walk, so later words go unread.
 * apply_option hands "--" words to apply_long_option and decodes the others by their single
 * letter. Settings change as soon as a word is read, so a repeated option generally overrides the
 * earlier one.
 */
#include "options.h"

#include <cstring>

#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

void flag_error(run_state& rs, text_id id, const char* arg) {
    con_printf(rs.sys, console_stream::err, text(rs, id),
               shown_on(rs, console_stream::err, arg).c_str());
}

}  // namespace

run_end parse_command_line(run_state& rs, int argc, char** argv) {
    run_settings& s = rs.settings;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // On this host '/' also begins absolute paths: such an argument is the
        // file pattern, not an option word.
        bool option = arg[0] == '-' || (arg[0] == '/' && !rs.sys.is_host_absolute_path(arg));
        if (option) {
            run_end e = apply_option(rs, arg);
            if (e != run_end::go_on) return e;
            continue;
        }
        // A non-empty file_spec means a pattern was already taken; a second one ends the run
        // instead of replacing it.
        if (s.file_spec[0] != '\0') {
            con_printf(rs.sys, console_stream::err, text(rs, text_id::two_files),
                       shown_on(rs, console_stream::err, s.file_spec).c_str(),
                       shown_on(rs, console_stream::err, arg).c_str());
            return run_end::end_fail;
        }
        copy_field(s.file_spec, arg);
    }
    return run_end::go_on;
}

run_end apply_option(run_state& rs, const char* word, option_source from) {
    // This has to come before the letter switch, where the second dash would be taken as an
    // unknown option letter.
    if (word[0] == '-' && word[1] == '-') return apply_long_option(rs, word, from);
    // "-help" would be /H with "elp", "-move" /M: a long option's name after
    // one dash is a slip, refused with the word it meant.
    if (word[0] == '-' && names_long_option(word + 1)) {
        // Only the dash form gets here: "/help" is still /H with the value "elp".
        std::string shown_word = shown_on(rs, console_stream::err, word);
        con_printf(rs.sys, console_stream::err, text(rs, text_id::single_dash), shown_word.c_str(),
                   shown_word.c_str());
        return run_end::end_fail;
    }
    run_settings& s = rs.settings;
    // Setting bit 0x20 folds case: 'B' (0x42) becomes 'b' (0x62), while '?' (0x3F) already has it.
    // A lone "/" yields a space, which the default case refuses.
    char letter = static_cast<char>(word[0] == '\0' ? 0x20 : word[1] | 0x20);
    // The guard keeps the pointer from passing the terminator of a word shorter than two
    // characters.
    const char* value = (word[0] == '\0' || word[1] == '\0') ? "" : word + 2;
    switch (letter) {
        case '?':
            show_usage(rs);
            return run_end::end_ok;
        case 'b':
            s.batch_mode = true;
            // A bare /B leaves the name alone; run_pass fills in a default if it is still empty.
            if (value[0] != '\0') copy_field(s.batch_name, value);
            break;
        case 'c':
            copy_field(s.copy_cmd, value);
            break;
        case 'd': {
            // Clearing bit 0x20 gives upper case: 'd' (0x64) becomes 'D' (0x44). A missing value
            // gives 0 and is refused below; characters after the first are ignored.
            auto drive = static_cast<unsigned char>(value[0] & ~0x20);
            if (drive < 'A' || drive > 'Z') {
                con_printf(rs.sys, console_stream::err, text(rs, text_id::bad_drive), drive);
                return run_end::end_fail;
            }
            s.dest_drive = static_cast<char>(drive);
            break;
        }
        case 'h':
            copy_field(s.head_path, value, option_path_limit);
            break;
        case 'l':
            s.list_only = true;
            break;
        case 'm':
            s.no_mark = true;
            break;
        case 'n':
            s.no_archive_search = true;
            break;
        case 'o':
            copy_field(s.other_path, value, option_path_limit);
            break;
        case 'p':
            s.quick_priority = true;
            break;
        case 's':
            switch (value[0] | 0x20) {
                case 'i':
                    s.dup_policy = 'I';
                    break;
                case 'n':
                    s.dup_policy = 'N';
                    break;
                case 'o':
                    s.dup_policy = 'O';
                    break;
                default:
                    break;  // anything else changes nothing
            }
            break;
        case 'v':
            s.show_members = true;
            break;
        default:
            flag_error(rs, text_id::unexpected_option, word);
            return run_end::end_fail;
    }
    return run_end::go_on;
}

std::span<const text_id> usage_option_lines() {
    // Static storage is needed because the returned span only points at the array.
    static constexpr text_id lines[] = {
        text_id::usage_b, text_id::usage_c, text_id::usage_d, text_id::usage_h,
        text_id::usage_l, text_id::usage_m, text_id::usage_n, text_id::usage_o,
        text_id::usage_p, text_id::usage_s, text_id::usage_v, text_id::usage_help,
    };
    return lines;
}

void show_usage(run_state& rs) {
    auto put = [&](const char* s) { rs.sys.console_write(console_stream::out, output_line_ends(rs.sys, s)); };
    put(text(rs, text_id::usage_banner));
    put(usage_rule(rs.settings.ext.lang, rs.settings.ext.encoding));
    put(text(rs, text_id::usage_format));
    for (text_id id : usage_option_lines()) put(text(rs, id));
}
