// Whole runs with --move on POSIX: a rename keeps the file itself (its
// inode); a folder on another file system (/dev/shm, a tmpfs) is moved onto
// the disk by copies; a symbolic link leaves, its target stays; a source
// folder that refuses removal keeps its files. Across file systems a move
// keeps what a rename keeps (mode, owner, extended attributes and access
// lists), a copy only the stamp; and a sparse file stays sparse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

TEST(move_posix, a_rename_keeps_the_file_and_a_link_stays_where_it_is) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "a doc");
    sb.write_file("work/store/L.DOC", "linked");
    fs::create_symlink("../store/L.DOC", sb.path("work/in/L.DOC"));
    const std::uint64_t inode = inode_of(sb.path("work/in/A.DOC"));
    program_result r = sb.run({"in/*.*", "--move"});
    EXPECT_EQ(r.out, "A.DOC        " + arrow("out/DOC/A.DOC") +
                         dos("L.DOC        シンボリックリンクなので、そのままにしました\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(inode_of(sb.path("work/out/DOC/A.DOC")), inode);
    // Moved as a link, a relative link would point elsewhere; copied through,
    // its target would be sorted twice and the link lost: it stays.
    EXPECT_TRUE(fs::is_symlink(sb.path("work/in/L.DOC")));
    EXPECT_EQ(fs::read_symlink(sb.path("work/in/L.DOC")), "../store/L.DOC");
    EXPECT_EQ(sb.read_file("work/store/L.DOC"), "linked");
    EXPECT_EQ(tree(sb.path("work")),
              (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "in/L.DOC", "out/", "out/DOC/",
                                        "out/DOC/A.DOC", "store/", "store/L.DOC"}));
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

/// An extended attribute of a file, or "(none)".
std::string xattr_of(const std::string& path, const char* name) {
    char buf[512];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "(none)" : std::string(buf, static_cast<std::size_t>(n));
}

/// The bytes of an access list that grants user 4321 reading, beside the
/// owner's read and write, the group's read and nothing for others (mode
/// 0640): the header, then the entries as tag, permissions, id.
std::string acl_for_user_4321() {
    std::string v;
    auto u16 = [&](unsigned x) {
        v += static_cast<char>(x & 0xff), v += static_cast<char>(x >> 8);
    };
    auto u32 = [&](std::uint32_t x) { u16(x & 0xffff), u16(x >> 16); };
    u32(2);  // the version
    const std::uint32_t none = 0xffffffff;
    struct entry {
        unsigned tag, perm;
        std::uint32_t id;
    };
    for (entry e : {entry{0x01, 6, none}, entry{0x02, 4, 4321}, entry{0x04, 4, none},
                    entry{0x10, 4, none}, entry{0x20, 0, none}}) {
        u16(e.tag), u16(e.perm), u32(e.id);
    }
    return v;
}

TEST(move_posix, across_file_systems_a_move_keeps_what_a_rename_keeps_and_a_copy_the_stamp) {
    scratch_dir shm("/dev/shm");
    sandbox sb;
    if (same_file_system(shm.path(), sb.root())) GTEST_SKIP() << "/dev/shm is on the disk";
    const bool root = ::geteuid() == 0;
    struct row {
        const char* name;
        int mode;
        bool other_owner;  // owned by 1234:5678 (root only)
        bool note;         // an extended attribute user.note
        bool acl;          // an access list for user 4321
    };
    const row rows[] = {
        {"PRIVATE.DOC", 0600, false, false, false},  // stays private
        {"TOOL.DOC", 0750, false, false, false},     // keeps its execute bits
        {"SETUID.DOC", 04755, false, false, false},  // and its set-user-ID bit
        {"THEIRS.DOC", 0640, true, false, false},    // another owner (root gives it)
        {"NOTE.DOC", 0644, false, true, false},      // an extended attribute
        {"SHARED.DOC", 0640, false, false, true},    // an access list
        {"RO.DOC", 0444, false, false, false},       // read-only: copied and kept
    };
    const std::string acl = acl_for_user_4321();
    for (const char* run : {"copy", "move"}) {
        fs::create_directories(shm.path() + "/" + run);
        for (const row& w : rows) {
            std::string p = shm.path() + "/" + run + "/" + w.name;
            spit(p, w.name);
            set_mtime_ns(p, stamp);
            if (w.other_owner && root) {
                ASSERT_EQ(::chown(p.c_str(), 1234, 5678), 0);
            }
            ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(w.mode)), 0);
            if (w.note) {
                ASSERT_EQ(::setxattr(p.c_str(), "user.note", "kept", 4, 0), 0) << p;
            }
            if (w.acl) {
                ASSERT_EQ(
                    ::setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
                    << p;
            }
        }
    }
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    ASSERT_EQ(sb.run({shm.path() + "/copy/*.*"}).status, 0);
    fs::rename(sb.path("work/out/DOC"), sb.path("work/copied"));
    program_result moved = sb.run({shm.path() + "/move/*.*", "--move"});
    EXPECT_EQ(moved.status, 0);
    // The read-only source is copied and kept, as the layer keeps it.
    EXPECT_EQ(moved.err, dos("コピー元がリードオンリーなので、コピー元を残しました\n"));

    mode_t mask = ::umask(022);
    ::umask(mask);
    const int plain = 0666 & ~static_cast<int>(mask);
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const std::string m = sb.path(std::string("work/out/DOC/") + w.name);
        const std::string c = sb.path(std::string("work/copied/") + w.name);
        EXPECT_EQ(sb.read_file(std::string("work/out/DOC/") + w.name), w.name);
        EXPECT_EQ(mtime_ns(m), stamp);
        // A read-only source stays, so its copy stays writable, as copies are.
        bool kept = std::string(w.name) == "RO.DOC";
        EXPECT_EQ(mode_bits(m), kept ? 0644 : w.mode);
        EXPECT_EQ(mtime_ns(c), stamp);
        EXPECT_EQ(mode_bits(c), plain);
        struct stat sm, sc;
        ASSERT_EQ(::stat(m.c_str(), &sm), 0);
        ASSERT_EQ(::stat(c.c_str(), &sc), 0);
        if (root) {
            EXPECT_EQ(sm.st_uid, w.other_owner ? 1234u : 0u);
            EXPECT_EQ(sm.st_gid, w.other_owner ? 5678u : 0u);
            EXPECT_EQ(sc.st_uid, 0u);
            EXPECT_EQ(sc.st_gid, 0u);
        }
        EXPECT_EQ(xattr_of(m, "user.note"), w.note ? "kept" : "(none)");
        EXPECT_EQ(xattr_of(m, "system.posix_acl_access"), w.acl ? acl : "(none)");
        EXPECT_EQ(xattr_of(c, "user.note"), "(none)");
        EXPECT_EQ(xattr_of(c, "system.posix_acl_access"), "(none)");
        EXPECT_EQ(fs::exists(shm.path() + "/move/" + w.name), kept);
    }
}

