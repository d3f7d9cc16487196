// Files written without a name and named once whole, on a POSIX host: Linux
// O_TMPFILE and linkat where the file system has unnamed files; elsewhere
// (FUSE, NFS) a private temporary name and a rename that never replaces.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "posix_services.h"

namespace {

// The private names: ".hk", this process's id (which tells a run still going
// from one that ended) and random digits, in base 36, thirteen characters in
// all. A name that long fits one long-name entry of FAT: fusefat damages the
// file system when it renames a file whose name takes several, once the
// kernel has dropped its caches.
constexpr char leftover_prefix[] = ".hk";
constexpr std::size_t leftover_length = 13;
constexpr char digits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The text before a host path's name, separator included: empty for a bare name.
std::string folder_part(const std::string& hp) {
    std::size_t slash = hp.rfind('/');
    return slash == std::string::npos ? std::string() : hp.substr(0, slash + 1);
}

std::string base36(std::uint64_t n) {
    std::string out;
    do {
        out.insert(out.begin(), digits36[n % 36]);
        n /= 36;
    } while (n != 0);
    return out;
}

// A private name for a temporary, another at every call.
std::string private_leaf() {
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0;
        if (::getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s))
            s = static_cast<std::uint64_t>(std::time(nullptr)) ^
                (static_cast<std::uint64_t>(::getpid()) << 32);
        return s;
    }();
    static std::atomic<std::uint64_t> counter{0};
    // splitmix64 over the seed and a count: distinct names for every thread.
    std::uint64_t z = seed + (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::string leaf = leftover_prefix + base36(static_cast<std::uint64_t>(::getpid())) + "-";
    while (leaf.size() < leftover_length) {
        leaf += digits36[z % 36];
        z /= 36;
    }
    return leaf;
}

// Errors of O_TMPFILE that say the file system has no unnamed files (or the
// kernel no O_TMPFILE, which then opens the folder itself: EISDIR).
bool no_unnamed_files(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// Gives the unnamed file `fd` the name `to`; never replaces one (EEXIST).
// By the descriptor itself where the process may (CAP_DAC_READ_SEARCH, as
// root: the cheaper call), otherwise through /proc/self/fd; a process found
// unable to once goes through /proc from then on.
bool link_unnamed(int fd, const char* to) {
    static std::atomic<bool> by_proc{false};
#ifdef AT_EMPTY_PATH
    if (!by_proc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
    }
#endif
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) != 0) return false;
    by_proc.store(true, std::memory_order_relaxed);
    return true;
}

// Gives the closed private temporary `temp` the name `to`, never replacing
// an entry: in one step where the host can (RENAME_NOREPLACE, or a second
// name by link and the first removed); where it has neither (FAT and exFAT
// through FUSE), the name is looked up and taken by a plain rename only
// while it is free, the window being the rename's alone.
dos_error name_temporary(const std::string& temp, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return dos_error::none;
    if (errno == EEXIST) return classify(EEXIST, to);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return dos_error::other;
#endif
    if (::link(temp.c_str(), to.c_str()) == 0) {
        // A second name left by a failed unlink is a leftover like any other.
        ::unlink(temp.c_str());
        return dos_error::none;
    }
    if (errno == EEXIST) return classify(EEXIST, to);
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return dos_error::other;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return classify(EEXIST, to);
    if (errno != ENOENT) return dos_error::other;
    return ::rename(temp.c_str(), to.c_str()) == 0 ? dos_error::none : dos_error::other;
}

// The process id a leftover's name carries; 0 when it is no leftover's name.
long leftover_owner(std::string_view n) {
    const std::string_view prefix = leftover_prefix;
    if (n.size() != leftover_length || !n.starts_with(prefix)) return 0;
    std::size_t dash = n.find('-', prefix.size());
    if (dash == std::string_view::npos || dash == prefix.size() || dash + 1 == n.size()) return 0;
    long pid = 0;
    for (std::size_t i = prefix.size(); i < n.size(); ++i) {
        const char* d = i == dash ? nullptr : std::strchr(digits36, n[i]);
        if (i != dash && (d == nullptr || n[i] == '\0')) return 0;
        if (i < dash) pid = pid * 36 + (d - digits36);
    }
    return pid;
}

