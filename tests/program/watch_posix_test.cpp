// --watch: the program goes on after its pass and sorts each file that
// arrives once it has been quiet for the settle time. Each case runs the
// program in the background over real folders, waits on what it does with a
// bound, and stops it with a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "support/watch_run.h"

namespace {

TEST(watch, a_file_written_in_pieces_is_taken_once_and_whole) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=2", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    // Six pieces, each written and closed, with pauses well below the settle time.
    std::string whole;
    for (int i = 0; i < 6; ++i) {
        std::string piece(50000, static_cast<char>('a' + i));
        whole += piece;
        std::ofstream(f.sb.path("work/in/BIG.TXT"), std::ios::binary | std::ios::app) << piece;
        pause_ms(150);
    }
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/BIG.TXT"); }));
    // A later file shows that the watch went on without taking BIG.TXT again.
    // The destination is there from the copy's first byte; once the later
    // file is sorted, the one before it is whole.
    f.sb.write_file("work/in/LATER.ZZZ", "later");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/LATER.ZZZ"); }));
    EXPECT_TRUE(slurp(f.sb.path("work/sorted/DOC/BIG.TXT")) == whole);
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(count_of(w.out(), "BIG.TXT  "), 1u) << w.out();
    EXPECT_EQ(w.err(), "");
}

TEST(watch, a_burst_of_files_is_sorted_each_exactly_once) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.2", "--lang=en", "--summary"});
    ASSERT_TRUE(f.pass_done(w));
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "work/in/F%04d.TXT", i);
        f.sb.write_file(name, name);
    }
    auto sorted = [&] {
        std::size_t k = 0;
        for (const auto& e : std::filesystem::directory_iterator(f.sb.path("work/sorted/DOC")))
            k += e.is_regular_file() ? 1 : 0;
        return k;
    };
    ASSERT_TRUE(wait_until([&] { return sorted() == n + 1; }, 60000)) << sorted();
    EXPECT_EQ(w.stop(), 0);
    const std::string out = w.out();
    for (int i = 0; i < n; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "F%04d.TXT  ", i);
        ASSERT_EQ(count_of(out, line), 1u) << line;
        char dest[40];
        std::snprintf(dest, sizeof dest, "work/sorted/DOC/F%04d.TXT", i);
        char source[40];
        std::snprintf(source, sizeof source, "work/in/F%04d.TXT", i);
        ASSERT_EQ(slurp(f.sb.path(dest)), source);
    }
    // The pass and the watch, counted together.
    EXPECT_NE(out.find("Summary: 2001 processed, 2001 copied, 0 not copied (same name), 0 failed"),
              std::string::npos);
}

TEST(watch, a_partial_download_is_taken_once_renamed) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    for (const char* partial : {"A.TXT.part", "B.crdownload", "C.TXT.download", "D.PARTIAL"})
        f.sb.write_file(std::string("work/in/") + partial, "partial");
    // Written after the partial files, this one settles after them: by the
    // time it is sorted, they would have been sorted too.
    f.sb.write_file("work/in/MARK.ZZZ", "mark");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/MARK.ZZZ"); }));
    EXPECT_EQ(w.out().find("part"), std::string::npos) << w.out();
    EXPECT_EQ(w.out().find("download"), std::string::npos) << w.out();
    EXPECT_EQ(w.out().find("PARTIAL"), std::string::npos) << w.out();
    std::filesystem::rename(f.sb.path("work/in/A.TXT.part"), f.sb.path("work/in/A.TXT"));
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/A.TXT"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/A.TXT")), "partial");
}

TEST(watch, a_new_subfolder_is_watched_under_recursive) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--recursive", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    f.sb.make_dir("work/in/new/deeper");
    f.sb.write_file("work/in/new/deeper/N.TXT", "nested");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/N.TXT"); }));
    // A file made in the new folder once it is watched.
    pause_ms(50);
    f.sb.write_file("work/in/new/M.TXT", "made later");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/M.TXT"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_NE(w.out().find("new/deeper/N.TXT"), std::string::npos) << w.out();
    EXPECT_NE(w.out().find("new/M.TXT"), std::string::npos) << w.out();
}

