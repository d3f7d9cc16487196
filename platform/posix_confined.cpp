// The confined child on POSIX: fork, a pipe, resource limits, and on Linux
// a seccomp filter set once before the child parses a byte of its input.
#include "platform/confined.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef HAKOWAKE_SECCOMP
#include <seccomp.h>
#endif

// A sanitized build (AddressSanitizer, ThreadSanitizer) maps its heap inside
// address space it reserved at start, which the ceiling on new mappings does
// not see: there the child counts its heap through the sanitizer's hooks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HAKOWAKE_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HAKOWAKE_SANITIZED_HEAP 1
#endif
#endif

#ifdef HAKOWAKE_SANITIZED_HEAP
#include <atomic>
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

// The handle the child writes to the parent on.
constexpr int child_pipe = 3;

// A child that writes nothing for this long past its processor time is
// asleep on something (a file server that went away) and is killed.
constexpr int quiet_grace_seconds = 10;

#ifdef HAKOWAKE_SANITIZED_HEAP
// The child's heap beyond what it inherited, and its ceiling. A free of what
// the run allocated before the fork counts below zero, which is fair: that
// memory was the run's.
std::atomic<long long> heap_used{0};
long long heap_ceiling = 0;

void on_malloc(const volatile void*, std::size_t n) {
    // Past the ceiling the child ends at once, as a refused allocation
    // would end it outside the sanitizer.
    if (heap_used.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n) > heap_ceiling)
        _exit(125);
}

void on_free(const volatile void* p) {
    heap_used.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

void bound_heap(rlim_t room) {
    heap_ceiling = static_cast<long long>(room);
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}
#else
void bound_heap(rlim_t) {}
#endif

/// The bytes of address space the process has mapped, and of them the
/// bytes resident, now.
bool memory_now(rlim_t& mapped, rlim_t& resident) {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return false;
    unsigned long size = 0, rss = 0;
    int got = std::fscanf(f, "%lu %lu", &size, &rss);
    std::fclose(f);
    if (got != 2) return false;
    auto page = static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    mapped = static_cast<rlim_t>(size) * page;
    resident = static_cast<rlim_t>(rss) * page;
    return true;
}

/// The ceilings. The memory ceiling bounds what the child maps beyond what
/// it inherited (the program, its libraries, the run's own heap and, in a
/// sanitized build, the sanitizer's reservations, none of it the archive's
/// doing), less what of that is resident: so the child's resident set stays
/// within the ceiling as a whole.
void set_limits(const confined_limits& l) {
    rlim_t ceiling = static_cast<rlim_t>(l.memory_mb) * (rlim_t{1} << 20);
    rlim_t mapped = 0, resident = 0;
    if (!memory_now(mapped, resident)) mapped = resident = 0;
    // The pages of the program and its libraries that the reading brings in
    // are not mapped anew either: room for them too.
    constexpr rlim_t code_pages = rlim_t{16} << 20;
    rlim_t held = resident + code_pages;
    rlim_t room = held < ceiling / 2 ? ceiling - held : ceiling / 2;
    rlimit mem{};
    mem.rlim_cur = mem.rlim_max = mapped + room;
    ::setrlimit(RLIMIT_AS, &mem);
    bound_heap(room);
    rlimit cpu{};
    cpu.rlim_cur = l.seconds;
    cpu.rlim_max = static_cast<rlim_t>(l.seconds) + 1;
    ::setrlimit(RLIMIT_CPU, &cpu);
    rlimit none{};
    ::setrlimit(RLIMIT_CORE, &none);   // a killed child leaves no core file
    ::setrlimit(RLIMIT_FSIZE, &none);  // and writes no file
}

/// Every handle but the pipe (moved to child_pipe) is closed; the standard
/// streams read and write nothing: what a library would say there (libarchive
/// writes its own words before it aborts) is not the run's to show.
bool keep_only_pipe(int pipe_end) {
    if (pipe_end != child_pipe && ::dup2(pipe_end, child_pipe) != child_pipe) return false;
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, child_pipe + 1, ~0U, 0) == 0) return true;
#endif
    long most = ::sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (int fd = child_pipe + 1; fd < most; ++fd) ::close(fd);
    return true;
}

