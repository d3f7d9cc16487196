// The POSIX services on real temporary folders.
#include "platform/posix_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tree_search.h"
#include "support/sandbox.h"
#include "text/console.h"
#include "text/cp932.h"

namespace fs = std::filesystem;

namespace {

// Runs the POSIX services against real entries in a scratch folder that is made anew for each
// fixture test. A test lays out files with plain system calls or helpers, calls the service under
// test, then checks both the reported class and what the disk holds afterwards, so a call that
// answers correctly but leaves something behind still fails. Handles travel from a create or open
// call through writes to the call that closes or names the file. The tests without the fixture
// cover console output, code page conversion, locale names and the configuration path; the last of
// these changes the process environment and has to put it back.
class posix_services_test : public ::testing::Test {
  protected:
    std::string at(const std::string& rel) const { return dir + "/" + rel; }

    // Members are initialised in the order of their declaration, and dir asks scratch for its
    // path, so scratch has to stay above dir.
    scratch_dir scratch;
    const std::string dir = scratch.path();
    posix_services sys;
};

// Runs one table twice, first through create_new and then through create_unnamed. The first pass
// leaves files behind, so the second cannot reuse all of the names.
TEST_F(posix_services_test, exclusive_create_failure_classes) {
    spit(at("plain"), "x");
    spit(at("locked"), "x");
    ::chmod(at("locked").c_str(), 0444);
    fs::create_directory(at("sub"));
    spit(at("file"), "x");
    struct row {
        std::string path;
        dos_error expected;
    };
    ::symlink("nowhere", at("dangling").c_str());
    // Two existing regular files give different classes: a writable one is file_exists, a
    // read-only one access_denied. The dangling link tests that the name itself is looked at,
    // since a check that follows links would find nothing there and call the name free.
    const row rows[] = {
        {at("new"), dos_error::none},
        {at("plain"), dos_error::file_exists},
        {at("dangling"), dos_error::access_denied},  // an entry all the same
        {at("locked"), dos_error::access_denied},    // read-only, also for root
        {at("sub"), dos_error::access_denied},       // a directory of that name
        {at("missing/x"), dos_error::path_not_found},
        {at("file/x"), dos_error::path_not_found},    // a file where a directory should be
        {dir + "\\new2", dos_error::none},            // '\' names the same separator
        {"C:" + at("x"), dos_error::path_not_found},  // drives name nothing here
    };
    for (const auto& r : rows) {
        // Reset for each row, so that the handle check below shows whether this very call opened
        // something. On a refused row the handle stays no_handle, and close is then called with
        // that value too.
        dos_handle h = no_handle;
        EXPECT_EQ(sys.create_new(r.path, h), r.expected) << r.path;
        EXPECT_EQ(h != no_handle, r.expected == dos_error::none) << r.path;
        sys.close(h);
    }
    EXPECT_EQ(slurp(at("plain")), "x");
    // The backslash row made an entry called new2 inside the folder, so the backslash was taken as
    // a separator and did not become part of a file name.
    EXPECT_TRUE(fs::exists(at("new2")));

    // A file without a name asks about the name as the exclusive create
    // does, and gives the same classes; what it opens has no name, and
    // closed without one it is gone.
    for (const auto& r : rows) {
        // The first pass created "new" and "new2". Asking for them again would give file_exists
        // where the table expects none, so these two rows get names that are still free.
        std::string path = r.path == at("new") ? at("unnamed") : r.path;
        if (r.path == dir + "\\new2") path = dir + "\\unnamed2";
        // The listing is compared twice: while the handle is open, to show that the file has no
        // visible name, and after the close, to show that nothing appears or stays then.
        std::vector<std::string> before = tree(dir);
        dos_handle h = no_handle;
        EXPECT_EQ(sys.create_unnamed(path, h), r.expected) << path;
        EXPECT_EQ(h != no_handle, r.expected == dos_error::none) << path;
        EXPECT_EQ(tree(dir), before) << path;
        sys.close(h);
        EXPECT_EQ(tree(dir), before) << path;
    }
}

// The name comes once the file is whole, and never over an entry: one that
// came meanwhile stays as it is, and the copy is gone. The replacement of an
// overwrite goes over the old file in one step.
TEST_F(posix_services_test, an_unnamed_file_takes_a_free_name_only) {
    // Returns the handle still open. Closing it here would discard the file, because it has no
    // name until name_new gives it one.
    auto written = [&](const std::string& name, std::string_view bytes) {
        dos_handle h = no_handle;
        EXPECT_EQ(sys.create_unnamed(at(name), h), dos_error::none);
        EXPECT_EQ(sys.write(h, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
        return h;
    };
    dos_handle h = written("a", "whole");
    EXPECT_EQ(sys.name_new(h, at("a")), dos_error::none);
    EXPECT_EQ(slurp(at("a")), "whole");

    h = written("b", "mine");
    // The rival file appears after create_unnamed found the name free and before name_new is
    // called. A check at creation time cannot catch this, so the naming step itself has to refuse.
    spit(at("b"), "theirs");
    EXPECT_EQ(sys.name_new(h, at("b")), dos_error::file_exists);
    EXPECT_EQ(slurp(at("b")), "theirs");

    h = written("c", "mine");
    fs::create_directory(at("c"));
    // A directory in the way gives access_denied, not file_exists, which is the same split that
    // the exclusive create makes.
    EXPECT_EQ(sys.name_new(h, at("c")), dos_error::access_denied);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"a", "b", "c/"}));

