// The same-name decision: what it shows, how it takes its answer, and what
// each answer does to the destination.
#include "transfer/duplicate.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#endif

#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

struct when {
    int y, mo, d, h, mi, s;
    std::int64_t ns() const { return local_ns(y, mo, d, h, mi, s); }
};

class same_name : public transfer_test {
protected:
    // A source and an existing destination of distinct content and stamp.
    void prepare(when src_time, when dst_time) {
        src_bytes = make_file("SRC.DAT", 40000, 5);
        set_mtime_ns(at("SRC.DAT"), src_time.ns());
        std::filesystem::create_directories(at("out"));
        spit(at("out/SRC.DAT"), old_bytes);
        set_mtime_ns(at("out/SRC.DAT"), dst_time.ns());
        dst_ns = dst_time.ns();
    }
    outcome copy() { return copy_file(rs, at("SRC.DAT").c_str(), at("out/SRC.DAT").c_str()); }
    bool replaced() const { return slurp(at("out/SRC.DAT")) == src_bytes; }
    bool intact() const {
        return slurp(at("out/SRC.DAT")) == old_bytes && mtime_ns(at("out/SRC.DAT")) == dst_ns;
    }
    static int count(const std::string& hay, const std::string& needle) {
        int n = 0;
        for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
            ++n;
        return n;
    }

    std::string src_bytes;
    std::string old_bytes = "older";
    std::int64_t dst_ns = 0;
};

struct answer_case {
    const char* name;
    char policy;       // 0: ask
    const char* keys;  // typed, then end of input
    when src, dst;
    outcome expect;
    int passes;  // times the comparison is shown
};

constexpr when base{2024, 5, 6, 10, 0, 0};
constexpr when two_later{2024, 5, 6, 10, 0, 2};
constexpr when four_pm{2024, 5, 6, 16, 0, 0};
constexpr when before_four{2024, 5, 6, 15, 59, 58};
constexpr when next_day_early{2024, 5, 7, 1, 0, 0};
constexpr when day_late{2024, 5, 6, 23, 0, 0};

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
        recording_services typed(*host_);
        run_state trs(typed);
        trs.copy_buffers = rs.copy_buffers;
        trs.settings.dup_policy = c.policy;
        typed.keys = c.keys;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        prepare(c.src, c.dst);

        EXPECT_EQ(copy_file(trs, at("SRC.DAT").c_str(), at("out/SRC.DAT").c_str()), c.expect);
        if (c.expect == outcome_code::transferred) {
            EXPECT_TRUE(replaced());
            EXPECT_EQ(mtime_ns(at("out/SRC.DAT")), c.src.ns());
        } else {
            EXPECT_TRUE(intact());
        }
        EXPECT_EQ(count(typed.out, heading), c.passes);
        EXPECT_EQ(count(typed.out, question), c.policy != 0 ? 0 : c.passes);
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
    EXPECT_EQ(sys.out, pass + "x\r\n" + pass + "o\r\n");
    EXPECT_EQ(sys.err, "");
}

TEST_F(same_name, a_preset_answer_shows_the_comparison_only) {
    prepare(base, {1999, 12, 31, 23, 59, 59});
    rs.settings.dup_policy = 'O';
    EXPECT_EQ(copy(), outcome_code::transferred);
    EXPECT_EQ(sys.out, dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
                           "  コピー元ファイル ･････     40000  2024-05-06  10:00:00\n"
                           "  コピー先ファイル ･････         5  1999-12-31  23:59:58\n"));
}

TEST_F(same_name, sizes_widen_and_are_shown_whole) {
    prepare(base, base);
    // Sparse files: only their lengths matter here.
    std::filesystem::resize_file(at("SRC.DAT"), 123456789);
    std::filesystem::resize_file(at("out/SRC.DAT"), 3221225472LL);
    set_mtime_ns(at("SRC.DAT"), base.ns());
    set_mtime_ns(at("out/SRC.DAT"), base.ns());
    rs.settings.dup_policy = 'I';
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
    std::filesystem::create_hard_link(at("SELF.DAT"), at("LINK.DAT"), ec);
    ASSERT_FALSE(ec) << ec.message();
    std::int64_t t = mtime_ns(at("SELF.DAT"));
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
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
}

#ifndef _WIN32
// A program running from the destination holds it: it cannot be opened for
// writing, so it is left alone rather than renamed over.
TEST_F(same_name, a_destination_held_by_a_running_program_is_left_alone) {
    prepare(two_later, base);
    std::filesystem::copy_file("/bin/sleep", at("out/SRC.DAT"),
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(at("out/SRC.DAT").c_str(), 0755);
    std::string held = slurp(at("out/SRC.DAT"));
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(at("out/SRC.DAT").c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until the program runs from the file.
    for (int i = 0; i < 200; ++i) {
        int fd = ::open(at("out/SRC.DAT").c_str(), O_WRONLY);
        if (fd < 0) break;
        ::close(fd);
        ::usleep(10000);
    }
    rs.settings.dup_policy = 'O';
    outcome got = copy();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, outcome_code::read_only);
    EXPECT_TRUE(slurp(at("out/SRC.DAT")) == held);
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
}
#else
// Another handle that shares reading only holds the destination: it cannot
// be opened for writing, so it is left alone rather than renamed over.
TEST_F(same_name, a_destination_held_without_write_sharing_is_left_alone) {
    prepare(two_later, base);
    HANDLE held = ::CreateFileW(std::filesystem::path(at("out/SRC.DAT")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    rs.settings.dup_policy = 'O';
    outcome got = copy();
    ::CloseHandle(held);
    EXPECT_EQ(got, outcome_code::read_only);
    EXPECT_TRUE(intact());
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"SRC.DAT", "out/", "out/SRC.DAT"}));
}
#endif

}  // namespace
