// The POSIX process around the file services: the standard streams, the
// signals that end a run, the terminal and the console.
#include <fcntl.h>
#include <poll.h>
#include <langinfo.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "change_watch.h"
#include "host.h"
#include "posix_services.h"
#include "text/cp932.h"

namespace {

// What a fatal signal must undo. Signal handlers can reach only static
// storage, so these few facts live here rather than in the services object.
// Each thread that copies (the pass, and every worker of --jobs) guards its
// half copy in a slot of its own: it claims a free slot, disarms it while it
// writes a new path and arms it again, so that a handler running on any
// thread reads only whole paths. Lock-free atomics are safe in a handler.
struct guard_slot {
    std::atomic<int> state{0};  ///< 0 free, 1 claimed (its path not valid), 2 armed
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int guard_free = 0, guard_claimed = 1, guard_armed = 2;
constexpr std::size_t guard_slot_count = 80;  // the pass, 64 workers, and room
guard_slot guard_slots[guard_slot_count];
thread_local int own_guard_slot = -1;
struct termios saved_termios;
volatile std::sig_atomic_t terminal_raw = 0;
// Once a run asks for it, the first of the signals that ask a program to end
// asks the run to stop instead, and says so on this pipe.
volatile std::sig_atomic_t stop_mode = 0;
volatile std::sig_atomic_t stop_asked = 0;
int stop_pipe[2] = {-1, -1};

bool asks_to_stop(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

// Every terminating signal a program can catch removes the half copy and
// restores the terminal, then ends the run by that same signal. A write to
// a pipe nobody reads, or past the file size limit, fails instead of ending
// the run (EPIPE, EFBIG), and the caller goes on as with any failed write.
struct signal_rule {
    int sig;
    bool undo_and_end;  ///< false: ignored while the services live
};
constexpr signal_rule signal_rules[] = {
    {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},   {SIGQUIT, true},
    {SIGUSR1, true}, {SIGUSR2, true},  {SIGALRM, true},  {SIGVTALRM, true},
    {SIGPROF, true}, {SIGPIPE, false}, {SIGXFSZ, false},
};
constexpr std::size_t rule_count = sizeof signal_rules / sizeof signal_rules[0];
struct sigaction previous_actions[rule_count];
bool action_replaced[rule_count];

extern "C" void on_fatal_signal(int sig) {
    if (stop_mode && !stop_asked && asks_to_stop(sig)) {
        stop_asked = 1;
        int saved = errno;
        char c = 's';
        if (::write(stop_pipe[1], &c, 1) < 0) {
        }
        errno = saved;
        return;
    }
    for (guard_slot& g : guard_slots)
        if (g.state.load(std::memory_order_acquire) == guard_armed) ::unlink(g.path);
    if (terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    // Ended here by this signal, before any other that is pending runs.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void take_over_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    // No second terminating signal interrupts the undoing of the first.
    sigemptyset(&sa.sa_mask);
    for (const signal_rule& r : signal_rules)
        if (r.undo_and_end) sigaddset(&sa.sa_mask, r.sig);
    for (std::size_t i = 0; i < rule_count; ++i) {
        action_replaced[i] = false;
        struct sigaction old;
        if (::sigaction(signal_rules[i].sig, nullptr, &old) != 0) continue;
        // Only a signal at its default is taken over: one the parent ignores
        // (nohup) stays ignored, and a handler that the code around the
        // services set up (a fuzzer's timeout alarm) stays in place.
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        sa.sa_handler = signal_rules[i].undo_and_end ? on_fatal_signal : SIG_IGN;
        action_replaced[i] = ::sigaction(signal_rules[i].sig, &sa, &previous_actions[i]) == 0;
    }
}

// Any of descriptors 0, 1 and 2 that is closed is opened on /dev/null, so
// that no file the run opens (the error log, the batch script, a copy) takes
// the place of a standard stream and receives the console's lines.
void open_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself: those below it are open.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == fd) continue;
        // Without /dev/null (a bare chroot), the root directory holds the
        // place: reading and writing it fail, as on a closed stream.
        ::open("/", O_RDONLY | O_DIRECTORY);
    }
}

void write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // console failures are not detected
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

posix_services::posix_services() {
    // The converters for host text are opened now, before the run opens any
    // file: a later shortage of handles or memory cannot change the bytes of
    // a name in a message.
    open_cp932_converters();
    bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
    const char* cs = nl_langinfo(CODESET);
    bool utf8 = cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
    if (installed && cs != nullptr) codeset_ = cs;
    // The standard streams stay what they are for the whole run: asked once,
    // not at every copy.
    terminal_out_ = ::isatty(STDOUT_FILENO) == 1;
    terminal_err_ = ::isatty(STDERR_FILENO) == 1;
    utf8_out_ = utf8 && terminal_out_;
    utf8_err_ = utf8 && terminal_err_;
    take_over_signals();
}

void posix_services::stop_on_request() {
    if (stop_mode || ::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The file in hand goes on: an interrupted call of its copy is restarted.
    for (std::size_t i = 0; i < rule_count; ++i) {
        if (!action_replaced[i] || !asks_to_stop(signal_rules[i].sig)) continue;
        struct sigaction sa;
        if (::sigaction(signal_rules[i].sig, nullptr, &sa) != 0) continue;
        sa.sa_flags |= SA_RESTART;
        ::sigaction(signal_rules[i].sig, &sa, nullptr);
    }
    stop_mode = 1;
}

bool posix_services::stop_requested() {
    return stop_asked != 0;
}

bool posix_services::keys_from_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

watch_added posix_services::watch_folder(std::string_view dir) {
    std::string hp = ".";
    if (!dir.empty() && !host_path(dir, hp)) return watch_added::failed;
    if (watch_ == nullptr) watch_ = make_change_watch();
    return watch_->add(hp, dir);
}

void posix_services::watch_wait(std::int64_t timeout_ms, watch_changes& changes) {
    if (watch_ == nullptr) watch_ = make_change_watch();
    if (stop_asked) return;
    watch_->wait(stop_pipe[0], timeout_ms, changes);
}

posix_services::~posix_services() {
    watch_.reset();
    for (std::size_t i = rule_count; i-- > 0;)
        if (action_replaced[i]) ::sigaction(signal_rules[i].sig, &previous_actions[i], nullptr);
}

void posix_services::guard_partial(std::string_view path) {
    int& own = own_guard_slot;
    if (own >= 0) guard_slots[own].state.store(guard_claimed, std::memory_order_release);
    std::string hp;
    if (path.empty() || !host_path(path, hp) || hp.size() >= PATH_MAX) {
        if (own >= 0) guard_slots[own].state.store(guard_free, std::memory_order_release);
        own = -1;
        return;
    }
    for (int i = 0; own < 0 && i < static_cast<int>(guard_slot_count); ++i) {
        int expected = guard_free;
        if (guard_slots[i].state.compare_exchange_strong(expected, guard_claimed)) own = i;
    }
    if (own < 0) return;  // more threads than slots: this one is not guarded
    std::memcpy(guard_slots[own].path, hp.c_str(), hp.size() + 1);
    guard_slots[own].state.store(guard_armed, std::memory_order_release);
}

int posix_services::read_key() {
    unsigned char c = 0;
    ssize_t n;
    bool raw = false;
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        struct termios t = saved_termios;
        // One byte at a time without the terminal's echo; signals still work.
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.c_lflag |= ISIG;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        terminal_raw = 1;
        raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
        if (!raw) terminal_raw = 0;
    }
    // A stop asked for at the question answers it as the end of input does.
    if (stop_mode && !wait_readable(STDIN_FILENO, stop_pipe[0], -1) && stop_asked) {
        n = 0;
    } else {
        do {
            n = ::read(STDIN_FILENO, &c, 1);
        } while (n < 0 && errno == EINTR);
    }
    if (raw) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = 0;
    }
    if (n != 1) return -1;
    // Echoed as all output is written: "\n" as the output's line end.
    std::string_view echo =
        c == '\n' ? std::string_view(line_end()) : std::string_view(reinterpret_cast<char*>(&c), 1);
    console_write(console_stream::out, echo);
    return c;
}

