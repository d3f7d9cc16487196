// Interruption: a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM or SIGPROF) arriving during a copy
// removes the half-written destination or temporary file; arriving at the
// same-name question, it restores the terminal; either way the program then
// ends by that signal. One that the parent ignores stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "support/trace_services.h"

namespace {

const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

/// In the child: every signal at its default, or `ignored` ignored as under
/// nohup. A test runner may ignore one; a program started normally does not.
void plain_start(int ignored = 0) {
    for (int sig : signals) ::signal(sig, SIG_DFL);
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    struct rlimit no_core = {0, 0};  // SIGQUIT ends with a core dump
    ::setrlimit(RLIMIT_CORE, &no_core);
}

int wait_signal(pid_t pid) {
    const int ws = await_child(pid, "the interrupted run");
    return WIFSIGNALED(ws) ? WTERMSIG(ws) : -WEXITSTATUS(ws) - 1;
}

/// Services whose first write or kernel copy to the copy (the destination or
/// its temporary) stores its bytes, tells the test through `ready`, and then
/// waits on `gate` for a signal that ends the program.
class stalling_services : public fault_services {
  public:
    stalling_services(dos_services& inner, int ready, int gate)
        : fault_services(inner), ready_(ready), gate_(gate) {}

    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        dos_error e = fault_services::create_unnamed(p, h);
        return watch(e, h);
    }
    dos_error create_replacement(std::string_view p, dos_handle& h) override {
        dos_error e = fault_services::create_replacement(p, h);
        return watch(e, h);
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        long r = fault_services::write(h, buf, n);
        if (h == copy_) stall();
        return r;
    }
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        kernel_copy_result r = fault_services::kernel_copy(from, to, most);
        if (to == copy_) stall();
        return r;
    }

  private:
    void stall() {
        char c = 'w';
        if (::write(ready_, &c, 1) == 1) {
            while (::read(gate_, &c, 1) < 0 && errno == EINTR) {
            }
        }
    }
    dos_error watch(dos_error e, dos_handle h) {
        if (e == dos_error::none) copy_ = h;
        return e;
    }
    int ready_, gate_;
    dos_handle copy_ = no_handle;
};

