#include "long_options.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classify/archive_library.h"
#include "classify/dated.h"
#include "platform/content_reader.h"
#include "platform/photo_reader.h"
#include "text/text_field.h"
#include "text/voice.h"

namespace {

// The end_ok result stops the caller's walk over the words at once, so options after this one are
// not applied and the run exits with status 0.
run_end help(run_state& rs, std::string_view) {
    show_long_help(rs);
    return run_end::end_ok;
}

run_end version(run_state& rs, std::string_view) {
    show_version(rs);
    return run_end::end_ok;
}

// The output's encoding, for the texts and for the console layer.
void set_encoding(run_state& rs, text_encoding e) {
    rs.settings.ext.encoding = e;
    rs.sys.set_output_utf8(e == text_encoding::utf8);
}

run_end lang(run_state& rs, std::string_view v) {
    // Only "ja", "en" and "auto" get this far, because value_fits compares the value with the
    // table's choices; whatever is neither "auto" nor "en" is therefore "ja".
    if (v == "auto")
        rs.settings.ext.lang = lang_of_locale(rs.sys.message_locale());
    else
        rs.settings.ext.lang = v == "en" ? text_lang::en : text_lang::ja;
    return run_end::go_on;
}

run_end encoding(run_state& rs, std::string_view v) {
    if (v == "auto")
        set_encoding(rs, encoding_of_codeset(rs.sys.locale_codeset()));
    else
        set_encoding(rs, v == "utf-8" ? text_encoding::utf8 : text_encoding::cp932);
    return run_end::go_on;
}

run_end config(run_state& rs, std::string_view v) {
    // A path given whole names one file: it is refused rather than cut.
    if (v.size() >= sizeof rs.settings.ext.config_file) return run_end::end_fail;
    copy_field(rs.settings.ext.config_file, v);
    return run_end::go_on;
}

// A path given whole names one file: it is refused rather than cut.
template <char (extension_settings::*field)[ext_path_size]>
run_end path_value(run_state& rs, std::string_view v) {
    // The length equal to the field size is refused too, because the field needs one char for the
    // terminating zero.
    if (v.size() >= ext_path_size) return run_end::end_fail;
    copy_field(rs.settings.ext.*field, v);
    return run_end::go_on;
}

// A whole number from 1 to `most`, all digits.
bool whole_number(std::string_view v, unsigned most, unsigned& out) {
    if (v.empty()) return false;
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
        if (n > most) return false;
    }
    if (n == 0) return false;
    out = static_cast<unsigned>(n);
    return true;
}

// --archive-limits=MEMORY_MB,SECONDS: both ceilings, each at least 1; at
// most a terabyte and a day.
run_end archive_limits(run_state& rs, std::string_view v) {
    std::size_t comma = v.find(',');
    if (comma == std::string_view::npos) return run_end::end_fail;
    unsigned mb = 0, seconds = 0;
    if (!whole_number(v.substr(0, comma), 1u << 20, mb) ||
        !whole_number(v.substr(comma + 1), 86400, seconds))
        return run_end::end_fail;
    rs.settings.ext.archive_memory_mb = mb;
    rs.settings.ext.archive_seconds = seconds;
    return run_end::go_on;
}

// --settle: seconds, with a fraction of up to three places that count
// (milliseconds); at most a day.
run_end settle(run_state& rs, std::string_view v) {
    long ms = 0;
    std::size_t i = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        // Each new digit is worth 1000 ms and shifts the earlier ones: "12" gives 1000, then
        // 12000. The limit is tested after every digit, so ms stays far below overflow however
        // long the digit string is.
        ms = ms * 10 + (v[i] - '0') * 1000;
        if (ms > 86400L * 1000) return run_end::end_fail;
    }
    bool whole = i > 0;
    if (i < v.size() && v[i] == '.') {
        // The first decimal adds hundreds of milliseconds, so "1.5" gives 1500. After three places
        // the weight is 0 and further digits are accepted without effect: "0.1239" gives 123.
        long place = 100;
        for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
            ms += (v[i] - '0') * place;
            place /= 10;
            whole = true;
        }
    }
    // At least one digit is required on either side of the point, so ".5" and "1." pass but "."
    // does not. Trailing text leaves i short of the end, and the limit is tested again because a
    // fraction can exceed it, as in "86400.5".
    if (!whole || i != v.size() || ms > 86400L * 1000) return run_end::end_fail;
    rs.settings.ext.settle_given = true;
    rs.settings.ext.settle_ms = ms;
    return run_end::go_on;
}