    spit(at("old"), "old");
    ::chmod(at("old").c_str(), 0640);
    h = no_handle;
    ASSERT_EQ(sys.create_replacement(at("old"), h), dos_error::none);
    EXPECT_EQ(sys.write(h, "new", 3), 3);
    // The new bytes are written but the old name still shows the old contents: until name_over,
    // the replacement is a separate file. A run that stops in between leaves the old file whole.
    EXPECT_EQ(slurp(at("old")), "old");
    EXPECT_TRUE(sys.name_over(h, at("old")));
    EXPECT_EQ(slurp(at("old")), "new");
    EXPECT_EQ(mode_bits(at("old")), 0640);
    ::chmod(at("old").c_str(), 0444);
    // Making a replacement for a read-only file succeeds; the refusal comes at name_over. The
    // listing at the end shows that the refused replacement leaves no temporary behind.
    ASSERT_EQ(sys.create_replacement(at("old"), h), dos_error::none);
    EXPECT_FALSE(sys.name_over(h, at("old")));  // read-only, also for root
    EXPECT_EQ(slurp(at("old")), "new");
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"a", "b", "c/", "old"}));
}

// A private temporary of a run that ended goes; one of a run still going (a
// process that lives, this one among them) stays, and so does every other
// name.
TEST_F(posix_services_test, leftovers_of_ended_runs_are_removed) {
    // Builds a temporary's name: ".hk", the process number in base 36, "-", then as much of the
    // tail as brings the whole to 13 characters. For 1000 the remainders are 28 and 27, giving "s"
    // and then "r" in front of it, so the name starts ".hkrs-" and takes 7 characters of the tail.
    auto leftover = [](long pid, const char* tail) {
        std::string n;
        for (; pid != 0; pid /= 36)
            n.insert(n.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[pid % 36]);
        n = ".hk" + n + "-";
        n += std::string(tail).substr(0, 13 - n.size());
        return n;
    };
    // The child exits at once and is waited for, which matters: until it is reaped, its number
    // still belongs to a process and its leftover would count as that of a living run.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // Besides two living processes, the list holds near misses: one name with no process number
    // between ".hk" and "-", one with no "-" at all, and one that has ".hk" at the end instead of
    // the start.
    const std::vector<std::string> stay = {leftover(::getpid(), "aaaaaaaa"),
                                           leftover(1, "bbbbbbbbbb"), ".hk-unknown12",
                                           ".hkhakowake", "ordinary.hk"};
    for (const std::string& n : stay) spit(at(n), "x");
    spit(at(leftover(child, "cccccccc")), "left by a run that ended");
    fs::create_directory(at(leftover(child, "dddddddd")));  // not a file: not ours
    sys.remove_leftovers(dir + "/");
    // The directory is expected with the "/" that tree puts after folder names. The list is sorted
    // because the place of the generated names depends on process numbers that differ from run to
    // run.
    std::vector<std::string> expect = stay;
    expect.push_back(leftover(child, "dddddddd") + "/");
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(tree(dir), expect);
}

