// Whole runs under --journal, taken back with --undo: a copy run, a
// --recursive --move run (on one file system and from a tmpfs), an overwrite
// run; names with blanks, line ends, bytes that are not UTF-8 and 255 bytes.
// Each leaves the tree as it was: paths, bytes, stamps, modes. What changed
// after the run, or now stands where a file would go back, is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a small tree in its own sandbox, runs the program on it with --journal, then
// runs it again with --undo and compares disk, output and exit status with what stood before. Runs
// start in the sandbox's work folder, so relative arguments such as in/A.DOC and --journal=j
// resolve there. state_of gives the snapshots for whole-tree comparison, while the smaller tests
// check a listing or single files. The order is fixed: snapshot, run, any tampering, undo,
// compare. The config below sends .DOC files to out/DOC and .TXT files to out/TXT/DEEP, the paths
// the tests look in.
const char* config = "head_path = out\nother_path = out/ETC\nA:.DOC = DOC\nA:.TXT = TXT/DEEP\n";
// Nanoseconds since 1970. The nonzero part below one second makes a time that was restored in
// whole seconds or microseconds compare unequal.
constexpr std::int64_t stamp = 1600000000123456789LL;

/// Every entry below `dir`: a file's bytes, time and mode, a folder's mode.
std::map<std::string, std::string> state_of(const std::string& dir) {
    // Keyed by path relative to dir, so two snapshots compare with one ==, and a missing, extra or
    // altered entry makes them differ.
    std::map<std::string, std::string> s;
    // A folder that does not exist gives an empty map, the same as an empty folder.
    if (!fs::exists(dir)) return s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        // The program leaves this file in its working folder, so it would differ before and after
        // a run. The whole relative path is compared, so a file of this name in a subfolder would
        // still count.
        if (rel == "HAKOWAKE.ERR") continue;
        struct stat st;
        // lstat describes a symbolic link itself and not its target. An entry that cannot be read
        // is left out of the map.
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        // The mask keeps the permission, setuid, setgid and sticky bits. The number is printed in
        // decimal, so 0644 shows as "mode 420" in a failure message.
        std::string v = "mode " + std::to_string(st.st_mode & 07777);
        // Folders get no time here, because creating and removing entries in them moves their
        // stamp even when the tree ends up the same.
        if (S_ISREG(st.st_mode))
            v += " time " + std::to_string(mtime_ns(e.path().string())) + " bytes " +
                 slurp(e.path().string());
        s[rel] = v;
    }
    return s;
}

/// The names every case carries.
std::vector<std::string> hard_names() {
    // The position in this list matters: the test puts odd positions in sub/ and derives size and
    // mode from it. The long name is 251 + 4 = 255 bytes, the usual limit for one name on Linux.
    // Adding a name changes the count of 7 in the expected summary.
    return {"A.DOC", "b c.DOC", "cr\r.DOC", "lf\n.DOC", "\xff\xfe.DOC",
            std::string(251, 'n') + ".DOC", "deep.TXT"};
}

// Writes a file with an exact mode, set by chmod so that the umask has no say in it.
void put(const std::string& path, const std::string& bytes, int mode) {
    spit(path, bytes);
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    // Must come after the write, which would set the modification time to now.
    set_mtime_ns(path, stamp);
}

// One row of the parameterized test: which options the run gets and how the tree is laid out
// first.
struct undo_case {
    const char* tag;
    bool move;
    bool across;     ///< the sources on a tmpfs (/dev/shm), the journal's run on the disk
    bool overwrite;  ///< every destination exists already, older; /SO
    /// Modes other than 0644. A move by a copy keeps what the copy engine
    /// keeps of the source, and so does the copy that takes it back.
    bool modes_vary;
};

// GoogleTest finds this by argument-dependent lookup and prints the tag for a failing row instead
// of the raw bytes of the struct.
void PrintTo(const undo_case& c, std::ostream* os) {
    *os << c.tag;
}

