// Whole-program test support: a fresh folder holding a copy of the program
// with its own configuration beside it, and a way to run it.
#pragma once

#include <cstdint>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct program_result {
    std::string out;     ///< standard output bytes
    std::string err;     ///< standard error bytes
    std::string merged;  ///< both, in the order written (when run merged)
    int status = -1;     ///< exit status, or -1 when ended by a signal
    int signal = 0;      ///< the signal that ended it, or 0
    /// POSIX: the largest resident set of the program and of every process
    /// it waited for (wait4), in KiB, and its time from start to end; -1
    /// where the host does not say.
    long peak_rss_kib = -1;
    double seconds = -1;
};

/// What standard output or standard error of a run is.
enum class stream_end {
    captured,     ///< a pipe the test reads
    closed,       ///< no descriptor at all (POSIX only)
    broken_pipe,  ///< a pipe whose reading end is closed before the start (POSIX only)
};

struct run_options {
    std::string stdin_data;      ///< what standard input holds
    bool close_stdin = false;    ///< run with standard input closed
    stream_end out = stream_end::captured;
    stream_end err = stream_end::captured;  ///< unless merged
    bool merged = false;         ///< standard output and error into one pipe
    std::string cwd;             ///< relative to the sandbox root; "work" by default
    std::vector<std::string> env;  ///< extra NAME=VALUE entries
    long fsize_limit = -1;       ///< RLIMIT_FSIZE in bytes (POSIX only)
    long nofile_limit = -1;      ///< RLIMIT_NOFILE (POSIX only)
    long address_limit = -1;     ///< RLIMIT_AS in bytes (POSIX only)
    /// When set, called with the program's process id once it runs, before
    /// standard input is fed (POSIX only): the test acts while the program
    /// waits for its first key.
    std::function<void(int pid)> before_input;
};

/// The copy of the program in a sandbox; the configuration beside it is
/// always bin/hakowake.CFG.
#ifdef _WIN32
inline constexpr const char* program_file = "bin/hakowake.exe";
#else
inline constexpr const char* program_file = "bin/hakowake";
#endif

class sandbox {
public:
    /// A new folder with bin/hakowake (a copy of the built program) and an
    /// empty work/ folder, the default current directory.
    sandbox();
    ~sandbox();
    sandbox(const sandbox&) = delete;
    sandbox& operator=(const sandbox&) = delete;

    const std::string& root() const { return root_; }
    /// A path below the root, `rel` written with '/'. On Windows it comes back
    /// with '\\', the form in which the program reports its own paths.
    std::string path(std::string_view rel) const {
        std::string p = root_ + "/" + std::string(rel);
#ifdef _WIN32
        for (char& c : p)
            if (c == '/') c = '\\';
#endif
        return p;
    }
    std::string program() const { return path(program_file); }

    /// Writes bin/hakowake.CFG (bytes as given).
    void write_config(std::string_view bytes) const;
    /// Writes a file below the root, creating its folders.
    void write_file(std::string_view rel, std::string_view bytes) const;
    std::string read_file(std::string_view rel) const;
    bool exists(std::string_view rel) const;
    void make_dir(std::string_view rel) const;

    /// Runs the program. Its user configuration is looked for below the
    /// root: config-home/hakowake/hakowake.CFG (HOME is home/).
    program_result run(const std::vector<std::string>& args, const run_options& opt = {}) const;

private:
    std::string root_;
};

/// A new empty folder under /tmp, removed with all it holds when it goes
/// (read-only marks too).
class scratch_dir {
public:
    scratch_dir();
#ifndef _WIN32
    /// The same below `parent` (/dev/shm: another file system than /tmp).
    explicit scratch_dir(const char* parent);
#endif
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// Removes a tree, giving back write and search rights first.
void remove_tree(const std::string& dir);

/// The host time (ns) of a local date and time.
std::int64_t local_ns(int y, int mo, int d, int h, int mi, int s);

/// Runs any program with arguments; the same capture as sandbox::run.
program_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const run_options& opt, const std::string& cwd);

#ifndef _WIN32
/// How long a test waits for a program it started, or for a child it forked,
/// before it takes it for stuck.
inline constexpr int child_time_limit_s = 600;

/// Waits for the child `pid` to end, at most `seconds`, and returns its wait
/// status. One still running then is stuck: the stacks of its threads go to
/// standard error (the test's log), it is killed, and the test fails, the
/// child named by `what`.
/// `usage`, when given, receives what wait4 reports of it.
int await_child(int pid, const std::string& what, int seconds = child_time_limit_s,
                struct rusage* usage = nullptr);

