// --encoding=auto follows the codeset of the locale, which a POSIX host
// gives the program; and one configuration makes every run follow it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string japanese = dos("ファイルが見つかりません\n");
const std::string english = crlf("File not found\n");

// The codeset of the locale for character types; the name's suffix where the
// locale is not installed (these tests' hosts have C.UTF-8 and no Japanese
// locale).
TEST(encoding_auto, a_shift_jis_locale_gives_code_page_932_any_other_utf8) {
    struct env_case {
        std::vector<std::string> env;
        bool utf8;
    };
    const env_case cases[] = {
        {{"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.SJIS"}, false},
        {{"LC_ALL=ja_JP.Shift_JIS"}, false},
        {{"LC_ALL=", "LC_CTYPE=ja_JP.CP932", "LANG=en_US.UTF-8"}, false},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, true},
        {{"LC_ALL=C.UTF-8"}, true},
        {{"LC_ALL=ja_JP.eucJP"}, true},
        {{}, true},  // LC_ALL=C
    };
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/表.DOC", "a");
    const std::string line = "表.DOC       ---> " + joined({"out", "DOC", "表.DOC"}) + "\n";
    for (const env_case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "LC_ALL=C" : c.env.back());
        remove_tree(sb.path("work/out"));
        run_options opt;
        opt.env = c.env;
        program_result r = sb.run({"in/*.*", "--encoding=auto"}, opt);
        EXPECT_EQ(r.out, c.utf8 ? crlf(line) : dos(line));
        EXPECT_EQ(r.status, 0);
    }
}

// One configuration makes every run follow the locale.
TEST(locale_auto, as_option_lines_of_the_configuration) {
    sandbox sb;
    sb.write_config("O=etc\n--lang=auto\n--encoding=auto\n");
    run_options ja;
    ja.env = {"LC_ALL=", "LANG=ja_JP.UTF-8"};
    program_result r = sb.run({"nothing.*"}, ja);
    EXPECT_EQ(r.err, crlf("ファイルが見つかりません\n"));
    EXPECT_EQ(r.status, 1);
    run_options sjis_locale;
    sjis_locale.env = {"LC_ALL=", "LANG=ja_JP.SJIS"};
    EXPECT_EQ(sb.run({"nothing.*"}, sjis_locale).err, japanese);
    EXPECT_EQ(sb.run({"nothing.*"}).err, english);
}

}  // namespace
