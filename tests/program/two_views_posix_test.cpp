// One folder seen two ways: the destination folder is a FUSE bind view
// (bindfs) of the source folder, so the destination is the source under
// another volume number. No run copies the file onto itself, truncates it or
// removes it: the only copy stays whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

constexpr uid_t nobody = 65534;
const char* const setpriv = "/usr/bin/setpriv";
const char* const bindfs = "/usr/bin/bindfs";

const char* const rules = "head_path = .\nother_path = ETC\nA:.DOC = view\n";
const std::string precious = "precious\n";

/// work/view as a bind view of work/in, unmounted when it goes (before the
/// sandbox is removed).
class bind_view {
  public:
    explicit bind_view(const sandbox& sb) : at_(sb.path("work/view")) {
        sb.make_dir("work/view");
        // The daemon that serves the view holds none of the test's streams,
        // which the test runner waits on.
        std::string cmd = std::string(bindfs) + " '" + sb.path("work/in") + "' '" + at_ +
                          "' </dev/null >/dev/null 2>&1";
        mounted_ = std::system(cmd.c_str()) == 0 && !same_file_system(sb.path("work/in"), at_);
    }
    ~bind_view() {
        if (!mounted_) return;
        std::string cmd = "umount '" + at_ + "' 2>/dev/null || fusermount -u '" + at_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot unmount " << at_;
    }
    bind_view(const bind_view&) = delete;
    bind_view& operator=(const bind_view&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_ = false;
};

bool views_possible() {
    return ::access(bindfs, X_OK) == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0;
}

const std::string shown_pair =
    "同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
    "  コピー元ファイル ･････         9  2024-05-06  16:00:00\n"
    "  コピー先ファイル ･････         9  2024-05-06  16:00:00\n";

// The answer O, a move or a plain copy: the pair is shown, and the file is
// not copied onto itself; it stays whole, marked as a file not copied.
TEST(two_views, the_destination_is_the_source_seen_through_a_bind_view) {
    if (!views_possible()) GTEST_SKIP() << "needs bindfs and /dev/fuse to make a bind view";
    struct row {
        const char* how;
        std::vector<std::string> options;
    };
    const row rows[] = {
        {"/SO --move", {"/SO", "--move"}},
        {"/SO", {"/SO"}},
        {"the answer O, --move", {"--move"}},
        // A worker copies ahead into the view, another volume by its number.
        {"/SO --jobs=4", {"/SO", "--jobs=4"}},
        {"/SO --move --jobs=4", {"/SO", "--move", "--jobs=4"}},
        // A copy kept beside itself would keep nothing new, nor would a
        // rename within its own folder.
        {"--keep-both", {"--keep-both"}},
        {"--keep-both --move", {"--keep-both", "--move"}},
        {"--keep-both --jobs=4", {"--keep-both", "--jobs=4"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.how);
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/A.DOC", precious);
        set_mtime_ns(sb.path("work/in/A.DOC"), local_ns(2024, 5, 6, 16, 0, 0));
        bind_view view(sb);
        if (!view.mounted()) GTEST_SKIP() << "bindfs cannot mount a view here (no FUSE?)";
        std::vector<std::string> args = {"in/*.DOC", "--summary"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_options opt;
        bool asked = std::find(c.options.begin(), c.options.end(), "/SO") == c.options.end();
        if (asked) opt.stdin_data = "O";
        program_result r = sb.run(args, opt);
        std::string question =
            asked ? "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?O\n" : "";
        bool move = std::find(c.options.begin(), c.options.end(), "--move") != c.options.end();
        EXPECT_EQ(r.out,
                  dos("A.DOC        ---> ./view/A.DOC\n" + shown_pair + question +
                      (move ? "集計: 処理 1  移動 0  コピーして元を残した 0  同名で移動せず 1  失敗 0\n"
                            : "集計: 処理 1  コピー 0  同名でコピーせず 1  失敗 0\n")));
        EXPECT_EQ(r.err, dos("コピーしませんでした\n"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/in/A.DOC"), precious);
        EXPECT_EQ(mtime_ns(sb.path("work/in/A.DOC")), local_ns(2024, 5, 6, 16, 0, 0));
        EXPECT_EQ(tree(sb.path("work/in")), (std::vector<std::string>{"A.DOC"}));
    }
}

// Run as another user, with both folders refusing new entries and the file
// writable by everyone: nothing can tell the two names apart, so the copy
// goes in place, over the file's own bytes, and it ends with them.
TEST(two_views, an_overwrite_in_place_through_a_view_keeps_the_bytes) {
    if (!views_possible()) GTEST_SKIP() << "needs bindfs and /dev/fuse to make a bind view";
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", precious);
    set_mtime_ns(sb.path("work/in/A.DOC"), local_ns(2024, 5, 6, 16, 0, 0));
    for (const char* d : {"", "bin", "work/in"}) ASSERT_EQ(::chmod(sb.path(d).c_str(), 0755), 0);
    ASSERT_EQ(::chown(sb.path("work").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(sb.path("work/in/A.DOC").c_str(), 0666), 0);
    bind_view view(sb);
    if (!view.mounted()) GTEST_SKIP() << "bindfs cannot mount a view here (no FUSE?)";
    program_result r = run_process(
        setpriv,
        {"--reuid=65534", "--regid=65534", "--clear-groups", sb.program(), "in/*.DOC", "/SO"}, {},
        sb.path("work"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dos("A.DOC        ---> ./view/A.DOC\n" + shown_pair));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), precious);
    EXPECT_EQ(tree(sb.path("work/in")), (std::vector<std::string>{"A.DOC"}));
}

}  // namespace
