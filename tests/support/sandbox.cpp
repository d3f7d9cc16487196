/*
 * Gives each test a throwaway directory holding a copy of the program, starts the program there as
 * a child process, and hands back what it wrote and how it ended. A run goes from sandbox::run,
 * which adds the environment, to run_process, which forks, feeds standard input and collects the
 * outputs until both close, and on to await_child, which reaps the child. Both watch a time limit
 * and call end_stuck when it passes; that kills the child and fails the test but leaves the
 * reaping to await_child. The directory classes delete their trees through remove_tree, so an
 * immutable_dir on a directory inside one must be destroyed first: an immutable directory cannot
 * be emptied.
 */
#include "support/sandbox.h"

#include <fcntl.h>
#include <iconv.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

sandbox::sandbox() {
    char tmpl[] = "/tmp/hakowake-test-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directories(path("bin"));
    fs::create_directories(path("work"));
    // The copy needs bin/ to be there already, and copy_file reports an error if the target
    // exists, so this works only on a fresh tree.
    fs::copy_file(HAKOWAKE_BINARY, program());
    fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    // The photo reader module goes beside the program, where a run finds it.
    std::string_view module = HAKOWAKE_PHOTO_MODULE_FILE;
    if (!module.empty())
        fs::copy_file(module, path("bin") + "/" + fs::path(module).filename().string());
}

sandbox::~sandbox() { remove_tree(root_); }

// Deletes a tree even when a test has taken permissions away inside it. Errors go to `ec` and are
// dropped, since destructors call this and must not throw.
void remove_tree(const std::string& dir) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator opens a directory only when it is incremented past its entry, so the
    // permissions given in the body arrive in time for the descent. The top directory is not among
    // the entries, hence the separate call before the loop.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Setting permissions follows a symbolic link and would change its target, which may lie
        // outside the tree.
        if (it->is_symlink(ec)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
}

scratch_dir::scratch_dir() {
    char tmpl[] = "/tmp/hakowake-scratch-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// For tests that need the directory on a particular file system; `parent` must exist, as mkdtemp
// creates only the last component.
scratch_dir::scratch_dir(const char* parent) {
    std::string tmpl = std::string(parent) + "/hakowake-scratch-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

scratch_dir::~scratch_dir() { remove_tree(path_); }

// Sets the immutable flag, which needs privileges and a file system that supports it. The
// descriptor is kept in `fd_` only on success, so a negative `fd_` tells the destructor that there
// is nothing to undo.
immutable_dir::immutable_dir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd < 0) return;
    // The current flags are read first because FS_IOC_SETFLAGS replaces the whole set; the others
    // have to be written back with the new one.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
            fd_ = fd;
            return;
        }
    }
    ::close(fd);
}

immutable_dir::~immutable_dir() {
    if (fd_ < 0) return;
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd_);
}

// False also when either path cannot be examined, so a missing path never counts as shared.
bool same_file_system(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Nanoseconds since the epoch for a time in the local zone. Months count from 1 here and from 0 in
// tm: January 2010 becomes tm_year 110 and tm_mon 0.
std::int64_t local_ns(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Lets mktime work out whether daylight saving time applies on that date; a fixed 0 would
    // shift summer times by the difference in zones that have it.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t)) * 1000000000;
}

void sandbox::write_config(std::string_view bytes) const { spit(path("bin/hakowake.CFG"), bytes); }

void sandbox::write_file(std::string_view rel, std::string_view bytes) const {
    fs::path p = path(rel);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    spit(p.string(), bytes);
}

std::string sandbox::read_file(std::string_view rel) const { return slurp(path(rel)); }

// Looks at the name itself and not through a link, so a dangling symbolic link exists.
bool sandbox::exists(std::string_view rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path(rel), ec));
}

void sandbox::make_dir(std::string_view rel) const { fs::create_directories(path(rel)); }