TEST(watch, without_recursive_a_subfolder_is_not_watched) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    f.sb.make_dir("work/in/sub");
    f.sb.write_file("work/in/sub/S.TXT", "below");
    f.sb.write_file("work/in/MARK.ZZZ", "mark");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/MARK.ZZZ"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_FALSE(f.sb.exists("work/sorted/DOC/S.TXT"));
}

TEST(watch, a_stop_signal_ends_the_watch_with_status_0) {
    struct stop_case {
        int sig;
        std::vector<std::string> extra;
        int status;
        const char* summary;
    };
    const stop_case cases[] = {
        {SIGTERM, {}, 0, nullptr},
        {SIGINT, {}, 0, nullptr},
        {SIGHUP, {}, 0, nullptr},
        {SIGTERM,
         {"--summary"},
         0,
         "Summary: 2 processed, 2 copied, 0 not copied (same name), 0 failed\r\n"},
        // The same-name skip is no failure; a file that failed is.
        {SIGINT,
         {"--summary", "/SI"},
         2,
         "Summary: 3 processed, 1 copied, 1 not copied (same name), 1 failed\r\n"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        watch_folder f;
        std::vector<std::string> args = {"in/*.*", "--watch", "--settle=0.1", "--lang=en"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        bool failures = c.status == 2;
        if (failures) {
            f.sb.write_file("work/sorted/DOC/SAME.TXT", "already there");
            // A destination folder that is a file: the copy cannot be made.
            std::filesystem::remove(f.sb.path("work/sorted/ETC"));
            f.sb.write_file("work/sorted/ETC", "not a folder");
        }
        watching w(f.sb, args);
        ASSERT_TRUE(f.pass_done(w));
        if (failures) {
            f.sb.write_file("work/in/SAME.TXT", "new");
            f.sb.write_file("work/in/FAIL.ZZZ", "no room");
            ASSERT_TRUE(wait_until([&] { return w.out().find("FAIL.ZZZ") != std::string::npos; }));
            ASSERT_TRUE(wait_until([&] { return w.out().find("SAME.TXT") != std::string::npos; }));
        } else {
            f.sb.write_file("work/in/W.TXT", "arrived");
            ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/W.TXT"); }));
        }
        // Stopped while idle.
        EXPECT_EQ(w.stop(c.sig), c.status) << w.out() << w.err();
        const std::string out = w.out();
        if (c.summary != nullptr) {
            ASSERT_GE(out.size(), std::string(c.summary).size());
            EXPECT_EQ(out.substr(out.size() - std::string(c.summary).size()), c.summary);
        } else {
            EXPECT_EQ(out.find("Summary"), std::string::npos);
        }
    }
}

TEST(watch, a_destination_inside_the_watched_tree_does_not_loop) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/SEED.TXT", "seed");
    watching w(sb, {"*.*", "--watch", "--recursive", "--settle=0.2", "--lang=en"});
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/DOC/SEED.TXT"); }));
    sb.write_file("work/A.TXT", "a");
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/DOC/A.TXT"); }));
    // The copies just made lie below the watched folder; a later file is
    // sorted without any of them being taken again.
    sb.write_file("work/B.ZZZ", "b");
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/ETC/B.ZZZ"); }));
    EXPECT_EQ(w.stop(), 0);
    const std::string out = w.out();
    EXPECT_EQ(count_of(out, "--->"), 3u) << out;
    EXPECT_EQ(out.find("sorted/DOC/SEED.TXT  "), std::string::npos) << out;
    EXPECT_EQ(sb.exists("work/sorted/DOC/sorted"), false);
}

// The skip and the failure of one file each come once, both where the host
// reports changes and where the run rescans the whole folder every 50 ms;
// the error log in the watched folder is never taken, also when --modern
// makes it only at the failure, while the watch runs, and a rescan meets it.
TEST(watch, a_skip_or_a_failure_is_reported_once) {
    struct row {
        bool rescans, modern;
    };
    for (const row c : {row{false, false}, row{true, false}, row{true, true}}) {
        const bool rescans = c.rescans;
        SCOPED_TRACE(c.modern ? "rescans, --modern" : rescans ? "rescans" : "inotify");
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/sorted/DOC/SAME.TXT", "already there");
        sb.write_file("work/sorted/ETC", "not a folder");
        sb.write_file("work/SEED.TXT", "seed");
        std::vector<std::string> args = {"*.*", "--watch", "--settle=0.1", "--lang=en", "/SI"};
        if (c.modern) args.insert(args.begin() + 1, "--modern");
        auto w = rescans ? std::make_unique<watching>(sb, args, 50)
                         : std::make_unique<watching>(sb, args);
        ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/DOC/SEED.TXT"); }));
        sb.write_file("work/SAME.TXT", "new");
        sb.write_file("work/FAIL.ZZZ", "cannot go");
        // Many rescans later, and past the settle time of a second file.
        pause_ms(300);
        sb.write_file("work/LAST.TXT", "last");
        ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/DOC/LAST.TXT"); }));
        pause_ms(300);
        EXPECT_EQ(w->stop(), 0);
        const std::string out = w->out();
        EXPECT_EQ(count_of(out, "SAME.TXT  "), 1u) << out;
        EXPECT_EQ(count_of(out, "FAIL.ZZZ  "), 1u) << out;
        EXPECT_EQ(count_of(out, "LAST.TXT  "), 1u) << out;
        EXPECT_EQ(out.find("HAKOWAKE.ERR"), std::string::npos) << out;
        EXPECT_EQ(count_of(slurp(sb.path("work/HAKOWAKE.ERR")), "FAIL.ZZZ"), 1u);
    }
}

TEST(watch, the_question_without_a_terminal_answers_as_the_end_of_input) {
    watch_folder f;
    f.sb.write_file("work/sorted/DOC/Q.TXT", "already there");
    // Standard input is a pipe that stays open and empty: reading it would wait for ever.
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.1", "--lang=en"}, true);
    ASSERT_TRUE(f.pass_done(w));
    f.sb.write_file("work/in/Q.TXT", "new");
    f.sb.write_file("work/in/R.TXT", "next");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/R.TXT"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/Q.TXT")), "already there");
}

