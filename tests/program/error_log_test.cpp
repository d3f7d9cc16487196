/*
 * Runs the whole program in a sandbox and checks the error log HAKOWAKE.ERR against the messages
 * on standard error and the permission bits of the sources. Each run that opens the log appends a
 * header, then one ERROR line for each file that failed. A failed source also loses its write
 * permission unless /M is given. Most runs use /B, so that files that pass only become lines in
 * HAKOBE.BAT and nothing is copied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

const std::string log_header = dos("---- Hakowake.EXE - Error infomation LOG ----\n");

const char* const doc_config = "other_path = ETC\r\nA:.DOC = DOC\r\n";

// Archives whose scan fails: unreadable (empty), not an LZH header, level 2.
const std::string unreadable_archive;
const std::string foreign_archive = lzh_archive({{.name = "MAIN.C", .method = "-lz5-"}});
const std::string level2_archive = lzh_archive({{.name = "MAIN.C", .level = 2}});

// In batch mode the failed scans are the only outcomes; the other files get
// batch lines and the run goes on.
TEST(error_log, two_runs_append_their_own_header_and_lines) {
    sandbox sb;
    sb.write_config(doc_config);
    sb.write_file("work/in/A.LZH", unreadable_archive);
    sb.write_file("work/in/B.DOC", "b");
    sb.write_file("work/in/C.LZH", foreign_archive);

    // Failed scans do not change the status, which stays 0. Only the two failed archives become
    // 0444; B.DOC, which got its batch line, keeps 0644.
    program_result first = sb.run({"in/*.*", "/B"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, dos("ファイルが読めません\n"
                             "LZHファイルのヘッダ情報が異常です\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/A.LZH")), 0444);
    EXPECT_EQ(mode_bits(sb.path("work/in/B.DOC")), 0644);
    EXPECT_EQ(mode_bits(sb.path("work/in/C.LZH")), 0444);

    // Added between the runs, so the second log section repeats the first two failures and gains a
    // third. The archives already marked read-only are still found and scanned.
    sb.write_file("work/in/D.LZH", level2_archive);
    program_result second = sb.run({"in/*.*", "/B"});
    EXPECT_EQ(second.status, 0);
    // The level prefix goes to the console only; the log line for D.LZH holds just the reason.
    EXPECT_EQ(second.err, dos("ファイルが読めません\n"
                              "LZHファイルのヘッダ情報が異常です\n"
                              ".... Header LEVEL 2未対応のヘッダ形式です\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/D.LZH")), 0444);
    // A single COPY line after two runs shows that the script is written anew each time, while the
    // log grows.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf(batch_paths("COPY in/B.DOC DOC/B.DOC\n")));

    // The path is padded to 12 columns: in/A.LZH takes 8 and gets 4 blanks.
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header +
                  dos("ERROR:in/A.LZH    （ファイルが読めません）\n"
                      "ERROR:in/C.LZH    （LZHファイルのヘッダ情報が異常です）\n") +
                  log_header +
                  dos("ERROR:in/A.LZH    （ファイルが読めません）\n"
                      "ERROR:in/C.LZH    （LZHファイルのヘッダ情報が異常です）\n"
                      "ERROR:in/D.LZH    （未対応のヘッダ形式です）\n"));
}

// A path longer than the 12-column field is neither cut nor followed by a blank. /M leaves the
// mode at 0644 although the scan failed.
TEST(error_log, long_work_path_is_written_in_full_and_no_mark_keeps_the_source) {
    sandbox sb;
    sb.write_config(doc_config);
    sb.write_file("work/incoming/2024/書庫一覧.LZH", foreign_archive);
    program_result r = sb.run({"incoming/2024/*.LZH", "/M", "/B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, dos("LZHファイルのヘッダ情報が異常です\n"));
    EXPECT_EQ(mode_bits(sb.path("work/incoming/2024/書庫一覧.LZH")), 0644);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + dos("ERROR:incoming/2024/書庫一覧.LZH（LZHファイルのヘッダ情報が異常です）\n"));
}

TEST(error_log, is_headed_when_nothing_fails_or_nothing_is_found) {
    sandbox sb;
    sb.write_config(doc_config);
    sb.write_file("work/A.DOC", "a");
    program_result none = sb.run({"*.XYZ"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, dos("ファイルが見つかりません\n"));
    program_result all = sb.run({"*.DOC", "/B"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf(batch_paths("COPY A.DOC DOC/A.DOC\n")));
    // One header comes from the run that found nothing and ended with status 1, the other from the
    // run without failures.
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_header);
}

TEST(error_log, that_cannot_be_opened_ends_the_run_before_the_pass) {
    sandbox sb;
    sb.write_config(doc_config);
    sb.write_file("work/A.DOC", "a");
    // A directory under the log's name makes opening it fail.
    sb.make_dir("work/HAKOWAKE.ERR");
    program_result r = sb.run({"*.DOC", "/B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dos("エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n"));
    // The batch script was made before the log was tried; no file reached it.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), "");
    // No DOC directory and no other new entry: the run stopped before it handled A.DOC.
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"A.DOC", "HAKOBE.BAT", "HAKOWAKE.ERR/"}));
}

}  // namespace