// The modification time a closed temporary had, given again to the file its
// rename named: fusefat, once the kernel has forgotten the file, shows the
// time of its last write after a rename, and keeps a time set by the name.
void keep_stamp(const struct stat& before, const std::string& named) {
    // Both times: fusefat takes a time left out (UTIME_OMIT) for "now".
    struct timespec ts[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, named.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

bool posix_services::forget_unnamed(int fd, std::string& temp) {
    if (unnamed_count_.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> hold(unnamed_lock_);
    auto it = unnamed_.find(fd);
    if (it == unnamed_.end()) return false;
    temp = std::move(it->second);
    unnamed_.erase(it);
    unnamed_count_.store(unnamed_.size(), std::memory_order_release);
    return true;
}

void posix_services::drop_unnamed(int fd, const std::string& temp) {
    ::close(fd);
    if (temp.empty()) return;
    ::unlink(temp.c_str());
    guard_partial("");
}

dos_error posix_services::open_unnamed(const std::string& hp, dos_handle& h) {
    h = no_handle;
    const std::string prefix = folder_part(hp);
    const std::string dir = prefix.empty() ? std::string(".") : prefix;
    std::string temp;
    int fd;
#ifdef O_TMPFILE
    do {
        fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
#else
    fd = -1;
    errno = EOPNOTSUPP;
#endif
    if (fd < 0 && !no_unnamed_files(errno)) return classify(errno, hp);
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = prefix + private_leaf();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return classify(errno, hp);
    }
    if (fd < 0) return dos_error::other;
    {
        std::lock_guard<std::mutex> hold(unnamed_lock_);
        unnamed_[fd] = temp;
        unnamed_count_.store(unnamed_.size(), std::memory_order_release);
    }
    // A run ended by a signal takes its half-written temporary with it.
    if (!temp.empty()) guard_partial(temp);
    h = fd;
    return dos_error::none;
}

dos_error posix_services::create_unnamed(std::string_view path, dos_handle& h) {
    h = no_handle;
    std::string hp;
    if (!host_path(path, hp)) return dos_error::path_not_found;
    // The name is asked about before a byte is written, as the exclusive
    // create asks it: an entry there (a dangling link too) is met now.
    struct stat st;
    if (::lstat(hp.c_str(), &st) == 0) return classify(EEXIST, hp);
    if (errno != ENOENT) return classify(errno, hp);
    return open_unnamed(hp, h);
}

dos_error posix_services::create_replacement(std::string_view path, dos_handle& h) {
    h = no_handle;
    std::string hp;
    if (!host_path(path, hp)) return dos_error::path_not_found;
    dos_error e = open_unnamed(hp, h);
    // The file it will replace keeps its permissions through the rename.
    struct stat st;
    if (e == dos_error::none && ::stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(h, st.st_mode & 0777);
    return e;
}

dos_error posix_services::name_new(dos_handle h, std::string_view path) {
    std::string temp, hp;
    if (!forget_unnamed(h, temp)) {
        close(h);
        return dos_error::other;
    }
    if (!host_path(path, hp)) {
        drop_unnamed(h, temp);
        return dos_error::other;
    }
    if (temp.empty()) {
        // A file without a name is named before its close, which would end it.
        bool linked = link_unnamed(h, hp.c_str());
        int err = errno;
        bool closed = ::close(h) == 0;
        if (!linked) return err == EEXIST ? classify(EEXIST, hp) : dos_error::other;
        if (!closed) {
            ::unlink(hp.c_str());
            return dos_error::other;
        }
        return dos_error::none;
    }
    // A temporary is closed first: a delayed write error is reported by
    // the close, and the name is given to a file known to be stored.
    struct stat before;
    bool stamped = ::fstat(h, &before) == 0;
    if (::close(h) != 0) {
        ::unlink(temp.c_str());
        guard_partial("");
        return dos_error::other;
    }
    dos_error e = name_temporary(temp, hp);
    if (e != dos_error::none) ::unlink(temp.c_str());
    if (e == dos_error::none && stamped) keep_stamp(before, hp);
    guard_partial("");
    return e;
}

bool posix_services::name_over(dos_handle h, std::string_view path) {
    std::string temp, hp;
    if (!forget_unnamed(h, temp)) {
        close(h);
        return false;
    }
    if (!host_path(path, hp) || refused_as_read_only(hp)) {
        drop_unnamed(h, temp);
        return false;
    }
    struct stat stamp;
    bool stamped = false;
    if (temp.empty()) {
        // A private name first, which the rename then puts over the old file
        // in one step.
        const std::string prefix = folder_part(hp);
        bool linked = false;
        for (int tries = 0; !linked && tries < 100; ++tries) {
            temp = prefix + private_leaf();
            linked = link_unnamed(h, temp.c_str());
            if (!linked && errno != EEXIST) break;
        }
        bool closed = ::close(h) == 0;
        if (!linked) return false;
        if (!closed) {
            ::unlink(temp.c_str());
            return false;
        }
    } else {
        struct stat before;
        stamped = ::fstat(h, &before) == 0;
        if (stamped) stamp = before;
        if (::close(h) != 0) {
            ::unlink(temp.c_str());
            guard_partial("");
            return false;
        }
    }
    bool renamed = ::rename(temp.c_str(), hp.c_str()) == 0;
    if (!renamed) ::unlink(temp.c_str());
    if (renamed && stamped) keep_stamp(stamp, hp);
    guard_partial("");
    return renamed;
}

void posix_services::remove_leftovers(std::string_view dir) {
    std::string hp = ".";
    if (!dir.empty() && !host_path(dir, hp)) return;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(hp.c_str()), ::closedir);
    if (d == nullptr) return;
    const long self = static_cast<long>(::getpid());
    while (struct dirent* e = ::readdir(d.get())) {
        long owner = leftover_owner(e->d_name);
        if (owner <= 0 || owner == self) continue;
        // A process of that number still runs (or may: EPERM): its
        // temporaries may be on their way to their names.
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(d.get()), e->d_name, 0);
    }
}
