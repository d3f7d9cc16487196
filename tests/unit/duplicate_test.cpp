// The same-name decision: what it shows, how it takes its answer, and what
// each answer does to the destination.
#include "transfer/duplicate.h"

#include <string>

#include "same_name_fixture.h"
#include "transfer/copy.h"

namespace {

// One run of copy_file: passes rises by one for each key that is no answer, so "zq" followed by
// end of input gives 3.
struct answer_case {
    const char* name;
    char policy;       // 0: ask
    const char* keys;  // typed, then end of input
    when src, dst;
    outcome expect;
    int passes;  // times the comparison is shown
};

// The /SN rows need a strictly newer source, and the date outranks the time of day. The 16:00:00
// rows sit on a sign boundary: that time packs to 16 << 11 = 32768, the top bit of a 16-bit word,
// while 15:59:58 packs to 32637, so a signed comparison would reverse their order.
const answer_case answer_cases[] = {
    {"/SI", 'I', "", two_later, base, outcome_code::not_copied, 1},
    {"/SN newer time", 'N', "", two_later, base, outcome_code::transferred, 1},
    {"/SN equal", 'N', "", base, base, outcome_code::not_copied, 1},
    {"/SN older time", 'N', "", base, two_later, outcome_code::not_copied, 1},
    {"/SN 16:00:00 over 15:59:58", 'N', "", four_pm, before_four, outcome_code::transferred, 1},
    {"/SN 15:59:58 under 16:00:00", 'N', "", before_four, four_pm, outcome_code::not_copied, 1},
    {"/SN date later, time earlier", 'N', "", next_day_early, day_late, outcome_code::transferred,
     1},
    {"/SN date earlier, time later", 'N', "", day_late, next_day_early, outcome_code::not_copied,
     1},
    {"/SO older source", 'O', "", base, two_later, outcome_code::transferred, 1},
    {"typed O", 0, "O", base, two_later, outcome_code::transferred, 1},
    {"typed o", 0, "o", base, two_later, outcome_code::transferred, 1},
    {"typed i", 0, "i", two_later, base, outcome_code::not_copied, 1},
    {"typed n, newer", 0, "n", two_later, base, outcome_code::transferred, 1},
    {"typed N, older", 0, "N", base, two_later, outcome_code::not_copied, 1},
    {"other key asks again", 0, "xO", base, base, outcome_code::transferred, 2},
    {"Enter and blank ask again", 0, "\r\n i", two_later, base, outcome_code::not_copied, 4},
    {"end of input answers I", 0, "", two_later, base, outcome_code::not_copied, 1},
    {"end of input after other keys", 0, "zq", two_later, base, outcome_code::not_copied, 3},
};

TEST_F(same_name, every_answer_does_what_it_says) {
    const std::string heading = dos("同名のファイルがあります");
    const std::string question = dos("[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?");
    for (const auto& c : answer_cases) {
        SCOPED_TRACE(c.name);
        // Services and run_state are new for every row, so typed keys and captured output can't
        // leak from one row into the next.
        recording_services typed(*host_);
        run_state trs(typed);
        trs.copy_buffers = rs.copy_buffers;
        trs.settings.dup_policy = c.policy;
        typed.keys = c.keys;
        // An earlier row may have replaced the destination, so the folder is emptied before
        // prepare builds both files again.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        prepare(c.src, c.dst);

        EXPECT_EQ(copy_file(trs, at("SRC.DAT").c_str(), at("out/SRC.DAT").c_str()), c.expect);
        if (c.expect == outcome_code::transferred) {
            EXPECT_TRUE(replaced());
            // A transferred file takes over the source's time, even when that is older than the
            // one it replaces.
            EXPECT_EQ(mtime_ns(at("out/SRC.DAT")), c.src.ns());
        } else {
            EXPECT_TRUE(intact());
        }
        EXPECT_EQ(count(typed.out, heading), c.passes);
        // A preset policy still shows the comparison but never the question.
        EXPECT_EQ(count(typed.out, question), c.policy != 0 ? 0 : c.passes);
        // The exact listing also proves that no temporary file stays behind, whatever the answer.
        EXPECT_EQ(tree(dir), (std::vector<std::string>{"SRC.DAT", "out/", "out/SRC.DAT"}));
    }
}

TEST_F(same_name, the_comparison_as_shown_and_asked_again) {
    prepare(four_pm, before_four);
    sys.keys = "xo";
    EXPECT_EQ(copy(), outcome_code::transferred);
    const std::string pass =
        dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
            "  コピー元ファイル ･････     40000  2024-05-06  16:00:00\n"
            "  コピー先ファイル ･････         5  2024-05-06  15:59:58\n"
            "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?");
    // Each key is echoed with CR LF, and a rejected one brings back the whole comparison, not just
    // the question.
    EXPECT_EQ(sys.out, pass + "x\r\n" + pass + "o\r\n");
    EXPECT_EQ(sys.err, "");
}

