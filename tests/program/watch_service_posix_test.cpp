// --watch as a service that runs for months: a file is taken only once it
// is whole, a later file of a sorted name and a restart meet the same-name
// rules as any run, links are taken, the watched folder that goes is said,
// the journal is held by one run at a time. Each case runs the built
// program over real folders with real timing, waits on conditions with a
// bound, and compares the exact bytes it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <set>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "support/watch_run.h"

namespace {

namespace fs = std::filesystem;

/// A file held open for writing by the test, written in pieces.
class writer {
  public:
    explicit writer(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~writer() { close(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;
    bool write(const std::string& bytes) {
        return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) ==
                               static_cast<ssize_t>(bytes.size());
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

std::string arrow(const std::string& name, const std::string& dest) {
    std::string line = name;
    line.resize(std::max<std::size_t>(line.size(), 12), ' ');
    std::string d = dest;
    d.resize(std::max<std::size_t>(d.size(), 10), ' ');
    return line + " ---> " + d + "\r\n";
}

// Firefox makes the final name empty at the start, writes NAME.part, and
// renames it over NAME at the end, long after the settle time.
TEST(watch_service, a_placeholder_waits_for_its_partial_download) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    f.sb.write_file("work/in/REPORT.TXT", "");
    writer part(f.sb.path("work/in/REPORT.TXT.part"));
    std::string whole;
    for (int i = 0; i < 4; ++i) {
        std::string piece(40000, static_cast<char>('a' + i));
        ASSERT_TRUE(part.write(piece));
        whole += piece;
        pause_ms(150);
    }
    part.close();
    // Made after the placeholder, this one settles after it: by the time it
    // is sorted, the placeholder would have been too.
    f.sb.write_file("work/in/MARK.ZZZ", "mark");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/MARK.ZZZ"); }));
    EXPECT_FALSE(f.sb.exists("work/sorted/DOC/REPORT.TXT"));
    fs::rename(f.sb.path("work/in/REPORT.TXT.part"), f.sb.path("work/in/REPORT.TXT"));
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/REPORT.TXT"); }));
    ASSERT_TRUE(wait_until([&] { return w.out().find("REPORT.TXT  ") != std::string::npos; }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_TRUE(slurp(f.sb.path("work/sorted/DOC/REPORT.TXT")) == whole);
    EXPECT_EQ(w.out(), arrow("SEED.TXT", "sorted/DOC/SEED.TXT") +
                           arrow("MARK.ZZZ", "sorted/ETC/MARK.ZZZ") +
                           arrow("REPORT.TXT", "sorted/DOC/REPORT.TXT"));
    EXPECT_EQ(w.err(), "");
    EXPECT_EQ(mode_bits(f.sb.path("work/in/REPORT.TXT")), 0644);
}

// Tomorrow's invoice.pdf: a file of a name the watch sorted in an earlier
// batch is met as any existing destination, by the same-name decision.
TEST(watch_service, a_later_file_of_a_sorted_name_meets_the_same_name_decision) {
    struct later_case {
        std::vector<std::string> extra;
        std::string dest;      ///< where the second file goes
        std::string content;   ///< what sorted/DOC/INVOICE.TXT then holds
        std::string err;
        int mode;              ///< the second source's mode bits after it
    };
    const later_case cases[] = {
        {{"/SO"}, "sorted/DOC/INVOICE.TXT", "tomorrow", "", 0644},
        {{"/SI"}, "sorted/DOC/INVOICE.TXT", "today", "It was not copied\r\n", 0444},
        {{"--keep-both"}, "sorted/DOC/INVOICE (1).TXT", "today", "", 0644},
        // Today's defaults keep both, with the program's lines ending in LF.
        {{"--modern"}, "sorted/DOC/INVOICE (1).TXT", "today", "", 0644},
    };
    for (const later_case& c : cases) {
        SCOPED_TRACE(c.extra[0]);
        watch_folder f;
        std::vector<std::string> args = {"in/*.*", "--watch", "--settle=0.1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("--lang=en");
        const bool lf = c.extra[0] == "--modern";
        watching w(f.sb, args);
        ASSERT_TRUE(f.pass_done(w));
        f.sb.write_file("work/in/INVOICE.TXT", "today");
        ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/INVOICE.TXT"); }));
        fs::remove(f.sb.path("work/in/INVOICE.TXT"));
        f.sb.write_file("work/in/INVOICE.TXT", "tomorrow");
        ASSERT_TRUE(wait_until([&] { return count_of(w.out(), "INVOICE.TXT  ") == 2; }));
        f.sb.write_file("work/in/MARK.ZZZ", "mark");
        ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/MARK.ZZZ"); }));
        EXPECT_EQ(w.stop(), 0);
        EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/INVOICE.TXT")), c.content);
        EXPECT_TRUE(f.sb.exists("work/" + c.dest));
        EXPECT_EQ(w.err(), c.err);
        EXPECT_EQ(mode_bits(f.sb.path("work/in/INVOICE.TXT")), c.mode);
        const std::string out = w.out();
        EXPECT_EQ(out.find("sorted earlier"), std::string::npos) << out;
        std::string line = arrow("INVOICE.TXT", c.dest);
        if (lf) line.erase(line.size() - 2, 1);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(count_of(out, "A file of the same name exists"),
                  c.extra[0] == "--keep-both" || lf ? 0u : 1u)
            << out;
    }
}

/// Sorts in/ with a watch that is then killed, so that the next watch
/// starts over what it left.
void watch_then_kill(watch_folder& f, const std::vector<std::string>& args,
                     const std::string& last) {
    watching w(f.sb, args);
    ASSERT_TRUE(wait_until([&] { return f.sb.exists(last); }));
    EXPECT_EQ(w.stop(SIGKILL), -1 - SIGKILL);
}

// A restarted watcher meets every file it sorted before: each is already
// sorted, not a conflict; a file of the same size and stamp whose bytes
// differ is one.
TEST(watch_service, a_restarted_watch_finds_its_files_already_sorted) {
    watch_folder f;
    f.sb.write_file("work/in/A.TXT", "alpha");
    f.sb.write_file("work/in/B.ZZZ", "bravo");
    f.sb.write_file("work/in/C.TXT", "charlie");
    const std::vector<std::string> args = {"in/*.*", "--watch", "--settle=0.1", "--lang=en",
                                           "/SI"};
    for (const char* name : {"A.TXT", "B.ZZZ", "C.TXT", "SEED.TXT"})
        set_mtime_ns(f.sb.path(std::string("work/in/") + name), local_ns(2024, 5, 1, 12, 0, 0));
    watch_then_kill(f, args, "work/sorted/DOC/SEED.TXT");
    // The same size and stamp, another byte: no proof of the same file.
    spit(f.sb.path("work/sorted/DOC/C.TXT"), "charlIe");
    set_mtime_ns(f.sb.path("work/sorted/DOC/C.TXT"), local_ns(2024, 5, 1, 12, 0, 0));
    const std::string log_before = slurp(f.sb.path("work/HAKOWAKE.ERR"));
    watching again(f.sb, args);
    ASSERT_TRUE(wait_until([&] { return again.out().find("SEED.TXT") != std::string::npos; }));
    EXPECT_EQ(again.stop(), 0);
    const std::string same = "Already sorted: the destination holds the same file\r\n";
    const std::string heading =
        "A file of the same name exists  --SIZE--  ---DATE---  --TIME--\r\n"
        "  Copy source file ...  ";
    const std::string out = again.out();
    EXPECT_EQ(out.substr(0, out.find("C.TXT")),
              arrow("A.TXT", "sorted/DOC/A.TXT") + same + arrow("B.ZZZ", "sorted/ETC/B.ZZZ") +
                  same)
        << out;
    EXPECT_NE(out.find(arrow("SEED.TXT", "sorted/DOC/SEED.TXT") + same), std::string::npos);
    EXPECT_EQ(again.err(), "It was not copied\r\n");
    for (const char* name : {"A.TXT", "B.ZZZ", "SEED.TXT"})
        EXPECT_EQ(mode_bits(f.sb.path(std::string("work/in/") + name)), 0644) << name;
    EXPECT_EQ(mode_bits(f.sb.path("work/in/C.TXT")), 0444);
    const std::string log = slurp(f.sb.path("work/HAKOWAKE.ERR"));
    EXPECT_EQ(log.substr(log_before.size()),
              "---- Hakowake.EXE - Error infomation LOG ----\r\nERROR:in/C.TXT    (It was not copied)\r\n");
}

// Under --modern, which keeps both of two files of one name, a restart
// still makes no numbered copy of what it sorted before.
TEST(watch_service, a_restart_under_modern_keeps_no_second_copy) {
    watch_folder f;
    f.sb.write_file("work/in/A.TXT", "alpha");
    const std::vector<std::string> args = {"in/*.*", "--watch", "--settle=0.1", "--modern",
                                           "--lang=en"};
    watch_then_kill(f, args, "work/sorted/DOC/A.TXT");
    watching again(f.sb, args);
    ASSERT_TRUE(wait_until([&] { return again.out().find("SEED.TXT") != std::string::npos; }));
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(tree(f.sb.path("work/sorted")),
              (std::vector<std::string>{"DOC/", "DOC/A.TXT", "DOC/SEED.TXT", "ETC/"}));
    EXPECT_EQ(count_of(again.out(), "Already sorted: the destination holds the same file\n"), 2u)
        << again.out();
    EXPECT_EQ(again.err(), "");
}

// Under --move the source whose destination holds its bytes goes, after
// the compare; a copy-mode watch that was killed before it could remove
// one left both.
TEST(watch_service, a_restarted_move_removes_what_is_already_sorted) {
    watch_folder f;
    f.sb.write_file("work/in/A.TXT", "alpha");
    watch_then_kill(f, {"in/*.*", "--watch", "--settle=0.1", "--lang=en"},
                    "work/sorted/DOC/SEED.TXT");
    ASSERT_TRUE(f.sb.exists("work/in/A.TXT"));
    watching again(f.sb, {"in/*.*", "--watch", "--move", "--settle=0.1", "--lang=en"});
    ASSERT_TRUE(wait_until([&] { return !f.sb.exists("work/in/SEED.TXT"); }));
    EXPECT_EQ(again.stop(), 0);
    EXPECT_FALSE(f.sb.exists("work/in/A.TXT"));
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/A.TXT")), "alpha");
    const std::string same = "Already sorted: the destination holds the same file\r\n";
    EXPECT_EQ(again.out(), arrow("A.TXT", "sorted/DOC/A.TXT") + same +
                               arrow("SEED.TXT", "sorted/DOC/SEED.TXT") + same);
    EXPECT_EQ(again.err(), "");
}

// A download still being written when the watch starts, and one that stalls
// where the watch rescans: neither is taken half written, under --move onto
// another file system either; each is taken whole once its writer closes it.
TEST(watch_service, a_file_open_for_writing_is_not_taken) {
    struct writer_case {
        const char* what;
        bool before_start;  ///< written when the watch starts (its pass meets it)
        int rescan_ms;      ///< 0: the host reports changes; otherwise rescans
    };
    const writer_case cases[] = {
        {"being written at the start", true, 0},
        {"stalled under rescans", false, 50},
    };
    const std::size_t whole_size = 2621440;
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir other("/dev/shm");
        watch_folder f;
        f.sb.write_config("O=" + other.path() + "/ETC\r\nA:.TXT=" + other.path() + "/DOC\r\n");
        const std::string big = f.sb.path("work/in/BIG.TXT");
        const std::string first(262144, 'x'), rest(whole_size - first.size(), 'y');
        // A writer opened before the start is the pass's to meet; the other
        // opens once the program runs (a program forked without exec would
        // hold the test's descriptor too).
        std::unique_ptr<writer> w_pass;
        if (c.before_start) {
            w_pass = std::make_unique<writer>(big);
            ASSERT_TRUE(w_pass->write(first));
        }
        std::vector<std::string> args = {"in/*.*", "--watch", "--move", "--settle=0.2",
                                         "--lang=en"};
        auto w = c.rescan_ms == 0 ? std::make_unique<watching>(f.sb, args)
                                  : std::make_unique<watching>(f.sb, args, c.rescan_ms);
        ASSERT_TRUE(wait_until([&] { return !f.sb.exists("work/in/SEED.TXT"); }));
        if (!c.before_start) {
            w_pass = std::make_unique<writer>(big);
            ASSERT_TRUE(w_pass->write(first));
        }
        // Written after the stall began, this one settles after the big one
        // would have.
        pause_ms(300);
        f.sb.write_file("work/in/MARK.ZZZ", "mark");
        ASSERT_TRUE(wait_until([&] { return !f.sb.exists("work/in/MARK.ZZZ"); }));
        pause_ms(300);
        EXPECT_TRUE(f.sb.exists("work/in/BIG.TXT"));
        EXPECT_FALSE(fs::exists(other.path() + "/DOC/BIG.TXT"));
        ASSERT_TRUE(w_pass->write(rest));
        w_pass.reset();
        const bool taken = wait_until([&] { return !f.sb.exists("work/in/BIG.TXT"); });
        EXPECT_EQ(w->stop(), 0);
        ASSERT_TRUE(taken) << w->out() << w->err();
        EXPECT_EQ(fs::file_size(other.path() + "/DOC/BIG.TXT"), whole_size);
        EXPECT_TRUE(slurp(other.path() + "/DOC/BIG.TXT") == first + rest);
        EXPECT_EQ(count_of(w->out(), "BIG.TXT  "), 1u) << w->out();
        EXPECT_EQ(w->err(), "");
    }
}

// A hard link (ln, cp -l) and a symbolic link (ln -s) that arrive are
// taken: no write is closed for them, only the entry made.
TEST(watch_service, links_that_arrive_are_taken) {
    watch_folder f;
    f.sb.write_file("elsewhere/HARD.TXT", "hard");
    f.sb.write_file("elsewhere/SOFT.TXT", "soft");
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.1", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    ASSERT_EQ(::link(f.sb.path("elsewhere/HARD.TXT").c_str(), f.sb.path("work/in/HARD.TXT").c_str()),
              0);
    ASSERT_EQ(::symlink(f.sb.path("elsewhere/SOFT.TXT").c_str(),
                        f.sb.path("work/in/SOFT.TXT").c_str()),
              0);
    ASSERT_TRUE(wait_until([&] {
        return f.sb.exists("work/sorted/DOC/HARD.TXT") && f.sb.exists("work/sorted/DOC/SOFT.TXT");
    }));
    ASSERT_TRUE(wait_until([&] { return w.out().find("SOFT.TXT  ") != std::string::npos; }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/HARD.TXT")), "hard");
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/SOFT.TXT")), "soft");
    EXPECT_EQ(w.out(), arrow("SEED.TXT", "sorted/DOC/SEED.TXT") +
                           arrow("HARD.TXT", "sorted/DOC/HARD.TXT") +
                           arrow("SOFT.TXT", "sorted/DOC/SOFT.TXT"));
    EXPECT_EQ(w.err(), "");
}

// The watched folder renamed away or removed: said on standard error and in
// the log; the watch ends with status 1, or with --watch-missing=wait
// watches the folder made again at its path.
TEST(watch_service, the_watched_folder_gone) {
    struct gone_case {
        const char* what;
        bool wait;
        bool rescans;
        bool remove;  ///< removed, not renamed away
    };
    const gone_case cases[] = {
        {"renamed, end", false, false, false},
        {"removed, end", false, false, true},
        {"renamed, end, rescans", false, true, false},
        {"renamed, wait", true, false, false},
        {"removed, wait, rescans", true, true, true},
    };
    const std::string gone_end = "The watched folder in/ is gone; the watch ends\r\n";
    const std::string gone_wait =
        "The watched folder in/ is gone; the watch waits for it to come back\r\n";
    const std::string back = "The watched folder in/ is back; the watch goes on\r\n";
    for (const gone_case& c : cases) {
        SCOPED_TRACE(c.what);
        watch_folder f;
        std::vector<std::string> args = {"in/*.*", "--watch", "--settle=0.1", "--lang=en"};
        if (c.wait) args.push_back("--watch-missing=wait");
        auto w = c.rescans ? std::make_unique<watching>(f.sb, args, 50)
                           : std::make_unique<watching>(f.sb, args);
        ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/SEED.TXT"); }));
        if (c.rescans) pause_ms(100);
        if (c.remove) {
            fs::remove_all(f.sb.path("work/in"));
        } else {
            fs::rename(f.sb.path("work/in"), f.sb.path("work/away"));
        }
        std::string log = "---- Hakowake.EXE - Error infomation LOG ----\r\n"
                          "ERROR:in/         (The watched folder is gone)\r\n";
        if (!c.wait) {
            EXPECT_EQ(w->ended(), 1);
            EXPECT_EQ(w->err(), gone_end);
        } else {
            ASSERT_TRUE(wait_until([&] { return w->err() == gone_wait || c.rescans; }));
            pause_ms(200);
            f.sb.write_file("work/in/BACK.TXT", "back");
            ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/BACK.TXT"); }));
            if (!c.rescans) {
                ASSERT_TRUE(
                    wait_until([&] { return w->out().find("BACK.TXT") != std::string::npos; }));
            }
            EXPECT_EQ(w->stop(), 0);
            EXPECT_EQ(w->err(), gone_wait + back);
            log += "ERROR:in/         (The watched folder is back)\r\n";
        }
        EXPECT_EQ(slurp(f.sb.path("work/HAKOWAKE.ERR")), log);
        EXPECT_EQ(count_of(w->out(), "--->"), c.wait ? 2u : 1u) << w->out();
    }
}

/// The numbers of a journal's lines: every line that begins a record
/// (run, dir, begin, plan) carries a new one; every end (and a planned
/// copy's "made") names one begun.
::testing::AssertionResult numbered_once(const std::string& journal) {
    std::set<long> opened, begun;
    std::istringstream in(journal);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        long n = 0;
        words >> word >> n;
        if (word == "run" || word == "dir" || word == "begin" || word == "plan") {
            if (!opened.insert(n).second) return ::testing::AssertionFailure() << "again: " << line;
            if (word == "begin" || word == "plan") begun.insert(n);
        } else if (begun.count(n) == 0) {
            return ::testing::AssertionFailure() << "ends no transfer: " << line;
        }
    }
    return ::testing::AssertionSuccess();
}

// A watch holds its journal: a second run on it waits until the watch
// ends, and its records then follow; --undo is refused while the watch
// runs (each file it moved back would be sorted again at once).
TEST(watch_service, one_run_at_a_time_appends_to_a_journal) {
    watch_folder f;
    f.sb.write_file("work/other/O1.TXT", "other one");
    const std::string journal = "--journal=" + f.sb.path("sort.journal");
    watching w(f.sb, {"in/*.*", "--watch", "--move", "--settle=0.1", "--lang=en", journal});
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/SEED.TXT"); }));
    program_result undo = f.sb.run({"--undo=" + f.sb.path("sort.journal"), "--lang=en"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.err, crlf("The journal " + f.sb.path("sort.journal") +
                             " is held by a running watch (--watch) or another run; stop the "
                             "watch first\n"));
    EXPECT_TRUE(f.sb.exists("work/sorted/DOC/SEED.TXT"));
    watching second(f.sb, {"other/*.*", "--lang=en", journal});
    const std::string waits = crlf("The journal " + f.sb.path("sort.journal") +
                                   " is in use by another run; waiting until it ends\n");
    ASSERT_TRUE(wait_until([&] { return second.err() == waits; })) << second.err();
    f.sb.write_file("work/in/LATER.TXT", "later");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/LATER.TXT"); }));
    EXPECT_FALSE(f.sb.exists("work/sorted/DOC/O1.TXT"));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(second.ended(), 0);
    EXPECT_TRUE(f.sb.exists("work/sorted/DOC/O1.TXT"));
    const std::string text = slurp(f.sb.path("sort.journal"));
    EXPECT_TRUE(numbered_once(text)) << text;
    // The second run's part comes whole after the watch's.
    EXPECT_LT(text.find("LATER.TXT"), text.find("O1.TXT")) << text;
    undo = f.sb.run({"--undo=" + f.sb.path("sort.journal"), "--lang=en"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    for (const char* back : {"work/in/SEED.TXT", "work/in/LATER.TXT", "work/other/O1.TXT"})
        EXPECT_TRUE(f.sb.exists(back)) << back;
}

// The host's queue of changes overflows under 100,000 files at once: said
// once, with its limit, and the rescan that follows takes each whole file,
// but not the one still open for writing.
TEST(watch_service, an_overflow_of_changes_is_said_once_and_rescanned) {
    long queued = std::atol(slurp("/proc/sys/fs/inotify/max_queued_events").c_str());
    if (queued <= 0 || queued >= 100000)
        GTEST_SKIP() << "fs.inotify.max_queued_events is " << queued << ": 100,000 files do not overflow it";
    // In memory (/dev/shm), so that making and removing the files is quick.
    sandbox sb;
    scratch_dir shm("/dev/shm");
    const std::string top = shm.path();
    sb.write_config("O=" + top + "/sorted/ETC\r\nA:.TXT=" + top + "/sorted/DOC\r\n");
    fs::create_directories(top + "/in");
    spit(top + "/in/SEED.TXT", "seed");
    watching w(sb, {top + "/in/*.TXT", "--watch", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(wait_until([&] { return w.out().find("SEED.TXT") != std::string::npos; }));
    await_asleep(w.pid(), 1, in_poll());
    // Held still, so that every change queues up past the limit.
    ASSERT_EQ(::kill(w.pid(), SIGSTOP), 0);
    const std::string in = top + "/in/";
    for (int i = 0; i < 100000; ++i) {
        std::string name = in + "N" + std::to_string(i) + ".ZZZ";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) spit(in + name, name);
    writer open_one(in + "OPEN.TXT");
    ASSERT_TRUE(open_one.write("half"));
    ASSERT_EQ(::kill(w.pid(), SIGCONT), 0);
    ASSERT_TRUE(wait_until([&] { return fs::exists(top + "/sorted/DOC/C.TXT"); }, 60000));
    pause_ms(400);
    EXPECT_FALSE(fs::exists(top + "/sorted/DOC/OPEN.TXT"));
    ASSERT_TRUE(open_one.write(" and whole"));
    open_one.close();
    ASSERT_TRUE(wait_until([&] { return fs::exists(top + "/sorted/DOC/OPEN.TXT"); }));
    ASSERT_TRUE(wait_until([&] { return w.out().find("OPEN.TXT  ") != std::string::npos; }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(top + "/sorted/DOC/OPEN.TXT"), "half and whole");
    const std::string doc = top + "/sorted/DOC/";
    EXPECT_EQ(w.out(), arrow("SEED.TXT", doc + "SEED.TXT") + arrow("A.TXT", doc + "A.TXT") +
                           arrow("B.TXT", doc + "B.TXT") + arrow("C.TXT", doc + "C.TXT") +
                           arrow("OPEN.TXT", doc + "OPEN.TXT"));
    EXPECT_EQ(w.err(), crlf("Changes came faster than they could be reported; the folders are "
                            "read again (the limit is fs.inotify.max_queued_events)\n"));
}

// Past the host's limit of watches: said once, naming the limit, and the
// folders past it are rescanned, with the same settling.
TEST(watch_service, past_the_limit_of_watches_the_rest_is_rescanned) {
    watch_folder f;
    for (const char* dir : {"work/in/a", "work/in/b", "work/in/c"}) f.sb.make_dir(dir);
    watching w(f.sb, {"in/*.*", "--watch", "--recursive", "--settle=0.1", "--lang=en"}, 50, 2);
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/SEED.TXT"); }));
    f.sb.write_file("work/in/c/PAST.TXT", "past the limit");
    f.sb.make_dir("work/in/d");
    f.sb.write_file("work/in/d/LATER.TXT", "a folder made later");
    ASSERT_TRUE(wait_until([&] {
        return f.sb.exists("work/sorted/DOC/PAST.TXT") && f.sb.exists("work/sorted/DOC/LATER.TXT");
    }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/PAST.TXT")), "past the limit");
    EXPECT_EQ(w.err(), crlf("The limit of watched folders is reached; the rest are read again "
                            "every few seconds (the limit is fs.inotify.max_user_watches)\n"));
    EXPECT_EQ(count_of(w.out(), "PAST.TXT  "), 1u) << w.out();
}

// A tmpfs mounted over the watched folder in a private mount namespace, and
// unmounted there: the watch says so and ends with status 1.
TEST(watch_service, the_watched_file_system_unmounted) {
    watch_folder f;
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const std::string in = f.sb.path("work/in");
    std::string program = f.sb.program();
    const std::string out = f.sb.path("console.out"), err = f.sb.path("console.err");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        char c = 'n';
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", in.c_str(), "tmpfs", 0, "size=4m") != 0) {
            if (::write(ready[1], &c, 1) < 0) {
            }
            ::_exit(125);
        }
        spit(in + "/SEED.TXT", "seed");
        pid_t prog = ::fork();
        if (prog == 0) {
            if (::chdir(f.sb.path("work").c_str()) != 0) ::_exit(126);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::execl(program.c_str(), program.c_str(), "in/*.*", "--watch", "--settle=0.1",
                    "--lang=en", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        c = 'y';
        if (::write(ready[1], &c, 1) < 0 || ::read(go[0], &c, 1) != 1) ::_exit(124);
        int r = ::umount(in.c_str());
        int ws = 0;
        ::waitpid(prog, &ws, 0);
        ::_exit(r != 0 ? 123 : WIFEXITED(ws) ? WEXITSTATUS(ws) : 122);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != 'y') {
        await_child(pid, "the namespace's child", 20);
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root)";
    }
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/SEED.TXT"); }));
    ASSERT_TRUE(wait_until([&] { return slurp(out).find("SEED.TXT") != std::string::npos; }));
    pause_ms(100);
    ASSERT_EQ(::write(go[1], "u", 1), 1);
    const int ws = await_child(pid, "the namespace's child", 20);
    ::close(ready[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 1);
    EXPECT_EQ(slurp(err), crlf("The watched folder in/ is gone; the watch ends\n"));
    EXPECT_EQ(slurp(f.sb.path("work/HAKOWAKE.ERR")),
              crlf("---- Hakowake.EXE - Error infomation LOG ----\n"
                   "ERROR:in/         (The watched folder is gone)\n"));
}

/// Processor time (user and system) of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long ticks = 0;
    // utime and stime are fields 14 and 15; the name in field 2 holds no space here.
    for (int i = 1; i <= 15 && in >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// The resident set of a process, in KiB.
long rss_kib(pid_t pid) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A minute idle over sorted files: watched by the host's changes, no
// processor time to speak of; by rescans (as where the host cannot watch)
// over 50,000 files, under 1 % of a core. Neither's resident set grows. The
// files lie in memory (/dev/shm), so that making and removing them is quick.
TEST(watch_service, a_minute_idle_costs_next_to_nothing) {
    struct idle_case {
        const char* what;
        int rescan_ms;    ///< 0: the host reports changes
        double most_cpu;  ///< seconds over the minute
        int files;
    };
    // A sanitizer's runtime makes each call a few times dearer.
    const double dearer = under_sanitizer ? 3.0 : 1.0;
    const idle_case cases[] = {{"changes", 0, 0.05 * dearer, 5000},
                               {"rescans", 3000, 0.6 * dearer, 50000}};
    std::vector<std::unique_ptr<sandbox>> boxes;
    std::vector<std::unique_ptr<scratch_dir>> shm;
    std::vector<std::unique_ptr<watching>> runs;
    for (const idle_case& c : cases) {
        boxes.push_back(std::make_unique<sandbox>());
        shm.push_back(std::make_unique<scratch_dir>("/dev/shm"));
        const std::string top = shm.back()->path();
        boxes.back()->write_config("O=" + top + "/sorted/ETC\r\n");
        fs::create_directories(top + "/in");
        for (int i = 0; i < c.files; ++i) spit(top + "/in/F" + std::to_string(i) + ".ZZZ", "z");
        std::vector<std::string> args = {top + "/in/*.*", "--watch", "--settle=0.5", "--lang=en"};
        runs.push_back(c.rescan_ms == 0
                           ? std::make_unique<watching>(*boxes.back(), args)
                           : std::make_unique<watching>(*boxes.back(), args, c.rescan_ms));
    }
    // Both passes over.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string last =
            shm[i]->path() + "/sorted/ETC/F" + std::to_string(cases[i].files - 1) + ".ZZZ";
        ASSERT_TRUE(wait_until([&] { return fs::exists(last); }, 120000));
    }
    // Past the first rescans, which may list a folder that changed just
    // before the watch began once more: from then on it is idle.
    pause_ms(2 * cases[1].rescan_ms + 500);
    for (auto& r : runs) await_asleep(r->pid(), 1, in_poll());
    double cpu[2];
    long rss[2];
    for (int i = 0; i < 2; ++i) {
        cpu[i] = cpu_seconds(runs[i]->pid());
        rss[i] = rss_kib(runs[i]->pid());
    }
    pause_ms(60000);  // the idle time measured
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].what);
        const double used = cpu_seconds(runs[i]->pid()) - cpu[i];
        const long grown = rss_kib(runs[i]->pid()) - rss[i];
        std::printf("idle %s, %d files: %.2f s of processor time, resident set %ld KiB, %+ld KiB\n",
                    cases[i].what, cases[i].files, used, rss[i], grown);
        EXPECT_LT(used, cases[i].most_cpu);
        // A sanitizer's runtime holds freed memory back for a while.
        if (!under_sanitizer || cases[i].rescan_ms == 0) {
            EXPECT_LE(grown, 0);
        }
        EXPECT_EQ(runs[i]->stop(), 0);
        EXPECT_EQ(runs[i]->err(), "");
    }
}

/// Services whose first write to a copy tells the test through `ready`,
/// then waits for ever: the test ends the program there with kill -9.
class held_mid_copy : public fault_services {
  public:
    held_mid_copy(dos_services& inner, int ready) : fault_services(inner), ready_(ready) {}
    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        dos_error e = fault_services::create_unnamed(p, h);
        if (e == dos_error::none) copy_ = h;
        return e;
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        long r = fault_services::write(h, buf, n);
        char c = 'w';
        if (h == copy_ && ::write(ready_, &c, 1) == 1)
            for (;;) ::pause();
        return r;
    }

  private:
    int ready_;
    dos_handle copy_ = no_handle;
};

// kill -9 in the middle of a copy under the watch, then a restart with
// /SI: no truncated file was left under the final name for the restarted
// watch to keep; it sorts the file whole.
TEST(watch_service, a_restart_after_kill_9_during_a_copy_sorts_the_file_whole) {
    watch_folder f;
    const std::string source(300000, 's');
    f.sb.write_file("work/in/BIG.TXT", source);
    set_mtime_ns(f.sb.path("work/in/BIG.TXT"), local_ns(2024, 5, 1, 12, 0, 0));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::string program = f.sb.program();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (::chdir(f.sb.path("work").c_str()) != 0) ::_exit(126);
        std::vector<std::string> args = {program, "in/*.*", "--watch", "--settle=0.1", "/SI"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_services host;
        trace_services traced(host, program);
        held_mid_copy sys(traced, ready[1]);
        sys.refuse_kernel_copy = true;
        ::_exit(run_main(sys, static_cast<int>(args.size()), argv.data()));
    }
    ::close(ready[1]);
    const bool began = wait_byte(ready[0], 20);
    ::kill(pid, SIGKILL);
    await_child(pid, "the watch held in a copy", 20);
    ::close(ready[0]);
    ASSERT_TRUE(began) << "the copy never began";
    if (f.sb.exists("work/sorted/DOC/BIG.TXT")) {
        EXPECT_EQ(fs::file_size(f.sb.path("work/sorted/DOC/BIG.TXT")), source.size())
            << "a truncated copy under its final name";
    }
    watching again(f.sb, {"in/*.*", "--watch", "--settle=0.1", "--lang=en", "/SI"});
    ASSERT_TRUE(wait_until([&] { return again.out().find("SEED.TXT") != std::string::npos; }));
    EXPECT_EQ(again.stop(), 0);
    EXPECT_TRUE(slurp(f.sb.path("work/sorted/DOC/BIG.TXT")) == source);
    EXPECT_EQ(mode_bits(f.sb.path("work/in/BIG.TXT")), 0644);
    EXPECT_EQ(again.err(), "");
}

}  // namespace