/// A folder with the configuration, the source in/A.DOC (several copy
/// blocks) and, for an overwrite, the older destination out/doc/A.DOC.
struct copy_folder {
    explicit copy_folder(bool existing) {
        char t[] = "/tmp/hakowake-interrupt-XXXXXX";
        root = ::mkdtemp(t);
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(root + "/in");
        std::filesystem::create_directories(root + "/out/doc");
        spit(root + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
        source.assign(100000, 'x');
        spit(root + "/in/A.DOC", source);
        if (existing) {
            spit(root + "/out/doc/A.DOC", old);
            set_mtime_ns(root + "/out/doc/A.DOC", 1000000000LL * 1000000000LL);
        }
    }
    ~copy_folder() { std::filesystem::remove_all(root); }

    std::string root;
    std::string source;
    std::string old = "the older destination\n";
};

/// Runs the whole program in a child over the real services, stalled in
/// its first write or kernel copy to the copy (with `cycles`, the kernel
/// copy is refused), and sends `sig` there; when the child ignores it, the
/// copy then goes on. Returns the signal the child ended by, or -1 - its
/// exit status; `at_stall` gets what the destination's folder held while the
/// copy was under way (one entry "(no copy under way)" when it never was).
int interrupt_copy(const copy_folder& f, bool overwrite, bool cycles, int sig,
                   std::vector<std::string>& at_stall, bool ignored = false) {
    int ready[2], gate[2];
    if (::pipe(ready) != 0 || ::pipe(gate) != 0) return 0;
    pid_t pid = ::fork();
    if (pid == 0) {
        plain_start(ignored ? sig : 0);
        ::close(ready[0]);
        ::close(gate[1]);  // the gate closes with the test's end alone
        if (::chdir(f.root.c_str()) != 0) ::_exit(126);
        std::string program = f.root + "/bin/prog";
        std::vector<std::string> args = {program, "in/*.*"};
        if (overwrite) args.emplace_back("/SO");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_services host;
        trace_services traced(host, program);
        stalling_services sys(traced, ready[1], gate[0]);
        sys.refuse_kernel_copy = cycles;
        ::_exit(run_main(sys, static_cast<int>(args.size()), argv.data()));
    }
    ::close(ready[1]);
    ::close(gate[0]);
    bool stalled = wait_byte(ready[0]);
    at_stall = stalled ? tree(f.root + "/out/doc") : std::vector<std::string>{"(no copy under way)"};
    if (stalled) await_asleep(pid, 1, in_read_of(gate[0]));
    ::kill(pid, stalled ? sig : SIGKILL);
    // An ignored signal is gone once sent; the closed gate lets every
    // write through.
    if (ignored) ::close(gate[1]);
    int ended = wait_signal(pid);
    ::close(ready[0]);
    if (!ignored) ::close(gate[1]);
    return ended;
}

TEST(interruption, a_signal_during_a_copy_removes_the_half_written_file) {
    for (bool cycles : {false, true}) {
        for (bool overwrite : {false, true}) {
            for (int sig : signals) {
                SCOPED_TRACE(std::string(cycles ? "cycles, " : "kernel copy, ") +
                             (overwrite ? "overwrite, " : "new copy, ") + strsignal(sig));
                copy_folder f(overwrite);
                // The copy being written has no name: the folder shows
                // nothing of it, before the signal as after.
                std::vector<std::string> at_stall;
                EXPECT_EQ(interrupt_copy(f, overwrite, cycles, sig, at_stall), sig);
                EXPECT_EQ(at_stall, overwrite ? std::vector<std::string>{"A.DOC"}
                                              : std::vector<std::string>{});
                EXPECT_TRUE(slurp(f.root + "/in/A.DOC") == f.source) << "the source changed";
                if (overwrite) {
                    EXPECT_EQ(slurp(f.root + "/out/doc/A.DOC"), f.old);
                    EXPECT_EQ(tree(f.root + "/out/doc"), std::vector<std::string>{"A.DOC"});
                } else {
                    EXPECT_EQ(tree(f.root + "/out/doc"), std::vector<std::string>{});
                }
            }
        }
    }
}

TEST(interruption, a_signal_the_parent_ignores_leaves_the_copy_to_finish) {
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        copy_folder f(false);
        std::vector<std::string> at_stall;
        EXPECT_EQ(interrupt_copy(f, false, false, sig, at_stall, true), -1)
            << "not ended with status 0";
        EXPECT_EQ(at_stall, std::vector<std::string>{}) << "the copy was not under way unnamed";
        EXPECT_TRUE(slurp(f.root + "/out/doc/A.DOC") == f.source);
    }
}

/// Services whose first write or kernel copy to every new copy stores its
/// bytes, tells the test through `ready`, and waits on `gate`: with workers,
/// each thread that copies stops inside a copy of its own.
class stalling_every_copy : public fault_services {
  public:
    stalling_every_copy(dos_services& inner, int ready, int gate)
        : fault_services(inner), ready_(ready), gate_(gate) {}

    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        dos_error e = fault_services::create_unnamed(p, h);
        std::lock_guard<std::mutex> hold(lock_);
        if (e == dos_error::none) copies_.push_back(h);
        return e;
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        long r = fault_services::write(h, buf, n);
        if (is_copy(h)) stall();
        return r;
    }
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        kernel_copy_result r = fault_services::kernel_copy(from, to, most);
        if (is_copy(to)) stall();
        return r;
    }

  private:
    bool is_copy(dos_handle h) {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(copies_.begin(), copies_.end(), h) != copies_.end();
    }
    void stall() {
        char c = 'w';
        if (::write(ready_, &c, 1) == 1) {
            while (::read(gate_, &c, 1) < 0 && errno == EINTR) {
            }
        }
    }
    int ready_, gate_;
    std::mutex lock_;
    std::vector<dos_handle> copies_;
};

