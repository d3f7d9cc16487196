// The long options: how a word that begins with "--" is read and refused.
#include "run/long_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "run/options.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "text/text_field.h"

namespace {

// One row of the table: the words are applied in order to one fresh run, up to the first that does
// not answer go_on. `end` is the answer of the last word applied, and `check` looks at the
// settings afterwards, refused rows included. A refused word must be the last of its row, because
// the expected message is built from words.back().
struct long_case {
    std::vector<const char*> words;
    option_source from;
    run_end end;
    std::function<bool(const extension_settings&)> check;
};

// Where a word comes from can decide its fate: --config=my.CFG is taken from the command line and
// refused from the configuration file.
constexpr option_source cmd = option_source::command_line;
constexpr option_source cfg = option_source::config_file;

// The settings as a fresh run has them, Japanese and code page 932 included. A field that is not
// named here is not watched by the refused rows; the two archive ceilings are left to no_limits.
bool untouched(const extension_settings& x) {
    return x.lang == text_lang::ja && x.encoding == text_encoding::cp932 &&
           x.config_file[0] == '\0' && !x.summary && !x.progress && !x.all_levels && !x.last_dot &&
           !x.recursive && !x.move && !x.mkdir && !x.watch && !x.settle_given && x.settle_ms == 0;
}

// --settle=VALUE read as milliseconds.
std::function<bool(const extension_settings&)> settle_of(long ms) {
    // Both fields are needed: after --settle=0 the milliseconds are 0, as in a fresh run, and
    // settle_given alone tells that the option was read. The value is captured by copy because the
    // check outlives this call.
    return [ms](const extension_settings& x) { return x.settle_given && x.settle_ms == ms; };
}

// --archive-limits=MB,SECONDS read as both ceilings.
std::function<bool(const extension_settings&)> limits_of(unsigned mb, unsigned seconds) {
    return [mb, seconds](const extension_settings& x) {
        return x.archive_memory_mb == mb && x.archive_seconds == seconds;
    };
}
bool no_limits(const extension_settings& x) {
    // Zero stands for a ceiling that was not given, which is free for that use because the option
    // refuses 0 in either place.
    return untouched(x) && x.archive_memory_mb == 0 && x.archive_seconds == 0;
}

// A path given whole that its field cannot hold is refused, never cut.
const std::string too_long_config = "--config=" + std::string(ext_path_size, 'x');

// The order of definitions matters: the table keeps too_long_config.c_str(), so that string has to
// be built before it. The settle rows fix the reading of fractions: digits past the third are cut,
// not rounded, so 1.23456 gives 1234 ms and not 1235. Both upper limits of --archive-limits and
// the one of --settle are themselves allowed: 86400 seconds passes, and 86400.001, one millisecond
// more, does not.
const long_case long_cases[] = {
    {{"--lang=en"}, cmd, run_end::go_on, [](auto& x) { return x.lang == text_lang::en; }},
    {{"--lang=en", "--lang=ja"},
     cmd,
     run_end::go_on,
     [](auto& x) { return x.lang == text_lang::ja; }},
    {{"--encoding=utf-8"},
     cfg,
     run_end::go_on,
     [](auto& x) { return x.encoding == text_encoding::utf8; }},
    {{"--config=my.CFG"},
     cmd,
     run_end::go_on,
     [](auto& x) { return std::strcmp(x.config_file, "my.CFG") == 0; }},
    {{"--config=a/first.CFG", "--lang=en", "--config=second.CFG"},
     cmd,
     run_end::go_on,
     [](auto& x) { return std::strcmp(x.config_file, "second.CFG") == 0; }},
    {{"--encoding=utf-8", "--encoding=cp932"},
     cmd,
     run_end::go_on,
     [](auto& x) { return x.encoding == text_encoding::cp932; }},
    {{"--summary", "--progress", "--all-levels", "--last-dot", "--recursive", "--move", "--mkdir"},
     cfg,
     run_end::go_on,
     [](auto& x) {
         return x.summary && x.progress && x.all_levels && x.last_dot && x.recursive && x.move &&
                x.mkdir;
     }},
    {{"--watch"}, cfg, run_end::go_on, [](auto& x) { return x.watch && !x.settle_given; }},
    {{"--settle=2"}, cmd, run_end::go_on, settle_of(2000)},
    {{"--settle=0.5"}, cfg, run_end::go_on, settle_of(500)},
    {{"--settle=.25"}, cmd, run_end::go_on, settle_of(250)},
    {{"--settle=3."}, cmd, run_end::go_on, settle_of(3000)},
    {{"--settle=0"}, cmd, run_end::go_on, settle_of(0)},
    {{"--settle=1.23456"}, cmd, run_end::go_on, settle_of(1234)},
    {{"--settle=86400"}, cmd, run_end::go_on, settle_of(86400000)},
    {{"--settle=5", "--settle=0.1"}, cmd, run_end::go_on, settle_of(100)},
    {{"--archive-limits=256,30"}, cmd, run_end::go_on, limits_of(256, 30)},
    {{"--archive-limits=1,1"}, cfg, run_end::go_on, limits_of(1, 1)},
    {{"--archive-limits=1048576,86400"}, cmd, run_end::go_on, limits_of(1048576, 86400)},
    {{"--archive-limits=64,5", "--archive-limits=512,60"}, cmd, run_end::go_on, limits_of(512, 60)},
    // Refused, each with the DOS message and nothing set.
    {{"--archive-limits"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits="}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256,"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=,30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=0,30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256,0"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256,30,1"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=-1,30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256, 30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=1048577,30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256,86401"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=99999999999999999999,30"}, cmd, run_end::end_fail, no_limits},
    {{"--archive-limits=256MB,30s"}, cmd, run_end::end_fail, no_limits},
    {{"--settle=86400.001"}, cmd, run_end::end_fail, untouched},
    {{"--settle=99999999999999999999"}, cmd, run_end::end_fail, untouched},
    {{"--settle=-1"}, cmd, run_end::end_fail, untouched},
    {{"--settle=+1"}, cmd, run_end::end_fail, untouched},
    {{"--settle=1,5"}, cmd, run_end::end_fail, untouched},
    {{"--settle= 1"}, cmd, run_end::end_fail, untouched},
    {{"--settle=0x10"}, cmd, run_end::end_fail, untouched},
    {{"--watch=yes"}, cmd, run_end::end_fail, untouched},
    {{"--config=my.CFG"}, cfg, run_end::end_fail, untouched},
    {{"--lang=fr"}, cmd, run_end::end_fail, untouched},
    {{"--lang"}, cmd, run_end::end_fail, untouched},
    {{"--lang="}, cmd, run_end::end_fail, untouched},
    {{"--config="}, cmd, run_end::end_fail, untouched},
    {{"--summary=yes"}, cmd, run_end::end_fail, untouched},
    {{"--Summary"}, cmd, run_end::end_fail, untouched},
    {{"--sum"}, cmd, run_end::end_fail, untouched},
    {{"--"}, cmd, run_end::end_fail, untouched},
    {{"--lang=EN"}, cmd, run_end::end_fail, untouched},
    {{"--encoding=utf8"}, cmd, run_end::end_fail, untouched},
    {{"--help=me"}, cmd, run_end::end_fail, untouched},
    {{too_long_config.c_str()}, cmd, run_end::end_fail, untouched},
    {{"--help"}, cmd, run_end::end_ok, untouched},
    {{"--version"}, cfg, run_end::end_ok, untouched},
};

TEST(apply_long_option, table) {
    auto host = make_host_services();
    for (const long_case& c : long_cases) {
        SCOPED_TRACE(c.words.back());
        // Services and run are made anew for each row, so that neither settings nor console text
        // of one row can satisfy or spoil the next.
        fault_services sys(*host);
        run_state rs(sys);
        run_end e = run_end::go_on;
        for (const char* w : c.words) {
            e = apply_option(rs, w, c.from);
            // Stopping here keeps the answer that ended the row; a later word would overwrite it.
            if (e != run_end::go_on) break;
        }
        EXPECT_EQ(e, c.end);
        // This runs for refused rows as well: in "256,0" the first number is good, and it must not
        // have been stored when the second is refused.
        EXPECT_TRUE(c.check(rs.settings.ext));
        // The console takes UTF-8 as it is exactly when the run writes it.
        EXPECT_EQ(sys.output_utf8, rs.settings.ext.encoding == text_encoding::utf8);
        // The DOS message first; the line after it, how the option is
        // written, is the next test's.
        if (e == run_end::end_fail) {
            // The word is quoted whole, its value included. The row's language does not matter, as
            // this line is English in a Japanese run too.
            const std::string first =
                crlf("Unexpected option \"" + std::string(c.words.back()) + "\".\n");
            EXPECT_EQ(sys.err.substr(0, first.size()), first);
        }
    }
}

// Here the whole console text is compared, so a missing hint and a superfluous one both fail. A
// known name gets its written form or the reason it was refused; an unknown name gets a suggestion
// when one option is near enough.
TEST(apply_long_option, a_refusal_says_how_the_option_is_written_or_which_one_was_meant) {
    struct hint_case {
        const char* word;
        option_source from;
        const char* hint;  // the line after the DOS message, in English
    };
    // In "--recrusive=1" the value takes no part in the search for a near name, and the suggestion
    // does not repeat it. An empty hint means that the DOS message stands alone.
    const hint_case cases[] = {
        {"--undo", cmd, "Write it as --undo=FILE\n"},
        {"--lang=fr", cmd, "Write it as --lang=ja|en|auto\n"},
        {"--archive-limits=256", cmd, "Write it as --archive-limits=MB,SECONDS\n"},
        {"--jobs=0", cmd, "Write it as --jobs=N|auto\n"},
        {"--move=yes", cmd, "It takes no value: --move\n"},
        {"--config=my.CFG", cfg, "--config is given on the command line only\n"},
        // A slip of the name: letter case, the start of one name, an edit or two.
        {"--Summary", cmd, "Did you mean --summary?\n"},
        {"--sum", cmd, "Did you mean --summary?\n"},
        {"--jurnal", cmd, "Did you mean --journal?\n"},
        {"--dryrun", cmd, "Did you mean --dry-run?\n"},
        {"--recrusive=1", cmd, "Did you mean --recursive?\n"},
        // Nothing like one option: the start of several, too far, too short.
        {"--d", cmd, ""},
        {"--xyzzy", cmd, ""},
        {"--", cmd, ""},
    };
    auto host = make_host_services();
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.word);
        fault_services sys(*host);
        run_state rs(sys);
        // A fresh run would give its hints in Japanese. This word must also print nothing itself,
        // since the comparison below covers all of sys.err.
        ASSERT_EQ(apply_option(rs, "--lang=en", cmd), run_end::go_on);
        EXPECT_EQ(apply_option(rs, c.word, c.from), run_end::end_fail);
        EXPECT_EQ(sys.err, crlf("Unexpected option \"" + std::string(c.word) + "\".\n" + c.hint));
    }
    // In Japanese, in the console's code page.
    fault_services sys(*host);
    // No --lang is given here, so the run keeps its first language, Japanese.
    run_state rs(sys);
    EXPECT_EQ(apply_option(rs, "--jurnal", cmd), run_end::end_fail);
    EXPECT_EQ(sys.err, dos("Unexpected option \"--jurnal\".\n--journal のことですか?\n"));
}