/// Runs `body` in a child process with a mount namespace of its own, where
/// the mounts it makes are seen by nobody else and go with it. Its exit
/// status; `no_namespace` when the namespace cannot be had (not root).
constexpr int no_namespace = 200;
int in_own_mounts(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(no_namespace);
        ::_exit(body());
    }
    if (pid < 0) return -1;
    const int status = await_child(pid, "the run in its own mounts");
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(move_posix, a_destination_without_extended_attributes_takes_the_move_all_the_same) {
    scratch_dir shm("/dev/shm");
    sandbox sb;
    if (same_file_system(shm.path(), sb.root())) GTEST_SKIP() << "/dev/shm is on the disk";
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    const std::string src = shm.path() + "/A.DOC";
    spit(src, "a doc");
    ASSERT_EQ(::chmod(src.c_str(), 0600), 0);
    ASSERT_EQ(::setxattr(src.c_str(), "user.note", "kept", 4, 0), 0);
    const std::string acl = acl_for_user_4321();
    ASSERT_EQ(::setxattr(src.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ::chmod(src.c_str(), 0600);  // the list's mask follows the group bits
    fs::create_directories(sb.path("work/out"));
    // Checks made inside the namespace, as statuses.
    constexpr int wrong_run = 201, not_moved = 202, wrong_file = 203;
    int got = in_own_mounts([&] {
        // ramfs holds no extended attributes at all.
        if (::mount("ramfs", sb.path("work/out").c_str(), "ramfs", 0, nullptr) != 0)
            return no_namespace;
        program_result r = sb.run({shm.path() + "/*.*", "--move"});
        if (r.status != 0 || r.err != "" || r.out != "A.DOC        " + arrow("out/DOC/A.DOC"))
            return wrong_run;
        if (fs::exists(src)) return not_moved;
        const std::string dst = sb.path("work/out/DOC/A.DOC");
        if (sb.read_file("work/out/DOC/A.DOC") != "a doc" || mode_bits(dst) != 0600)
            return wrong_file;
        return 0;
    });
    if (got == no_namespace) GTEST_SKIP() << "a ramfs in a mount namespace needs root";
    EXPECT_EQ(got, 0);
}

TEST(move_posix, a_sparse_gigabyte_moves_onto_a_small_file_system) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    // 1 GiB: 4 KiB of data at 300 MiB, holes before and after it.
    constexpr off_t size = off_t{1} << 30, data_at = off_t{300} << 20;
    std::string data(4096, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
    const std::string src = sb.path("work/in/BIG.DOC");
    fs::create_directories(sb.path("work/in"));
    {
        int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), data_at), 4096);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    set_mtime_ns(src, stamp);
    fs::create_directories(sb.path("work/out"));
    constexpr int wrong_run = 201, not_moved = 202, wrong_size = 203, not_sparse = 204,
                  wrong_bytes = 205;
    int got = in_own_mounts([&] {
        if (::mount("tmpfs", sb.path("work/out").c_str(), "tmpfs", 0, "size=200m") != 0)
            return no_namespace;
        program_result r = sb.run({"in/*.*", "--move", "--summary"});
        if (r.status != 0 || r.err != "" ||
            r.out.find("BIG.DOC      " + arrow("out/DOC/BIG.DOC")) != 0)
            return wrong_run;
        if (fs::exists(src)) return not_moved;
        const std::string dst = sb.path("work/out/DOC/BIG.DOC");
        struct stat st;
        if (::stat(dst.c_str(), &st) != 0 || st.st_size != size || mtime_ns(dst) != stamp)
            return wrong_size;
        if (st.st_blocks * 512 > 1 << 20) return not_sparse;
        // Every byte read back: zeros, and the data where it was.
        int fd = ::open(dst.c_str(), O_RDONLY);
        std::vector<char> buf(1 << 20), want(1 << 20);
        bool same = fd >= 0;
        for (off_t at = 0; same && at < size; at += static_cast<off_t>(buf.size())) {
            std::fill(want.begin(), want.end(), '\0');
            if (at <= data_at && data_at < at + static_cast<off_t>(want.size()))
                std::memcpy(want.data() + (data_at - at), data.data(), data.size());
            same = ::pread(fd, buf.data(), buf.size(), at) == static_cast<ssize_t>(buf.size()) &&
                   buf == want;
        }
        if (fd >= 0) ::close(fd);
        return same ? 0 : wrong_bytes;
    });
    if (got == no_namespace) GTEST_SKIP() << "a tmpfs in a mount namespace needs root";
    EXPECT_EQ(got, 0);
}

}  // namespace