// Holds nothing itself. The sandbox is made in the test body, so each row starts from a fresh
// tree.
class taken_back : public ::testing::TestWithParam<undo_case> {};

// Builds sources and, for overwrite rows, older destinations, takes snapshots, runs, undoes and
// expects the snapshots again. A second undo must then change neither the tree nor the journal.
TEST_P(taken_back, leaves_the_tree_as_it_was) {
    const undo_case& c = GetParam();
    sandbox sb;
    sb.write_config(config);
    // Declared outside the if so that the tmpfs folder lives until the test ends. It stays null
    // for rows that keep the sources in the sandbox.
    std::unique_ptr<scratch_dir> shm;
    std::string in = sb.path("work/in");
    if (c.across) {
        shm = std::make_unique<scratch_dir>("/dev/shm");
        // On one file system a move could be a plain rename, and the row would not exercise the
        // path it is meant for.
        if (same_file_system(shm->path(), sb.root())) GTEST_SKIP() << "/dev/shm is on the disk";
        in = shm->path() + "/in";
    }
    fs::create_directories(in + "/sub");
    int n = 0;
    for (const std::string& name : hard_names()) {
        // Half the files one folder down, for --recursive; modes differ.
        std::string at = in + (n % 2 ? "/sub/" : "/") + name;
        // Sizes grow by 9000 bytes per file, from a few bytes up to about 54000. The condition
        // groups as (n % 3 || !modes_vary), so with varying modes the files at 0, 3 and 6 get 0600
        // and the others 0644.
        put(at, "bytes of " + name + std::string(static_cast<std::size_t>(n) * 9000, 'x'),
            n % 3 || !c.modes_vary ? 0644 : 0600);
        ++n;
    }
    if (c.overwrite) {
        fs::create_directories(sb.path("work/out/DOC"));
        fs::create_directories(sb.path("work/out/TXT/DEEP"));
        for (const std::string& name : hard_names()) {
            // Repeats the routing of the config by hand. Files from sub/ land in the same folder
            // as the others, so no subfolder is needed here.
            std::string dir = name.ends_with(".TXT") ? "work/out/TXT/DEEP/" : "work/out/DOC/";
            put(sb.path(dir + name), "older " + name, c.modes_vary ? 0640 : 0644);
            // 86400000000000 ns is one day, which makes the destination older than its source. It
            // must follow put, which has just set the stamp itself.
            set_mtime_ns(sb.path(dir + name), stamp - 86400000000000LL);
        }
    }
    // Both are needed for the across rows, where the sources lie outside work. In the other rows
    // in_before repeats a part of work_before.
    const auto work_before = state_of(sb.path("work")), in_before = state_of(in);

    // The journal goes one level above work, so neither it nor its backup folder shows up in the
    // snapshots of work.
    std::vector<std::string> args = {in + "/*.*", "--journal=../run.journal", "--recursive"};
    if (c.move) args.emplace_back("--move");
    if (c.overwrite) args.emplace_back("/SO");
    program_result r = sb.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
    // Guards the comparison after the undo: a run that did nothing would leave the tree equal to
    // its snapshot and pass for a perfect undo.
    ASSERT_NE(state_of(sb.path("work")), work_before);

    // Seven is the number of hard_names, whether or not the run overwrote anything.
    const std::string done = crlf("Summary: 7 restored, 0 kept, 0 failed\n");
    r = sb.run({"--undo=../run.journal", "--summary", "--lang=en"});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with(done)) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(state_of(sb.path("work")), work_before);
    EXPECT_EQ(state_of(in), in_before);
    // The files that were overwritten have been put back from the backup, so its folder must be
    // gone too.
    EXPECT_FALSE(fs::exists(sb.path("run.journal.backup")));

    // Taken back once: a second undo finds nothing to do.
    const std::string journal = sb.read_file("run.journal");
    // The whole output is compared this time, so the summary must be the sole line, with no file
    // named before it.
    r = sb.run({"--undo=../run.journal", "--summary", "--lang=en"});
    EXPECT_EQ(r.out, crlf("Summary: 0 restored, 0 kept, 0 failed\n"));
    EXPECT_EQ(r.status, 0);
    // An undo with nothing to do must not append to the journal either.
    EXPECT_EQ(sb.read_file("run.journal"), journal);
    EXPECT_EQ(state_of(sb.path("work")), work_before);
}

