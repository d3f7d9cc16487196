// Whole runs whose search meets the program's own error log and batch script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const char* const rules = "other_path = ETC\nA:.DOC = DOC\n";

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

// The arrow line pads its destination to ten columns.
std::string arrow(std::initializer_list<std::string_view> dest) {
    std::string d = joined(dest);
    if (d.size() < 10) d.resize(10, ' ');
    return crlf("---> " + d + "\n");
}

// Run after run in the folder that holds the log, every file is sorted but
// the log: it stays where it is, writable, and takes each run's header.
TEST(own_files, the_log_in_the_searched_folder_is_never_sorted) {
    sandbox sb;
    sb.write_config(rules);
    for (int run = 1; run <= 3; ++run) {
        // Built piece by piece: GCC 12 at -O3 takes a literal + std::string
        // for an overlapping copy.
        std::string name = "N";
        name += std::to_string(run);
        name += ".DOC";
        sb.write_file("work/" + name, "n");
        program_result r = sb.run({"*.*"});
        EXPECT_EQ(r.out, name + "       " + arrow({"DOC", name})) << run;
        EXPECT_EQ(r.err, "") << run;
        EXPECT_EQ(r.status, 0) << run;
        EXPECT_FALSE(sb.exists("work/ETC")) << run;
        EXPECT_EQ(mode_bits(sb.path("work/HAKOWAKE.ERR")), 0644) << run;
        std::filesystem::remove(sb.path("work/" + name));
    }
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_header + log_header);
}

// Found by identity: any spelling of the folder, and another name of the
// same file, are passed over; a file that only shares the log's name is
// sorted like any other.
TEST(own_files, the_log_and_the_script_are_known_by_identity_not_by_name) {
    struct spelling_case {
        const char* pattern;
        const char* option;
        const char* lines;  ///< of the batch script
    };
    const spelling_case cases[] = {
        {"*.*", "--recursive", "COPY A.DOC DOC/A.DOC\nCOPY in/HAKOWAKE.ERR ETC/HAKOWAKE.ERR\n"},
        {"./*.*", "/M", "COPY ./A.DOC DOC/A.DOC\n"},
        {"../work/*.*", "/M", "COPY ../work/A.DOC DOC/A.DOC\n"},
    };
    for (const auto& c : cases) {
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/A.DOC", "a");
        sb.write_file("work/HAKOWAKE.ERR", "");
        sb.write_file("work/in/HAKOWAKE.ERR", "not the log");
        // A second name of the log.
        std::filesystem::create_hard_link(sb.path("work/HAKOWAKE.ERR"), sb.path("work/LOG.DOC"));
        program_result r = sb.run({c.pattern, c.option, "/B"});
        EXPECT_EQ(r.status, 0) << c.pattern;
        EXPECT_EQ(r.err, "") << c.pattern;
        EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf(batch_paths(c.lines))) << c.pattern;
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header) << c.pattern;
    }
}

// A script of another name, in another folder, is passed over as well.
TEST(own_files, a_script_named_by_the_option_is_passed_over) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/OUT.DOC", "old script");
    program_result r = sb.run({"in/*.*", "/Bin/OUT.DOC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A.DOC        " + arrow({"DOC", "A.DOC"}));
    EXPECT_EQ(sb.read_file("work/in/OUT.DOC"), crlf(batch_paths("COPY in/A.DOC DOC/A.DOC\n")));
}

// --move never takes away the log it is writing.
TEST(own_files, a_move_leaves_the_log_in_place) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/A.DOC", "a");
    program_result r = sb.run({"*.*", "--move"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A.DOC        " + arrow({"DOC", "A.DOC"}));
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"DOC/", "DOC/A.DOC", "HAKOWAKE.ERR"}));
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
}

}  // namespace
