#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string log_header = dos("---- Hakowake.EXE - Error infomation LOG ----\n");

// DOC files go to DOC/; everything else to BLOCK/ETC, where BLOCK is an
// ordinary file, so its directory cannot be made (outcome 5, the run ends).
const char* const blocked_config =
    "other_path = BLOCK/ETC\r\n"
    "A:.DOC = DOC\r\n";

TEST(error_log, two_runs_append_their_own_header_and_lines) {
    sandbox sb;
    sb.write_config(blocked_config);
    sb.write_file("work/BLOCK", "not a folder");
    sb.write_file("work/DOC/A.DOC", "already there");
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/B.DOC", "b");
    sb.write_file("work/in/C.TXT", "c");

    // First run: A.DOC is skipped at the same name (the run goes on), B.DOC is
    // copied, C.TXT ends the run.
    program_result first = sb.run({"in/*.*", "/SI"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, dos("コピーしませんでした\n"
                             "コピー先ディレクトリが存在しません\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/A.DOC")), 0444);
    EXPECT_EQ(mode_bits(sb.path("work/in/B.DOC")), 0644);
    EXPECT_EQ(mode_bits(sb.path("work/in/C.TXT")), 0444);

    // Second run: B.DOC now exists at its destination too.
    program_result second = sb.run({"in/*.*", "/SI"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, dos("コピーしませんでした\n"
                              "コピーしませんでした\n"
                              "コピー先ディレクトリが存在しません\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/B.DOC")), 0444);

    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header +
                  dos("ERROR:in/A.DOC    （コピーしませんでした）\n"
                      "ERROR:in/C.TXT    （コピー先ディレクトリが存在しません）\n") +
                  log_header +
                  dos("ERROR:in/A.DOC    （コピーしませんでした）\n"
                      "ERROR:in/B.DOC    （コピーしませんでした）\n"
                      "ERROR:in/C.TXT    （コピー先ディレクトリが存在しません）\n"));
}

TEST(error_log, long_work_path_is_written_in_full_and_no_mark_keeps_the_source) {
    sandbox sb;
    sb.write_config(blocked_config);
    sb.write_file("work/BLOCK", "not a folder");
    sb.write_file("work/incoming/2024/ファイル一覧.TXT", "c");
    program_result r = sb.run({"incoming/2024/*.TXT", "/M"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dos("コピー先ディレクトリが存在しません\n"));
    EXPECT_EQ(mode_bits(sb.path("work/incoming/2024/ファイル一覧.TXT")), 0644);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + dos("ERROR:incoming/2024/ファイル一覧.TXT（コピー先ディレクトリが存在しません）\n"));
}

TEST(error_log, is_headed_when_nothing_fails_or_nothing_is_found) {
    sandbox sb;
    sb.write_config("other_path = ETC\r\nA:.DOC = DOC\r\n");
    sb.write_file("work/A.DOC", "a");
    program_result none = sb.run({"*.XYZ"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, dos("ファイルが見つかりません\n"));
    program_result all = sb.run({"*.DOC"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(sb.read_file("work/DOC/A.DOC"), "a");
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_header);
}

TEST(error_log, that_cannot_be_opened_ends_the_run_before_the_pass) {
    sandbox sb;
    sb.write_config("other_path = ETC\r\nA:.DOC = DOC\r\n");
    sb.write_file("work/A.DOC", "a");
    sb.make_dir("work/HAKOWAKE.ERR");
    program_result r = sb.run({"*.DOC", "/B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dos("エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n"));
    // The batch script was made before the log was tried; no file reached it.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), "");
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"A.DOC", "HAKOBE.BAT", "HAKOWAKE.ERR/"}));
}

}  // namespace
