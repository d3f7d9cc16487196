// --mkdir on POSIX: the batch script creates each destination directory once,
// before its first copy, and sh -e runs it to the end: the sorted tree
// appears, names with blanks and quotes included, and nothing is overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::int64_t stamp = 1600000000123456789LL;

struct sorted_file {
    const char* source;  ///< under work/in
    const char* dest;    ///< under work
};

const sorted_file files[] = {
    {"-dash.DOC", "my sorted/DOC/-dash.DOC"},
    {"a b.DOC", "my sorted/DOC/a b.DOC"},
    {"it's.DOC", "my sorted/DOC/it's.DOC"},
    {"main.C", "my sorted/SRC/deep/er/main.C"},
    {"z", "it's/z"},  // other_path, which head_path does not lead
};

TEST(batch_mkdir, the_script_makes_each_directory_once_and_sh_sorts_the_folder) {
    sandbox sb;
    sb.write_config("other_path = it's\nA:.DOC = DOC\nB:.C = SRC/deep/er\n");
    for (const sorted_file& f : files) {
        sb.write_file(std::string("work/in/") + f.source, std::string("bytes of ") + f.source);
        set_mtime_ns(sb.path(std::string("work/in/") + f.source), stamp);
    }
    // One destination is there already and must stay as it is.
    sb.write_file("work/my sorted/DOC/a b.DOC", "kept");

    program_result r = sb.run({"in/*.*", "/B", "/Ccp -p -n", "--mkdir", "/Hmy sorted"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"),
              crlf("mkdir -p -- 'my sorted/DOC'\n"
                   "cp -p -n in/-dash.DOC 'my sorted/DOC/-dash.DOC'\n"
                   "cp -p -n 'in/a b.DOC' 'my sorted/DOC/a b.DOC'\n"
                   "cp -p -n 'in/it'\\''s.DOC' 'my sorted/DOC/it'\\''s.DOC'\n"
                   "mkdir -p -- 'my sorted/SRC/deep/er'\n"
                   "cp -p -n in/main.C 'my sorted/SRC/deep/er/main.C'\n"
                   "mkdir -p -- 'it'\\''s'\n"
                   "cp -p -n in/z 'it'\\''s/z'\n"));
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"HAKOBE.BAT", "HAKOWAKE.ERR", "in/", "in/-dash.DOC",
                                        "in/a b.DOC", "in/it's.DOC", "in/main.C", "in/z",
                                        "my sorted/", "my sorted/DOC/", "my sorted/DOC/a b.DOC"}));

    // Twice: the second run finds everything in place and changes nothing.
    std::vector<std::string> want = tree(sb.path("work"));
    for (const char* p :
         {"it's/", "my sorted/SRC/", "my sorted/SRC/deep/", "my sorted/SRC/deep/er/"})
        want.emplace_back(p);
    for (const sorted_file& f : files) want.emplace_back(f.dest);
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    for (int pass = 1; pass <= 2; ++pass) {
        program_result sh =
            run_process("/bin/sh", {"-c", "tr -d '\\r' < HAKOBE.BAT | sh -e"}, {}, sb.path("work"));
        EXPECT_EQ(sh.status, 0) << "pass " << pass << ": " << sh.err;
        EXPECT_EQ(sh.err, "") << "pass " << pass;
        EXPECT_EQ(tree(sb.path("work")), want) << "pass " << pass;
        EXPECT_EQ(sb.read_file("work/my sorted/DOC/a b.DOC"), "kept");
        for (const sorted_file& f : files) {
            if (std::string(f.source) == "a b.DOC") continue;
            const std::string copy = std::string("work/") + f.dest;
            EXPECT_EQ(sb.read_file(copy), std::string("bytes of ") + f.source) << copy;
            EXPECT_EQ(mtime_ns(sb.path(copy)), stamp) << copy;
        }
    }
}

}  // namespace