TEST_F(same_name, a_preset_answer_shows_the_comparison_only) {
    // An odd second on purpose: 23:59:59 is shown as 23:59:58, since the time is kept in steps of
    // two seconds.
    prepare(base, {1999, 12, 31, 23, 59, 59});
    rs.settings.dup_policy = 'O';
    EXPECT_EQ(copy(), outcome_code::transferred);
    EXPECT_EQ(sys.out, dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
                           "  コピー元ファイル ･････     40000  2024-05-06  10:00:00\n"
                           "  コピー先ファイル ･････         5  1999-12-31  23:59:58\n"));
}

// Sizes are right-aligned in eight columns; longer ones push the date to the right instead of
// losing digits.
TEST_F(same_name, sizes_widen_and_are_shown_whole) {
    prepare(base, base);
    // Sparse files: only their lengths matter here.
    std::filesystem::resize_file(at("SRC.DAT"), 123456789);
    // 3 GiB lies above 2147483647, so a signed 32-bit size would show as negative.
    std::filesystem::resize_file(at("out/SRC.DAT"), 3221225472LL);
    // Resizing changes the modification time, so both are set back to the time the expected lines
    // show.
    set_mtime_ns(at("SRC.DAT"), base.ns());
    set_mtime_ns(at("out/SRC.DAT"), base.ns());
    rs.settings.dup_policy = 'I';
    // Called directly, without copy_file, so only the decision runs and no large file is copied.
    EXPECT_EQ(resolve_duplicate(rs, at("SRC.DAT").c_str(), at("out/SRC.DAT").c_str()),
              outcome_code::not_copied);
    EXPECT_NE(sys.out.find(dos("  コピー元ファイル ･････  123456789  2024-05-06  10:00:00\n")),
              std::string::npos)
        << sys.out;
    EXPECT_NE(sys.out.find(dos("  コピー先ファイル ･････  3221225472  2024-05-06  10:00:00\n")),
              std::string::npos)
        << sys.out;
}

// A destination that is the source itself is never truncated or replaced.
TEST_F(same_name, the_same_file_is_not_copied_onto_itself) {
    std::string bytes = make_file("SELF.DAT", 70000);
    std::error_code ec;
    // A second name for the same file: comparing path strings would miss that both are one.
    std::filesystem::create_hard_link(at("SELF.DAT"), at("LINK.DAT"), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::int64_t t = mtime_ns(at("SELF.DAT"));
    // 'O' is the telling case, as it would otherwise overwrite; under 'N' the equal times alone
    // already refuse the copy.
    for (char policy : {'O', 'N'}) {
        rs.settings.dup_policy = policy;
        EXPECT_EQ(copy_file(rs, at("SELF.DAT").c_str(), at("SELF.DAT").c_str()),
                  outcome_code::not_copied);
        EXPECT_EQ(copy_file(rs, at("SELF.DAT").c_str(), at("LINK.DAT").c_str()),
                  outcome_code::not_copied);
    }
    EXPECT_TRUE(slurp(at("SELF.DAT")) == bytes);
    EXPECT_EQ(mtime_ns(at("SELF.DAT")), t);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"LINK.DAT", "SELF.DAT"}));
    // The refusal comes before any temporary file is created, not after a copy that is then thrown
    // away.
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
}

}  // namespace
