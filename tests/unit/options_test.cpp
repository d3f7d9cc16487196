/*
 * Checks how option words change the run settings and whether they let the run go on. A table
 * pairs lists of words with an expected answer and a predicate on the settings; one test feeds
 * each row to apply_option on a new run_state, and a second sends a whole argument vector through
 * parse_command_line. Both run over a fault_services wrapped round the real host services, with no
 * fault asked of it here.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/fault_services.h"

namespace {

struct option_case {
    std::vector<const char*> words;
    // The answer of the last word applied: the loop stops at the first word that does not answer
    // go_on.
    run_end end;
    // Run on failing rows too, so /D1 must fail and also leave dest_drive at 0.
    std::function<bool(const run_settings&)> check;
    const char* what;
};

const option_case option_cases[] = {
    {{"-v"}, run_end::go_on, [](const run_settings& s) { return s.show_members; }, "-v"},
    {{"/V"}, run_end::go_on, [](const run_settings& s) { return s.show_members; }, "/V"},
    {{"/v"}, run_end::go_on, [](const run_settings& s) { return s.show_members; }, "/v"},
    {{"/Da"}, run_end::go_on, [](const run_settings& s) { return s.dest_drive == 'A'; }, "/Da"},
    {{"/D1"}, run_end::end_fail, [](const run_settings& s) { return s.dest_drive == 0; }, "/D1"},
    {{"/S"}, run_end::go_on, [](const run_settings& s) { return s.dup_policy == 0; }, "/S"},
    {{"/SO", "/SX"}, run_end::go_on, [](const run_settings& s) { return s.dup_policy == 'O'; },
     "/SX keeps the earlier answer"},
    {{"/si"}, run_end::go_on, [](const run_settings& s) { return s.dup_policy == 'I'; }, "/si"},
    {{"-Sn"}, run_end::go_on, [](const run_settings& s) { return s.dup_policy == 'N'; }, "-Sn"},
    {{"/B"}, run_end::go_on,
     [](const run_settings& s) { return s.batch_mode && s.batch_name[0] == '\0'; }, "/B"},
    {{"/BOUT.BAT"}, run_end::go_on,
     [](const run_settings& s) { return s.batch_mode && std::strcmp(s.batch_name, "OUT.BAT") == 0; },
     "/BOUT.BAT"},
    {{"/CXCOPY", "/C"}, run_end::go_on, [](const run_settings& s) { return s.copy_cmd[0] == 0; },
     "/C empties"},
    {{"/Ccp"}, run_end::go_on, [](const run_settings& s) { return std::strcmp(s.copy_cmd, "cp") == 0; },
     "/Ccp"},
    {{"/Hsorted", "/H"}, run_end::go_on, [](const run_settings& s) { return s.head_path[0] == 0; },
     "/H empties"},
    {{"/O" "0123456789012345678901234567890123456789012345678901234567890123456789"},
     run_end::go_on,
     [](const run_settings& s) {
         // The word carries more digits than the 60 kept; the rest is dropped without an error, as
         // the row still ends in go_on.
         return std::strcmp(s.other_path,
                            "012345678901234567890123456789012345678901234567890123456789") == 0;
     },
     "/O cut at 60"},
    {{"/L", "/M", "/N", "/P"}, run_end::go_on,
     [](const run_settings& s) {
         return s.list_only && s.no_mark && s.no_archive_search && s.quick_priority;
     },
     "flags"},
    {{"/X"}, run_end::end_fail, [](const run_settings&) { return true; }, "/X"},
    {{"/"}, run_end::end_fail, [](const run_settings&) { return true; }, "lone /"},
    {{"-"}, run_end::end_fail, [](const run_settings&) { return true; }, "lone -"},
    {{"/?"}, run_end::end_ok, [](const run_settings&) { return true; }, "/?"},
};

TEST(apply_option, table) {
    auto host = make_host_services();
    for (const auto& c : option_cases) {
        // New settings for each row, so that a flag set by one row cannot satisfy the next; the
        // words within a row do share them, which lets "/CXCOPY" then "/C" show the emptying.
        fault_services sys(*host);
        run_state rs(sys);
        run_end e = run_end::go_on;
        for (const char* w : c.words) {
            e = apply_option(rs, w);
            if (e != run_end::go_on) break;
        }
        EXPECT_EQ(e, c.end) << c.what;
        EXPECT_TRUE(c.check(rs.settings)) << c.what;
    }
}

TEST(parse_command_line, file_pattern_and_absolute_paths) {
    auto host = make_host_services();
    fault_services sys(*host);
    run_state rs(sys);
    char prog[] = "hakowake", a1[] = "/V", a2[] = "/tmp/in/*.LZH", a3[] = "-SO";
    // The pattern begins with '/' as the option words do, so the parser has to tell the two apart
    // before it takes the word as file_spec.
    char* argv[] = {prog, a1, a2, a3};
    EXPECT_EQ(parse_command_line(rs, 4, argv), run_end::go_on);
    EXPECT_STREQ(rs.settings.file_spec, "/tmp/in/*.LZH");
    EXPECT_TRUE(rs.settings.show_members);
    EXPECT_EQ(rs.settings.dup_policy, 'O');
}

}  // namespace