// Fields in order: tag, move, across, overwrite, modes_vary. The moves that cross file systems or
// overwrite keep all modes at 0644.
const undo_case cases[] = {
    {"copy", false, false, false, true},
    {"move", true, false, false, true},
    {"move_across", true, true, false, false},
    {"overwrite", false, false, true, true},
    {"move_over", true, false, true, false},
    {"overwrite_across", false, true, true, true},
};

// The tag becomes the last part of the test name, so tags must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(journal_posix, taken_back, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.tag); });

// Builds the name column of an output line: short paths are padded to 13 characters, longer ones
// get one blank. A path of 5 characters gets 8 blanks, one of 12 gets 1, and one of 40 also gets
// 1.
std::string name_line(const std::string& path) {
    return path.size() >= 12 ? path + " " : path + std::string(13 - path.size(), ' ');
}

TEST(journal_posix, undo_writes_its_own_lines_in_both_languages) {
    // Without --lang=en the expected text is Japanese, and it is compared through dos() instead of
    // crlf().
    for (bool en : {true, false}) {
        sandbox sb;
        sb.write_config(config);
        sb.write_file("work/in/A.DOC", "moved");
        sb.write_file("work/in/B.TXT", "copied");
        // Both runs write to the same journal, the second appending to it, so one undo covers the
        // two.
        ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j", "--move"}).status, 0);
        ASSERT_EQ(sb.run({"in/B.TXT", "--journal=j"}).status, 0);
        std::vector<std::string> args = {"--undo=j", "--summary"};
        if (en) args.emplace_back("--lang=en");
        program_result r = sb.run(args);
        const std::string b = sb.path("work/out/TXT/DEEP/B.TXT"), a = sb.path("work/out/DOC/A.DOC");
        // The later run is undone first, so B.TXT comes before A.DOC. A copy is undone by removing
        // it, a move by naming the place the file went back to. Paths print in full although the
        // runs were given relative ones.
        std::string want = name_line(b) + (en ? "<--- (the copy removed)\n" : "<--- (コピーを削除)\n") +
                           name_line(a) + "<--- " + sb.path("work/in/A.DOC") + "\n" +
                           (en ? "Summary: 2 restored, 0 kept, 0 failed\n"
                               : "集計: 元に戻した 2  残した 0  失敗 0\n");
        EXPECT_EQ(r.out, en ? crlf(want) : dos(want)) << en;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // There is no out/ in the list: the folders the runs created must go along with the files.
        EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "in/A.DOC",
                                                                    "in/B.TXT", "j"}));
    }
}

TEST(journal_posix, what_changed_after_the_run_or_stands_in_the_way_is_kept) {
    sandbox sb;
    sb.write_config(config);
    sb.write_file("work/in/A.DOC", "moved away");
    sb.write_file("work/in/B.TXT", "copied");
    ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j", "--move"}).status, 0);
    ASSERT_EQ(sb.run({"in/B.TXT", "--journal=j"}).status, 0);
    // A new file where the moved one would go back; the copy changed.
    sb.write_file("work/in/A.DOC", "a new file at the old place");
    sb.write_file("work/out/TXT/DEEP/B.TXT", "changed after the run");
    const std::string journal = sb.read_file("work/j");
    program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
    const std::string a = sb.path("work/out/DOC/A.DOC"), b = sb.path("work/out/TXT/DEEP/B.TXT");
    EXPECT_EQ(r.out, crlf(name_line(b) + "\n" + name_line(a) + "\n" +
                          "Summary: 0 restored, 2 kept, 0 failed\n"));
    EXPECT_EQ(r.err, crlf("It changed or went after the run; it was not taken back\n"
                          "A file of that name is at its old place; both were kept\n"));
    // Files kept where the run left them: under --summary, status 2.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "a new file at the old place");
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "moved away");
    EXPECT_EQ(sb.read_file("work/out/TXT/DEEP/B.TXT"), "changed after the run");
    EXPECT_EQ(sb.read_file("work/in/B.TXT"), "copied");
    // Kept files are not marked undone: once the way is clear, they go back.
    EXPECT_EQ(sb.read_file("work/j"), journal);
    fs::remove(sb.path("work/in/A.DOC"));
    r = sb.run({"--undo=j", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 1 restored, 1 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "moved away");
}

