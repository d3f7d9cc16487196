// Whole runs that copy: the same-name question answered through standard
// input, its end, and a disk that fills up during a copy.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/sandbox.h"

namespace {

// Every .DAT file goes to out/DAT; A.DAT waits there already, older.
struct copy_run : ::testing::Test {
    // The sizes and times set here are the ones the question prints: 13 bytes at 16:00:00 for the
    // source, 3 bytes at 15:59:58 for the copy already there. Each time is set after the write,
    // which would otherwise replace it.
    copy_run() {
        sb.write_config("head_path = out\r\nother_path = out/ETC\r\nC:.DAT = DAT\r\n");
        sb.write_file("work/in/A.DAT", "the newer one");
        set_mtime_ns(sb.path("work/in/A.DAT"), local_ns(2024, 5, 6, 16, 0, 0));
        sb.write_file("work/out/DAT/A.DAT", "old");
        set_mtime_ns(sb.path("work/out/DAT/A.DAT"), local_ns(2024, 5, 6, 15, 59, 58));
    }
    sandbox sb;
    // Has no line end of its own, because the typed key is echoed on the same line; the tests
    // append the echo and its CR LF.
    const std::string comparison =
        dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
            "  コピー元ファイル ･････        13  2024-05-06  16:00:00\n"
            "  コピー先ファイル ･････         3  2024-05-06  15:59:58\n"
            "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?");
};

// Each typed key is echoed as all output is written: an Enter as CR LF.
TEST_F(copy_run, typed_answers_echo_and_ask_again) {
    // The first key answers nothing, so the question is asked again and 'o' settles it. In the
    // second case the Enter is echoed as CR LF, and the line end that follows a key adds another.
    const struct {
        const char* keys;
        const char* echoes;  // after the first comparison
    } cases[] = {
        {"xo", "x\r\n"},
        {"\no", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Puts the old copy back, since the round before overwrote it and gave it the source's
        // time.
        sb.write_file("work/out/DAT/A.DAT", "old");
        set_mtime_ns(sb.path("work/out/DAT/A.DAT"), local_ns(2024, 5, 6, 15, 59, 58));
        run_options opt;
        opt.stdin_data = c.keys;
        program_result r = sb.run({"in/A.DAT"}, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "A.DAT        ---> " + joined({"out", "DAT", "A.DAT"}) + "\r\n" +
                             comparison + c.echoes + comparison + "o\r\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(sb.read_file("work/out/DAT/A.DAT"), "the newer one");
        EXPECT_EQ(mtime_ns(sb.path("work/out/DAT/A.DAT")), local_ns(2024, 5, 6, 16, 0, 0));
        EXPECT_EQ(tree(sb.path("work/out")), (std::vector<std::string>{"DAT/", "DAT/A.DAT"}));
    }
}

// With no key to read, the question line is closed by a bare CR LF. The skip is logged and the
// source loses its write bits, yet the status stays 0.
TEST_F(copy_run, end_of_input_at_the_question_skips_the_file) {
    program_result r = sb.run({"in/A.DAT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A.DAT        ---> " + joined({"out", "DAT", "A.DAT"}) + "\r\n" + comparison +
                         "\r\n");
    EXPECT_EQ(r.err, dos("コピーしませんでした\n"));
    EXPECT_EQ(sb.read_file("work/out/DAT/A.DAT"), "old");
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                  "ERROR:in/A.DAT    （コピーしませんでした）\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/A.DAT")) & 0222, 0);
}

TEST_F(copy_run, a_full_disk_leaves_no_copy_and_the_run_goes_on) {
    std::string big(300001, 'b');
    sb.write_file("work/in/B.DAT", big);
    sb.write_file("work/in/C.DAT", "small");
    run_options opt;
    // B.DAT's 300001 bytes exceed this limit, while C.DAT fits; C.DAT comes after B.DAT, so its
    // copy shows that the run went on.
    opt.fsize_limit = 100000;
    opt.stdin_data = "i";
    program_result r = sb.run({"in/*.DAT"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, dos("コピーしませんでした\nディスクが一杯です\n"));
    EXPECT_EQ(tree(sb.path("work/out")),
              (std::vector<std::string>{"DAT/", "DAT/A.DAT", "DAT/C.DAT"}));
    EXPECT_EQ(sb.read_file("work/out/DAT/C.DAT"), "small");
    // Compared as a boolean so that a failure does not print 300001 bytes.
    EXPECT_TRUE(sb.read_file("work/in/B.DAT") == big);
}

}  // namespace
