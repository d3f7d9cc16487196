// A whole run through run_main over the recording services, with the
// attribute change of the failed file refused by the platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"

namespace {

// The services of a program installed at `program`, whose configuration is
// therefore `program` with the extension .CFG.
class installed_services : public fault_services {
public:
    // program_ is moved into place, and every other call goes on to the recording services built
    // over inner.
    installed_services(dos_services& inner, std::string program)
        : fault_services(inner), program_(std::move(program)) {}
    std::string program_path(const char*) override { return program_; }

private:
    std::string program_;
};

// Each test gets its own folder with the program's home in bin and the current directory in work,
// so the configuration is read from one and the log and batch file land in the other.
class refused_mark_run : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hakowake-run-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ + "/bin");
        std::filesystem::create_directories(root_ + "/work");
        // Saved before the change of directory, because TearDown must leave the folder before
        // removing it.
        ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(::chdir((root_ + "/work").c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(old_cwd_), 0);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Builds argv as main would receive it. The name goes in first, since inserting could move the
    // strings that argv points at. The closing null is not counted in the argument count.
    int run(fault_services& sys, std::vector<std::string> args) {
        args.insert(args.begin(), "hakowake");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return run_main(sys, static_cast<int>(args.size()), argv.data());
    }

    std::unique_ptr<dos_services> host = make_host_services();
    std::string root_;
    char old_cwd_[PATH_MAX]{};
};

TEST_F(refused_mark_run, warning_precedes_the_outcome_on_console_and_in_log) {
    spit(root_ + "/bin/hakowake.CFG", "other_path = ETC\r\nA:.DOC = DOC\r\n");
    spit(root_ + "/work/A.LZH", "");  // an archive that cannot be read: outcome 256
    installed_services sys(*host, root_ + "/bin/hakowake");
    // The first attribute change is the one that would mark A.LZH read-only after it fails.
    sys.fail(svc_call::set_attributes, 1);

    EXPECT_EQ(run(sys, {"*.LZH", "/B"}), 0);
    // The 14 backspaces step back over "... " (4 columns) and the five wide characters (10
    // columns).
    EXPECT_EQ(sys.merged, dos("A.LZH        ... 書庫内検索\b\b\b\b\b\b\b\b\b\b\b\b\b\b\n"
                              "\a\a\a未コピーファイルの属性が変更できませんでした！\n"
                              "A.LZHはリードオンリー属性でマークされていません！\n"
                              "ファイルが読めません\n"));
    // The name is filled to 12 bytes: 5 for A.LZH and 7 blanks.
    EXPECT_EQ(slurp(root_ + "/work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                  "A.LZHはリードオンリー属性でマークされていません！\n"
                  "ERROR:A.LZH       （ファイルが読めません）\n"));
    EXPECT_EQ(slurp(root_ + "/work/HAKOBE.BAT"), "");
    // The refused change leaves the file writable.
    EXPECT_EQ(mode_bits(root_ + "/work/A.LZH"), 0644);
}

}  // namespace