// A copy removed since the run is reported as gone, not kept, and is not
// tried again; a replaced file kept because it changed names the backup
// that still holds its old content.
TEST(journal_posix, undo_says_what_is_gone_and_where_a_backup_stays) {
    sandbox sb;
    sb.write_config(config);
    sb.write_file("work/in/B.TXT", "copied");
    sb.write_file("work/in/C.DOC", "new content");
    sb.write_file("work/out/DOC/C.DOC", "old content");
    ASSERT_EQ(sb.run({"in/*.*", "--journal=j", "/SO"}).status, 0);
    fs::remove(sb.path("work/out/TXT/DEEP/B.TXT"));
    sb.write_file("work/out/DOC/C.DOC", "edited after the run");
    const std::string b = sb.path("work/out/TXT/DEEP/B.TXT"), c = sb.path("work/out/DOC/C.DOC");
    program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
    // The backup is named by C.DOC's record, beside the journal as given.
    const std::string journal = sb.read_file("work/j");
    const std::size_t at = journal.find("begin ", journal.find("C.DOC") - 80);
    ASSERT_NE(at, std::string::npos) << journal;
    const std::string serial = journal.substr(at + 6, journal.find(' ', at + 6) - at - 6);
    EXPECT_EQ(r.out, crlf(name_line(c) + "\n" + name_line(b) + "<--- (the copy is gone already)\n" +
                          "Summary: 0 restored, 1 kept, 0 failed\n"));
    EXPECT_EQ(r.err, crlf("It changed or went after the run; it was not taken back\n"
                          "Its content before the overwrite stays in j.backup/" + serial +
                          "\n"));
    EXPECT_EQ(r.status, 2);  // under --summary, a file kept
    EXPECT_EQ(sb.read_file("work/j.backup/" + serial), "old content");
    r = sb.run({"--undo=j", "--summary", "--lang=en"});
    EXPECT_EQ(r.out, crlf(name_line(c) + "\nSummary: 0 restored, 1 kept, 0 failed\n"));
}