program_result sandbox::run(const std::vector<std::string>& args, const run_options& opt) const {
    // The user's own configuration is looked for inside the sandbox, where
    // there is none unless the test writes one (config-home/): the tester's
    // own never takes part. The test's entries come later and win.
    run_options with = opt;
    with.env.insert(with.env.begin(),
                    {"HOME=" + path("home"), "XDG_CONFIG_HOME=" + path("config-home")});
    return run_process(program(), args, with, path(opt.cwd.empty() ? "work" : opt.cwd));
}

namespace {

// In the child before the start: standard output or error closed, or on a
// pipe that nobody reads.
void end_stream(int fd, stream_end how) {
    if (how == stream_end::closed) ::close(fd);
    if (how != stream_end::broken_pipe) return;
    // After the dup2 both original ends are closed, which leaves `fd` as a writing end without a
    // reader: a write raises SIGPIPE, or fails with EPIPE where that signal is ignored.
    int p[2];
    if (::pipe(p) != 0) ::_exit(125);
    ::dup2(p[1], fd);
    ::close(p[0]);
    ::close(p[1]);
}

using watch_clock = std::chrono::steady_clock;

/// Milliseconds from now until `deadline`, at least 0.
int ms_until(watch_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - watch_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

/// A stuck child: the stacks of its threads on standard error, as gdb reads
/// them, then SIGKILL, and the test fails.
void end_stuck(pid_t pid, const std::string& what, int seconds) {
    std::fprintf(stderr, "%s (process %d) is still running after %d s; its threads:\n",
                 what.c_str(), static_cast<int>(pid), seconds);
    std::fflush(stderr);
    if (::access("/usr/bin/gdb", X_OK) == 0) {
        // The order of the redirections counts: gdb's output is first sent to this process's
        // standard error, and only then are gdb's own complaints discarded.
        std::string cmd = "/usr/bin/gdb -nx -batch -p " + std::to_string(pid) +
                          " -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "(gdb could not read them)\n");
    }
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << what << " did not end within " << seconds << " s, and was killed";
}

}  // namespace

// Exit statuses 125, 126 and 127 can come from the child before the program runs: no pipe for
// end_stream, no change to `cwd`, and no start of `exe`.
program_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const run_options& opt, const std::string& cwd) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    const auto started = watch_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (opt.close_stdin) {
            ::close(0);
        } else {
            ::dup2(in_pipe[0], 0);
        }
        ::dup2(out_pipe[1], 1);
        ::dup2(opt.merged ? out_pipe[1] : err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        // Nothing else the test runner holds open reaches the program: its
        // descriptors start at 3, as they do from a shell.
        ::close_range(3, ~0U, 0);
        // Comes after the sweep of descriptors, as a broken pipe opens new ones for a moment. When
        // the outputs are merged, descriptor 2 is already its own duplicate of the pipe, so ending
        // descriptor 1 leaves it working.
        end_stream(1, opt.out);
        if (!opt.merged) end_stream(2, opt.err);
        // The program starts as from a shell: every signal at its default
        // and none blocked. An ignored signal would outlive the exec, and
        // this process ignores SIGPIPE.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // A negative limit leaves the inherited one. Soft and hard limit are set alike, so an
        // unprivileged program cannot raise its own; with signals at their defaults, a write past
        // this one ends it by SIGXFSZ.
        if (opt.fsize_limit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(opt.fsize_limit),
                                static_cast<rlim_t>(opt.fsize_limit)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The limit is one more than the highest descriptor number allowed: with 4, and 0 to 2 in
        // use, only descriptor 3 is left.
        if (opt.nofile_limit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(opt.nofile_limit),
                                static_cast<rlim_t>(opt.nofile_limit)};
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
        if (opt.address_limit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(opt.address_limit),
                                static_cast<rlim_t>(opt.address_limit)};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        ::setenv("LC_ALL", "C", 1);
        // Applied in order, so a later entry replaces an earlier one of the same name, LC_ALL
        // above included. putenv keeps the pointer instead of copying; the strings live in the
        // child's memory until the exec.
        for (const auto& e : opt.env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Feed standard input and drain both outputs together, so that no pipe fills up.
    program_result r;
    std::size_t fed = 0;
    int in_fd = in_pipe[1];
    ::signal(SIGPIPE, SIG_IGN);
    // The child is already running here, but its input is still unfed and its outputs unread. The
    // time limit starts after this call, while `seconds` in the result counts from before the
    // fork.
    if (opt.before_input) opt.before_input(pid);
    if (opt.stdin_data.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    // With merged outputs the child holds no end of the error pipe, so its first read reports the
    // end and `err` stays empty.
    bool out_open = true, err_open = true;
    const auto deadline = watch_clock::now() + std::chrono::seconds(child_time_limit_s);
    bool stuck = false;
    while (out_open || err_open) {
        struct pollfd p[3];
        int n = 0;
        // Positions in `p`, or -1 for a stream not polled in this round. Once input is closed, for
        // instance, output moves to index 0 and errors to 1.
        int io = -1, oo = -1, eo = -1;
        if (in_fd >= 0) p[io = n++] = {in_fd, POLLOUT, 0};
        if (out_open) p[oo = n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) p[eo = n++] = {err_pipe[0], POLLIN, 0};
        // After a kill the wait has no limit; the passed deadline would otherwise give 0 each time
        // and call end_stuck again.
        const int ready = ::poll(p, static_cast<nfds_t>(n), stuck ? -1 : ms_until(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            // Its outputs close as it is killed.
            end_stuck(pid, exe, child_time_limit_s);
            stuck = true;
            continue;
        }
        char buf[65536];
        if (io >= 0 && (p[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(in_fd, opt.stdin_data.data() + fed, opt.stdin_data.size() - fed);
            if (w > 0) fed += static_cast<std::size_t>(w);
            // A program that has quit or closed its input makes the write fail with EPIPE, since
            // SIGPIPE is ignored, and the rest is dropped. Closing after the last byte matters
            // too: a program that reads to the end of its input would wait for ever.
            if (w < 0 || fed == opt.stdin_data.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        // A hang-up can be reported while bytes are still in the pipe, so a stream counts as
        // finished only when a read returns nothing.
        if (oo >= 0 && (p[oo].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t k = ::read(out_pipe[0], buf, sizeof buf);
            if (k > 0) (opt.merged ? r.merged : r.out).append(buf, static_cast<std::size_t>(k));
            else out_open = false;
        }
        if (eo >= 0 && (p[eo].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t k = ::read(err_pipe[0], buf, sizeof buf);
            if (k > 0) r.err.append(buf, static_cast<std::size_t>(k));
            else err_open = false;
        }
    }
    // Still open if the program closed both outputs before it took all its input.
    if (in_fd >= 0) ::close(in_fd);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    struct rusage usage {};
    // A program may close its outputs and go on running, so the rest of the limit is watched here,
    // in whole seconds and at least 1: 12700 ms left gives 12, 300 ms gives 1.
    const int ws =
        await_child(pid, exe, stuck ? 1 : std::max(ms_until(deadline) / 1000, 1), &usage);
    r.peak_rss_kib = usage.ru_maxrss;
    r.seconds = std::chrono::duration<double>(watch_clock::now() - started).count();
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    return r;
}

// Waits for a child of this process and returns its raw wait status, to be read with WIFEXITED and
// the like. wait4 has no timeout, so the limit is kept by polling a pidfd, which turns readable
// when the process ends; where pidfd_open fails, the wait has no limit.
int await_child(int pid, const std::string& what, int seconds, struct rusage* usage) {
    const auto deadline = watch_clock::now() + std::chrono::seconds(seconds);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        int ready;
        // A signal cuts poll short; the timeout is worked out again from the deadline, so
        // interruptions do not lengthen the wait.
        while ((ready = ::poll(&p, 1, ms_until(deadline))) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        if (ready == 0) end_stuck(pid, what, seconds);
    }
    int ws = 0;
    struct rusage ru {};
    while (::wait4(pid, &ws, 0, &ru) < 0 && errno == EINTR) {
    }
    if (usage != nullptr) *usage = ru;
    return ws;
}

// Consumes the byte it waited for. False on a timeout and also when the other end closed without
// writing, where poll succeeds but read returns 0.
bool wait_byte(int fd, int seconds) {
    struct pollfd p = {fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, seconds * 1000) == 1 && ::read(fd, &c, 1) == 1;
}

// Matches a thread blocked in read on `fd` by the start of its /proc syscall file: the call's
// number, then the first argument in hex. The space at the end keeps descriptor 0x1 from matching
// 0x10.
asleep_test in_read_of(int fd) {
    char reading[64];
    std::snprintf(reading, sizeof reading, "%ld 0x%x ", static_cast<long>(SYS_read), fd);
    return [call = std::string(reading)](const std::string& task) {
        return slurp(task + "/syscall").rfind(call, 0) == 0;
    };
}

// Goes by the kernel function the thread sleeps in, as named in its wchan file.
asleep_test in_poll() {
    return [](const std::string& task) {
        return slurp(task + "/wchan").find("poll") != std::string::npos;
    };
}

// Looks every 10 ms until at least `threads` threads pass the test. It gives up after 5 s without
// reporting it, so returning is no proof that they sleep.
void await_asleep(int pid, int threads, const asleep_test& asleep) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = watch_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int found = 0;
        std::error_code ec;
        for (const auto& t : std::filesystem::directory_iterator(tasks, ec))
            if (asleep(t.path().string())) ++found;
        if (found >= threads || watch_clock::now() >= deadline) return;
        ::usleep(10000);
    }
}

// Throws when the text has a character that CP932 lacks, so a test cannot go on with mangled
// bytes.
std::string sjis(std::string_view utf8) {
    iconv_t cd = ::iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 codec");
    // No UTF-8 byte yields more than two CP932 bytes, so the buffer cannot run out. `dl` ends as
    // the unused room: one ASCII letter and one kana are 4 bytes, the buffer is 16, 13 stay free,
    // and the result has 3.
    std::string out(utf8.size() * 2 + 8, '\0');
    char* src = const_cast<char*>(utf8.data());
    std::size_t sl = utf8.size();
    char* dst = out.data();
    std::size_t dl = out.size();
    std::size_t rc = ::iconv(cd, &src, &sl, &dst, &dl);
    ::iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("text not in CP932");
    out.resize(out.size() - dl);
    return out;
}

std::string sep() { return "/"; }

std::string batch_paths(std::string_view lines) { return std::string(lines); }

std::int64_t stamp_step() { return 1; }

std::string host_kind() { return "POSIX"; }

std::string host_lines(std::string_view s) { return std::string(s); }

// A file that cannot be opened gives an empty string. The /proc tests above rely on this when a
// thread ends between being listed and being read.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The directory must exist, which is why write_file creates the
// parents first.
void spit(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Follows links; -1 when the file cannot be examined.
std::int64_t mtime_ns(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Sets the access time along with the modification time. 1500000000 splits into 1 s and 500000000
// ns.
void set_mtime_ns(const std::string& path, std::int64_t ns) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(ns % 1000000000);
    ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// Drops the file type and keeps the permissions with the setuid, setgid and sticky bits: octal
// 100644 gives 644. -1 when the file cannot be examined.
int mode_bits(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

int kept_mode_bits(int bits) { return bits; }

// Paths relative to `dir`, sorted because directories are read in no fixed order, so that two
// listings can be compared. A missing `dir` gives an empty list.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Lexically: a symbolic link is listed by its own name.
        std::string rel = it->path().lexically_relative(dir).string();
        // is_directory follows links, so a link to a directory gets the slash as well, though the
        // iterator does not descend into it.
        if (it->is_directory()) rel += '/';
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}
