// Creation of the missing directories of a destination, level by level.
#include "transfer/make_dirs.h"

#include <string>

#include "transfer_fixture.h"

namespace {

using dest_dirs = transfer_test;

// Drives make_dest_dirs over real folders and checks its return value, the number of make_dir
// calls and the tree left on disk. The table test rebuilds the test folder for each row, so a row
// depends only on its own fields. Two further tests cover a level the host refuses and a path
// relative to the current directory.
struct dirs_case {
    const char* name;
    const char* dirs_before;   // directories that exist, ';'-separated
    const char* files_before;  // ordinary files that exist
    const char* dst;           // below the test folder unless `as_is`
    bool as_is;
    // A 1 need not mean that a creation failed: "ABCDE.LZH" gives 1 with no make_dir call at all.
    int expect;
    // Attempts count, not successes: with a file named ARC in the way, one call is made and the
    // tree stays "ARC".
    int make_dir_calls;
    // Compared element by element, so entries must stand in the order tree() lists them;
    // directories end in '/', files do not.
    const char* tree_after;  // the test folder afterwards, ';'-separated
    bool dot_name = false;   // a level begins with '.', which some hosts hide
};

const dirs_case dirs_cases[] = {
    {"upper level present", "ARC", "", "ARC\\DOC\\A.LZH", false, 0, 1, "ARC/;ARC/DOC/"},
    {"neither level present", "", "", "ARC\\DOC\\A.LZH", false, 0, 2, "ARC/;ARC/DOC/"},
    {"all present", "ARC;ARC/DOC", "", "ARC\\DOC\\A.LZH", false, 0, 0, "ARC/;ARC/DOC/"},
    {"either separator", "", "", "ARC/DOC\\SUB/A.LZH", false, 0, 3, "ARC/;ARC/DOC/;ARC/DOC/SUB/"},
    {"file where a level should be", "", "ARC", "ARC\\DOC\\A.LZH", false, 1, 1, "ARC"},
    {"file named as the directory part", "", "ARC", "ARC\\A.LZH", false, 0, 0, "ARC"},
    // Wine gives every name that begins with '.' the hidden attribute.
    {"dot directory named in full", ".ARC", "", ".ARC\\DOC\\A.LZH", false, 0, 1, ".ARC/;.ARC/DOC/",
     true},
    {"dot steps", "", "", "./ARC/../ARC/./DOC/A.LZH", false, 0, 2, "ARC/;ARC/DOC/"},
    {"empty steps", "", "", "ARC//DOC\\\\SUB/A.LZH", false, 0, 3, "ARC/;ARC/DOC/;ARC/DOC/SUB/"},
    {"trailing separator", "", "", "ARC/DOC//A.LZH", false, 0, 2, "ARC/;ARC/DOC/"},
    {"only separators after the first level", "ARC", "", "ARC///A.LZH", false, 0, 0, "ARC/"},
    {"a drive names nothing here", "", "", "X:\\ARC\\A.LZH", true, 1, 1, ""},
    {"no directory after the drive", "", "", "X:A.LZH", true, 1, 0, ""},
    {"no directory part", "", "", "ABCDE.LZH", true, 1, 0, ""},
    {"at most four characters", "", "", "A\\B", true, 1, 0, ""},
};

// "ARC;ARC/DOC" gives two elements; an empty string gives none, so an empty field sets up nothing
// or expects an empty folder.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find(';', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST_F(dest_dirs, levels_are_looked_up_and_made_top_down) {
    for (const auto& c : dirs_cases) {
        if (c.dot_name && host_hides_dot_names) continue;
        SCOPED_TRACE(c.name);
        // Levels left by the previous row would lower this row's make_dir count.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const auto& d : split(c.dirs_before)) std::filesystem::create_directories(at(d));
        for (const auto& f : split(c.files_before)) spit(at(f), "in the way");
        // A new recorder for each row starts its counts afresh.
        recording_services counted(*host_);
        run_state crs(counted);
        // The folder prefix would give a bare name such as "ABCDE.LZH" a directory part, so those
        // rows pass their text unchanged.
        std::string dst = c.as_is ? c.dst : at(c.dst);

        EXPECT_EQ(make_dest_dirs(crs, dst.c_str()), c.expect);
        EXPECT_EQ(counted.calls(svc_call::make_dir), c.make_dir_calls);
        EXPECT_EQ(tree(dir), split(c.tree_after));
    }
}

TEST_F(dest_dirs, a_name_the_host_refuses_stops_the_walk) {
    // 300 characters exceed the 255 that common file systems allow in one name.
    std::string dst = at("ARC/" + std::string(300, 'x') + "/DOC/A.LZH");
    EXPECT_EQ(make_dest_dirs(rs, dst.c_str()), 1);
    // The level made before the refusal remains.
    EXPECT_EQ(tree(dir), std::vector<std::string>{"ARC/"});
}

TEST_F(dest_dirs, a_relative_directory_part_grows_from_the_current_directory) {
    std::error_code ec;
    // The current directory belongs to the whole process, so it is saved here for the tests that
    // follow.
    const std::filesystem::path old_cwd = std::filesystem::current_path(ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::current_path(dir, ec);
    ASSERT_FALSE(ec) << ec.message();
    int got = make_dest_dirs(rs, "DOC\\SUB\\A.LZH");
    // Back out first: a folder that is the current directory cannot be
    // removed on Windows.
    std::filesystem::current_path(old_cwd, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"DOC/", "DOC/SUB/"}));
}

}  // namespace
