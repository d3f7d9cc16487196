// Whole runs through run_main over the recording services, with one call of
// the platform failing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"

namespace {

// The services of a program installed at `program`, whose configuration is
// therefore `program` with the extension .CFG.
class installed_services : public fault_services {
public:
    installed_services(dos_services& inner, std::string program)
        : fault_services(inner), program_(std::move(program)) {}
    // The run is started with plain "hakowake" as its first argument, so this override is what
    // points it at the configuration in the scratch bin folder.
    std::string program_path(const char*) override { return program_; }

private:
    std::string program_;
};

// Gives each test a scratch root with the configuration's folder (bin) apart from the working
// folder (work). The patterns the tests pass are relative, so the run must start with work as the
// current directory.
class injected_run : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ + "/bin");
        std::filesystem::create_directories(root_ + "/work");
        // The old directory has to be taken before the chdir, since TearDown goes back to it.
        ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(::chdir((root_ + "/work").c_str()), 0);
    }
    // The current directory belongs to the whole process, so the next test would otherwise start
    // in this one's folder. The saved path is absolute and works from a deeper folder too, as in
    // the test that changes directory for each row. Members are destroyed after this, when the
    // process has already left the scratch folder.
    void TearDown() override {
        ASSERT_EQ(::chdir(old_cwd_), 0);
    }
    int run(fault_services& sys, std::vector<std::string> args) {
        args.insert(args.begin(), "hakowake");
        return run_main_over(sys, args);
    }

    // Lives as long as the fixture, and so outlasts the services each test builds over it as a
    // local.
    std::unique_ptr<dos_services> host = make_host_services();
    scratch_dir scratch_;
    // Initialised from scratch_, which must stay declared above it.
    const std::string root_ = scratch_.path();
    char old_cwd_[PATH_MAX]{};
};

TEST_F(injected_run, warning_precedes_the_outcome_on_console_and_in_log) {
    spit(root_ + "/bin/hakowake.CFG", "other_path = ETC\r\nA:.DOC = DOC\r\n");
    spit(root_ + "/work/A.LZH", "");  // an archive that cannot be read: outcome 256
    installed_services sys(*host, root_ + "/bin/hakowake");
    sys.fail(svc_call::set_attributes, 1);

    EXPECT_EQ(run(sys, {"*.LZH", "/B"}), 0);
    // The 14 backspaces go back over "... " (4 columns) and the five double-width characters after
    // it (10 columns).
    EXPECT_EQ(sys.merged, dos("A.LZH        ... 書庫内検索\b\b\b\b\b\b\b\b\b\b\b\b\b\b\n"
                              "\a\a\a未コピーファイルの属性が変更できませんでした！\n"
                              "A.LZHはリードオンリー属性でマークされていません！\n"
                              "ファイルが読めません\n"));
    // Only the second line of the warning is logged, ahead of the outcome; the line with the bells
    // goes to the console alone.
    EXPECT_EQ(slurp(root_ + "/work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                  "A.LZHはリードオンリー属性でマークされていません！\n"
                  "ERROR:A.LZH       （ファイルが読めません）\n"));
    EXPECT_EQ(slurp(root_ + "/work/HAKOBE.BAT"), "");
    EXPECT_EQ(mode_bits(root_ + "/work/A.LZH"), 0644);
}

TEST_F(injected_run, an_archive_that_cannot_be_opened_ends_the_run_unlogged) {
    spit(root_ + "/bin/hakowake.CFG", "other_path = ETC\r\nA:.DOC = DOC\r\n");
    spit(root_ + "/work/A.LZH", "\0");
    spit(root_ + "/work/B.LZH", "\0");
    installed_services sys(*host, root_ + "/bin/hakowake");
    sys.fail(svc_call::open_read, 2);  // the first is the configuration file

    EXPECT_EQ(run(sys, {"*.LZH"}), 1);
    // B.LZH matches the pattern too, and its absence here shows that the run stopped at A.LZH.
    EXPECT_EQ(sys.merged, dos("A.LZH        ...ファイルがオープンできません\n"));
    EXPECT_EQ(sys.err, dos("...ファイルがオープンできません\n"));
    EXPECT_EQ(slurp(root_ + "/work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n"));
    EXPECT_EQ(mode_bits(root_ + "/work/A.LZH"), 0644);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/work/ETC"));
}

TEST_F(injected_run, a_source_that_cannot_be_read_or_another_create_failure_ends_the_run) {
    struct row {
        svc_call call;
        int nth;
        dos_error error_class;
        const char* message;
    };
    // The configuration takes the first open and the first two reads.
    const row rows[] = {
        {svc_call::open_read, 2, dos_error::access_denied, "ファイルが読めません"},
        {svc_call::read, 3, dos_error::other, "ファイルが読めません"},
        {svc_call::create_unnamed, 1, dos_error::other, "その他のエラー"},
    };
    spit(root_ + "/bin/hakowake.CFG", "other_path = ETC\r\n");
    int n = 0;
    for (const auto& r : rows) {
        // A row leaves a log and a read-only A.TXT behind, so each starts in a folder of its own.
        const std::string dir = root_ + "/work/" + std::to_string(++n);
        std::filesystem::create_directories(dir + "/ETC");
        ASSERT_EQ(::chdir(dir.c_str()), 0);
        spit(dir + "/A.TXT", "a");
        spit(dir + "/B.TXT", "b");
        // New services for each row start the call counts again, which the nth values rely on.
        installed_services sys(*host, root_ + "/bin/hakowake");
        sys.fail(r.call, r.nth, r.error_class);
        sys.refuse_kernel_copy = true;  // the source is read through the cycles
        EXPECT_EQ(run(sys, {"*.TXT"}), 1) << r.message;
        EXPECT_EQ(sys.merged,
                  dos("A.TXT        ---> " + joined({"ETC", "A.TXT"}) + " \n" + r.message + "\n"));
        EXPECT_EQ(slurp(dir + "/HAKOWAKE.ERR"),
                  dos(std::string("---- Hakowake.EXE - Error infomation LOG ----\n"
                                  "ERROR:A.TXT       （") + r.message + "）\n"));
        // Marked, not copied (no half copy either), and the run ended before B.TXT.
        EXPECT_EQ(mode_bits(dir + "/A.TXT") & 0222, 0);
        // An untouched file of mode 0644 gives 0644 & 0222 = 0200, the owner's write bit. Under a
        // umask that lets group write through, it would be 0220 and fail here.
        EXPECT_EQ(mode_bits(dir + "/B.TXT") & 0222, 0200);
        EXPECT_EQ(tree(dir + "/ETC"), std::vector<std::string>{}) << r.message;
    }
}

}  // namespace
