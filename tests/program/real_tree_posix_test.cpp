// A tree as people have them: relative and absolute links, a link to a
// folder, one that leads nowhere, one to a file outside the tree, and a file
// its user may not read, sorted by another user than root: over the tree
// (copied and moved, and moved under --journal then taken back) and in the
// DOS run of one folder. Every byte is accounted for: the contents of the
// regular files after the run are those before it (plus the copies), and
// every link is where it was, leading where it led.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
const char* const setpriv = "/usr/bin/setpriv";
const char* const rules = "head_path = out\nother_path = out/ETC\nA:.DOC = DOC\nA:.TXT = TXT\n";

/// The contents of the regular files below `dir`, sorted (a multiset), and
/// its links by path, each with where it leads.
struct tree_state {
    std::vector<std::string> contents;
    std::map<std::string, std::string> links;
    bool operator==(const tree_state&) const = default;
};

tree_state state_of(const std::string& dir) {
    tree_state s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().lexically_relative(dir).string();
        if (rel == "HAKOWAKE.ERR" || rel == "j" || rel.starts_with("j.backup")) continue;
        if (e.is_symlink())
            s.links[rel] = fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            s.contents.push_back(slurp(e.path().string()));
    }
    std::sort(s.contents.begin(), s.contents.end());
    return s;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The tree below work/, owned by nobody: in/ is sorted, elsewhere/ is
// outside it.
void make_tree(const sandbox& sb) {
    sb.write_file("work/in/A.DOC", "alpha");
    sb.write_file("work/in/sub/B.TXT", "bravo");
    sb.write_file("work/in/sub/deep/C.DOC", "charlie");
    sb.write_file("work/in/zz_closed.DOC", "secret");
    sb.write_file("work/elsewhere/E.DOC", "echo");
    fs::create_symlink("../A.DOC", sb.path("work/in/sub/rel.DOC"));
    fs::create_symlink(sb.path("work/in/sub/B.TXT"), sb.path("work/in/abs.TXT"));
    fs::create_directory_symlink("sub", sb.path("work/in/dirlink"));
    fs::create_symlink("nowhere.DOC", sb.path("work/in/gone.DOC"));
    fs::create_symlink("../elsewhere/E.DOC", sb.path("work/in/outside.DOC"));
    for (const char* d : {"", "bin"}) ASSERT_EQ(::chmod(sb.path(d).c_str(), 0755), 0) << d;
    for (const auto& e : fs::recursive_directory_iterator(sb.path("work")))
        ASSERT_EQ(::lchown(e.path().c_str(), nobody, nobody), 0) << e.path();
    ASSERT_EQ(::chown(sb.path("work").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(sb.path("work/in/zz_closed.DOC").c_str(), 0000), 0);
}

program_result run_as_nobody(const sandbox& sb, std::vector<std::string> args) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", sb.program()});
    return run_process(setpriv, args, {}, sb.path("work"));
}

const std::string left = "シンボリックリンクなので、そのままにしました\n";
const std::string nowhere = "行き先のないシンボリックリンクなので、飛ばしました\n";
const std::string unreadable = "ファイルが読めません\n";
const std::string log_header = "---- Hakowake.EXE - Error infomation LOG ----\n";

struct tree_case {
    const char* tag;
    std::vector<std::string> args;
    std::string out, err, log;  ///< UTF-8 with LF: compared as the program's bytes
    int status;
    /// The contents below out/ after the run.
    std::vector<std::string> sorted_contents;
    bool moved;  ///< the files left in/ (its links stay)
};

const tree_case cases[] = {
    {"recursive_copy",
     {"in/*.*", "--recursive", "--summary"},
     "A.DOC        ---> out/DOC/A.DOC\n"
     "abs.TXT      " + left +
         "dirlink      " + left + "gone.DOC     " + nowhere + "outside.DOC  " + left +
         "zz_closed.DOC ---> out/DOC/zz_closed.DOC\n"
         "sub/B.TXT    ---> out/TXT/B.TXT\n"
         "sub/rel.DOC  " + left +
         "sub/deep/C.DOC ---> out/DOC/C.DOC\n"
         "集計: 処理 4  コピー 3  同名でコピーせず 0  失敗 1  リンクを飛ばした 5\n",
     unreadable,
     log_header + "ERROR:in/zz_closed.DOC（ファイルが読めません）\n",
     2,
     {"alpha", "bravo", "charlie"},
     false},
    {"recursive_move",
     {"in/*.*", "--recursive", "--move", "--summary"},
     "A.DOC        ---> out/DOC/A.DOC\n"
     "abs.TXT      " + left +
         "dirlink      " + left + "gone.DOC     " + nowhere + "outside.DOC  " + left +
         "zz_closed.DOC ---> out/DOC/zz_closed.DOC\n"
         "sub/B.TXT    ---> out/TXT/B.TXT\n"
         // Its target was moved a moment before: it leads nowhere now.
         "sub/rel.DOC  " + nowhere +
         "sub/deep/C.DOC ---> out/DOC/C.DOC\n"
         "集計: 処理 4  移動 3  コピーして元を残した 0  同名で移動せず 0  失敗 1  リンクを飛ばした 5\n",
     // A file without write bits is read-only: it is copied, never renamed,
     // and cannot be read.
     unreadable,
     log_header + "ERROR:in/zz_closed.DOC（ファイルが読めません）\n",
     2,
     {"alpha", "bravo", "charlie"},
     true},
    // One folder, no --move: a link to a file is copied as that file, one
    // to a folder is not seen, one that leads nowhere is named; the file
    // that cannot be read ends the run, as on DOS.
    {"dos_run",
     {"in/*.*", "--summary"},
     "A.DOC        ---> out/DOC/A.DOC\n"
     "abs.TXT      ---> out/TXT/abs.TXT\n"
     "gone.DOC     " + nowhere +
         "outside.DOC  ---> out/DOC/outside.DOC\n"
         "zz_closed.DOC ---> out/DOC/zz_closed.DOC\n"
         "集計: 処理 4  コピー 3  同名でコピーせず 0  失敗 1  リンクを飛ばした 1\n",
     unreadable,
     log_header + "ERROR:in/zz_closed.DOC（ファイルが読めません）\n",
     1,
     {"alpha", "bravo", "echo"},
     false},
};