// A moved file whose old folder refuses new entries (here an immutable
// folder, which root cannot write either) is reported as such, not as a
// file of the same name that is read-only.
TEST(journal_posix, undo_into_a_folder_that_refuses_it_says_so) {
    sandbox sb;
    sb.write_config(config);
    sb.write_file("work/in/A.DOC", "moved");
    ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j", "--move"}).status, 0);
    immutable_dir frozen(sb.path("work/in"));
    if (!frozen.held()) GTEST_SKIP() << "the file system or the process refuses the immutable flag";
    program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
    EXPECT_EQ(r.err, crlf("Its old folder cannot be written (a read-only disk, or no right to "
                          "write there)\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "moved");
}

TEST(journal_posix, two_journals_are_taken_back_newest_first) {
    sandbox sb;
    sb.write_config(config);
    // A second config with another head path, so that the file can travel on: in/ to out/DOC/ in
    // the first run, then out/DOC/ to far/DOC/ in the second.
    sb.write_file("work/far.CFG", "head_path = far\nother_path = far/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "travels twice");
    set_mtime_ns(sb.path("work/in/A.DOC"), stamp);
    ASSERT_EQ(sb.run({"in/A.DOC", "--journal=one", "--move"}).status, 0);
    ASSERT_EQ(sb.run({"out/DOC/A.DOC", "--journal=two", "--move", "--config=far.CFG"}).status, 0);
    EXPECT_EQ(sb.read_file("work/far/DOC/A.DOC"), "travels twice");

    // The older journal first: its file has gone on since, so it stays.
    program_result r = sb.run({"--undo=one", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 0 restored, 1 kept, 0 failed\n"))) << r.out;
    r = sb.run({"--undo=two", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 1 restored, 0 kept, 0 failed\n"))) << r.out;
    // The same command that kept the file above now succeeds, because undoing the second journal
    // has put it back in out/DOC.
    r = sb.run({"--undo=one", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 1 restored, 0 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "travels twice");
    // The stamp must survive two moves and two ways back.
    EXPECT_EQ(mtime_ns(sb.path("work/in/A.DOC")), stamp);
    EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"HAKOWAKE.ERR", "far.CFG", "in/",
                                                                "in/A.DOC", "one", "two"}));
}

TEST(journal_posix, a_missing_journal_or_a_file_that_is_none_changes_nothing) {
    struct row {
        const char* tag;
        const char* bytes;  ///< nullptr: no file
        const char* message;
    };
    // The last digit matters in the fourth row: "hakowake-journal 10" begins with the accepted
    // header "hakowake-journal 1", so a check of the prefix alone would let it through.
    const row rows[] = {
        {"missing", nullptr, "The journal (J) cannot be read\n"},
        {"text", "hello\nworld\n", "J is not a journal\n"},
        {"another version", "hakowake-journal 2\n", "J is not a journal\n"},
        {"another format", "hakowake-journal 10\n", "J is not a journal\n"},
        {"bytes", "\x7f\x45LF\x02\x01", "J is not a journal\n"},
    };
    for (const row& w : rows) {
        sandbox sb;
        if (w.bytes) sb.write_file("work/J", w.bytes);
        // Both uses of the file must refuse it: reading it for an undo and appending a new run to
        // it.
        for (const char* option : {"--undo=J", "--journal=J"}) {
            std::vector<std::string> args = {"--lang=en", option};
            // The third character tells the options apart, 'j' for --journal and 'u' for --undo. A
            // run needs a source pattern, an undo does not.
            if (option[2] == 'j') args.emplace_back("*.*");
            // For a run a missing journal is no error, since it simply starts a new one.
            if (option[2] == 'j' && w.bytes == nullptr) continue;
            sb.write_config(config);
            program_result r = sb.run(args);
            EXPECT_EQ(r.err, crlf(w.message)) << w.tag << " " << option;
            EXPECT_EQ(r.status, 1) << w.tag;
            // A refused undo must not create the journal, and a refused run must not remove or
            // rewrite the foreign file.
            EXPECT_EQ(sb.exists("work/J"), w.bytes != nullptr) << w.tag;
            if (w.bytes) {
                EXPECT_EQ(sb.read_file("work/J"), w.bytes) << w.tag;
            }
        }
    }
}

TEST(journal_posix, a_line_cut_short_reads_as_not_done) {
    sandbox sb;
    sb.write_config(config);
    sb.write_file("work/in/A.DOC", "whole");
    ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j", "--move"}).status, 0);
    // The "done" line lost half its bytes to a crash.
    std::string j = sb.read_file("work/j");
    // The cut below relies on this ending. Taking 4 bytes off "done 2\n" leaves "don" with no line
    // end.
    ASSERT_TRUE(j.ends_with("\ndone 2\n")) << j;
    sb.write_file("work/j", j.substr(0, j.size() - 4));
    // A later run appends after the cut line, which stays one bad line.
    sb.write_file("work/in/B.TXT", "next");
    ASSERT_EQ(sb.run({"in/B.TXT", "--journal=j"}).status, 0);
    program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
    // Two restored means that the move with the damaged line is still taken back, and that the run
    // appended after it is read correctly.
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 2 restored, 0 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "whole");
    EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "in/A.DOC",
                                                                "in/B.TXT", "j"}));
}

}  // namespace