void posix_services::console_write(console_stream s, std::string_view bytes) {
    bool out = s == console_stream::out;
    int fd = out ? STDOUT_FILENO : STDERR_FILENO;
    if (!output_utf8_ && (out ? utf8_out_ : utf8_err_))
        write_all(fd, cp932_to_utf8_display(bytes));
    else
        write_all(fd, bytes);
}

bool posix_services::is_terminal(console_stream s) {
    return s == console_stream::out ? terminal_out_ : terminal_err_;
}

std::int64_t posix_services::clock_ms() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool posix_services::is_host_absolute_path(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '/') return false;
    std::size_t second = arg.find('/', 1);
    if (second == std::string_view::npos || second == 1) return false;
    std::string entry(arg.substr(0, second));  // "/" and the first component
    struct stat st;
    return ::lstat(entry.c_str(), &st) == 0;
}

std::string posix_services::batch_word(std::string_view path) {
    // The script names the files the program itself would use: the host's
    // separator, and single quotes for sh around anything not plainly safe.
    // A relative path that begins with '-' gets "./" so that no command takes
    // it for an option. A line feed is carried inside the quotes as it is;
    // a carriage return would not survive the recipe's `tr -d '\r'`.
    if (path.find('\r') != std::string_view::npos) return std::string();
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    if (!host.empty() && host[0] == '-') host = "./" + host;
    auto safe = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c != 0 && std::strchr("_./-+,:@", c) != nullptr);
    };
    bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [&](char c) {
        return safe(static_cast<unsigned char>(c));
    });
    if (plain) return host;
    std::string quoted = "'";
    for (char c : host) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string posix_services::batch_make_dir(std::string_view dir) {
    return "mkdir -p -- " + batch_word(dir);
}

