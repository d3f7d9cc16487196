/*
 * Runs the program on command lines that stop it while it still reads its arguments, and compares
 * both streams and the exit status exactly. No sandbox here gets a configuration, and the first
 * test also requires the work folder to stay empty. Arguments count in order: "-q" before "/?" is
 * an error, after it harmless.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

struct message_case {
    std::vector<std::string> args;
    std::string err;  // exact bytes on standard error
    int status;
};

TEST(options, messages_end_the_run_before_anything_is_created) {
    // The character '1' is 0x31 and the message shows it as 0x11, 0x20 less. A bare /D puts a NUL
    // there, built with an explicit length because a plain literal would end at it.
    const message_case cases[] = {
        {{"/D1"}, dos("/Dオプションのドライブ指定(\x11:)が異常です\n"), 1},
        {{"/D"}, dos("/Dオプションのドライブ指定(") + std::string("\0", 1) + dos(":)が異常です\n"), 1},
        {{"/X"}, crlf("Unexpected option \"/X\".\n"), 1},
        {{"/"}, crlf("Unexpected option \"/\".\n"), 1},
        {{"-"}, crlf("Unexpected option \"-\".\n"), 1},
        {{"-q", "/?"}, crlf("Unexpected option \"-q\".\n"), 1},
        {{"a.lzh", "b.lzh"}, crlf("Can't load two files.(a.lzh),(b.lzh)\n"), 1},
        // /H C:\ARC is two arguments: /H, then the file pattern.
        {{"x.lzh", "/H", "C:\\ARC"}, crlf("Can't load two files.(x.lzh),(C:\\ARC)\n"), 1},
        {{"/B", "nothing.*", "/Q"}, crlf("Unexpected option \"/Q\".\n"), 1},
        {{"ファイル.lzh", "表.lzh"}, dos("Can't load two files.(ファイル.lzh),(表.lzh)\n"), 1},
    };
    for (const auto& c : cases) {
        sandbox sb;
        program_result r = sb.run(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(tree(sb.path("work")), std::vector<std::string>{}) << c.args[0];
    }
}

TEST(options, help_before_a_bad_option_wins) {
    sandbox sb;
    // A run without arguments supplies the expected screen.
    program_result usage = sb.run({});
    program_result r = sb.run({"/?", "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage.out);
    EXPECT_EQ(r.err, "");
    // And the usage screen comes before the configuration is looked for.
    program_result late = sb.run({"x.*", "-?"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, usage.out);
}

}  // namespace
