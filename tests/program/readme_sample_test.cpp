// The sample configuration of the README's "Using it today" works as it is
// written: as a user's own configuration, every option line of it is taken
// and does what the README says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// The tests' own locale, the home folder where the sample's ~ leads.
run_options opt_c(const sandbox& sb) {
    run_options opt;
    opt.env = {"USERPROFILE=" + sb.path("home")};
    return opt;
}

// The first fenced block after the heading.
std::string sample_configuration() {
    std::string readme = slurp(HAKOWAKE_SOURCE_DIR "/README.md");
    std::size_t at = readme.find("\n## Using it today\n");
    if (at == std::string::npos) return "";
    std::size_t open = readme.find("\n```", at);
    std::size_t body = readme.find('\n', open + 1);
    std::size_t close = readme.find("\n```", body);
    if (open == std::string::npos || body == std::string::npos || close == std::string::npos)
        return "";
    return readme.substr(body + 1, close - body);
}

TEST(readme_sample, the_user_configuration_of_using_it_today_is_read_and_followed) {
    std::string sample = sample_configuration();
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(sample.rfind("--modern\n", 0), 0u);

    sandbox sb;
    sb.write_config("O=elsewhere\n");
    sb.write_file("config-home/hakowake/hakowake.CFG", sample);
    sb.write_file("work/in/report.final.v2.pdf", "new");
    sb.write_file("work/in/movie.webm.part", "half");
    sb.write_file("home/Sorted/Documents/report.final.v2.pdf", "old");
    // A Japanese UTF-8 locale: Japanese texts, written as UTF-8.
    run_options opt;
    opt.env = {"LC_ALL=", "LANG=ja_JP.UTF-8", "USERPROFILE=" + sb.path("home")};
    program_result r = sb.run({"in/*.*", "--summary"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // --last-dot finds .pdf; --keep-both keeps the old file and names the new;
    // the partial download stays.
    EXPECT_EQ(r.out, host_lines("report.final.v2.pdf ---> " + sb.path("home") + "/Sorted" + sep() +
                                "Documents" + sep() + "report.final.v2 (1).pdf\n" +
                                "集計: 処理 1  コピー 1  同名でコピーせず 0  失敗 0"
                                "  ダウンロード途中で飛ばした 1\n"));
    EXPECT_EQ(sb.read_file("home/Sorted/Documents/report.final.v2.pdf"), "old");
    EXPECT_EQ(sb.read_file("home/Sorted/Documents/report.final.v2 (1).pdf"), "new");
    EXPECT_TRUE(sb.exists("work/in/movie.webm.part"));
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));

    program_result missing = sb.run({"nothing.*"}, opt);
    EXPECT_EQ(missing.err, host_lines("ファイルが見つかりません\n"));
    // The tests' own LC_ALL=C: English, in the bytes of any locale but Shift_JIS.
    EXPECT_EQ(sb.run({"nothing.*"}, opt_c(sb)).err, host_lines("File not found\n"));
}

}  // namespace
