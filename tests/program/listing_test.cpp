/*
 * Runs the program with /L, which prints the resolved rule table and ends, and with incomplete
 * rule tables, which stop a run before it sorts. The listing tests build the expected screen by
 * hand, NUL bytes included, and look at the work directory to show that nothing was sorted. The
 * set-up tests use a file pattern that matches nothing, so a good table still ends with status 1,
 * and the error text and the log tell the outcomes apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&s)[N]) {
    // The length is passed because a string made from the pointer alone would stop at the first
    // NUL; N - 1 drops just the terminator.
    return std::string(s, N - 1);
}

// Slot 4 carries its own drive; the fifth rule line has an empty extension
// field, so the listing ends before it.
const char* const listed_config =
    "; destinations\r\n"
    "head_path = C:/ARC\r\n"
    "OTHER_PATH = C:/ETC\r\n"
    "A:.DOC = DOC\r\n"
    "B:.C=SRC\r\n"
    "c:.TXT = TEXT ; plain text\r\n"
    "A:.H=D:\\INC\r\n"
    "A: .DOC = X\r\n"
    "C:.LZH = ARC\r\n";

// The priorities A, B and C show as 0, 1 and 2, in either letter case. The drive of head_path is
// split off into its own column, and an extension shorter than three letters is filled up with NUL
// bytes, so .C is followed by two.
std::string listed_table() {
    return crlf("head_path    = [C:/ARC]\n"
                "other_path   = [C:/ETC]\n"
                "Ext.(Lvl) drv  directry\n"
                "[ 1] .DOC (0) -> C: " + joined({"/ARC", "DOC"}) + "\n" +
                bytes("[ 2] .C\0\0 (1) -> C: ") + joined({"/ARC", "SRC"}) + "\n" +
                "[ 3] .TXT (2) -> C: " + joined({"/ARC", "TEXT"}) + "\n" +
                bytes("[ 4] .H\0\0 (0) -> C: /ARCD:\\INC\n"));
}

// The three command lines must give the same table: with a file pattern, with "-l" for /L, and
// with /DE, which does not displace the C: of the configured paths.
TEST(listing, shows_the_resolved_table_and_ends_with_status_1) {
    sandbox sb;
    sb.write_config(listed_config);
    sb.write_file("work/A.DOC", "doc");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"/L"}, {"*.*", "/L"}, {"-l", "/DE"}}) {
        program_result r = sb.run(args);
        EXPECT_EQ(r.out, listed_table()) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.status, 1) << args[0];
        // Nothing is sorted, and the log is not opened.
        EXPECT_EQ(tree(sb.path("work")), std::vector<std::string>{"A.DOC"}) << args[0];
    }
}

// The script file is created although the listing ends the run before a command is written to it.
TEST(listing, with_batch_mode_leaves_an_empty_script) {
    sandbox sb;
    sb.write_config(listed_config);
    program_result r = sb.run({"/B", "/L"});
    EXPECT_EQ(r.out, listed_table());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree(sb.path("work")), std::vector<std::string>{"HAKOBE.BAT"});
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), "");

    program_result named = sb.run({"/L", "/BOUT.BAT"});
    EXPECT_EQ(named.out, listed_table());
    EXPECT_EQ(named.status, 1);
    // HAKOBE.BAT is left from the run above; this one made just OUT.BAT, the name that follows /B
    // directly.
    EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"HAKOBE.BAT", "OUT.BAT"}));
    EXPECT_EQ(sb.read_file("work/OUT.BAT"), "");
}

TEST(listing, works_without_other_path_or_slot_directories) {
    sandbox sb;
    sb.write_config("A:.DOC\r\nB:.C SRC\r\n");
    // /H stands after /L and still shows in the table, so the listing waits until the options have
    // been read.
    program_result r = sb.run({"/L", "/Hsorted\\here"});
    // Neither rule line has an '=', so both directories are empty and the joined path ends in a
    // separator. With no drive known, two spaces fill its column.
    EXPECT_EQ(r.out, crlf("head_path    = [sorted\\here]\n"
                          "other_path   = []\n"
                          "Ext.(Lvl) drv  directry\n"
                          "[ 1] .DOC (0) ->    " + joined({"sorted\\here", ""}) + "\n" +
                          bytes("[ 2] .C\0\0 (1) ->    ") + joined({"sorted\\here", ""}) + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(listing, converts_host_text_to_code_page_932) {
    sandbox sb;
    sb.write_config("head_path = 整理\r\nother_path = その他\r\nA:.TXT = 文書\r\n");
    program_result r = sb.run({"/L"});
    EXPECT_EQ(r.out, dos("head_path    = [整理]\n"
                         "other_path   = [その他]\n"
                         "Ext.(Lvl) drv  directry\n"
                         "[ 1] .TXT (0) ->    " + joined({"整理", "文書"}) + "\n"));
    EXPECT_EQ(r.status, 1);
}

// An empty err marks a table that passes the checks.
struct check_case {
    const char* config;
    std::string err;
};

TEST(setup_checks, missing_destinations_end_the_run_before_the_log) {
    // The third case has a rule with an empty extension before .C; the check goes past it, where
    // the listing would end. In the last case .HTML is reported as .HTM, its first three letters.
    const check_case cases[] = {
        // other_path is looked at first, also when a slot lacks its directory.
        {"A:.DOC = DOC\r\nB:.C SRC\r\n", dos("'OTHER_PATH'が設定されていません\n")},
        {"other_path = ETC\r\n", ""},
        // The first defined slot without a directory; a short extension
        // writes NUL bytes in its remaining places.
        {"other_path = ETC\r\nA:.DOC = DOC\r\nA: .X\r\nB:.C SRC\r\nA:.TXT\r\n",
         bytes("*.C\0\0") + dos("のコピー先が指定されていません\n")},
        {"other_path = ETC\r\nA:.HTML\r\n", dos("*.HTMのコピー先が指定されていません\n")},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.config);
        sandbox sb;
        sb.write_config(c.config);
        sb.write_file("work/A.DOC", "doc");
        program_result r = sb.run({"*.XYZ"});
        EXPECT_EQ(r.status, 1);
        if (c.err.empty()) {
            // A usable table reaches the pass: the log is opened and headed.
            EXPECT_EQ(r.err, dos("ファイルが見つかりません\n"));
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                      dos("---- Hakowake.EXE - Error infomation LOG ----\n"));
        } else {
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            // The log is missing here, which shows that the run ended before opening it.
            EXPECT_EQ(tree(sb.path("work")), std::vector<std::string>{"A.DOC"});
        }
    }
}

}  // namespace
