// --lang=auto and --encoding=auto follow the locale of the environment, on
// the command line and as option lines of the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string japanese = dos("ファイルが見つかりません\n");
const std::string english = crlf("File not found\n");

TEST(lang_auto, lc_all_then_lc_messages_then_lang) {
    struct env_case {
        std::vector<std::string> env;
        const std::string& err;
    };
    const env_case cases[] = {
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, japanese},
        {{"LC_ALL=", "LC_MESSAGES=ja_JP.eucJP", "LANG=en_US.UTF-8"}, japanese},
        {{"LC_ALL=en_US.UTF-8", "LC_MESSAGES=ja_JP", "LANG=ja_JP"}, english},
        {{"LC_ALL=ja", "LANG=C"}, japanese},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}, english},
        // The test's own LC_ALL=C.
        {{}, english},
    };
    sandbox sb;
    sb.write_config("O=etc\n");
    for (const env_case& c : cases) {
        run_options opt;
        opt.env = c.env;
        program_result r = sb.run({"--lang=auto", "nothing.*"}, opt);
        SCOPED_TRACE(c.env.empty() ? "LC_ALL=C" : c.env.back());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
