// Whole runs in which one file of three fails: the outcomes that let the run
// go on, and those that end it with the files before it done.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// The .BIN rule has two steps so that a plain file at out/BLOCK can stop the creation of SUB.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "C:.TXT = TXT\n"
    "C:.BIN = BLOCK/SUB\n";

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

struct outcome_case {
    const char* what;
    std::vector<std::string> args;
    // Called after the three common files are written, so it may replace 2.txt or add to the tree.
    std::function<void(const sandbox&)> prepare;
    run_options opt;
    const char* failing;   // the file that fails, under work/in
    const char* message;   // its outcome message
    // True expects status 0 and a copy of 3.txt, false expects status 1 and no such copy.
    bool goes_on;
    std::string console;   // standard output and error, merged, for the failing file
};

// True when owner, group and others all lack the write bit: 0444 & 0222 is 0, while 0644 & 0222
// leaves 0200.
bool read_only(const std::string& p) { return (mode_bits(p) & 0222) == 0; }

// The console line that names where a file goes.
std::string arrow(const std::string& dest) { return crlf("---> " + dest + "\n"); }

TEST(outcome_run, going_on_or_ending_after_the_failing_file) {
    // Sizes are those of "2" and "old". The times are 1600000000 and 1000000000 seconds after the
    // epoch, which read as shown only in UTC.
    const std::string same_name =
        dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
            "  コピー元ファイル ･････         1  2020-09-13  12:26:40\n"
            "  コピー先ファイル ･････         3  2001-09-09  01:46:40\n");
    const outcome_case cases[] = {
        {"read-only destination",
         {"in/*.*"},
         [](const sandbox& sb) {
             sb.write_file("work/out/TXT/2.txt", "old");
             ::chmod(sb.path("work/out/TXT/2.txt").c_str(), 0444);
         },
         {},
         "2.txt",
         "同名ファイルがリードオンリーです。コピーしませんでした",
         true,
         "2.txt        " + arrow(joined({"out", "TXT", "2.txt"})) +
             dos("同名ファイルがリードオンリーです。コピーしませんでした\n")},
        {"skipped at the same-name question",
         {"in/*.*", "/SI"},
         [](const sandbox& sb) {
             sb.write_file("work/out/TXT/2.txt", "old");
             // Older than the source, so the skip comes from /SI and not from the dates.
             set_mtime_ns(sb.path("work/out/TXT/2.txt"), 1000000000LL * 1000000000);
         },
         {},
         "2.txt",
         "コピーしませんでした",
         true,
         "2.txt        " + arrow(joined({"out", "TXT", "2.txt"})) + same_name +
             dos("コピーしませんでした\n")},
        // The disk is made full by a file size limit, which only POSIX has.
        {"disk full",
         {"in/*.*"},
         [](const sandbox& sb) { sb.write_file("work/in/2.txt", std::string(300000, 'x')); },
         [] {
             run_options o;
             // Below the 300000 bytes of 2.txt but far above the one-byte files, so only that copy
             // hits the limit.
             o.fsize_limit = 100000;
             return o;
         }(),
         "2.txt",
         "ディスクが一杯です",
         true,
         "2.txt        " + arrow(joined({"out", "TXT", "2.txt"})) +
             dos("ディスクが一杯です\n")},
        {"a file where a directory should be",
         {"in/*.*"},
         [](const sandbox& sb) {
             // The name falls between 1.txt and 2.txt, so ending here leaves both 2.txt and 3.txt
             // without a console line.
             sb.write_file("work/in/2.bin", "b");
             sb.write_file("work/out/BLOCK", "in the way");
         },
         {},
         "2.bin",
         "コピー先ディレクトリが存在しません",
         false,
         "2.bin        " + arrow(joined({"out", "BLOCK/SUB", "2.bin"})) +
             dos("コピー先ディレクトリが存在しません\n")},
    };
    for (const auto& c : cases) {
        // A limit of zero or more marks a case that needs the host to enforce it.
        if (c.opt.fsize_limit >= 0 && !host_limits_file_size) continue;
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/1.txt", "1");
        sb.write_file("work/in/2.txt", "2");
        sb.write_file("work/in/3.txt", "3");
        // Must come before prepare and after the write, which would reset the time the comparison
        // prints.
        set_mtime_ns(sb.path("work/in/2.txt"), 1600000000LL * 1000000000);
        c.prepare(sb);
        run_options opt = c.opt;
        // With both streams in one, the check also covers order: the arrow line has to come before
        // the outcome message.
        opt.merged = true;
        opt.env = {"TZ=UTC"};
        const std::string failing_src = std::string("in/") + c.failing;
        // Taken after prepare, so it holds the final source, such as the 300000 bytes of the full
        // disk case.
        const std::string before = sb.read_file("work/" + failing_src);
        program_result r = sb.run(c.args, opt);

        std::string expected =
            "1.txt        " + arrow(joined({"out", "TXT", "1.txt"})) + c.console;
        if (c.goes_on && std::string(c.failing) == "2.bin")
            expected += "2.txt        " + arrow(joined({"out", "TXT", "2.txt"}));
        if (c.goes_on) expected += "3.txt        " + arrow(joined({"out", "TXT", "3.txt"}));
        EXPECT_EQ(r.merged, expected) << c.what;
        EXPECT_EQ(r.status, c.goes_on ? 0 : 1) << c.what;
        // The whole log is compared, so a second error line, or one for a file that was copied,
        // fails the test.
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                  log_header + dos("ERROR:" + failing_src + "    （" + c.message + "）\n"))
            << c.what;
        EXPECT_EQ(sb.read_file("work/out/TXT/1.txt"), "1") << c.what;
        EXPECT_EQ(sb.exists("work/out/TXT/3.txt"), c.goes_on) << c.what;
        // A failed file's source ends up marked read-only with its contents intact, whether or not
        // the run goes on. The source of 1.txt, which was copied, has to stay writable.
        EXPECT_TRUE(read_only(sb.path("work/" + failing_src))) << c.what;
        EXPECT_EQ(sb.read_file("work/" + failing_src), before) << c.what;
        EXPECT_FALSE(read_only(sb.path("work/in/1.txt"))) << c.what;
    }
}

}  // namespace