// The option word of a table entry, as --help and the manual page show it.
std::string option_word(const long_option& o) {
    std::string w = std::string("--") + o.name;
    // A null value marks an option that takes none, so its word has no '=': --summary, but
    // --undo=FILE.
    if (o.value != nullptr) w += std::string("=") + o.value;
    return w;
}

// The entry tags of the manual page's EXTENSIONS section (the line after each
// .TP), font requests and escapes taken out and "\-" read as '-'.
std::vector<std::string> manual_extension_words() {
    // The macro has to be a string literal, as it is joined to the path at compile time.
    std::string page = slurp(HAKOWAKE_SOURCE_DIR "/doc/hakowake.1");
    std::vector<std::string> words;
    bool inside = false, tag = false;
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t end = page.find('\n', at);
        // A last line without a line end runs to the end of the page; `at` then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = page.size();
        std::string line = page.substr(at, end - at);
        at = end + 1;
        // Each section heading decides anew, so the heading after EXTENSIONS closes it.
        if (line.rfind(".SH ", 0) == 0) inside = line == ".SH EXTENSIONS";
        if (!inside) continue;
        if (tag) {
            // A tag is written "\fB\-\-name\fP..." or ".B \-\-name".
            if (line.rfind(".B ", 0) == 0) line.erase(0, 3);
            std::string w;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // Near the end of the line compare() takes the fewer characters that are left,
                // which then do not match, so nothing is read past the end. For example
                // "\fB\-\-undo\fP=\fIFILE\fP" becomes "--undo=FILE".
                if (line.compare(i, 3, "\\fB") == 0 || line.compare(i, 3, "\\fI") == 0 ||
                    line.compare(i, 3, "\\fP") == 0) {
                    // Two here and one from the loop pass over the three characters of the
                    // request.
                    i += 2;
                } else if (line.compare(i, 2, "\\-") == 0) {
                    w += '-';
                    ++i;
                } else {
                    w += line[i];
                }
            }
            words.push_back(w);
        }
        // Set last, so that it speaks of the line to come. Set before the block above, it would
        // make the .TP line itself the tag.
        tag = line.rfind(".TP", 0) == 0;
    }
    return words;
}