TEST_F(posix_services_test, exclusive_create_out_of_handles) {
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fds;
    // Lowers the soft limit alone. The hard limit stays as it was, since a process without
    // privileges could not raise it again and the old limit could not be restored.
    struct rlimit low = {16, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Opens until the host refuses, so that not one descriptor is left when create_new is called.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fds.push_back(fd);
    dos_handle h = no_handle;
    dos_error e = sys.create_new(at("one"), h);
    // The descriptors are released and the limit is restored before the result is checked, so that
    // a failing check can still do its reporting and the tests after this one can open files.
    for (int fd : fds) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(e, dos_error::too_many_open);
    EXPECT_FALSE(fs::exists(at("one")));
}

// The host alone would not refuse these calls in every case: root may write to a file without
// write bits, and a delete or a rename over a file depends on the folder's permissions. The layer
// has to look at the mode itself.
TEST_F(posix_services_test, read_only_is_enforced_by_the_layer) {
    spit(at("ro"), "keep");
    ASSERT_TRUE(sys.set_attributes(at("ro"), dos_attr::read_only | dos_attr::archive));
    // 0222 is the write bit of owner, group and others together, so the file must be closed to
    // writing for all three.
    EXPECT_EQ(mode_bits(at("ro")) & 0222, 0);
    dos_handle h = no_handle;
    EXPECT_EQ(sys.open_write_existing(at("ro"), h), dos_error::access_denied);
    EXPECT_EQ(sys.create_truncate(at("ro"), h), dos_error::access_denied);
    EXPECT_EQ(sys.open_append(at("ro"), h), dos_error::access_denied);
    EXPECT_FALSE(sys.delete_file(at("ro")));
    spit(at("other"), "new");
    EXPECT_FALSE(sys.rename_over(at("other"), at("ro")));
    EXPECT_EQ(slurp(at("ro")), "keep");
    // Marking keeps the rest of the mode.
    spit(at("x"), "x");
    ::chmod(at("x").c_str(), 0755);
    // 0x21 is the DOS read-only bit 0x01 with the archive bit 0x20. Taking the write bits 0222
    // from 0755 leaves 0555, so the execute bits survive.
    ASSERT_TRUE(sys.set_attributes(at("x"), 0x21));
    EXPECT_EQ(mode_bits(at("x")), 0555);
}

// Lays out one entry for each thing the search has to decide: letter case, two dots in a name, a
// leading dot, a directory, a pipe, a link to a file, a link to nothing, and a backslash in a
// name.
TEST_F(posix_services_test, search_is_a_sorted_snapshot_of_visible_files) {
    for (const char* n : {"b.lzh", "A.LZH", "a.b.lzh", ".hidden.lzh", "c.txt", "Z.Lzh"})
        spit(at(n), "x");
    fs::create_directory(at("dir.lzh"));
    ::mkfifo(at("fifo.lzh").c_str(), 0644);
    fs::create_symlink(at("c.txt"), at("link.lzh"));
    fs::create_symlink(at("nowhere"), at("broken.lzh"));
    spit(at("back\\slash.lzh"), "x");

    auto names = [&](const std::string& spec, std::uint8_t attr) {
        std::vector<std::string> v;
        dos_find f;
        std::string n;
        for (bool ok = sys.find_first(spec, attr, f, n); ok; ok = sys.find_next(f, n))
            v.push_back(n);
        return v;
    };
    // The order is by byte value, so capitals come before small letters: "Z.Lzh" stands before
    // "a.b.lzh". The link to a file is listed under its own name, although its target does not
    // match the pattern.
    std::vector<std::string> files = {"A.LZH", "Z.Lzh", "a.b.lzh", "b.lzh", "link.lzh"};
    EXPECT_EQ(names(at("*.LZH"), 0x21), files);
    // The directory attribute adds directories to the files; it does not limit the search to them.
    // The pipe, the broken link and the name with a backslash stay out here as well.
    std::vector<std::string> with_dirs = {"A.LZH", "Z.Lzh",   "a.b.lzh",
                                          "b.lzh", "dir.lzh", "link.lzh"};
    EXPECT_EQ(names(at("*.lzh"), dos_attr::directory), with_dirs);
    // A folder that does not exist gives an empty result, the same as a folder without a match.
    EXPECT_EQ(names(at("nothing/*.*"), 0x21), std::vector<std::string>{});
    EXPECT_EQ(names(at("*.TXT"), 0x21), std::vector<std::string>{"c.txt"});

    // A name without wildcards is the host's exact name.
    fs::create_directory(at("arc"));
    EXPECT_EQ(names(at("A.LZH"), 0x21), std::vector<std::string>{"A.LZH"});
    // Letter case is ignored for patterns but not for plain names: "*.LZH" finds "b.lzh" above,
    // while "a.lzh" does not find "A.LZH".
    EXPECT_EQ(names(at("a.lzh"), 0x21), std::vector<std::string>{});
    EXPECT_EQ(names(at("arc"), dos_attr::directory), std::vector<std::string>{"arc"});
    EXPECT_EQ(names(at("ARC"), dos_attr::directory), std::vector<std::string>{});
    EXPECT_EQ(names(at("arc"), 0x21), std::vector<std::string>{});

    // Files created during a pass are not met again.
    dos_find f;
    std::string n;
    ASSERT_TRUE(sys.find_first(at("*.txt"), 0x21, f, n));
    // The new file matches the pattern and sorts after "c.txt", so a search that read the folder
    // as it went could still meet it. The names have to be collected in find_first.
    spit(at("d.txt"), "x");
    EXPECT_FALSE(sys.find_next(f, n));
}

// The search gives each name the number of the file it names (a link's
// target), one for one in the sorted order, in one folder and over a tree,
// so that the run can know its own files without a look at each.
TEST_F(posix_services_test, search_numbers_each_name_with_its_file) {
    for (const char* n : {"m.txt", "B.TXT", "a.txt", "z.txt"}) spit(at(n), n);
    fs::create_symlink(at("m.txt"), at("k.txt"));
    fs::create_directory(at("sub"));
    spit(at("sub/c.txt"), "c");
    fs::create_directory(at("sub/deep"));
    spit(at("sub/deep/0.txt"), "0");

    // Uses stat, which follows links, so the number expected for "k.txt" is that of "m.txt".
    auto number_of = [&](const std::string& rel) {
        struct stat st;
        EXPECT_EQ(::stat(at(rel).c_str(), &st), 0) << rel;
        return static_cast<std::uint64_t>(st.st_ino);
    };
    // Takes the search by reference and the result of the first find by value. The call that fills
    // the search stands in the same argument list, and it has finished before this body runs.
    auto check = [&](dos_find& f, bool found, std::size_t count) {
        std::string n;
        for (bool ok = found; ok; ok = sys.find_next(f, n)) {
            // By the time a name is handed out, next already points past it, so the current entry
            // is at next - 1 in the names and in the numbers alike.
            const std::string& name = f.names[f.next - 1];
            const std::uint64_t* number = f.number_at(f.next - 1);
            ASSERT_NE(number, nullptr) << name;
            EXPECT_EQ(*number, number_of(name)) << name;
        }
        EXPECT_EQ(f.names.size(), count);
    };
    dos_find one;
    std::string n;
    check(one, sys.find_first(at("*.txt"), 0x21, one, n), 5);
    dos_find exact;
    check(exact, sys.find_first(at("k.txt"), 0x21, exact, n), 1);
    dos_find tree;
    // The tree search fills the same kind of search record, so the ordinary find_next walks
    // through it. It finds the 5 matches of the top folder and the 2 below it.
    check(tree, find_first_tree(sys, at("*.txt"), 0x21, tree, n), 7);
    // The matches of the top folder fill places 0 to 4, so place 5 is the first one from a
    // subfolder, and its name carries the path from the starting folder.
    EXPECT_EQ(tree.names[5], "sub/c.txt");
}

// A name written out in full is the host's entry, as a shell finds it, also
// when it begins with '.'; a wildcard still never matches such a name.
TEST_F(posix_services_test, names_in_full_find_dot_entries_and_a_final_dot_no_extension) {
    fs::create_directory(at(".cache"));
    fs::create_directory(at("sub"));
    for (const char* n : {".profile", "README", "AB", "A.B", "README.TXT", "T."}) spit(at(n), "x");
    auto names = [&](const std::string& spec, std::uint8_t attr) {
        std::vector<std::string> v;
        dos_find f;
        std::string n;
        for (bool ok = sys.find_first(spec, attr, f, n); ok; ok = sys.find_next(f, n))
            v.push_back(n);
        return v;
    };
    using list = std::vector<std::string>;
    // A pattern ending in a dot asks for names without an extension, and "T." counts as one of
    // those. A plain name with a final dot is tried as written first and then without the dot:
    // "README." finds "README", but "A.B." finds nothing, because "A.B" has an extension.
    const struct {
        std::string spec;
        std::uint8_t attr;
        list found;
    } rows[] = {
        {at("."), dos_attr::directory, {"."}},
        {at(".."), dos_attr::directory, {".."}},
        {at("sub/.."), dos_attr::directory, {".."}},
        {at(".cache"), dos_attr::directory, {".cache"}},
        {at(".profile"), 0x21, {".profile"}},
        {at("."), 0x21, {}},  // a directory, and files were asked for
        {at(".cache"), 0x21, {}},
        {at(".missing"), dos_attr::directory, {}},
        {at("*"), dos_attr::directory, {"A.B", "AB", "README", "README.TXT", "T.", "sub"}},
        {at(".*"), dos_attr::directory, {}},
        {at("?profile"), 0x21, {}},
        {at("*."), 0x21, {"AB", "README", "T."}},
        {at("A*."), 0x21, {"AB"}},
        {at("README."), 0x21, {"README"}},
        {at("T."), 0x21, {"T."}},  // the exact name first
        {at("AB."), 0x21, {"AB"}},
        {at("ab."), 0x21, {}},  // written out in full, so in the host's letter case
        {at("A.B."), 0x21, {}},
    };
    for (const auto& r : rows) EXPECT_EQ(names(r.spec, r.attr), r.found) << r.spec;
    // A relative "." and ".." too, as the first step of a destination.
    EXPECT_EQ(names(".", dos_attr::directory), list{"."});
    EXPECT_EQ(names("..", dos_attr::directory), list{".."});
}

TEST_F(posix_services_test, a_temporary_takes_the_permissions_of_the_file_it_replaces) {
    spit(at("dst"), "old");
    ::chmod(at("dst").c_str(), 0640);
    std::string tmp;
    dos_handle h = no_handle;
    ASSERT_EQ(sys.create_temp(at("dst"), tmp, h), dos_error::none);
    sys.close(h);
    // The temporary must lie in the folder of its target, since a rename cannot cross file
    // systems. The leading dot keeps it out of wildcard searches while it exists.
    EXPECT_EQ(fs::path(tmp).parent_path(), fs::path(dir));
    EXPECT_EQ(fs::path(tmp).filename().string()[0], '.');
    // The mode is right as soon as the temporary exists, before any rename, so the contents are
    // not open to more users while they are being written.
    EXPECT_EQ(mode_bits(tmp), 0640);
    ASSERT_TRUE(sys.rename_over(tmp, at("dst")));
    EXPECT_EQ(mode_bits(at("dst")), 0640);
}

// The entry that looks for a second view of a folder is made and never
// opened: a FUSE file system that sees it removed while its close is still
// on the way (sshfs) keeps it, hidden, for good.
TEST_F(posix_services_test, a_probe_is_made_without_an_open) {
    // Non-blocking, so that the read below returns at once and the test fails, instead of hanging,
    // if no event came. The watch is set before the probes are made, because earlier events would
    // not be reported.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_OPEN | IN_CLOSE), 0);
    std::string a, b;
    ASSERT_EQ(sys.make_probe(at("dst"), a), dos_error::none);
    ASSERT_EQ(sys.make_probe(at("dst"), b), dos_error::none);
    EXPECT_NE(a, b);
    // These checks ask for the attributes of the probe and do not open it, so they add no open
    // events to those counted below.
    for (const std::string& probe : {a, b}) {
        EXPECT_EQ(fs::path(probe).parent_path(), fs::path(dir));
        EXPECT_EQ(fs::path(probe).filename().string()[0], '.');
        EXPECT_TRUE(fs::is_regular_file(probe));
        EXPECT_EQ(fs::file_size(probe), 0u);
    }
    // The buffer is read through pointers to inotify_event, so it needs the alignment of that type
    // and not that of char.
    alignas(struct inotify_event) char events[4096];
    ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    ASSERT_GT(n, 0);
    int created = 0, opened = 0;
    for (char* p = events; p < events + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        if ((e->mask & IN_CREATE) != 0) ++created;
        if ((e->mask & (IN_OPEN | IN_CLOSE)) != 0) ++opened;
        // Events differ in size: a fixed header is followed by len bytes for the name, padding
        // included. Stepping by the header alone would land inside the name.
        p += sizeof(struct inotify_event) + e->len;
    }
    EXPECT_EQ(created, 2);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(sys.delete_file(a));
    EXPECT_TRUE(sys.delete_file(b));
    EXPECT_EQ(sys.make_probe(at("missing/dst"), a), dos_error::path_not_found);
}

TEST_F(posix_services_test, stamp_copy_carries_the_full_time) {
    spit(at("src"), "x");
    // The time has nine digits below the second, 123456789 nanoseconds. A stamp that was rounded
    // to microseconds or to whole seconds anywhere on the way would not compare equal.
    set_mtime_ns(at("src"), 1700000000123456789LL);
    dos_handle in = no_handle, out = no_handle;
    ASSERT_EQ(sys.open_read(at("src"), in), dos_error::none);
    ASSERT_EQ(sys.create_new(at("dst"), out), dos_error::none);
    file_stamp s;
    ASSERT_TRUE(sys.get_stamp(in, s));
    ASSERT_TRUE(sys.set_stamp(out, s));
    sys.close(in);
    sys.close(out);
    EXPECT_EQ(mtime_ns(at("dst")), 1700000000123456789LL);
}

// A new file in a folder with a default access list takes one of its own;
// the copy of a file that had none keeps none, as a rename leaves it, and a
// file with one gets the source's.
TEST_F(posix_services_test, metadata_copy_gives_the_source_access_list_or_none) {
    // The folder's default: user 4321 may do everything.
    std::string acl;
    // Appends the low byte first, so 0x1234 is stored as 34 12. The wider helper below puts its
    // low half first for the same reason: the attribute is little-endian on every host.
    auto u16 = [&](unsigned x) {
        acl += static_cast<char>(x & 0xff), acl += static_cast<char>(x >> 8);
    };
    auto u32 = [&](std::uint32_t x) { u16(x & 0xffff), u16(x >> 16); };
    // The attribute is a version word followed by entries of tag, permissions and id. The entry
    // with tag 0x02 names a user and carries a real id; the others have 0xffffffff, which means no
    // id. The whole comes to 4 + 5 * 8 = 44 bytes.
    u32(2);
    for (auto [tag, perm, id] : {std::tuple{0x01u, 7u, 0xffffffffu},
                                 {0x02u, 7u, 4321u},
                                 {0x04u, 5u, 0xffffffffu},
                                 {0x10u, 7u, 0xffffffffu},
                                 {0x20u, 5u, 0xffffffffu}}) {
        u16(tag), u16(perm), u32(id);
    }
    fs::create_directory(at("shared"));
    // Some file systems keep no access lists, and there the test is skipped. Once this call has
    // succeeded, support is proven, so the later one on "listed" may be asserted.
    if (::setxattr(at("shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
        0)
        GTEST_SKIP() << "no access lists here";
    spit(at("plain"), "p");
    ::chmod(at("plain").c_str(), 0600);
    spit(at("listed"), "l");
    // Setting the list also changes the mode: owner 7, the mask 7 in the place of the group bits,
    // others 5, so 0775. The mode check in the loop therefore compares different values for the
    // two files.
    ASSERT_EQ(
        ::setxattr(at("listed").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    for (const char* name : {"plain", "listed"}) {
        SCOPED_TRACE(name);
        dos_handle in = no_handle, out = no_handle;
        std::string dst = at("shared/") + name;
        ASSERT_EQ(sys.open_read(at(name), in), dos_error::none);
        ASSERT_EQ(sys.create_new(dst, out), dos_error::none);
        // Makes sure that the new file did inherit a list. Without one, the "plain" case would
        // pass even if copy_metadata removed nothing.
        ASSERT_GT(::getxattr(dst.c_str(), "system.posix_acl_access", nullptr, 0), 0)
            << "inherited from the folder";
        EXPECT_TRUE(sys.copy_metadata(in, out));
        sys.close(in);
        sys.close(out);
        EXPECT_EQ(mode_bits(dst), mode_bits(at(name)));
        char buf[256];
        ssize_t n = ::getxattr(dst.c_str(), "system.posix_acl_access", buf, sizeof buf);
        if (std::string(name) == "plain") {
            // The read must fail, which shows that the attribute is gone and not merely reduced to
            // the plain mode bits.
            EXPECT_LT(n, 0);
        } else {
            ASSERT_GT(n, 0);
            EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), acl);
        }
    }
}

TEST_F(posix_services_test, kernel_copy_moves_from_position_to_position) {
    std::string bytes(200000, '\0');
    // The first term repeats after 256 bytes; the second grows by one each 509 bytes and breaks
    // that repetition. Bytes 0 and 4096 would both be 0 without it, but 4096 / 509 adds 8, so a
    // block copied from the wrong offset shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 509);
    spit(at("src"), bytes);
    dos_handle in = no_handle, out = no_handle;
    ASSERT_EQ(sys.open_read(at("src"), in), dos_error::none);
    ASSERT_EQ(sys.create_new(at("dst"), out), dos_error::none);
    // A part, then a read and a write by the program, then the rest: each
    // goes on where the other stopped.
    kernel_copy_result r = sys.kernel_copy(in, out, 1000);
    EXPECT_EQ(r.status, kernel_copy_status::copied);
    EXPECT_EQ(r.bytes, 1000);
    char buf[500];
    ASSERT_EQ(sys.read(in, buf, sizeof buf), 500);
    ASSERT_EQ(sys.write(out, buf, sizeof buf), 500);
    r = sys.kernel_copy(in, out, kernel_copy_all);
    EXPECT_EQ(r.status, kernel_copy_status::copied);
    // 1000 bytes went by the kernel and 500 through the buffer, so 200000 - 1500 are left. Another
    // number would mean that one of the two ways did not move the file positions that the other
    // relies on.
    EXPECT_EQ(r.bytes, 198500);
    r = sys.kernel_copy(in, out, kernel_copy_all);
    EXPECT_EQ(r.status, kernel_copy_status::copied);
    // At the end of the source the answer is success with 0 bytes. A caller can tell the end from
    // a refusal by the status.
    EXPECT_EQ(r.bytes, 0);
    sys.close(in);
    EXPECT_TRUE(sys.close_written(out));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 200000 bytes.
    EXPECT_TRUE(slurp(at("dst")) == bytes);

    // A source that is not a regular file is refused, and nothing moves.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ASSERT_EQ(sys.create_new(at("from_pipe"), out), dos_error::none);
    EXPECT_EQ(sys.kernel_copy(fds[0], out, kernel_copy_all).status, kernel_copy_status::refused);
    // The three bytes are still in the pipe. A refusal that had consumed some of them would leave
    // a gap for a caller that goes on with read and write.
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 3);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(sys.close_written(out));
    EXPECT_EQ(fs::file_size(at("from_pipe")), 0u);
}

// Three outcomes are kept apart. A file too large or a quota used up counts as a full disk, errors
// saying that the call cannot serve these files count as refused, and the rest of the table, real
// input errors and bad handles, as failed.
TEST_F(posix_services_test, kernel_copy_failure_classes) {
    struct row {
        int err;
        kernel_copy_status status;
    };
    const row rows[] = {
        {ENOSPC, kernel_copy_status::disk_full},   {EFBIG, kernel_copy_status::disk_full},
        {EDQUOT, kernel_copy_status::disk_full},   {ENOSYS, kernel_copy_status::refused},
        {EXDEV, kernel_copy_status::refused},      {EINVAL, kernel_copy_status::refused},
        {EOPNOTSUPP, kernel_copy_status::refused}, {EPERM, kernel_copy_status::refused},
        {EIO, kernel_copy_status::failed},         {EBADF, kernel_copy_status::failed},
        {EISDIR, kernel_copy_status::failed},
    };
    for (const auto& r : rows) EXPECT_EQ(kernel_copy_failure(r.err), r.status) << r.err;
}

TEST_F(posix_services_test, open_for_an_overwrite_in_place) {
    spit(at("dst"), "old contents");
    ::chmod(at("dst").c_str(), 0640);
    dos_handle h = no_handle;
    ASSERT_EQ(sys.open_write_truncate(at("dst"), h), dos_error::none);
    // The old contents are gone at the open, before a byte is written. Unlike a replacement, this
    // way has no old version to fall back on.
    EXPECT_EQ(fs::file_size(at("dst")), 0u);
    EXPECT_EQ(sys.write(h, "new", 3), 3);
    EXPECT_TRUE(sys.close_written(h));
    EXPECT_EQ(slurp(at("dst")), "new");
    EXPECT_EQ(mode_bits(at("dst")), 0640);
    // Never created; a read-only file is refused, also for root.
    EXPECT_EQ(sys.open_write_truncate(at("missing"), h), dos_error::path_not_found);
    EXPECT_FALSE(fs::exists(at("missing")));
    spit(at("ro"), "keep");
    ::chmod(at("ro").c_str(), 0444);
    EXPECT_EQ(sys.open_write_truncate(at("ro"), h), dos_error::access_denied);
    EXPECT_EQ(slurp(at("ro")), "keep");
    // A close the host reports as failed is reported: here a handle that
    // was closed already.
    ASSERT_EQ(sys.open_write_truncate(at("dst"), h), dos_error::none);
    // Nothing opens a file between this close and the next call, so the number is still unused
    // there and the host reports it as bad.
    sys.close(h);
    EXPECT_FALSE(sys.close_written(h));
}

TEST_F(posix_services_test, text_mode_reading) {
    spit(at("t"), std::string("one\r\ntwo\rthree\n\r\nend\x1a"
                              "after\n",
                              20));
    text_reader r(sys);
    ASSERT_TRUE(r.open(at("t")));
    char buf[250];
    std::vector<std::string> lines;
    while (r.read_line(buf, sizeof buf) > 0) lines.emplace_back(buf);
    // A carriage return is dropped where a line feed follows and kept elsewhere, as in
    // "two\rthree". An empty line is still a line, and the last one is delivered without a newline
    // because the file has none there.
    std::vector<std::string> expected = {"one\n", "two\rthree\n", "\n", "end"};
    EXPECT_EQ(lines, expected);

    // A UTF-8 byte order mark is skipped at the very start only.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } marks[] = {
        {"\xEF\xBB\xBFone\r\n\xEF\xBB\xBFtwo\n", {"one\n", "\xEF\xBB\xBFtwo\n"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB", {"\xEF\xBB"}},
        {"\xEF\xBB\xBE\n", {"\xEF\xBB\xBE\n"}},
        {std::string("\xEF\xBB\xBF\x1A") + "after", {}},
        {"", {}},
    };
    // The same reader is opened again for each row, so open has to start afresh, with the check
    // for the mark included. An incomplete or slightly different mark stays as text, and a 0x1A
    // right after the mark ends the reading with no lines.
    for (const auto& m : marks) {
        spit(at("m"), m.bytes);
        ASSERT_TRUE(r.open(at("m")));
        std::vector<std::string> got;
        while (r.read_line(buf, sizeof buf) > 0) got.emplace_back(buf);
        EXPECT_EQ(got, m.lines) << m.bytes;
    }
}

TEST_F(posix_services_test, absolute_paths_versus_option_words) {
    EXPECT_TRUE(sys.is_host_absolute_path("/tmp/x/*.*"));
    EXPECT_FALSE(sys.is_host_absolute_path("/V"));
    EXPECT_FALSE(sys.is_host_absolute_path("/SO"));
    EXPECT_FALSE(sys.is_host_absolute_path("/BOUT.BAT"));
    EXPECT_FALSE(sys.is_host_absolute_path("/H/srv/arc"));
    EXPECT_FALSE(sys.is_host_absolute_path("//x"));
}

TEST_F(posix_services_test, batch_words_for_sh) {
    struct row {
        const char* path;
        const char* word;
    };
    // Words of harmless characters stay bare and others go into single quotes. A single quote
    // cannot stand inside such quotes, so it closes them, adds an escaped quote and opens them
    // again. A leading "-" gets "./" instead, since the shell strips quotes before the command
    // sees the word and would leave an option.
    const row rows[] = {
        {"in/A.DOC", "in/A.DOC"},
        {"sorted/DOC/A-1_b+c,d@e.f", "sorted/DOC/A-1_b+c,d@e.f"},
        {"in\\A.DOC", "in/A.DOC"},
        {"in/a b.doc", "'in/a b.doc'"},
        {"in/it's.doc", "'in/it'\\''s.doc'"},
        {"in/$(rm -rf x);.doc", "'in/$(rm -rf x);.doc'"},
        {"in/100%.doc", "'in/100%.doc'"},
        {"-rf.doc", "./-rf.doc"},
        {"~x", "'~x'"},
    };
    for (const auto& r : rows) EXPECT_EQ(sys.batch_word(r.path), r.word) << r.path;
}

TEST_F(posix_services_test, batch_directory_lines_for_sh) {
    // With -p, parents are made as needed and an existing folder is no error. The path goes
    // through the same separator change and quoting as the other batch words.
    EXPECT_EQ(sys.batch_make_dir("out/DOC"), "mkdir -p -- out/DOC");
    EXPECT_EQ(sys.batch_make_dir("my docs\\it's"), "mkdir -p -- 'my docs/it'\\''s'");
    EXPECT_EQ(sys.batch_make_dir("-x"), "mkdir -p -- ./-x");
}

TEST_F(posix_services_test, rename_new_never_replaces_and_says_why_it_cannot) {
    spit(at("a"), "a");
    spit(at("taken"), "old");
    spit(at("locked"), "l");
    ::chmod(at("locked").c_str(), 0444);
    fs::create_directory(at("dir"));
    // The target is relative, so the link dangles once the last row has moved "a". That is why the
    // check afterwards asks about the link itself and not about what it points to.
    fs::create_symlink("a", at("link"));
    struct stat before;
    ASSERT_EQ(::stat(at("a").c_str(), &before), 0);
    struct row {
        std::string from, to;
        dos_error expected;
    };
    // The order counts: the row that succeeds comes last, because it takes away "a", which the
    // refusals before it need as their source.
    const row rows[] = {
        {at("a"), at("taken"), dos_error::file_exists},
        {at("a"), at("dir"), dos_error::file_exists},
        {at("a"), at("link"), dos_error::file_exists},
        {at("a"), at("missing/a"), dos_error::path_not_found},
        {at("nothing"), at("b"), dos_error::path_not_found},
        {at("locked"), at("dir/locked"), dos_error::access_denied},  // kept, as DOS keeps it
        {at("link"), at("dir/link"), dos_error::other},              // a link is copied, not moved
        {at("a"), at("dir/a"), dos_error::none},
    };
    for (const auto& r : rows) EXPECT_EQ(sys.rename_new(r.from, r.to), r.expected) << r.to;
    EXPECT_EQ(slurp(at("taken")), "old");
    EXPECT_EQ(slurp(at("locked")), "l");
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_FALSE(fs::exists(at("a")));
    struct stat after;
    ASSERT_EQ(::stat(at("dir/a").c_str(), &after), 0);
    // The same file number before and after shows that the file itself was moved and not copied
    // and deleted.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"dir/", "dir/a", "link", "locked", "taken"}));
}

TEST_F(posix_services_test, rename_new_and_link_refuse_another_file_system) {
    scratch_dir shm("/dev/shm");
    // The test needs two file systems. Where both folders lie on one, the rename would succeed and
    // prove nothing.
    if (same_file_system(shm.path(), dir)) GTEST_SKIP() << "/dev/shm is on the same file system";
    spit(at("a"), "a");
    EXPECT_EQ(sys.rename_new(at("a"), shm.path() + "/a"), dos_error::other);
    // The class is other, not path_not_found: both paths are fine, but neither a rename nor a hard
    // link can reach across. The source must stay and the target folder must remain empty.
    EXPECT_EQ(rename_by_link(at("a").c_str(), (shm.path() + "/a").c_str()), dos_error::other);
    EXPECT_EQ(slurp(at("a")), "a");
    EXPECT_TRUE(tree(shm.path()).empty());
}

// Giving the file a second name before the first is removed makes two steps, and each can fail.
// The refusals here test the first step, the held folder the second.
TEST_F(posix_services_test, rename_by_link_moves_without_replacing_or_leaving_two_names) {
    spit(at("a"), "a");
    spit(at("taken"), "old");
    EXPECT_EQ(rename_by_link(at("a").c_str(), at("taken").c_str()), dos_error::file_exists);
    EXPECT_EQ(rename_by_link(at("a").c_str(), at("no/b").c_str()), dos_error::path_not_found);
    EXPECT_EQ(slurp(at("taken")), "old");
    EXPECT_EQ(rename_by_link(at("a").c_str(), at("b").c_str()), dos_error::none);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"b", "taken"}));

    // A source folder that refuses the removal: the new name goes again.
    fs::create_directory(at("held"));
    spit(at("held/c"), "c");
    // The flag needs privileges and a file system that knows it, so held is asked before anything
    // is expected. The object is local and therefore ends before the scratch folder of the fixture
    // does.
    immutable_dir hold(at("held"));
    if (!hold.held()) GTEST_SKIP() << "no immutable flag here";
    EXPECT_EQ(rename_by_link(at("held/c").c_str(), at("c").c_str()), dos_error::other);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"b", "held/", "held/c", "taken"}));
}