namespace {

// Each start is a beginning of the valid first line without its line end. Unlike a complete but
// wrong first line, this counts as an empty journal and not as a foreign file.
TEST(journal_posix, a_journal_cut_in_its_first_line_holds_nothing_yet) {
    for (const char* start : {"", "hako", "hakowake-journal 1"}) {
        sandbox sb;
        sb.write_config(config);
        sb.write_file("work/j", start);
        program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
        EXPECT_EQ(r.out, crlf("Summary: 0 restored, 0 kept, 0 failed\n")) << start;
        EXPECT_EQ(r.status, 0);
        // The undo leaves the partial line alone; mending it is left to the next run.
        EXPECT_EQ(sb.read_file("work/j"), start);
        // A run mends the line and goes on.
        sb.write_file("work/in/A.DOC", "a");
        ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j"}).status, 0);
        EXPECT_TRUE(sb.read_file("work/j").starts_with("hakowake-journal 1\nrun 1\n")) << start;
        r = sb.run({"--undo=j", "--summary", "--lang=en"});
        EXPECT_TRUE(r.out.ends_with(crlf("Summary: 1 restored, 0 kept, 0 failed\n"))) << r.out;
    }
}

}  // namespace

namespace {

// The sources on a tmpfs of a private mount namespace, the destinations on
// the disk: every move is a copy, and so is every way back.
TEST(journal_posix, a_move_from_a_private_tmpfs_is_taken_back) {
    // Mounting inside a new namespace needs root, and the script depends on the unshare tool.
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root";
    sandbox sb;
    sb.write_config(config);
    // The mount point is made on the disk, since the script mounts over it from inside the
    // namespace.
    fs::create_directories(sb.path("work/mnt"));
    // The script takes the program's path as $0. Its state function lists path, type and mode of
    // everything but the journal and the error file, then size, time and checksum of the files in
    // mnt. The pruned ./mnt avoids listing that folder twice, and LC_ALL=C fixes the sort order.
    // Exit 3 means sources were left behind by the move, exit 4 that the two states differ.
    const std::string script = R"sh(set -e
mount -t tmpfs tmpfs mnt
mkdir -p mnt/in/sub
printf 'on the tmpfs' > mnt/in/A.DOC
printf 'a blank' > 'mnt/in/sub/b c.DOC'
printf 'deep text' > mnt/in/sub/deep.TXT
touch -d @1600000000.123456789 mnt/in/A.DOC 'mnt/in/sub/b c.DOC' mnt/in/sub/deep.TXT
state() { find mnt . -path ./mnt -prune -o ! -name HAKOWAKE.ERR ! -name j -printf '%p %y %m\n' | LC_ALL=C sort
          find mnt -type f -printf '%p %s %T@\n' -exec md5sum {} + | LC_ALL=C sort; }
before=$(state)
"$0" 'mnt/in/*.*' --journal=j --recursive --move
[ -z "$(find mnt/in -type f)" ] || { echo 'not moved'; exit 3; }
"$0" --undo=j --summary --lang=en
after=$(state)
[ "$before" = "$after" ] || { printf '%s\n----\n%s\n' "$before" "$after"; exit 4; }
)sh";
    // The first argument after the script becomes $0. The private mount lasts as long as the
    // processes in its namespace, so nothing has to be unmounted here.
    program_result r =
        run_process("/usr/bin/unshare", {"-m", "sh", "-c", script, sb.program()}, {}, sb.path("work"));
    // Even root may be denied a mount, for example in a container. That says nothing about the
    // program, so the test is skipped.
    if (r.status != 0 && r.err.find("mount") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 3 restored, 0 kept, 0 failed\n"))) << r.out;
    // Seen from outside the namespace mnt/ is an empty folder again. The missing out/ shows that
    // the undo removed the destination folders.
    EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"HAKOWAKE.ERR", "j", "mnt/"}));
}

}  // namespace

