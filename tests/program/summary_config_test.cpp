// Whole runs with the extensions for scripts: --summary and its exit status,
// --config, and long options on the option lines of a configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n";

// The rest of a name line: the tests put the name, padded to 13 columns, in front of it.
std::string arrow(const std::string& dest) {
    return crlf("---> " + dest + "\n");
}

struct summary_case {
    const char* what;
    std::vector<std::string> files;  // under work/in; a name ending .LZH is a broken archive
    std::vector<std::string> args;
    // Holds its own line end, since the test both looks for it at the end of the output and
    // appends it to the output of a run without the option.
    std::string closing;  // the last line of standard output
    int status;
};

// Runs each case twice, with --summary and without it, and requires that the option change nothing
// but the closing line and the exit status.
TEST(summary, counts_and_the_exit_status_of_the_pass) {
    // In each row the first count is the sum of the other three: with A.DOC and C.DOC copied and
    // BAD.LZH failed, 3 = 2 + 0 + 1. A failure makes the status 2; a file kept back because of its
    // name leaves it 0.
    const summary_case cases[] = {
        {"all copied",
         {"A.DOC", "B.TXT"},
         {"in/*.*", "--summary"},
         dos("集計: 処理 2  コピー 2  同名でコピーせず 0  失敗 0\n"),
         0},
        {"one kept back at the question is no failure",
         {"A.DOC", "KEPT.DOC"},
         {"in/*.*", "--summary", "/SI", "--lang=en"},
         crlf("Summary: 2 processed, 1 copied, 1 not copied (same name), 0 failed\n"),
         0},
        {"a failure the run goes on after gives status 2",
         {"A.DOC", "BAD.LZH", "C.DOC"},
         {"in/*.*", "--lang=en", "--summary"},
         crlf("Summary: 3 processed, 2 copied, 0 not copied (same name), 1 failed\n"),
         2},
        {"the script counts what it was given",
         {"A.DOC", "BAD.LZH", "C.TXT"},
         {"in/*.*", "/B", "--summary", "--lang=en"},
         crlf(
             "Summary: 3 processed, 2 written to the script, 0 not copied (same name), 1 failed\n"),
         2},
        {"in Japanese too",
         {"A.DOC", "BAD.LZH"},
         {"in/*.*", "/B", "--summary"},
         dos("集計: 処理 2  バッチに出力 1  同名でコピーせず 0  失敗 1\n"),
         2},
    };
    for (const summary_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run needs a sandbox of its own: the first one fills work/out, and a second run
        // there would meet its copies as files of the same name.
        auto run_in_fresh_folder = [&](const std::vector<std::string>& args) {
            sandbox sb;
            sb.write_config(rules);
            for (const std::string& f : c.files)
                sb.write_file("work/in/" + f,
                              f.ends_with(".LZH") ? lzh_archive({{"X.DOC", "-lz5-"}}) : f);
            // Present in every case, but it collides only where KEPT.DOC is also among the files
            // to sort; /SI then keeps the source back.
            sb.write_file("work/out/DOC/KEPT.DOC", "there already");
            // The stamps the comparison lines show are the same in both runs.
            for (const std::string& f : tree(sb.path("work")))
                if (!f.ends_with("/"))
                    set_mtime_ns(sb.path("work/" + f), local_ns(2024, 5, 6, 7, 8, 10));
            return sb.run(args);
        };
        program_result r = run_in_fresh_folder(c.args);
        EXPECT_TRUE(r.out.ends_with(c.closing)) << r.out;
        EXPECT_EQ(r.status, c.status);
        // Without the option the same run prints no such line and ends with 0.
        std::vector<std::string> plain;
        for (const std::string& a : c.args)
            if (a != "--summary") plain.push_back(a);
        program_result p = run_in_fresh_folder(plain);
        EXPECT_EQ(p.status, 0);
        // The whole output is compared, so a summary line that replaced or moved other text would
        // fail here as well.
        EXPECT_EQ(p.out + c.closing, r.out);
        EXPECT_EQ(p.err, r.err);
    }
}

