// The sample configuration of the README's "Using it today" works as it is
// written: as a user's own configuration, every option line of it is taken
// and does what the README says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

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
    for (const char* option : {"\n--last-dot\n", "\n--all-levels\n", "\n--lang=auto\n",
                               "\n--encoding=auto\n", "\n--keep-both\n"})
        EXPECT_NE(sample.find(option), std::string::npos) << option;

    sandbox sb;
    sb.write_config("O=elsewhere\n");
    sb.write_file("config-home/hakowake/hakowake.CFG", sample);
    sb.write_file("work/in/report.final.v2.pdf", "new");
    sb.write_file("work/sorted/PDF/report.final.v2.pdf", "old");
    // A Japanese UTF-8 locale: Japanese texts, written as UTF-8.
    run_options opt;
    opt.env = {"LC_ALL=", "LANG=ja_JP.UTF-8"};
    program_result r = sb.run({"in/*.*"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // --last-dot finds .pdf; --keep-both keeps the old file and names the new.
    EXPECT_EQ(r.out, crlf("report.final.v2.pdf ---> " +
                          joined({"sorted", "PDF", "report.final.v2 (1).pdf"}) + "\n"));
    EXPECT_EQ(sb.read_file("work/sorted/PDF/report.final.v2.pdf"), "old");
    EXPECT_EQ(sb.read_file("work/sorted/PDF/report.final.v2 (1).pdf"), "new");

    program_result missing = sb.run({"nothing.*"}, opt);
    EXPECT_EQ(missing.err, crlf("ファイルが見つかりません\n"));
    // The tests' own LC_ALL=C: English, in the bytes of any locale but Shift_JIS.
    EXPECT_EQ(sb.run({"nothing.*"}).err, crlf("File not found\n"));
}

}  // namespace