void PrintTo(const tree_case& c, std::ostream* os) {
    *os << c.tag;
}

class real_tree : public ::testing::TestWithParam<tree_case> {};

TEST_P(real_tree, every_byte_is_accounted_for_and_links_stay) {
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    const tree_case& c = GetParam();
    sandbox sb;
    sb.write_config(rules);
    make_tree(sb);
    const tree_state before = state_of(sb.path("work"));

    program_result r = run_as_nobody(sb, c.args);
    EXPECT_EQ(r.out, dos(c.out));
    EXPECT_EQ(r.err, dos(c.err));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), dos(c.log));

    // What is in out/ is each sorted file once, never a link's target again.
    EXPECT_EQ(state_of(sb.path("work/out")).contents, c.sorted_contents);
    EXPECT_TRUE(state_of(sb.path("work/out")).links.empty());
    tree_state after = state_of(sb.path("work"));
    EXPECT_EQ(after.links, before.links);
    if (c.moved) {
        EXPECT_EQ(after.contents, before.contents);
    } else {
        std::vector<std::string> both = before.contents;
        both.insert(both.end(), c.sorted_contents.begin(), c.sorted_contents.end());
        EXPECT_EQ(after.contents, sorted(both));
    }
}

INSTANTIATE_TEST_SUITE_P(real_tree, real_tree, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.tag); });

// The same tree moved under --journal with workers, then taken back: the
// tree is as it was, links and all.
TEST(real_tree_journal, a_move_of_the_tree_is_taken_back_whole) {
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    sandbox sb;
    sb.write_config(rules);
    make_tree(sb);
    const tree_state before = state_of(sb.path("work"));
    program_result r =
        run_as_nobody(sb, {"in/*.*", "--recursive", "--move", "--jobs=4", "--journal=j"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(state_of(sb.path("work/out")).contents,
              (std::vector<std::string>{"alpha", "bravo", "charlie"}));
    r = run_as_nobody(sb, {"--undo=j", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 3 restored, 0 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(state_of(sb.path("work")), before);
    EXPECT_FALSE(sb.exists("work/out/DOC/A.DOC"));
}

// A modern run of one folder: the file that cannot be read ends only its
// own file, as over a tree.
TEST(real_tree_modern, an_unreadable_file_ends_only_its_own_file) {
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    sandbox sb;
    sb.write_config(rules);
    make_tree(sb);
    sb.write_file("work/in/zz_zulu.DOC", "zulu");
    ASSERT_EQ(::chown(sb.path("work/in/zz_zulu.DOC").c_str(), nobody, nobody), 0);
    program_result r = run_as_nobody(sb, {"in/*.DOC", "--modern", "--summary"});
    EXPECT_EQ(r.out,
              "A.DOC        ---> out/DOC/A.DOC\n"
              "gone.DOC     is a symbolic link that leads nowhere; it was passed over\n"
              "outside.DOC  ---> out/DOC/outside.DOC\n"
              "zz_closed.DOC ---> out/DOC/zz_closed.DOC\n"
              "zz_zulu.DOC  ---> out/DOC/zz_zulu.DOC\n"
              "Summary: 4 processed, 3 copied, 0 not copied (same name), 1 failed, "
              "1 passed over (links)\n");
    EXPECT_EQ(r.err, "The file cannot be read\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/out/DOC/zz_zulu.DOC"), "zulu");
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              "---- Hakowake.EXE - Error infomation LOG ----\n"
              "ERROR:in/zz_closed.DOC(The file cannot be read)\n");
}

}  // namespace