TEST(summary, a_run_that_ends_early_counts_so_far_and_ends_with_status_one) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/B.TXT", "b");
    sb.write_file("work/in/C.DOC", "c");
    // B.TXT has to go into out/ETC, and a plain file of that name keeps the directory from being
    // made. A.DOC, sorted before it, is copied first.
    sb.write_file("work/out/ETC", "a file where a directory should be");
    run_options opt;
    // With both streams in one, the comparison also checks that the error message comes before the
    // summary.
    opt.merged = true;
    program_result r = sb.run({"in/*.*", "--summary", "--lang=en"}, opt);
    EXPECT_EQ(r.merged, "A.DOC        " + arrow(joined({"out", "DOC", "A.DOC"})) + "B.TXT        " +
                            arrow(joined({"out/ETC", "B.TXT"})) +
                            crlf("The destination directory does not exist\n"
                                 "Summary: 2 processed, 1 copied, 0 not copied (same name), "
                                 "1 failed\n"));
    // The summary counts one failure, yet the status is 1 and not 2: 2 is for a pass that went on
    // to its end.
    EXPECT_EQ(r.status, 1);
    // C.DOC comes after the file that ended the run, so it is neither copied nor among the 2
    // processed.
    EXPECT_FALSE(sb.exists("work/out/DOC/C.DOC"));

    // A pass that never started has no closing line.
    program_result none = sb.run({"nothing.*", "--summary"});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.status, 1);
}

TEST(config_option, reads_the_named_file_instead_of_the_one_beside_the_program) {
    sandbox sb;
    // Nothing here sends .DOC to MINE, so a run that read this file could not give the result
    // expected below.
    sb.write_config("X: the file beside the program is not read\n");
    sb.write_file("rules/my.CFG", "head_path = out\nother_path = out/ETC\nA:.DOC = MINE\n");
    sb.write_file("work/in/A.DOC", "a");
    // The program runs in work, so the path climbs one level to reach rules beside it.
    program_result r = sb.run({"in/*.*", "--config=../rules/my.CFG"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "A.DOC        " + arrow(joined({"out", "MINE", "A.DOC"})));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/out/MINE/A.DOC"), "a");

    // Its messages name the file as given.
    program_result missing = sb.run({"in/*.*", "--config=../rules/none.CFG"});
    // A named file that is missing ends the run; the one beside the program is not used in its
    // place.
    EXPECT_EQ(missing.err, dos("コンフィグファイル(../rules/none.CFG)が見つかりません\n"));
    EXPECT_EQ(missing.status, 1);
    sb.write_file("rules/bad.CFG", "O=etc\nAX.DOC=doc\n");
    program_result bad = sb.run({"in/*.*", "--config=../rules/bad.CFG", "--lang=en"});
    EXPECT_EQ(bad.err, crlf("Error in CFG file.(../rules/bad.CFG)\n"));
    EXPECT_EQ(bad.status, 1);

    // --help names the file the run would read.
    program_result help = sb.run({"--config=../rules/my.CFG", "--help"});
    // The line ends on both sides make this match a whole line, with nothing after the path.
    EXPECT_NE(help.out.find("\r\nConfiguration: ../rules/my.CFG\r\n"), std::string::npos);
}

// No file matches nothing.*, so a configuration that is accepted still ends with the message that
// no file was found. The language of that message shows whether --lang in the file took effect,
// while a refused line gives its own message instead.
TEST(config_option, long_options_on_the_option_lines_of_the_file) {
    struct line_case {
        const char* line;
        std::string err;
        int status;
        std::string out;  // standard output, or what it begins with for --help
    };
    const line_case cases[] = {
        {"--lang=en", crlf("File not found\n"), 1, ""},
        {"--summary", dos("ファイルが見つかりません\n"), 1, ""},
        {"--config=other.CFG",
         dos("Unexpected option \"--config=other.CFG\".\n"
             "--config はコマンドラインでのみ指定できます\n"),
         1, ""},
        {"--lang=fr", dos("Unexpected option \"--lang=fr\".\n書き方: --lang=ja|en|auto\n"), 1, ""},
        // The word ends at its first blank, as every option line's does.
        {"--lang=en here is why", crlf("File not found\n"), 1, ""},
        {"--progres", dos("Unexpected option \"--progres\".\n--progress のことですか?\n"), 1, ""},
        {"--help", "", 0, "Usage: hakowake FILESPEC [options]\r\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        sandbox sb;
        // The line under test stands between two ordinary ones, so it is read in the middle of a
        // file that is otherwise valid.
        sb.write_config("O=etc\n" + std::string(c.line) + "\nA:.DOC=doc\n");
        program_result r = sb.run({"nothing.*"});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        // With an empty expectation the prefix comparison above holds for whatever was printed, so
        // empty output needs a check of its own.
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
    }
    // A file's --lang=en replaces the command line's choice, as its other
    // option lines do.
    sandbox sb;
    sb.write_config("O=etc\n--lang=en\n");
    EXPECT_EQ(sb.run({"--lang=ja", "nothing.*"}).err, crlf("File not found\n"));
}

}  // namespace