// Four files and four workers: the signal comes while every one of them is
// inside its copy, and no half copy of any of them stays.
TEST(interruption, a_signal_with_workers_removes_every_half_written_copy) {
    constexpr int files = 4;
    for (bool cycles : {false, true}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(cycles ? "cycles, " : "kernel copy, ") + strsignal(sig));
            copy_folder f(false);
            for (int i = 1; i < files; ++i) spit(f.root + "/in/" + std::to_string(i) + ".DOC", f.source);
            int ready[2], gate[2];
            ASSERT_EQ(::pipe(ready), 0);
            ASSERT_EQ(::pipe(gate), 0);
            pid_t pid = ::fork();
            if (pid == 0) {
                plain_start();
                ::close(ready[0]);
                ::close(gate[1]);
                if (::chdir(f.root.c_str()) != 0) ::_exit(126);
                std::string program = f.root + "/bin/prog";
                std::vector<std::string> args = {program, "in/*.*", "--jobs=4"};
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                posix_services host;
                trace_services traced(host, program);
                stalling_every_copy sys(traced, ready[1], gate[0]);
                sys.refuse_kernel_copy = cycles;
                ::_exit(run_main(sys, static_cast<int>(args.size()), argv.data()));
            }
            ::close(ready[1]);
            ::close(gate[0]);
            int stalled = 0;
            while (stalled < files && wait_byte(ready[0])) ++stalled;
            EXPECT_EQ(stalled, files) << "not every copy was under way";
            EXPECT_EQ(tree(f.root + "/out/doc"), std::vector<std::string>{})
                << "a copy under way has a name";
            if (stalled == files) await_asleep(pid, files, in_read_of(gate[0]));
            ::kill(pid, stalled == files ? sig : SIGKILL);
            EXPECT_EQ(wait_signal(pid), sig);
            ::close(ready[0]);
            ::close(gate[1]);
            EXPECT_EQ(tree(f.root + "/out/doc"), std::vector<std::string>{});
            for (int i = 1; i < files; ++i)
                EXPECT_TRUE(slurp(f.root + "/in/" + std::to_string(i) + ".DOC") == f.source);
        }
    }
}

/// The built program on a pseudo-terminal, at the same-name question.
class terminal_run {
  public:
    explicit terminal_run(const sandbox& sb) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        std::string name = ::ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || ::tcgetattr(slave_, &before) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            plain_start();
            ::setsid();
            int tty = ::open(name.c_str(), O_RDWR);  // the controlling terminal
            if (tty < 0 || ::chdir(sb.path("work").c_str()) != 0) ::_exit(126);
            for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
            ::setenv("LC_ALL", "C", 1);
            std::string program = sb.program();
            std::vector<char*> argv = {program.data(), const_cast<char*>("in/*.*"), nullptr};
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~terminal_run() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait_signal(pid_);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    /// Reads the program's output until `text` has appeared and the
    /// terminal has left line mode for the key; false after ten seconds.
    bool wait_for_question(const std::string& text) {
        std::string seen;
        for (int tries = 0; tries < 1000; ++tries) {
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
            }
            struct termios now;
            if (seen.find(text) != std::string::npos && ::tcgetattr(slave_, &now) == 0 &&
                (now.c_lflag & ICANON) == 0)
                return true;
        }
        return false;
    }
    /// Ctrl-C or Ctrl-\ typed on the terminal, or the signal sent to the
    /// program, once it waits for the key.
    void interrupt(int sig) {
        await_asleep(pid_, 1, in_read_of(0));
        if (sig == SIGINT || sig == SIGQUIT) {
            char key = static_cast<char>(before.c_cc[sig == SIGINT ? VINTR : VQUIT]);
            if (::write(master_, &key, 1) != 1) ::kill(pid_, sig);
        } else {
            ::kill(pid_, sig);
        }
    }
    int ended() {
        int sig = wait_signal(pid_);
        pid_ = -1;
        return sig;
    }
    bool restored() const {
        struct termios now;
        return ::tcgetattr(slave_, &now) == 0 && now.c_lflag == before.c_lflag &&
               now.c_cc[VMIN] == before.c_cc[VMIN] && now.c_cc[VTIME] == before.c_cc[VTIME];
    }

    struct termios before {};

  private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
};

TEST(interruption, a_signal_at_the_same_name_question_restores_the_terminal) {
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        sandbox sb;
        sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
        sb.write_file("work/in/A.DOC", "source\n");
        sb.write_file("work/doc/A.DOC", "existing\n");
        terminal_run run(sb);
        ASSERT_TRUE(run.before.c_lflag & ICANON);
        ASSERT_TRUE(run.wait_for_question(sjis("[I]コピーしない")));
        run.interrupt(sig);
        EXPECT_EQ(run.ended(), sig);
        EXPECT_TRUE(run.restored());
        EXPECT_EQ(sb.read_file("work/doc/A.DOC"), "existing\n");
        EXPECT_EQ(sb.read_file("work/in/A.DOC"), "source\n");
        EXPECT_EQ(tree(sb.path("work/doc")), std::vector<std::string>{"A.DOC"});
    }
}

}  // namespace