namespace {

// A journal kept in the folder being sorted: neither it nor a backup beside
// it is ever one of the files the run sorts, under any spelling of its path.
TEST(journal_posix, the_journal_and_its_backups_are_not_sorted) {
    for (const char* journal :
         {"in/run.journal", "./in/run.journal", "in//run.journal", "link/run.journal"}) {
        SCOPED_TRACE(journal);
        sandbox sb;
        sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
        sb.write_file("work/in/A.DOC", "new");
        sb.write_file("work/in/sub/B.DOC", "new b");
        sb.write_file("work/out/DOC/A.DOC", "old");
        sb.write_file("work/out/DOC/B.DOC", "old b");
        const auto before = state_of(sb.path("work"));
        fs::create_directory_symlink("in", sb.path("work/link"));
        const std::string option = std::string("--journal=") + journal;
        program_result r =
            sb.run({"in/*.*", option, "--recursive", "--move", "/SO", "--summary", "--lang=en"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.ends_with(
            crlf("Summary: 2 processed, 2 moved, 0 copied (source kept), 0 not moved (same name), "
                 "0 failed\n")))
            << r.out;
        EXPECT_TRUE(sb.exists("work/in/run.journal"));
        EXPECT_EQ(tree(sb.path("work/in/run.journal.backup")).size(), 2u);
        r = sb.run({std::string("--undo=") + journal, "--summary", "--lang=en"});
        EXPECT_TRUE(r.out.ends_with(crlf("Summary: 2 restored, 0 kept, 0 failed\n"))) << r.out;
        fs::remove(sb.path("work/link"));
        auto after = state_of(sb.path("work"));
        after.erase("in/run.journal");
        EXPECT_EQ(after, before);
    }
}

}  // namespace

namespace {

// After a copy run the source path comes to lead to the copy itself: the
// source replaced by a link to it, or its folder by a link to the copy's
// folder. The copy's bytes are then the only ones: undo keeps them.
TEST(journal_posix, a_copy_that_the_source_path_leads_to_is_kept) {
    struct lead_case {
        const char* what;
        void (*lead)(const sandbox& sb);
    };
    const lead_case leads[] = {
        {"the source is a link to its copy",
         [](const sandbox& sb) {
             fs::remove(sb.path("work/in/A.DOC"));
             fs::create_symlink("../out/DOC/A.DOC", sb.path("work/in/A.DOC"));
         }},
        {"the source's folder is a link to the copy's folder",
         [](const sandbox& sb) {
             fs::remove_all(sb.path("work/in"));
             fs::create_directory_symlink("out/DOC", sb.path("work/in"));
         }},
    };
    for (const lead_case& c : leads) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(config);
        sb.write_file("work/in/A.DOC", "the only bytes");
        ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j"}).status, 0);
        c.lead(sb);
        const std::string journal = sb.read_file("work/j");
        program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
        EXPECT_EQ(r.out, crlf(name_line(sb.path("work/out/DOC/A.DOC")) + "\n" +
                              "Summary: 0 restored, 1 kept, 0 failed\n"));
        EXPECT_EQ(r.err, crlf("Its source is gone or changed; the copy was kept\n"));
        EXPECT_EQ(r.status, 2) << "under --summary a file kept";
        EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "the only bytes");
        EXPECT_EQ(sb.read_file("work/j"), journal);
    }
}

}  // namespace