// --jobs=N (1 to 64) or auto: the processors this process may run on, at
// most 8, where more workers than that only crowd the folders' locks.
run_end jobs(run_state& rs, std::string_view v) {
    constexpr int most = 64, most_auto = 8;
    if (v == "auto") {
        int n = rs.sys.processor_count();
        // A count below 1 becomes one worker; 12 processors give 8.
        rs.settings.ext.jobs = n < 1 ? 1 : n > most_auto ? most_auto : n;
        return run_end::go_on;
    }
    // Two digits suffice for the maximum of 64, and the length limit keeps the sum below small. It
    // also refuses padded forms such as "008".
    if (v.size() > 2) return run_end::end_fail;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return run_end::end_fail;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > most) return run_end::end_fail;
    rs.settings.ext.jobs = n;
    return run_end::go_on;
}

run_end watch_missing(run_state& rs, std::string_view v) {
    rs.settings.ext.watch_missing_wait = v == "wait";
    return run_end::go_on;
}

// --modern: today's defaults in one word. The options it stands for are set
// as they would be one by one; what has no option of its own gets its field.
// A later word still overrides (--modern --lang=ja).
run_end modern(run_state& rs, std::string_view) {
    extension_settings& x = rs.settings.ext;
    x.modern = true;
    x.last_dot = true;
    x.all_levels = true;
    x.keep_both = true;
    x.lang = lang_of_locale(rs.sys.message_locale());
    set_encoding(rs, encoding_of_codeset(rs.sys.locale_codeset()));
    rs.settings.no_mark = true;
    x.pass_partial_downloads = true;
    x.script_output = true;
    rs.sys.set_host_line_ends(true);
    x.log_when_needed = true;
    x.archive_own_rule = true;
    x.free_grammar = true;
    return run_end::go_on;
}

// --dated=FORMAT: refused whole when the run cannot name folders by it, or
// when it would not fit.
run_end dated(run_state& rs, std::string_view v) {
    if (v.size() >= sizeof rs.settings.ext.dated || !dated_format_valid(v))
        return run_end::end_fail;
    copy_field(rs.settings.ext.dated, v);
    return run_end::go_on;
}

run_end dated_from(run_state& rs, std::string_view v) {
    rs.settings.ext.dated_from = v == "taken" ? date_source::taken : date_source::modified;
    return run_end::go_on;
}

// One instance per bool setting, chosen by member pointer, gives every plain switch a function of
// the type the table expects. It only ever sets true, so repeating a switch is harmless and no
// later word turns it off.
template <bool extension_settings::*field>
run_end flag(run_state& rs, std::string_view) {
    rs.settings.ext.*field = true;
    return run_end::go_on;
}