std::string posix_services::program_path(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    if (argv0 != nullptr && ::realpath(argv0, buf) != nullptr) return buf;
    return argv0 != nullptr ? argv0 : "";
}

char* posix_services::allocate_buffer(std::size_t n) {
    return new (std::nothrow) char[n];
}

void posix_services::release_buffer(char* p) {
    delete[] p;
}

namespace {

// The first of the variables that is set and not empty, as POSIX ranks them.
std::string first_set(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v != nullptr && *v != '\0') return v;
    }
    return "";
}

}  // namespace

std::string codeset_of_locale_name(std::string_view name) {
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return "";
    std::string_view rest = name.substr(dot + 1);
    return std::string(rest.substr(0, rest.find('@')));
}

std::string posix_services::message_locale() {
    return first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
}

std::string posix_services::locale_codeset() {
    if (!codeset_.empty()) return codeset_;
    return codeset_of_locale_name(first_set({"LC_ALL", "LC_CTYPE", "LANG"}));
}

std::string posix_services::home_folder() {
    return first_set({"HOME"});
}

std::string posix_services::user_config_path() {
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base
    // directory rules ask.
    std::string base = first_set({"XDG_CONFIG_HOME"});
    if (base.empty() || base[0] != '/') {
        std::string home = first_set({"HOME"});
        if (home.empty()) return "";
        base = home + "/.config";
    }
    return base + "/hakowake/hakowake.CFG";
}

bool posix_services::file_exists(std::string_view path) {
    std::string hp;
    struct stat st;
    return host_path(path, hp) && ::stat(hp.c_str(), &st) == 0;
}

entry_kind posix_services::kind_of(std::string_view path) {
    std::string hp;
    struct stat st;
    if (!host_path(path, hp)) return entry_kind::none;
    if (::stat(hp.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? entry_kind::none : entry_kind::other;
    if (S_ISDIR(st.st_mode)) return entry_kind::folder;
    if (!S_ISREG(st.st_mode)) return entry_kind::other;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? entry_kind::read_only_file
                                                            : entry_kind::file;
}

std::string posix_services::link_resolved(std::string_view path) {
    std::string hp;
    struct stat st;
    if (!host_path(path, hp) || ::lstat(hp.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::string(path);
    char buf[PATH_MAX];
    if (::realpath(hp.c_str(), buf) == nullptr) return std::string(path);
    return buf;
}

int posix_services::processor_count() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::unique_ptr<dos_services> make_host_services() {
    open_standard_streams();
    return std::make_unique<posix_services>();
}

std::vector<std::string> host_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

const char* host_system_name() {
    return "POSIX";
}

bool posix_services::open_for_writing(std::string_view path) {
#ifdef F_SETLEASE
    std::string hp;
    if (!host_path(path, hp)) return false;
    int fd = ::open(hp.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // A read lease is refused (EAGAIN) while any process holds the file open
    // for writing; taken, it is given back at once. Where leases are refused
    // for another reason (another owner's file, a network file system) the
    // host cannot tell.
    bool writing = false;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    else
        writing = errno == EAGAIN;
    ::close(fd);
    return writing;
#else
    (void)path;
    return false;
#endif
}

file_lock posix_services::lock_file(dos_handle h, bool wait) {
    int r;
    do {
        r = ::flock(h, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return file_lock::taken;
    return errno == EWOULDBLOCK ? file_lock::held : file_lock::unsupported;
}