TEST_F(posix_services_test, sync_and_remove) {
    spit(at("a"), "a");
    spit(at("locked"), "l");
    ::chmod(at("locked").c_str(), 0444);
    fs::create_directory(at("held"));
    spit(at("held/c"), "c");
    EXPECT_TRUE(sys.sync_file(at("a")));
    EXPECT_FALSE(sys.sync_file(at("missing")));
    // The host allows this removal to whoever may write to the folder, whatever the mode of the
    // file, so the refusal has to come from the service.
    EXPECT_EQ(sys.remove_file(at("locked")), dos_error::access_denied);  // also for root
    EXPECT_EQ(sys.remove_file(at("missing")), dos_error::path_not_found);
    EXPECT_EQ(sys.remove_file(at("a")), dos_error::none);
    {
        // The inner block ends the hold before the listing is taken. Where the flag cannot be set
        // the removal is not tried, so "held/c" is expected in both cases.
        immutable_dir hold(at("held"));
        if (hold.held()) {
            EXPECT_EQ(sys.remove_file(at("held/c")), dos_error::other);
        }
    }
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"held/", "held/c", "locked"}));
}

TEST_F(posix_services_test, identity_by_handle_and_by_path) {
    spit(at("a"), "abc");
    spit(at("b"), "abc");
    ::symlink("a", at("link").c_str());
    dos_handle h = no_handle;
    ASSERT_EQ(sys.open_write_existing(at("a"), h), dos_error::none);
    file_identity by_handle, by_path, other, linked;
    ASSERT_TRUE(sys.identify(h, by_handle));
    ASSERT_TRUE(sys.identify_path(at("a"), by_path));
    ASSERT_TRUE(sys.identify_path(at("b"), other));
    ASSERT_TRUE(sys.identify_path(at("link"), linked));  // followed, as an open follows it
    // The state covers more than the file number, yet the handle, the path and the link must all
    // agree on it while nothing has changed the file. "b" has the same bytes and length and is
    // still another file.
    EXPECT_TRUE(same_file_state(by_handle, by_path));
    EXPECT_TRUE(same_file_state(by_handle, linked));
    EXPECT_FALSE(same_file_number(by_handle, other));
    EXPECT_EQ(by_handle.length, 3);
    EXPECT_FALSE(sys.identify_path(at("missing"), other));

    // A new stamp, a write, a cut: each leaves the file number and moves the
    // state on, the change time at least, whatever the clock's grain.
    file_stamp stamp;
    ASSERT_TRUE(sys.get_stamp(h, stamp));
    // Writes back the stamp just read. The modification time stays the same to the nanosecond, so
    // that time alone could not show that the file was touched.
    ASSERT_TRUE(sys.set_stamp(h, stamp));
    file_identity stamped;
    ASSERT_TRUE(sys.identify(h, stamped));
    EXPECT_TRUE(same_file_number(by_handle, stamped));
    EXPECT_EQ(stamped.modified_nsec, by_handle.modified_nsec);
    ASSERT_TRUE(sys.set_length(h, 1));
    ASSERT_TRUE(sys.sync_handle(h));
    file_identity cut;
    ASSERT_TRUE(sys.identify_path(at("a"), cut));
    EXPECT_EQ(cut.length, 1);
    // The length went from 3 to 1, so the states differ even if both times fell on the same tick
    // of the clock.
    EXPECT_FALSE(same_file_state(by_handle, cut));
    sys.close(h);
    EXPECT_EQ(slurp(at("a")), "a");
    EXPECT_FALSE(sys.sync_handle(no_handle));
    EXPECT_FALSE(sys.set_length(no_handle, 0));
    EXPECT_TRUE(sys.sync_folder(dir));
    EXPECT_TRUE(sys.sync_folder(""));  // the current folder
    EXPECT_FALSE(sys.sync_folder(at("missing")));
}