/// Waits, at most `seconds`, for one byte on `fd`; false when none came.
bool wait_byte(int fd, int seconds = 10);

/// Tells from a thread's /proc folder (/proc/PID/task/TID) whether the
/// thread sleeps in the kernel in the call a test waits for.
using asleep_test = std::function<bool(const std::string& task)>;
/// In a read of `fd`.
asleep_test in_read_of(int fd);
/// In a wait for one of several descriptors (poll).
asleep_test in_poll();

/// Waits, at most 5 s, until `threads` threads of the process `pid` sleep
/// where `asleep` says, so that a signal or a key sent then meets the
/// process waiting, as the test means it. ThreadSanitizer loses or holds a
/// signal that comes while a call is on its way into the kernel: it sets up
/// a thread's signal state at the thread's first waiting call, and it holds
/// a signal that comes during a call it does not take for a wait (read)
/// until that call returns.
void await_asleep(int pid, int threads, const asleep_test& asleep);
#endif

/// UTF-8 text in code page 932 (the test's own use of iconv).
std::string sjis(std::string_view utf8);
/// "\n" as CR LF.
std::string crlf(std::string_view s);
/// sjis then crlf: how the program writes a message.
std::string dos(std::string_view utf8);
/// The note written while an archive is searched, in Japanese, with the 14
/// backspaces that bring the cursor back over it.
std::string archive_note();
/// The heading and the closing rule of the member listing (/V), CR LF.
std::string member_heading();
std::string member_rule();

/// The separator the program inserts where it joins a directory and what
/// follows it: "\\" on Windows, "/" on POSIX.
std::string sep();
/// The parts with sep() between each two: a path as the program joins it.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (std::string_view part : parts) {
        if (!first) out += sep();
        out += part;
        first = false;
    }
    return out;
}
/// Batch lines whose words need no quoting, written with '/': as they stand
/// for sh on POSIX; with each '/' as "\\" for cmd.exe on Windows, which
/// would read a '/' as a switch.
std::string batch_paths(std::string_view lines);
/// The step in which the host keeps a file's modification time, in ns:
/// 1 on POSIX, 100 on Windows.
std::int64_t stamp_step();
/// The host the program names in its version text: "POSIX" or "Windows".
std::string host_kind();
/// "\n" as the host's own line end, which --modern writes: LF on POSIX,
/// CR LF on Windows.
std::string host_lines(std::string_view s);

/// Whether the host hides every name that begins with '.': Wine gives each
/// such name the hidden attribute, which a run passes over.
#ifdef _WIN32
inline constexpr bool host_hides_dot_names = true;
#else
inline constexpr bool host_hides_dot_names = false;
#endif

/// Whether a run can be held to a file size limit (RLIMIT_FSIZE, which
/// only POSIX has): run_options::fsize_limit has effect.
#ifdef _WIN32
inline constexpr bool host_limits_file_size = false;
#else
inline constexpr bool host_limits_file_size = true;
#endif

/// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
/// runtimes need handles and address space of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif
#else
inline constexpr bool under_sanitizer = false;
#endif

/// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::string& path);
void spit(const std::string& path, std::string_view bytes);
/// Modification time of a file in nanoseconds, or -1.
std::int64_t mtime_ns(const std::string& path);
void set_mtime_ns(const std::string& path, std::int64_t ns);
/// Permission bits of a file, or -1. On Windows 0444 for a read-only file and
/// 0644 for any other.
int mode_bits(const std::string& path);
/// What mode_bits() gives for a file whose permission bits were set to
/// `bits`: the bits themselves on POSIX; on Windows, where the read-only mark
/// is all the host keeps, 0444 without any write bit and 0644 with one.
int kept_mode_bits(int bits);
/// Every entry below dir, relative, sorted, directories ending in '/'.
std::vector<std::string> tree(const std::string& dir);

#ifndef _WIN32
/// While it lives, the directory `dir` carries the file system's immutable
/// flag: no entry in it can be made, renamed or removed, by root either.
/// held() is false where the file system or the process refuses the flag.
class immutable_dir {
  public:
    explicit immutable_dir(const std::string& dir);
    ~immutable_dir();
    immutable_dir(const immutable_dir&) = delete;
    immutable_dir& operator=(const immutable_dir&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

/// Whether two existing paths are on one file system.
bool same_file_system(const std::string& a, const std::string& b);
#endif
