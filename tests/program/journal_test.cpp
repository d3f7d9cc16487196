// --journal and --undo on every host: a copy, a move and an overwrite taken
// back in one undo, and the same undo again, which finds nothing to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// The value ends in 00, a whole number of 100 ns steps, so a host with that step stores it exactly
// and the equality checks on times hold.
constexpr std::int64_t stamp = 1600000000123456700LL;  // a step of every host

TEST(journal, a_copy_a_move_and_an_overwrite_are_taken_back) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\nA:.TXT = TXT\n");
    sb.write_file("work/in/A.DOC", "copied");
    sb.write_file("work/in/B.TXT", "moved");
    sb.write_file("work/in/C.DOC", "replaces");
    sb.write_file("work/out/DOC/C.DOC", "was there");
    for (const char* p : {"work/in/A.DOC", "work/in/B.TXT", "work/in/C.DOC"})
        set_mtime_ns(sb.path(p), stamp);
    // 86400000000000 ns is one day, so the file to be replaced is older than its replacement and
    // its time shows which of the two the undo put back.
    set_mtime_ns(sb.path("work/out/DOC/C.DOC"), stamp - 86400000000000LL);
    const std::vector<std::string> before = tree(sb.path("work"));

    // With /SO the existing C.DOC is overwritten without a question, so this run journals one
    // plain copy and one overwrite; the move below adds to the same journal.
    ASSERT_EQ(sb.run({joined({"in", "*.DOC"}), "--journal=j", "/SO"}).status, 0);
    ASSERT_EQ(sb.run({joined({"in", "*.TXT"}), "--journal=j", "--move"}).status, 0);
    EXPECT_EQ(sb.read_file("work/out/DOC/C.DOC"), "replaces");
    EXPECT_TRUE(sb.exists("work/j.backup"));

    program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 3 restored, 0 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The undo takes away out/TXT/, which the move had made, and j.backup. The journal j and the
    // log stay, so the tree differs from the one before by those two names.
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "in/A.DOC", "in/B.TXT", "in/C.DOC", "j",
                                        "out/", "out/DOC/", "out/DOC/C.DOC"}));
    EXPECT_EQ(before, (std::vector<std::string>{"in/", "in/A.DOC", "in/B.TXT", "in/C.DOC", "out/",
                                                "out/DOC/", "out/DOC/C.DOC"}));
    EXPECT_EQ(sb.read_file("work/in/B.TXT"), "moved");
    EXPECT_EQ(mtime_ns(sb.path("work/in/B.TXT")), stamp);
    EXPECT_EQ(sb.read_file("work/out/DOC/C.DOC"), "was there");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/C.DOC")), stamp - 86400000000000LL);

    r = sb.run({"--undo=j", "--summary", "--lang=en"});
    EXPECT_EQ(r.out, crlf("Summary: 0 restored, 0 kept, 0 failed\n"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
