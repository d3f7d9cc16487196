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

// "-help" would be /H with "elp", "-move" /M: the name of a long option
// after a single dash is refused with the word meant, on the command line
// and on an option line, before anything is done.
TEST(options, a_long_name_after_one_dash_is_refused) {
    struct row {
        std::vector<std::string> args;
        const char* config_line;
        std::string word;
    };
    const row rows[] = {
        {{"in/*.*", "-help"}, "", "-help"},
        {{"-version"}, "", "-version"},
        {{"in/*.*", "-move"}, "", "-move"},
        {{"in/*.*", "-summary"}, "", "-summary"},
        {{"in/*.*", "-progress"}, "", "-progress"},
        {{"in/*.*", "-modern"}, "", "-modern"},
        {{"in/*.*", "-jobs=4"}, "", "-jobs=4"},
        {{"in/*.*"}, "-move\n", "-move"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.word);
        sandbox sb;
        sb.write_config(std::string("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n") +
                        c.config_line);
        sb.write_file("work/in/A.DOC", "a");
        program_result r = sb.run(c.args);
        EXPECT_EQ(r.err, dos("Unexpected option \"" + c.word + "\".\n長いオプションは - を2つ付けて書きます: -" +
                             c.word + "\n"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"in/", "in/A.DOC"}));
    }
    sandbox en;
    EXPECT_EQ(en.run({"--lang=en", "-summary"}).err,
              crlf("Unexpected option \"-summary\".\nA long option begins with two dashes: --summary\n"));
    // A '/' word and a DOS letter with its value keep their meaning.
    sandbox sb;
    sb.write_config("other_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "a");
    program_result r = sb.run({"in/A.DOC", "-Hout", "/move"});
    EXPECT_EQ(r.out, "A.DOC        ---> " + joined({"out", "DOC", "A.DOC"}) + "\r\n");
    EXPECT_EQ(r.status, 0);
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
