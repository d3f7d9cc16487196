// --keep-both across file systems, which the POSIX hosts give the tests
// through /dev/shm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sandbox.h"

namespace {

// The console line of one file, in code page 932 bytes as the program writes it.
std::string line(const std::string& name, const std::string& dest) {
    std::string shown = sjis(name), to = sjis(dest);
    if (shown.size() < 12) shown.resize(12, ' ');
    if (to.size() < 10) to.resize(10, ' ');
    return shown + " ---> " + to + "\r\n";
}

// Across file systems the rename is refused and the file is copied to the
// free name, synced, and only then removed from its source.
TEST(keep_both, a_move_to_another_file_system_copies_to_the_free_name) {
    scratch_dir other("/dev/shm");
    sandbox sb;
    if (same_file_system(other.path(), sb.root())) GTEST_SKIP() << "one file system";
    sb.write_config("head_path = " + other.path() + "\nother_path = x\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "new");
    std::filesystem::create_directories(other.path() + "/DOC");
    spit(other.path() + "/DOC/A.DOC", "old");
    program_result r = sb.run({"in/*.*", "--keep-both", "--move"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, line("A.DOC", other.path() + "/DOC/A (1).DOC"));
    EXPECT_FALSE(sb.exists("work/in/A.DOC"));
    EXPECT_EQ(slurp(other.path() + "/DOC/A.DOC"), "old");
    EXPECT_EQ(slurp(other.path() + "/DOC/A (1).DOC"), "new");
}

}  // namespace