TEST(watch, move_takes_each_arrival_out_of_the_folder) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--move", "--settle=0.1", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    f.sb.write_file("work/in/M.TXT", "moved");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/DOC/M.TXT"); }));
    ASSERT_TRUE(wait_until([&] { return !f.sb.exists("work/in/M.TXT"); }));
    // The same name again is a new file; the destination this run made of
    // the first stays as it is.
    f.sb.write_file("work/in/M.TXT", "again");
    ASSERT_TRUE(wait_until([&] { return count_of(w.out(), "M.TXT  ") == 2; }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/M.TXT")), "moved");
    EXPECT_EQ(slurp(f.sb.path("work/in/M.TXT")), "again");
}

TEST(watch, a_file_removed_before_it_settles_is_never_taken) {
    watch_folder f;
    watching w(f.sb, {"in/*.*", "--watch", "--settle=0.5", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    f.sb.write_file("work/in/GONE.TXT", "brief");
    std::filesystem::remove(f.sb.path("work/in/GONE.TXT"));
    f.sb.write_file("work/in/MARK.ZZZ", "mark");
    ASSERT_TRUE(wait_until([&] { return f.sb.exists("work/sorted/ETC/MARK.ZZZ"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(w.out().find("GONE.TXT"), std::string::npos);
    EXPECT_EQ(w.err(), "");
}

TEST(watch, an_empty_folder_is_watched_rather_than_not_found) {
    sandbox sb;
    sb.write_config(rules);
    sb.make_dir("work/in");
    watching w(sb, {"in/*.*", "--watch", "--settle=0.1", "--lang=en"});
    sb.write_file("work/in/FIRST.TXT", "first");
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/sorted/DOC/FIRST.TXT"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(w.err(), "");
}

TEST(watch, idle_costs_no_cpu_time) {
    watch_folder f;
    for (int i = 0; i < 500; ++i)
        f.sb.write_file("work/in/sub" + std::to_string(i % 20) + "/K" + std::to_string(i) + ".ZZZ",
                        "k");
    watching w(f.sb, {"in/*.TXT", "--watch", "--recursive", "--settle=0.1", "--lang=en"});
    ASSERT_TRUE(f.pass_done(w));
    auto cpu_ticks = [&] {
        std::istringstream in(slurp("/proc/" + std::to_string(w.pid()) + "/stat"));
        std::string field;
        long ticks = 0;
        // utime and stime are fields 14 and 15; the name in field 2 holds no space here.
        for (int i = 1; i <= 15 && in >> field; ++i)
            if (i >= 14) ticks += std::stol(field);
        return ticks;
    };
    pause_ms(300);
    long before = cpu_ticks();
    pause_ms(3000);  // the idle time being measured
    long used = cpu_ticks() - before;
    EXPECT_LT(static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK)), 0.1);
    EXPECT_EQ(w.stop(), 0);
}

/// The built program watching on a pseudo-terminal.
class watch_terminal {
  public:
    watch_terminal(const sandbox& sb, std::vector<std::string> args) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        std::string name = ::ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || ::tcgetattr(slave_, &before) != 0) return;
        std::string program = sb.program();
        args.insert(args.begin(), program);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
            ::setsid();
            int tty = ::open(name.c_str(), O_RDWR);  // the controlling terminal
            if (tty < 0 || ::chdir(sb.path("work").c_str()) != 0) ::_exit(126);
            for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
            ::setenv("LC_ALL", "C", 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~watch_terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    /// Reads the output until `text` has appeared `times` times in all and
    /// the terminal has left line mode for a key; false after 20 seconds.
    bool wait_for_question(const std::string& text, std::size_t times) {
        return wait_until([&] {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) seen_.append(buf, static_cast<std::size_t>(n));
            }
            struct termios now;
            return count_of(seen_, text) >= times && ::tcgetattr(slave_, &now) == 0 &&
                   (now.c_lflag & ICANON) == 0;
        });
    }
    void type(char key) {
        if (::write(master_, &key, 1) != 1) ::kill(pid_, SIGKILL);
    }
    /// The exit status, or -1 - the signal that ended it; one that did not
    /// end within 20 s fails the test as in `watching::stop`.
    int ended(int sig = 0) {
        if (sig != 0) ::kill(pid_, sig);
        const int ws = await_child(pid_, "the watching program", 20);
        pid_ = -1;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1 - WTERMSIG(ws);
    }
    bool restored() const {
        struct termios now;
        return ::tcgetattr(slave_, &now) == 0 && now.c_lflag == before.c_lflag;
    }
    struct termios before {};

  private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
};

// On a terminal the question is asked in the watch as in the pass, and a
// key answers it; Ctrl-C at the question answers it as the end of input
// does and ends the watch with status 0, the terminal restored.
TEST(watch, the_question_on_a_terminal) {
    watch_folder f;
    f.sb.write_file("work/sorted/DOC/SEED.TXT", "old seed");
    f.sb.write_file("work/sorted/DOC/Q.TXT", "old q");
    watch_terminal t(f.sb, {"in/*.*", "--watch", "--settle=0.1", "--lang=en"});
    const std::string question = "[I]";
    ASSERT_TRUE(t.wait_for_question(question, 1));
    t.type('I');
    f.sb.write_file("work/in/Q.TXT", "new q");
    ASSERT_TRUE(t.wait_for_question(question, 2));
    t.type('O');
    ASSERT_TRUE(wait_until([&] { return slurp(f.sb.path("work/sorted/DOC/Q.TXT")) == "new q"; }));
    f.sb.write_file("work/sorted/DOC/R.TXT", "old r");
    f.sb.write_file("work/in/R.TXT", "new r");
    ASSERT_TRUE(t.wait_for_question(question, 3));
    t.type(static_cast<char>(t.before.c_cc[VINTR]));
    EXPECT_EQ(t.ended(), 0);
    EXPECT_TRUE(t.restored());
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/SEED.TXT")), "old seed");
    EXPECT_EQ(slurp(f.sb.path("work/sorted/DOC/R.TXT")), "old r");
}

/// Services whose first write to a copy tells the test through `ready` and
/// then waits on `gate`.
class stalling_services : public fault_services {
  public:
    stalling_services(dos_services& inner, int ready, int gate)
        : fault_services(inner), ready_(ready), gate_(gate) {}
    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        dos_error e = fault_services::create_unnamed(p, h);
        if (e == dos_error::none) copy_ = h;
        return e;
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        long r = fault_services::write(h, buf, n);
        char c = 'w';
        if (h == copy_ && !stalled_ && ::write(ready_, &c, 1) == 1) {
            stalled_ = true;
            while (::read(gate_, &c, 1) < 0 && errno == EINTR) {
            }
        }
        return r;
    }

  private:
    int ready_, gate_;
    dos_handle copy_ = no_handle;
    bool stalled_ = false;
};

// A stop signal during a copy lets that copy finish and then ends the run
// with status 0; a second signal ends it at once, with no half copy left.
TEST(watch, a_stop_during_a_copy_finishes_the_file_in_hand) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "a second signal" : "one signal");
        sandbox sb;
        sb.write_config(rules);
        const std::string source(300000, 's');
        sb.write_file("work/in/BIG.TXT", source);
        int ready[2], gate[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(gate), 0);
        std::string program = sb.program();
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
            ::close(ready[0]);
            ::close(gate[1]);
            if (::chdir(sb.path("work").c_str()) != 0) ::_exit(126);
            std::vector<std::string> args = {program, "in/*.*", "--watch", "--settle=0.1"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_services host;
            trace_services traced(host, program);
            stalling_services sys(traced, ready[1], gate[0]);
            sys.refuse_kernel_copy = true;
            ::_exit(run_main(sys, static_cast<int>(args.size()), argv.data()));
        }
        ::close(ready[1]);
        ::close(gate[0]);
        if (!wait_byte(ready[0], 20)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            FAIL() << "the copy never began";
        }
        ::kill(pid, SIGTERM);
        if (second) {
            pause_ms(50);
            ::kill(pid, SIGINT);
        }
        pause_ms(50);
        ::close(gate[1]);
        int ws = 0;
        ASSERT_TRUE(wait_until([&] { return ::waitpid(pid, &ws, WNOHANG) == pid; }));
        ::close(ready[0]);
        if (second) {
            // Ended by one of the two signals: ThreadSanitizer delivers two
            // pending signals in an order of its own.
            ASSERT_TRUE(WIFSIGNALED(ws));
            EXPECT_TRUE(WTERMSIG(ws) == SIGINT || WTERMSIG(ws) == SIGTERM) << WTERMSIG(ws);
            EXPECT_FALSE(sb.exists("work/sorted/DOC/BIG.TXT"));
        } else {
            ASSERT_TRUE(WIFEXITED(ws));
            EXPECT_EQ(WEXITSTATUS(ws), 0);
            EXPECT_TRUE(slurp(sb.path("work/sorted/DOC/BIG.TXT")) == source);
        }
    }
}

TEST(watch, options_that_contradict_it_are_refused) {
    struct refused {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string en = crlf("--watch cannot be used with /B or /L\n");
    const refused cases[] = {
        {{"in/*.*", "--watch", "/B", "--lang=en"}, en},
        {{"in/*.*", "/L", "--watch", "--lang=en"}, en},
        {{"in/*.*", "--watch", "/B"}, dos("--watch は /B、/L と同時に指定できません\n")},
        {{"in/*.*", "--watch", "--settle=abc"}, ""},
        {{"in/*.*", "--watch", "--settle="}, ""},
        {{"in/*.*", "--watch", "--settle=-1"}, ""},
        {{"in/*.*", "--watch", "--settle=1e3"}, ""},
        {{"in/*.*", "--watch", "--settle=."}, ""},
        {{"in/*.*", "--watch", "--settle=2s"}, ""},
        {{"in/*.*", "--watch", "--settle=86401"}, ""},
        {{"in/*.*", "--watch", "--settle"}, ""},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.args[2]);
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/A.TXT", "a");
        program_result r = sb.run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (!c.err.empty())
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_NE(r.err.find(c.args.back()), std::string::npos) << r.err;
        EXPECT_FALSE(sb.exists("work/sorted"));
    }
}

}  // namespace
