// Whole runs with --move on POSIX: a rename keeps the file itself (its
// inode); a folder on another file system (/dev/shm, a tmpfs) is moved onto
// the disk by copies; a symbolic link leaves, its target stays; a source
// folder that refuses removal keeps its files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

std::string arrow(const std::string& dest) {
    return crlf("---> " + dest + "\n");
}

std::uint64_t inode_of(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

const std::int64_t stamp = 1600000000123456789LL;

TEST(move_posix, a_rename_keeps_the_file_and_a_link_leaves_its_target_behind) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "a doc");
    sb.write_file("work/store/L.DOC", "linked");
    fs::create_symlink("../store/L.DOC", sb.path("work/in/L.DOC"));
    const std::uint64_t inode = inode_of(sb.path("work/in/A.DOC"));
    program_result r = sb.run({"in/*.*", "--move"});
    EXPECT_EQ(r.out,
              "A.DOC        " + arrow("out/DOC/A.DOC") + "L.DOC        " + arrow("out/DOC/L.DOC"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(inode_of(sb.path("work/out/DOC/A.DOC")), inode);
    // Moved as a link, a relative link would point elsewhere: it is copied
    // and the link removed.
    EXPECT_FALSE(fs::is_symlink(sb.path("work/out/DOC/L.DOC")));
    EXPECT_EQ(sb.read_file("work/out/DOC/L.DOC"), "linked");
    EXPECT_EQ(sb.read_file("work/store/L.DOC"), "linked");
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "out/", "out/DOC/", "out/DOC/A.DOC",
                                        "out/DOC/L.DOC", "store/", "store/L.DOC"}));
}

TEST(move_posix, a_folder_on_another_file_system_moves_onto_the_disk) {
    scratch_dir shm("/dev/shm");
    sandbox sb;
    if (same_file_system(shm.path(), sb.root())) GTEST_SKIP() << "/dev/shm is on the disk";
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC/NEW\n");
    const std::string big(300001, 'b');  // more than one cycle of the copy buffers
    spit(shm.path() + "/A.DOC", "a doc");
    spit(shm.path() + "/BIG.DOC", big);
    spit(shm.path() + "/it's here", "other");
    for (const char* n : {"A.DOC", "BIG.DOC", "it's here"})
        set_mtime_ns(shm.path() + "/" + n, stamp);
    program_result r = sb.run({shm.path() + "/*.*", "--move"});
    EXPECT_EQ(r.out, "A.DOC        " + arrow("out/DOC/NEW/A.DOC") + "BIG.DOC      " +
                         arrow("out/DOC/NEW/BIG.DOC") + "it's here    " +
                         arrow("out/ETC/it's here"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tree(shm.path()).empty());
    EXPECT_EQ(sb.read_file("work/out/DOC/NEW/A.DOC"), "a doc");
    EXPECT_EQ(sb.read_file("work/out/DOC/NEW/BIG.DOC"), big);
    EXPECT_EQ(sb.read_file("work/out/ETC/it's here"), "other");
    for (const char* p : {"out/DOC/NEW/A.DOC", "out/DOC/NEW/BIG.DOC", "out/ETC/it's here"})
        EXPECT_EQ(mtime_ns(sb.path(std::string("work/") + p)), stamp) << p;
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
}

TEST(move_posix, a_source_the_host_refuses_to_remove_is_copied_kept_and_not_marked) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "a doc");
    set_mtime_ns(sb.path("work/in/A.DOC"), stamp);
    // Immutable: no entry of the folder can be renamed or removed, by root either.
    immutable_dir hold(sb.path("work/in"));
    if (!hold.held()) GTEST_SKIP() << "no immutable flag on this file system";
    program_result r = sb.run({"in/*.*", "--move"});
    EXPECT_EQ(r.out, "A.DOC        " + arrow("out/DOC/A.DOC"));
    EXPECT_EQ(r.err, dos("コピー元が削除できないので、コピー元を残しました\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header +
                  dos("ERROR:in/A.DOC    （コピー元が削除できないので、コピー元を残しました）\n"));
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "a doc");
    EXPECT_EQ(mode_bits(sb.path("work/in/A.DOC")) & 0200, 0200);
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "a doc");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A.DOC")), stamp);
}

}  // namespace