// The lists are compared as vectors, so the manual must have the table's options in the table's
// order, none left out or named twice. The help is searched for each option's line, wherever it
// stands.
TEST(long_options, the_table_the_help_and_the_manual_name_the_same_options) {
    std::vector<std::string> table;
    for (const long_option& o : long_options()) table.push_back(option_word(o));
    EXPECT_EQ(manual_extension_words(), table);

    auto host = make_host_services();
    fault_services sys(*host);
    run_state rs(sys);
    std::string help_words;
    ASSERT_EQ(apply_option(rs, "--help"), run_end::end_ok);
    for (const long_option& o : long_options()) {
        SCOPED_TRACE(o.name);
        // One line each, its help text after the word.
        std::string word = option_word(o);
        // A word too long for the column has its text on the next line.
        std::string line = word.size() < 24
                               ? "  " + word + std::string(24 - word.size(), ' ') + o.help + "\r\n"
                               : "  " + word + "\r\n" + std::string(26, ' ') + o.help + "\r\n";
        // The line end in front ties the match to the start of a line. A word of 17 characters,
        // such as --lang=ja|en|auto, gets 7 blanks, which puts its help after 26 columns;
        // --archive-limits=MB,SECONDS has 27 characters, so its help goes to the next line, behind
        // 26 blanks.
        EXPECT_NE(sys.out.find("\r\n" + line), std::string::npos) << sys.out;
    }
}

