// Whole-program test support for --watch: the program watching in a child
// of the test, its console in two files the test reads while it runs, and
// a bounded wait for what it does.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "support/trace_services.h"

inline const char* const rules = "O=sorted/ETC\r\nA:.TXT=sorted/DOC\r\n";

inline std::int64_t now_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/// Polls `done` every 10 ms for up to `bound_ms`; true once it holds.
inline bool wait_until(const std::function<bool()>& done, long bound_ms = 20000) {
    const std::int64_t end = now_ms() + bound_ms;
    while (!done()) {
        if (now_ms() > end) return false;
        pause_ms(10);
    }
    return true;
}

/// How many times `needle` occurs in `hay`.
inline std::size_t count_of(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

/// The program, watching, in a child of the test: its console goes to two
/// files that the test reads while it runs.
class watching {
  public:
    /// The built program in `sb`, with `args`, in work/.
    watching(const sandbox& sb, std::vector<std::string> args, bool open_stdin_pipe = false)
        : sb_(sb) {
        std::string program = sb.program();
        args.insert(args.begin(), program);
        start(
            [&] {
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(program.c_str(), argv.data());
                ::_exit(127);
            },
            open_stdin_pipe);
    }
    /// run_main over the real services wrapped so that the host watches
    /// nothing and asks for a rescan every `rescan_ms`; or, with a
    /// `watch_limit`, watches that many folders and rescans past them. Its
    /// console is written to the files when it ends.
    watching(const sandbox& sb, std::vector<std::string> args, int rescan_ms,
             int watch_limit = -1)
        : sb_(sb) {
        std::string program = sb.program();
        args.insert(args.begin(), program);
        std::string out = out_path(), err = err_path();
        start(
            [&] {
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                int status = 0;
                {
                    posix_services host;
                    trace_services traced(host, program);
                    traced.recording = false;
                    fault_services sys(traced);
                    sys.rescans_only = watch_limit < 0;
                    sys.watch_limit = watch_limit;
                    sys.rescan_ms = rescan_ms;
                    status = run_main(sys, static_cast<int>(args.size()), argv.data());
                    spit(out, sys.out);
                    spit(err, sys.err);
                }
                ::_exit(status);
            },
            false);
    }
    ~watching() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdin_pipe_ >= 0) ::close(stdin_pipe_);
    }

    pid_t pid() const { return pid_; }
    std::string out() const { return slurp(out_path()); }
    std::string err() const { return slurp(err_path()); }

    /// Waits up to 20 s for the program to end by itself; what stop returns.
    int ended() {
        const int ws = await_child(pid_, "the watching program", 20);
        pid_ = 0;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1 - WTERMSIG(ws);
    }

    /// Sends `sig` and waits up to 20 s for the end: the exit status, or
    /// -1 - the signal that ended it. One that did not end by then fails the
    /// test with the stacks of its threads, and is killed.
    int stop(int sig = SIGTERM) {
        // Stopped while it waits for changes, as a stop while idle means.
        await_asleep(pid_, 1, in_poll());
        ::kill(pid_, sig);
        const int ws = await_child(pid_, "the watching program", 20);
        pid_ = 0;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1 - WTERMSIG(ws);
    }

  private:
    // The first program of a sandbox writes console.out and console.err, a
    // second one console2.out and console2.err.
    std::string out_path() const { return sb_.path("console" + tag_ + ".out"); }
    std::string err_path() const { return sb_.path("console" + tag_ + ".err"); }
    static std::string tag_for(const sandbox& sb) {
        for (int i = 1;; ++i) {
            std::string tag = i == 1 ? "" : std::to_string(i);
            if (!sb.exists("console" + tag + ".out")) return tag;
        }
    }

    void start(const std::function<void()>& child, bool open_stdin_pipe) {
        int in[2] = {-1, -1};
        if (open_stdin_pipe && ::pipe(in) != 0) return;
        spit(out_path(), "");
        spit(err_path(), "");
        pid_ = ::fork();
        if (pid_ == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
            if (::chdir(sb_.path("work").c_str()) != 0) ::_exit(126);
            int null_in = open_stdin_pipe ? in[0] : ::open("/dev/null", O_RDONLY);
            ::dup2(null_in, 0);
            ::dup2(::open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            child();
            ::_exit(127);
        }
        if (open_stdin_pipe) {
            ::close(in[0]);
            stdin_pipe_ = in[1];  // held open, never written: input without an end
        }
    }

    const sandbox& sb_;
    const std::string tag_ = tag_for(sb_);
    pid_t pid_ = 0;
    int stdin_pipe_ = -1;
};

/// A sandbox with the rules, work/in/ and the destinations, and one seed
/// file whose line shows that the pass is over.
struct watch_folder {
    watch_folder() {
        sb.write_config(rules);
        sb.write_file("work/in/SEED.TXT", "seed");
        sb.make_dir("work/sorted/DOC");
        sb.make_dir("work/sorted/ETC");
    }
    /// Waits until the pass has sorted the seed.
    bool pass_done(const watching& w) const {
        return wait_until([&] { return w.out().find("SEED.TXT") != std::string::npos; });
    }
    sandbox sb;
};