constexpr long_option table[] = {
    {"help", nullptr, "show this help and exit", false, help},
    {"version", nullptr, "show the version and exit", false, version},
    {"dry-run", nullptr, "show what a run would do, and change nothing", false,
     flag<&extension_settings::dry_run>},
    {"lang", "ja|en|auto", "the language of every message (default ja)", false, lang},
    {"encoding", "cp932|utf-8|auto", "the bytes of console and log (default cp932)", false,
     encoding},
    {"config", "FILE", "read FILE, not the configuration beside the program", true, config},
    {"summary", nullptr, "a closing line of counts; status 2 if a file failed", false,
     flag<&extension_settings::summary>},
    {"progress", nullptr, "show the progress of a long copy on a terminal", false,
     flag<&extension_settings::progress>},
    {"all-levels", nullptr, "read LZH header levels 0 to 3", false,
     flag<&extension_settings::all_levels>},
    {"last-dot", nullptr, "a name's extension follows its last dot", false,
     flag<&extension_settings::last_dot>},
    {"recursive", nullptr, "search the folders below the pattern's folder too", false,
     flag<&extension_settings::recursive>},
    {"move", nullptr, "remove each transferred file from its source folder", false,
     flag<&extension_settings::move>},
    {"mkdir", nullptr, "with /B, the script makes each destination directory", false,
     flag<&extension_settings::mkdir>},
    {"journal", "FILE", "record every transfer in FILE (see --undo)", true,
     path_value<&extension_settings::journal_file>},
    {"undo", "FILE", "take back the transfers that the journal FILE records", true,
     path_value<&extension_settings::undo_file>},
    {"keep-both", nullptr, "an existing file stays; the copy takes NAME (1).EXT", false,
     flag<&extension_settings::keep_both>},
    {"watch", nullptr, "after the pass, keep sorting the files that arrive", false,
     flag<&extension_settings::watch>},
    {"settle", "SECONDS", "quiet seconds before a file is taken (default 2)", false, settle},
    {"watch-missing", "wait|end", "when the watched folder goes: wait, or end (default)", false,
     watch_missing},
    {"jobs", "N|auto", "N workers copy ahead (1-64; auto: the CPUs, up to 8)", false, jobs},
    {"archives", nullptr, "route ZIP, 7z, RAR, cab, ISO, tar files by members", false,
     flag<&extension_settings::archives>},
    {"modern", nullptr, "today's defaults in one word (below)", false, modern},
    {"content", nullptr, "a name no rule names goes by what the file is", false,
     flag<&extension_settings::content>},
    {"dated", "FORMAT", "folders by date below each rule's, e.g. %Y/%m", false, dated},
    {"dated-from", "modified|taken", "the date --dated uses (taken: a photo's Exif)", false,
     dated_from},
    {"archive-limits", "MB,SECONDS", "archive reader's memory, CPU ceilings (256,30)", false,
     archive_limits},
};

// True when `value` is one of the '|'-separated choices.
bool is_choice(std::string_view choices, std::string_view value) {
    // With "ja|en|auto" and "en", the first piece "ja" fails, the text up to its bar is dropped,
    // and "en" matches. The last piece has no bar, which ends the loop.
    while (true) {
        std::size_t bar = choices.find('|');
        if (choices.substr(0, bar) == value) return true;
        if (bar == std::string_view::npos) return false;
        choices.remove_prefix(bar + 1);
    }
}

bool value_fits(const long_option& o, bool has_value, std::string_view value) {
    if (o.value == nullptr) return !has_value;
    if (!has_value || value.empty()) return false;
    // Choices are words in lower case; a value in capitals (FILE, N) stands
    // for what the option checks itself.
    bool choices =
        std::strchr(o.value, '|') != nullptr && !(o.value[0] >= 'A' && o.value[0] <= 'Z');
    if (choices) return is_choice(o.value, value);
    return true;
}

}  // namespace

bool names_long_option(std::string_view word) {
    std::string_view name = word.substr(0, word.find('='));
    for (const long_option& o : table)
        if (name == o.name) return true;
    return false;
}

std::span<const long_option> long_options() {
    return table;
}

namespace {

// The edits (a letter put in, left out, changed, or two swapped) that turn
// `a` into `b`, counted up to `most` + 1.
std::size_t edits_between(std::string_view a, std::string_view b, std::size_t most) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), next(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t d = std::min(
                {row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d = std::min(d, before[j - 2] + 1);
            next[j] = d;
        }
        before.swap(row);
        row.swap(next);
    }
    return row[b.size()];
}

// The one option that a slip of `name` meant: the same name in other
// letter case, the start of one option's name, or a name one or two edits
// away (one for a short name) where no other is as near. None for a word
// that is nothing like an option.
const long_option* option_meant(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.size() < 2) return nullptr;
    const long_option* started = nullptr;
    std::size_t starts = 0;
    for (const long_option& o : table) {
        if (lower == o.name) return &o;
        if (std::string_view(o.name).starts_with(lower)) {
            started = &o;
            ++starts;
        }
    }
    if (starts == 1) return started;
    const std::size_t most = lower.size() <= 4 ? 1 : 2;
    const long_option* best = nullptr;
    std::size_t best_edits = most + 1;
    bool tied = false;
    for (const long_option& o : table) {
        std::size_t d = edits_between(lower, o.name, most);
        if (d < best_edits) {
            best = &o;
            best_edits = d;
            tied = false;
        } else if (d == best_edits && d <= most) {
            tied = true;
        }
    }
    return best_edits <= most && !tied ? best : nullptr;
}