TEST(long_options, help_is_plain_ascii_in_eighty_columns_and_names_every_option) {
    auto host = make_host_services();
    fault_services sys(*host);
    run_state rs(sys);
    // The configuration path expected further down is this one with .CFG added.
    copy_field(rs.program_path, "/opt/tools/hakowake");
    // Where the user's own would be, as the host may name it: the paths the
    // screen shows are the test's, so that its lines fit the columns.
    sys.user_config_path_answer = "/home/me/.config/hakowake/hakowake.CFG";
    ASSERT_EQ(apply_option(rs, "--help"), run_end::end_ok);
    const std::string& out = sys.out;
    EXPECT_EQ(sys.err, "");
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find("\r\n", at);
        // This must end the test and not merely note a failure: with npos as the end, the step
        // past CR LF would wrap round to 1 and the loop would never finish.
        ASSERT_NE(end, std::string::npos) << "a line without CR LF";
        std::string line = out.substr(at, end - at);
        EXPECT_LT(line.size(), 80u) << line;
        // A lone CR or LF inside a line fails here too, being below 0x20. A byte of 0x80 or more
        // fails whether char is signed, and so negative, or not.
        for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
        at = end + 2;
    }
    // The DOS options as the English usage screen words them.
    for (const char* line :
         {"  /B[filename]   create a batch file\r\n",
          "  /S[I|N|O]      duplicate files I:ignore,N:compare dates,O:overwrite\r\n",
          "  /?             online help\r\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    std::string letters;
    // The pattern is four characters long, so the option's letter is at `at` + 4. The user's
    // configuration path also begins with a slash, but behind three blanks, and so is not counted.
    for (std::size_t at = out.find("\n  /"); at != std::string::npos;
         at = out.find("\n  /", at + 1))
        letters += out[at + 4];
    EXPECT_EQ(letters, "BCDHLMNOPSV?");
    EXPECT_NE(out.find("\r\nConfiguration: /opt/tools/hakowake.CFG\r\n"
                       "  (a file of your own is read instead when it exists:\r\n"
                       "   /home/me/.config/hakowake/hakowake.CFG)\r\n"),
              std::string::npos);
    EXPECT_EQ(out.rfind("Usage: hakowake FILESPEC [options]\r\n", 0), 0u);
    EXPECT_NE(out.find("\r\nRule lines:  P:.EXT = DIR"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\r\nSee man hakowake for more.\r\n"));

    // The file --config names is the one the help names, as given.
    sys.out.clear();
    // The output was cleared first, so that the search below sees the second help alone. The path
    // is shown as it was typed, with its "../" left in.
    ASSERT_EQ(apply_option(rs, "--config=../my.CFG"), run_end::go_on);
    ASSERT_EQ(apply_option(rs, "--help"), run_end::end_ok);
    EXPECT_NE(sys.out.find("\r\nConfiguration: ../my.CFG\r\n"), std::string::npos);
}

}  // namespace