// Both streams end in one pipe, and 100 short lines alternate between them. The order holds if
// each call has written its text before the next begins; output held back for one stream would
// come out of turn.
TEST(console, crlf_and_order_through_one_pipe) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which flushes no stdio buffers, so text still held in one
    // would be missing from the result. It also keeps the child from running the rest of the test
    // program.
    if (pid == 0) {
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        posix_services sys;
        for (int i = 0; i < 50; ++i) {
            con_printf(sys, console_stream::out, "o%d\n", i);
            con_printf(sys, console_stream::err, "e%d\n", i);
        }
        ::_exit(0);
    }
    ::close(p[1]);
    std::string got;
    char buf[4096];
    // The loop ends when the pipe has no writer left: the parent has closed its own write end
    // above, and those of the child go when it exits.
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        char pair[32];
        std::snprintf(pair, sizeof pair, "o%d\r\ne%d\r\n", i, i);
        expected += pair;
    }
    EXPECT_EQ(got, expected);
}

// A two-byte character becomes three bytes of UTF-8, while escape sequences pass through as they
// are, so colours still work on the terminal.
TEST(console, utf8_display_of_cp932_output) {
    EXPECT_EQ(cp932_to_utf8_display("\x86\xa2\x86\xa2"), "\xe2\x94\x80\xe2\x94\x80");
    EXPECT_EQ(cp932_to_utf8_display(sjis("ファイル ok\n")), "ファイル ok\n");
    EXPECT_EQ(cp932_to_utf8_display("\x1b[36m"), "\x1b[36m");
    // A byte that is no code page 932 character passes unchanged.
    EXPECT_EQ(cp932_to_utf8_display("\xff"), "\xff");
}

