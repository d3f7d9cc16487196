// Under --encoding=utf-8 the fields that carry a name are padded by display
// columns, so that every line stands exactly where the code page 932 output
// puts it: the UTF-8 output, converted to code page 932, is the code page 932
// output, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// Rule directories beyond ASCII too, for the arrow line and the listing.
const char* const rules =
    "head_path = 仕分け\n"
    "other_path = その他\n"
    "A:.DOC = 文書\n"
    "B:.TXT = ﾃｷｽﾄ\n"
    "C:.LZH = 書庫\n";

TEST(utf8_columns, every_name_field_lines_up_as_in_code_page_932) {
    sandbox sb;
    sb.write_config(rules);
    // Two columns a character (表), one for a half-width katakana that takes
    // three bytes in UTF-8 (ｶﾀｶﾅ), a name longer than its field, plain ASCII.
    for (const char* name : {"表.DOC", "ｶﾀｶﾅ.TXT", "ひらがなのながいなまえ.DOC", "A.C"})
        sb.write_file(std::string("work/in/") + name, "x");
    // Members named in UTF-8 bytes, for the member listing's name field; an
    // archive whose member fails, for the log's ERROR line.
    sb.write_file("work/in/漢字.LZH", lzh_archive({{"説明.TXT"}, {"ﾒﾓ.DOC"}, {"README"}}));
    sb.write_file("work/in/壊れ.LZH", lzh_archive({{"X.DOC", "-lz5-"}}));

    struct command {
        const char* what;
        std::vector<std::string> args;
    };
    const command commands[] = {
        {"name and arrow lines, member listing", {"in/*.*", "/V", "/M"}},
        {"the listing of destinations", {"in/*.*", "/L"}},
    };
    // One run in a clean folder: its output, and the log it wrote.
    auto run_once = [&](std::vector<std::string> args) {
        std::filesystem::remove(sb.path("work/HAKOWAKE.ERR"));
        remove_tree(sb.path("work/仕分け"));
        remove_tree(sb.path("work/その他"));
        program_result r = sb.run(args);
        return std::make_pair(r, slurp(sb.path("work/HAKOWAKE.ERR")));
    };
    for (const command& c : commands) {
        SCOPED_TRACE(c.what);
        auto [dos_run, dos_log] = run_once(c.args);
        std::vector<std::string> utf8_args = c.args;
        utf8_args.push_back("--encoding=utf-8");
        auto [utf8_run, utf8_log] = run_once(utf8_args);

        EXPECT_EQ(utf8_run.status, dos_run.status);
        EXPECT_FALSE(dos_run.out.empty());
        EXPECT_EQ(sjis(utf8_run.out), dos_run.out) << utf8_run.out;
        EXPECT_EQ(sjis(utf8_run.err), dos_run.err) << utf8_run.err;
        EXPECT_EQ(sjis(utf8_log), dos_log) << utf8_log;
    }
}

// The cases the comparison above rests on, written out: each line as a
// person sees it in UTF-8, its arrow in the column code page 932 gives it.
TEST(utf8_columns, a_wide_name_keeps_the_arrow_in_its_column) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\nB:.TXT = TXT\n");
    sb.write_file("work/in/表.DOC", "a");
    sb.write_file("work/in/ｶﾀｶﾅ.TXT", "b");
    program_result r = sb.run({"in/*.*", "--encoding=utf-8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("表.DOC       ---> " + joined({"out", "DOC", "表.DOC"}) + "\n" +
                          "ｶﾀｶﾅ.TXT     ---> " + joined({"out", "TXT", "ｶﾀｶﾅ.TXT"}) + "\n"));
}

}  // namespace