namespace {

// What an undo of a move leaves when it is ended on the way back, made by
// hand after a move run: the file back whole beside the moved one (a copy
// back, before the moved one went), two hard links of it (a rename by a link
// and an unlink, between the two), or part of it (a copy back cut short).
// The next undo finishes the first two and keeps both files of the third.
TEST(journal_posix, an_undo_ended_on_the_way_back_is_finished_by_the_next) {
    struct ended_case {
        const char* what;
        void (*leave)(const std::string& moved, const std::string& source);
        bool finished;
    };
    const ended_case ended[] = {
        {"a whole copy back",
         [](const std::string& moved, const std::string& source) {
             fs::copy_file(moved, source);
             set_mtime_ns(source, stamp);
         },
         true},
        {"two names of one file",
         [](const std::string& moved, const std::string& source) {
             fs::create_hard_link(moved, source);
         },
         true},
        {"half a copy back",
         [](const std::string&, const std::string& source) { spit(source, "the fir"); }, false},
    };
    for (const ended_case& c : ended) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(config);
        sb.write_file("work/in/A.DOC", "the file moved");
        set_mtime_ns(sb.path("work/in/A.DOC"), stamp);
        ASSERT_EQ(sb.run({"in/A.DOC", "--journal=j", "--move"}).status, 0);
        const std::string moved = sb.path("work/out/DOC/A.DOC"), source = sb.path("work/in/A.DOC");
        c.leave(moved, source);
        program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
        // Under --summary a file kept ends the undo with status 2.
        EXPECT_EQ(r.status, c.finished ? 0 : 2);
        if (c.finished) {
            EXPECT_EQ(r.out, crlf(name_line(moved) + "<--- " + source + "\n" +
                                  "Summary: 1 restored, 0 kept, 0 failed\n"));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(sb.read_file("work/in/A.DOC"), "the file moved");
            EXPECT_EQ(mtime_ns(source), stamp);
            EXPECT_FALSE(sb.exists("work/out/DOC/A.DOC"));
            // Marked undone: a third undo has nothing to do.
            EXPECT_EQ(sb.run({"--undo=j", "--summary", "--lang=en"}).out,
                      crlf("Summary: 0 restored, 0 kept, 0 failed\n"));
        } else {
            EXPECT_EQ(r.out,
                      crlf(name_line(moved) + "\n" + "Summary: 0 restored, 1 kept, 0 failed\n"));
            EXPECT_EQ(r.err, crlf("A file of that name is at its old place; both were kept\n"));
            EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "the file moved");
            EXPECT_EQ(sb.read_file("work/in/A.DOC"), "the fir");
        }
    }
}

}  // namespace

namespace {

// A planned copy is recorded before its file is created: undo removes what
// stands at its destination only when the run noted the create ("made").
// Without that note the file is another program's, even one shorter than
// the source that looks like a part; a plan cut short was never flushed,
// so nothing of its window began.
TEST(journal_posix, a_planned_copy_takes_back_only_a_file_it_made) {
    struct planned_case {
        const char* tag;
        const char* tail;  ///< after the plan line
        bool cut;          ///< the plan line lost its line end
        const char* summary;
        bool stays;
    };
    const planned_case planned[] = {
        {"not made", "", false, "Summary: 0 restored, 0 kept, 0 failed\n", true},
        {"made", "made 2\n", false, "Summary: 1 restored, 0 kept, 0 failed\n", false},
        {"plan cut short", "", true, "Summary: 0 restored, 0 kept, 0 failed\n", true},
    };
    for (const planned_case& c : planned) {
        sandbox sb;
        sb.write_file("work/in/A.DOC", "whole");
        set_mtime_ns(sb.path("work/in/A.DOC"), stamp);
        sb.write_file("work/out/DOC/A.DOC", "old");
        std::string plan = "plan 2 copy 5 1600000000.123456789 " + sb.path("work/in/A.DOC") + " " +
                           sb.path("work/out/DOC/A.DOC");
        sb.write_file("work/j", "hakowake-journal 1\nrun 1\n" + plan + (c.cut ? "" : "\n") + c.tail);
        program_result r = sb.run({"--undo=j", "--summary", "--lang=en"});
        EXPECT_TRUE(r.out.ends_with(crlf(c.summary))) << c.tag << "\n" << r.out;
        EXPECT_EQ(r.err, "") << c.tag;
        EXPECT_EQ(r.status, 0) << c.tag;
        EXPECT_EQ(sb.exists("work/out/DOC/A.DOC"), c.stays) << c.tag;
        if (c.stays) {
            EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "old") << c.tag;
        }
        EXPECT_EQ(sb.read_file("work/in/A.DOC"), "whole") << c.tag;
    }
}

}  // namespace
