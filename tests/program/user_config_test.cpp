// The user's own configuration (config-home/hakowake/hakowake.CFG in a
// sandbox: $XDG_CONFIG_HOME, or %APPDATA% on Windows) is read in place of the
// file beside the program when it exists, and only then; --help and /L say
// which file was read, and --help names the file a person edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sandbox.h"
#include "user_config_cases.h"

namespace {

using namespace user_config_cases;

const std::string leaves_behind =
    "\r\nA run leaves the error log HAKOWAKE.ERR in the current folder, and marks\r\n"
    "each source it did not copy read-only (write bits cleared) unless /M.\r\n";

TEST(user_config, without_one_nothing_changes_and_help_says_where_it_would_be) {
    sandbox sb;
    sb.write_config(beside);
    // An empty folder of that name, or one without the file, is no configuration.
    sb.make_dir("config-home/hakowake");
    program_result list = sb.run({"/L"});
    EXPECT_EQ(list.out, listing("theirs"));
    EXPECT_EQ(list.status, 1);
    program_result help = sb.run({"--help"});
    EXPECT_NE(help.out.find("\r\nConfiguration: " + sb.path("bin/hakowake.CFG") +
                            "\r\n  (a file of your own is read instead when it exists:\r\n   " +
                            sb.path(own_rel) + ")" + leaves_behind),
              std::string::npos)
        << help.out;
}

TEST(user_config, when_it_exists_it_is_read_instead_and_named) {
    sandbox sb;
    sb.write_config(beside);
    sb.write_file(own_rel, own);
    sb.write_file("work/in/A.DOC", "a");
    program_result r = sb.run({"in/*.*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("A.DOC        ---> " + joined({"mine", "DOC", "A.DOC"}) + "\n"));
    EXPECT_TRUE(sb.exists("work/mine/DOC/A.DOC"));

    // /L lists the file first, in the form of its other lines.
    program_result list = sb.run({"/L"});
    EXPECT_EQ(list.out, crlf("config_file  = [" + sb.path(own_rel) + "]\n") + listing("mine"));
    EXPECT_EQ(list.status, 1);
    program_result help = sb.run({"--help"});
    EXPECT_NE(
        help.out.find("\r\nConfiguration: " + sb.path(own_rel) + " (your own)" + leaves_behind),
        std::string::npos)
        << help.out;

    // --config still names the file read; /L then lists as the DOS program did.
    sb.write_file("work/rules.CFG", beside);
    program_result given = sb.run({"/L", "--config=rules.CFG"});
    EXPECT_EQ(given.out, listing("theirs"));
    program_result given_help = sb.run({"--config=rules.CFG", "--help"});
    EXPECT_NE(given_help.out.find("\r\nConfiguration: rules.CFG" + leaves_behind),
              std::string::npos)
        << given_help.out;
}

// One that exists but cannot be read is reported by its name: the run never
// falls back to another set of rules that its owner did not choose.
TEST(user_config, one_that_cannot_be_read_ends_the_run_naming_it) {
    sandbox sb;
    sb.write_config(beside);
    sb.make_dir(own_rel);
    sb.write_file("work/in/A.DOC", "a");
    program_result r = sb.run({"in/*.*"});
    EXPECT_EQ(r.err, dos("コンフィグファイル(" + sb.path(own_rel) + ")が見つかりません\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(sb.exists("work/theirs"));
}

}  // namespace