TEST(console, host_text_into_cp932) {
    std::string out;
    EXPECT_TRUE(host_to_cp932("表.txt", out));
    // The second byte of this character is 0x5C, the same as a backslash. Code that looks for
    // separators byte by byte in such text would cut the name in two.
    EXPECT_EQ(out, "\x95\x5c.txt");
    EXPECT_FALSE(host_to_cp932("\xff\xfe.txt", out));  // not UTF-8: unchanged
    // On failure the string still receives the input as it came, replacing the earlier result, so
    // a caller can go on with it.
    EXPECT_EQ(out, "\xff\xfe.txt");
    EXPECT_FALSE(host_to_cp932("\xf0\x9f\x98\x80", out));  // no such character in cp932
    EXPECT_EQ(out, "\xf0\x9f\x98\x80");
}

}  // namespace

TEST(locale_names, the_codeset_is_the_suffix_after_the_dot) {
    struct name_case {
        const char* name;
        const char* codeset;
    };
    // The codeset ends at "@", so a modifier is not part of it. Without a dot the answer is empty,
    // also when a modifier is there.
    for (name_case c : {name_case{"ja_JP.SJIS", "SJIS"},
                        {"en_US.UTF-8@euro", "UTF-8"},
                        {"ja_JP.eucJP", "eucJP"},
                        {"ja_JP", ""},
                        {"C", ""},
                        {"", ""},
                        {"de_DE@euro", ""}})
        EXPECT_EQ(codeset_of_locale_name(c.name), c.codeset) << c.name;
}