#ifdef HAKOWAKE_SECCOMP
/// Only the calls a reader needs: reading the file it opened, memory, the
/// clock, writing to the parent (and to standard error, which goes nowhere),
/// ending. Any other call fails with EPERM.
void install_filter() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (ctx == nullptr) _exit(127);
    const int allowed[] = {
        SCMP_SYS(read),          SCMP_SYS(readv),         SCMP_SYS(pread64),
        SCMP_SYS(preadv),        SCMP_SYS(lseek),         SCMP_SYS(fstat),
        SCMP_SYS(newfstatat),    SCMP_SYS(mmap),          SCMP_SYS(munmap),
        SCMP_SYS(mremap),        SCMP_SYS(mprotect),      SCMP_SYS(brk),
        SCMP_SYS(madvise),       SCMP_SYS(close),         SCMP_SYS(exit),
        SCMP_SYS(exit_group),    SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(futex),         SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
        SCMP_SYS(gettimeofday),  SCMP_SYS(getrandom),     SCMP_SYS(sched_yield),
        SCMP_SYS(getpid),        SCMP_SYS(gettid),        SCMP_SYS(tgkill),
        SCMP_SYS(sigaltstack),   SCMP_SYS(getrusage),     SCMP_SYS(nanosleep),
        SCMP_SYS(clock_nanosleep),
    };
    bool ok = true;
    for (int call : allowed) ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    for (int fd : {child_pipe, 2}) {
        scmp_arg_cmp only_fd{};
        only_fd.arg = 0;
        only_fd.op = SCMP_CMP_EQ;
        only_fd.datum_a = static_cast<scmp_datum_t>(fd);
        only_fd.datum_b = 0;
        for (int call : {SCMP_SYS(write), SCMP_SYS(writev)})
            ok = ok && seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, call, 1, &only_fd) == 0;
    }
    // A filter that could not be set leaves the child unconfined: it ends.
    if (!ok || seccomp_load(ctx) != 0) _exit(127);
    seccomp_release(ctx);
}
#else
void install_filter() {}
#endif

/// The child's side of the pipe, buffered: a listing of many members costs
/// a write for each buffer, not for each record.
class pipe_output : public confined_output {
  public:
    bool write(const void* bytes, std::size_t n) override {
        const char* p = static_cast<const char*>(bytes);
        while (n > 0) {
            if (used_ == sizeof buffer_ && !flush()) return false;
            std::size_t room = sizeof buffer_ - used_;
            std::size_t take = n < room ? n : room;
            std::memcpy(buffer_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
        }
        return true;
    }
    void lock_down() override {
        if (locked_) return;
        locked_ = true;
        install_filter();
    }
    bool flush() {
        const char* p = buffer_;
        std::size_t n = used_;
        used_ = 0;
        while (n > 0) {
            ssize_t w = ::write(child_pipe, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

  private:
    char buffer_[65536];
    std::size_t used_ = 0;
    bool locked_ = false;
};

}  // namespace

bool confined_child::start(const confined_limits& limits, confined_body body, void* context) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child: the signals the run catches take their default again,
        // so that a signal ends the child and never runs the run's handlers.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                        SIGPROF, SIGXCPU, SIGPIPE, SIGXFSZ})
            ::signal(sig, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::close(fds[0]);
        if (!keep_only_pipe(fds[1])) _exit(127);
        set_limits(limits);
        static pipe_output out;
        body(context, out);
        out.lock_down();
        _exit(out.flush() ? 0 : 1);
    }
    ::close(fds[1]);
    pid_ = pid;
    pipe_ = fds[0];
    seconds_ = limits.seconds;
    at_ = held_ = 0;
    killed_ = false;
    end_ = confined_end::finished;
    return true;
}

bool confined_child::read(void* bytes, std::size_t n) {
    char* p = static_cast<char*>(bytes);
    while (n > 0) {
        if (at_ == held_ && !fill()) return false;
        std::size_t take = held_ - at_ < n ? held_ - at_ : n;
        std::memcpy(p, buffer_.get() + at_, take);
        at_ += take;
        p += take;
        n -= take;
    }
    return true;
}

bool confined_child::fill() {
    if (pipe_ < 0) return false;
    if (!buffer_) buffer_.reset(new char[buffer_size]);
    const int quiet_ms = (static_cast<int>(seconds_) * 4 + quiet_grace_seconds) * 1000;
    for (;;) {
        pollfd pfd{pipe_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, quiet_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            stop();
            killed_ = true;
            return false;
        }
        ssize_t r = ::read(pipe_, buffer_.get(), buffer_size);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        at_ = 0;
        held_ = static_cast<std::size_t>(r);
        return true;
    }
}

void confined_child::stop() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

confined_end confined_child::finish() {
    if (pid_ <= 0) return end_;
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    end_ = r > 0 && !killed_ && WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? confined_end::finished
               : confined_end::over_limits;
    return end_;
}

confined_child::~confined_child() {
    if (pid_ > 0) {
        stop();
        finish();
    }
    if (pipe_ >= 0) ::close(pipe_);
}

dos_error open_regular_source(std::string_view path, dos_handle& h) {
    h = no_handle;
    std::string host(path);
    for (char& c : host)
        if (c == '\\') c = '/';
    int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? dos_error::path_not_found
               : errno == EMFILE || errno == ENFILE ? dos_error::too_many_open
                                                     : dos_error::access_denied;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return dos_error::other;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    h = fd;
    return dos_error::none;
}
