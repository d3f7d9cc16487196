/*
 * Pins what the user sees and what the log keeps when a file is not copied: the message of each
 * outcome code, the layout of the log line, and the read-only mark put on the source. Every test
 * works in its own scratch folder, made the current directory, because the log is opened by bare
 * name. Console text is captured in sys.err and sys.out, while the log is read back from disk.
 * Tests that check log lines open the log first, and the header appears there when
 * write_log_header is called.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.h"
#include "support/fault_services.h"
#include "support/sandbox.h"

namespace {

// Runs a test in a fresh current directory, where the log is opened.
class reporting : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        old_cwd_ = std::filesystem::current_path(ec);
        ASSERT_FALSE(ec) << ec.message();
        std::filesystem::current_path(dir_, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    void TearDown() override {
        // The scratch folder is a later member than rs and so is destroyed before it; without this
        // close the log would still be open inside the folder at that moment.
        rs.error_log.close();
        // Back out of the folder, so that it can be removed on any host.
        std::error_code ec;
        std::filesystem::current_path(old_cwd_, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    std::string log() const { return slurp(dir_ + "/HAKOWAKE.ERR"); }
    // On Windows a mode without any write bit is the read-only mark.
    void make_file(const std::string& name, int mode) {
        spit(dir_ + "/" + name, "data");
        std::error_code ec;
        std::filesystem::permissions(dir_ + "/" + name, static_cast<std::filesystem::perms>(mode),
                                     ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    int mode_of(const std::string& name) const { return mode_bits(dir_ + "/" + name); }

    // The order of these members matters: sys is built on *host, rs on sys, and dir_ takes its
    // path from scratch_.
    std::unique_ptr<dos_services> host = make_host_services();
    fault_services sys{*host};
    run_state rs{sys};
    scratch_dir scratch_;
    const std::string dir_ = scratch_.path();
    std::filesystem::path old_cwd_;
};

struct outcome_case {
    outcome code;
    const char* message;
};

// Codes 1 and 256 share one message. The rows 0, 7, -1, 254, 268 and 100000 stand just beside or
// far from the known codes and must all give the unknown-error text, so giving one of them a
// meaning changes its row here.
const outcome_case outcome_cases[] = {
    {1, "ファイルが読めません"},
    {2, "同名ファイルがリードオンリーです。コピーしませんでした"},
    {3, "コピーしませんでした"},
    {4, "ファイルハンドルが不足しています"},
    {5, "コピー先ディレクトリが存在しません"},
    {6, "ディスクが一杯です"},
    {255, "その他のエラー"},
    {256, "ファイルが読めません"},
    {257, "LZHファイルのヘッダ情報が異常です"},
    {258, "未対応のヘッダ形式です"},
    {0, "不明なエラーです"},
    {7, "不明なエラーです"},
    {-1, "不明なエラーです"},
    {254, "不明なエラーです"},
    {259, "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした"},
    {260, "書庫が壊れているか、読めない形式です"},
    {261, "書庫のヘッダが暗号化されています"},
    {262, "書庫の形式がファイル名の拡張子と違います"},
    {263, "書庫のヘッダが大きすぎます"},
    {264, "書庫が大きすぎるか、読むのに時間がかかりすぎます"},
    {265, "書庫のデータが暗号化されていて、名前が読めません"},
    {266, "書庫の目録と各メンバーのヘッダで名前が違います"},
        {267, "通常のファイルではないので、読みませんでした"},
    {268, "不明なエラーです"},
    {100000, "不明なエラーです"},
};

TEST_F(reporting, every_outcome_reaches_console_and_log_with_its_message) {
    ASSERT_EQ(open_error_log(rs), run_end::go_on);
    write_log_header(rs);
    std::string err, logged = dos("---- Hakowake.EXE - Error infomation LOG ----\n");
    for (const outcome_case& c : outcome_cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::string(outcome_message(rs, c.code)), sjis(c.message));
        report_outcome(rs, "A.DOC", c.code);
        err += dos(std::string(c.message) + "\n");
        // The path is padded to 12 columns: "A.DOC" has 5 bytes, so 7 blanks come before the
        // bracket.
        logged += dos(std::string("ERROR:A.DOC       （") + c.message + "）\n");
    }
    EXPECT_EQ(sys.err, err);
    EXPECT_EQ(sys.out, "");
    EXPECT_EQ(log(), logged);
}

TEST_F(reporting, log_path_is_padded_by_its_written_bytes_and_never_cut) {
    ASSERT_EQ(open_error_log(rs), run_end::go_on);
    const std::string long_path = "in/archives/2024/SOURCES.LZH";
    report_outcome(rs, "in/A.C", 6);
    report_outcome(rs, "123456789012", 6);
    report_outcome(rs, long_path.c_str(), 6);
    // Six bytes in code page 932 (nine in UTF-8): six blanks follow.
    report_outcome(rs, "あい.TXT", 6);
    // Padding fills up to 12 bytes: "in/A.C" (6) gets 6 blanks, the 12-byte name none, and the
    // 28-byte path is written whole. あい.TXT takes 4 + 4 = 8 bytes in code page 932, so 4 blanks
    // follow it.
    EXPECT_EQ(log(), dos("ERROR:in/A.C      （ディスクが一杯です）\n"
                         "ERROR:123456789012（ディスクが一杯です）\n"
                         "ERROR:" + long_path + "（ディスクが一杯です）\n"
                         "ERROR:あい.TXT    （ディスクが一杯です）\n"));
}

TEST_F(reporting, log_is_appended_to_what_earlier_runs_left) {
    spit(dir_ + "/HAKOWAKE.ERR", "earlier\r\n");
    ASSERT_EQ(open_error_log(rs), run_end::go_on);
    write_log_header(rs);
    report_outcome(rs, "B.TXT", 3);
    // The earlier bytes stay as they were, and this run's header comes after them.
    EXPECT_EQ(log(), "earlier\r\n" + dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                                         "ERROR:B.TXT       （コピーしませんでした）\n"));
}

TEST_F(reporting, log_that_cannot_be_opened_ends_the_run) {
    sys.fail(svc_call::open_append, 1, dos_error::access_denied);
    EXPECT_EQ(open_error_log(rs), run_end::end_fail);
    EXPECT_EQ(sys.err, dos("エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n"));
    EXPECT_FALSE(rs.error_log.is_open());

    // A directory of that name, with the real services.
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/HAKOWAKE.ERR"));
    // Clears the first refusal's text so that the second message is compared alone.
    sys.err.clear();
    EXPECT_EQ(open_error_log(rs), run_end::end_fail);
    EXPECT_EQ(sys.err, dos("エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n"));
}

TEST_F(reporting, marking_clears_every_write_bit_and_keeps_the_rest) {
    struct mode_case {
        const char* name;
        int before;
        int after;
    };
    // Marking takes away the bits 0222: 0775 becomes 0555, and 0222 becomes 0000.
    const mode_case modes[] = {
        {"A.DOC", 0644, 0444},
        {"B.EXE", 0775, 0555},
        {"C.TXT", 0600, 0400},
        {"D.TXT", 0444, 0444},
        {"E.TXT", 0222, 0000},
    };
    for (const mode_case& m : modes) {
        SCOPED_TRACE(m.name);
        make_file(m.name, m.before);
        mark_uncopied(rs, m.name);
        // On Windows the read-only mark is all the host keeps.
        EXPECT_EQ(mode_of(m.name), kept_mode_bits(m.after));
    }
    // Five files, five calls: D.TXT, which had no write bit to lose, is marked like the others.
    EXPECT_EQ(sys.calls(svc_call::set_attributes), 5);
    EXPECT_EQ(sys.err, "");
}

TEST_F(reporting, no_mark_leaves_the_file_and_warns_of_nothing) {
    rs.settings.no_mark = true;
    make_file("A.DOC", 0644);
    // The armed failure would bring a warning if the mark were tried, so the silence below shows
    // that no_mark is looked at first.
    sys.fail(svc_call::set_attributes, 1);
    mark_uncopied(rs, "A.DOC");
    EXPECT_EQ(mode_of("A.DOC"), 0644);
    EXPECT_EQ(sys.calls(svc_call::set_attributes), 0);
    EXPECT_EQ(sys.err, "");
}

TEST_F(reporting, refused_mark_warns_before_the_outcome_on_console_and_in_log) {
    ASSERT_EQ(open_error_log(rs), run_end::go_on);
    write_log_header(rs);
    make_file("A.DOC", 0644);
    sys.fail(svc_call::set_attributes, 1);
    // In the order file processing uses: mark first, then report.
    mark_uncopied(rs, "A.DOC");
    report_outcome(rs, "A.DOC", 3);
    EXPECT_EQ(mode_of("A.DOC"), 0644);
    // The console gets the bells and both warning lines; the log below gets just the line that
    // names the file, ahead of its ERROR line.
    EXPECT_EQ(sys.err, dos("\a\a\a未コピーファイルの属性が変更できませんでした！\n"
                           "A.DOCはリードオンリー属性でマークされていません！\n"
                           "コピーしませんでした\n"));
    EXPECT_EQ(sys.out, "");
    EXPECT_EQ(log(), dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                         "A.DOCはリードオンリー属性でマークされていません！\n"
                         "ERROR:A.DOC       （コピーしませんでした）\n"));
}

TEST_F(reporting, missing_source_cannot_be_marked) {
    ASSERT_EQ(open_error_log(rs), run_end::go_on);
    // No failure is armed here: the real services refuse because the path does not exist. The log
    // holds the warning alone, as no header was written.
    mark_uncopied(rs, "gone/ファイル.TXT");
    EXPECT_EQ(sys.err, dos("\a\a\a未コピーファイルの属性が変更できませんでした！\n"
                           "gone/ファイル.TXTはリードオンリー属性でマークされていません！\n"));
    EXPECT_EQ(log(), dos("gone/ファイル.TXTはリードオンリー属性でマークされていません！\n"));
}

}  // namespace