TEST(user_config, xdg_config_home_then_home_and_a_relative_value_is_ignored) {
    struct env_case {
        const char* xdg;  ///< nullptr: unset
        const char* home;
        const char* path;
    };
    // An empty XDG_CONFIG_HOME counts as unset, and a relative one is passed over in favour of
    // HOME. With neither variable the path is empty.
    const env_case cases[] = {
        {"/x/conf", "/h", "/x/conf/hakowake/hakowake.CFG"},
        {nullptr, "/h", "/h/.config/hakowake/hakowake.CFG"},
        {"", "/h", "/h/.config/hakowake/hakowake.CFG"},
        {"rel/conf", "/h", "/h/.config/hakowake/hakowake.CFG"},
        {nullptr, nullptr, ""},
    };
    // The values are copied, since a later setenv may make the pointers from getenv invalid.
    // Whether each variable was set is kept apart, because an empty value and an unset one look
    // the same in the copy.
    std::string saved_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    bool had_xdg = std::getenv("XDG_CONFIG_HOME") != nullptr;
    bool had_home = std::getenv("HOME") != nullptr;
    posix_services sys;
    for (const env_case& c : cases) {
        SCOPED_TRACE(c.xdg == nullptr ? "(unset)" : c.xdg);
        if (c.xdg != nullptr)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        if (c.home != nullptr)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        // A failed expectation does not leave the loop, so the restoring below is still reached.
        EXPECT_EQ(sys.user_config_path(), c.path);
    }
    // The environment belongs to the whole process, so a value left over from the table would
    // reach the tests that run later.
    if (had_xdg)
        ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (had_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}
