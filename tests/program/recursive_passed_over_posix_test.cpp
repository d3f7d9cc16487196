// --recursive over what it cannot take: folders it cannot list or enter, and
// names the program's paths cannot carry. Each is named on the console and
// in the log and counted as failed; nothing is passed over in silence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

constexpr uid_t nobody = 65534;
const char* const setpriv = "/usr/bin/setpriv";

const char* const rules = "head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n";
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

std::string folder_line(const std::string& path) {
    return "フォルダ " + path + " が読めないので、飛ばしました\n";
}
std::string name_line(const std::string& path) {
    return path + " は名前に使えない文字を含むか長すぎるので、飛ばしました\n";
}
std::string log_line(const std::string& path, const char* why) {
    return "ERROR:" + path + std::string(path.size() < 12 ? 12 - path.size() : 0, ' ') + "（" +
           why + "）\n";
}

// Names with ':' or '\' pass through every host call, yet no DOS path holds
// them: a file among the matches and a folder are both reported; a file that
// does not match, and a hidden one, are not.
TEST(recursive_passed_over, names_the_paths_cannot_carry) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/b:c.DOC", "colon");
    sb.write_file("work/in/b:c.TXT", "not a match");
    sb.write_file("work/in/.d:e.DOC", "hidden");
    sb.write_file("work/in/x\\y/F.DOC", "in a folder named with a backslash");
    program_result r = sb.run({"in/*.DOC", "--recursive", "--summary"});
    EXPECT_EQ(r.err, dos(name_line("in/b:c.DOC") + name_line("in/x\\y")));
    EXPECT_EQ(r.out, dos("A.DOC        ---> out/DOC/A.DOC\n"
                         "集計: 処理 3  コピー 1  同名でコピーせず 0  失敗 2\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + dos(log_line("in/b:c.DOC", "名前が扱えません") +
                               log_line("in/x\\y", "名前が扱えません")));
    EXPECT_EQ(tree(sb.path("work/out")), (std::vector<std::string>{"DOC/", "DOC/A.DOC"}));
}

// A file whose path is past the host's limit, deep below the pattern's
// folder; the folders on the way are all entered.
TEST(recursive_passed_over, a_path_past_the_length_limit) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    std::string rel = "in";
    const std::string step(200, 'd');
    while (rel.size() + 1 + step.size() < 4096 - 40) rel += "/" + step;
    const std::string leaf(4096 - rel.size(), 'f');  // the path with "/" and ".DOC": past 4095
    std::filesystem::create_directories(sb.path("work/" + rel));
    {
        // Made from inside its folder: the whole path is too long to name.
        std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(sb.path("work/" + rel));
        spit(leaf + ".DOC", "deep");
        std::filesystem::current_path(cwd);
    }
    program_result r = sb.run({"in/*.DOC", "--recursive", "--summary", "--lang=en"});
    const std::string path = rel + "/" + leaf + ".DOC";
    EXPECT_EQ(r.err, dos("The name " + path +
                         " holds a character that names cannot carry, or is too long; it was "
                         "passed over\n"));
    EXPECT_EQ(r.out, dos("A.DOC        ---> out/DOC/A.DOC\n"
                         "Summary: 2 processed, 1 copied, 0 not copied (same name), 1 failed\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + dos("ERROR:" + path + "(The name cannot be taken)\n"));
}

// Run as another user: a folder of mode 000 cannot be listed, one without
// its search bit (0644) lists names but cannot be entered. Both are named,
// the rest of the tree is sorted, and the summary counts them as failed.
TEST(recursive_passed_over, folders_it_cannot_list_or_enter) {
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/closed/B.DOC", "b");
    sb.write_file("work/in/listed/C.DOC", "c");
    sb.write_file("work/in/open/D.DOC", "d");
    for (const char* d : {"", "bin"}) ASSERT_EQ(::chmod(sb.path(d).c_str(), 0755), 0) << d;
    for (const char* p :
         {"work", "work/in", "work/in/A.DOC", "work/in/closed", "work/in/closed/B.DOC",
          "work/in/listed", "work/in/listed/C.DOC", "work/in/open", "work/in/open/D.DOC"})
        ASSERT_EQ(::chown(sb.path(p).c_str(), nobody, nobody), 0) << p;
    ASSERT_EQ(::chmod(sb.path("work/in/closed").c_str(), 0000), 0);
    ASSERT_EQ(::chmod(sb.path("work/in/listed").c_str(), 0644), 0);
    program_result r = run_process(setpriv,
                                   {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    sb.program(), "in/*.DOC", "--recursive", "--summary"},
                                   {}, sb.path("work"));
    ::chmod(sb.path("work/in/closed").c_str(), 0755);
    ::chmod(sb.path("work/in/listed").c_str(), 0755);
    EXPECT_EQ(r.err, dos(folder_line("in/closed") + folder_line("in/listed")));
    EXPECT_EQ(r.out, dos("A.DOC        ---> out/DOC/A.DOC\n"
                         "open/D.DOC   ---> out/DOC/D.DOC\n"
                         "集計: 処理 4  コピー 2  同名でコピーせず 0  失敗 2\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + dos(log_line("in/closed", "フォルダが読めません") +
                               log_line("in/listed", "フォルダが読めません")));
}

}  // namespace
