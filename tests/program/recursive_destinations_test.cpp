// Whole runs with --recursive over a tree that holds the folders it sorts into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

// The sample configuration's layout: the sorted tree inside the current
// folder. A second run finds only what is new; what it sorted before stays
// unmarked and unlogged.
TEST(recursive_destinations, a_second_run_does_not_search_the_sorted_tree) {
    sandbox sb;
    sb.write_config("head_path = sorted\nother_path = sorted/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/A.DOC", "a");
    sb.write_file("work/sub/B.TXT", "b");
    program_result first = sb.run({"*.*", "--recursive"});
    EXPECT_EQ(first.status, 0);
    std::filesystem::remove(sb.path("work/A.DOC"));
    std::filesystem::remove(sb.path("work/sub/B.TXT"));

    sb.write_file("work/sub/C.DOC", "c");
    program_result second = sb.run({"*.*", "--recursive"});
    EXPECT_EQ(second.out, joined({"sub", "C.DOC"}) + "    " +
                              crlf("---> " + joined({"sorted", "DOC", "C.DOC"}) + "\n"));
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_header);
    EXPECT_EQ(tree(sb.path("work/sorted")),
              (std::vector<std::string>{"DOC/", "DOC/A.DOC", "DOC/C.DOC", "ETC/", "ETC/B.TXT"}));
    for (const char* sorted : {"work/sorted/DOC/A.DOC", "work/sorted/ETC/B.TXT"})
        EXPECT_EQ(mode_bits(sb.path(sorted)), 0644) << sorted;
}

// The folders are compared by identity, however the configuration spells
// them; a folder that only holds one is searched, the one inside is not.
TEST(recursive_destinations, no_destination_folder_is_entered_however_spelled) {
    struct layout_case {
        const char* config;
        const char* pattern;
        const char* lines;  ///< of the batch script
    };
    const layout_case cases[] = {
        // head_path spelled with "./" and a trailing separator.
        {"head_path = ./sorted/\nother_path = misc\nA:.DOC = DOC\n", "*.*",
         "COPY A.DOC ./sorted/DOC/A.DOC\nCOPY keep/K.DOC ./sorted/DOC/K.DOC\n"
         "COPY keep/deeper/D.DOC ./sorted/DOC/D.DOC\nCOPY out/O.DOC ./sorted/DOC/O.DOC\n"
         "COPY out/DOC/OD.DOC ./sorted/DOC/OD.DOC\nCOPY out/DOC/in/OI.DOC ./sorted/DOC/OI.DOC\n"
         "COPY out/more/M.DOC ./sorted/DOC/M.DOC\n"},
        // No head_path: other_path and each rule's folder on their own; the
        // folder out/ that holds a destination is searched.
        {"other_path = misc/\nA:.DOC = out/DOC\nB:.TXT = keep/deeper\n", "*.*",
         "COPY A.DOC out/DOC/A.DOC\nCOPY keep/K.DOC out/DOC/K.DOC\n"
         "COPY out/O.DOC out/DOC/O.DOC\nCOPY out/more/M.DOC out/DOC/M.DOC\n"
         "COPY sorted/S.DOC out/DOC/S.DOC\nCOPY sorted/DOC/SD.DOC out/DOC/SD.DOC\n"
         "COPY sorted/x/X.DOC out/DOC/X.DOC\nCOPY sorted/x/y/Y.DOC out/DOC/Y.DOC\n"},
        // A pattern in the sorted tree: its own folder only, nothing below.
        {"head_path = sorted\nother_path = misc\nA:.DOC = DOC\n", "sorted/*.*",
         "COPY sorted/S.DOC sorted/DOC/S.DOC\n"},
        // A pattern below the sorted tree, which holds no destination itself.
        {"head_path = sorted\nother_path = misc\nA:.DOC = DOC\n", "sorted/x/*.*",
         "COPY sorted/x/X.DOC sorted/DOC/X.DOC\n"},
        // A pattern in a folder that holds no destination: all below it.
        {"head_path = sorted\nother_path = misc\nA:.DOC = DOC\n", "keep/*.*",
         "COPY keep/K.DOC sorted/DOC/K.DOC\nCOPY keep/deeper/D.DOC sorted/DOC/D.DOC\n"},
    };
    for (const auto& c : cases) {
        sandbox sb;
        sb.write_config(c.config);
        for (const char* file :
             {"work/A.DOC", "work/keep/K.DOC", "work/keep/deeper/D.DOC", "work/misc/M1.DOC",
              "work/misc/in/M2.DOC", "work/sorted/S.DOC", "work/sorted/DOC/SD.DOC",
              "work/sorted/x/X.DOC", "work/sorted/x/y/Y.DOC", "work/out/O.DOC",
              "work/out/DOC/OD.DOC", "work/out/DOC/in/OI.DOC", "work/out/more/M.DOC"})
            sb.write_file(file, "x");
        program_result r = sb.run({c.pattern, "--recursive", "/B", "/M"});
        EXPECT_EQ(r.status, 0) << c.config;
        EXPECT_EQ(r.err, "") << c.config;
        EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf(batch_paths(c.lines))) << c.config;
    }
}

}  // namespace