// The line after the refusal of a long option word that says how the option
// is written, or which option the word meant; none when it is no option's.
void say_how_written(run_state& rs, const long_option* known, bool has_value, option_source from,
                     std::string_view name) {
    const long_option* o = known != nullptr ? known : option_meant(name);
    if (o == nullptr) return;
    if (known == nullptr)
        con_printf(rs.sys, console_stream::err, text(rs, text_id::option_meant), o->name);
    else if (o->command_line_only && from != option_source::command_line)
        con_printf(rs.sys, console_stream::err, text(rs, text_id::option_command_line_only),
                   o->name);
    else if (o->value == nullptr && has_value)
        con_printf(rs.sys, console_stream::err, text(rs, text_id::option_without_value), o->name);
    else if (o->value != nullptr)
        con_printf(rs.sys, console_stream::err, text(rs, text_id::option_form), o->name, o->value);
}

}  // namespace

run_end apply_long_option(run_state& rs, const char* word, option_source from) {
    std::string_view rest(word + 2);
    std::size_t eq = rest.find('=');
    std::string_view name = rest.substr(0, eq);
    bool has_value = eq != std::string_view::npos;
    std::string_view value = has_value ? rest.substr(eq + 1) : std::string_view();
    const long_option* known = nullptr;
    for (const long_option& o : table) {
        if (name != o.name) continue;
        known = &o;
        if (!value_fits(o, has_value, value)) break;
        if (o.command_line_only && from != option_source::command_line) break;
        run_end e = o.apply(rs, value);
        if (e != run_end::end_fail) return e;
        break;
    }
    con_printf(rs.sys, console_stream::err, text(rs, text_id::unexpected_option),
               shown_on(rs, console_stream::err, word).c_str());
    say_how_written(rs, known, has_value, from, name);
    return run_end::end_fail;
}

run_end check_long_options(run_state& rs) {
    // A dry run writes nothing: no script, no journal; a watch and an undo
    // are changes, not a pass to look at.
    const extension_settings& d = rs.settings.ext;
    if (d.dry_run && (rs.settings.batch_mode || d.watch || d.journal_file[0] != '\0' ||
                      d.undo_file[0] != '\0')) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::dry_run_refused));
        return run_end::end_fail;
    }
    if (rs.settings.ext.move && rs.settings.batch_mode) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::move_with_batch));
        return run_end::end_fail;
    }
    extension_settings& x = rs.settings.ext;
    // A run over a whole tree, or one that takes its files away, leaves a
    // link where it is (a copy through it would duplicate its target, its
    // removal would lose the link); a tree's unreadable file is one file
    // among many, not a floppy's read error, and so is a modern run's. The
    // one place that sets them.
    x.links_stay = x.move || x.recursive;
    x.unreadable_goes_on = x.recursive || x.modern;
    if (x.journal_file[0] != '\0' && rs.settings.batch_mode) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::journal_with_batch));
        return run_end::end_fail;
    }
    if (x.undo_file[0] != '\0' && (x.journal_file[0] != '\0' || rs.settings.file_spec[0] != '\0')) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::undo_alone));
        return run_end::end_fail;
    }
    if (rs.settings.ext.watch && (rs.settings.batch_mode || rs.settings.list_only)) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::watch_with_batch));
        return run_end::end_fail;
    }
    if (x.dated_from == date_source::taken && !load_photo_reader(field_text(rs.program_path))) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::dated_taken_unavailable));
        return run_end::end_fail;
    }
    if (x.content && !load_content_reader()) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::content_unavailable));
        return run_end::end_fail;
    }
    if (x.archives && !archive_library_present()) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::archives_unavailable));
        return run_end::end_fail;
    }
    return run_end::go_on;
}
