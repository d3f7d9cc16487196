#include "posix_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dos_time.h"
#include "host.h"
#include "wildcard.h"

bool host_path(std::string_view p, std::string& out) {
    if (p.empty() || p.find(':') != std::string_view::npos) return false;
    if (p.find('\0') != std::string_view::npos) return false;
    out.assign(p);
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}

namespace {

// A file with a block for every byte has no hole (nearly every file); nor
// has one for a copy that is no longer than a block, whose hole would be no
// hole in the copy. One with fewer blocks may have holes, or keep its data
// another way (inline, compressed), and only a probe tells which.
bool without_holes(const struct stat& st) {
    return st.st_size <= st.st_blksize ||
           static_cast<std::int64_t>(st.st_blocks) * 512 >= st.st_size;
}

bool is_read_only(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// An existing read-only file is refused for writing, truncation and deletion,
// also when the process runs as root and the host would allow it.
bool refused_as_read_only(const std::string& hp) {
    struct stat st;
    return ::stat(hp.c_str(), &st) == 0 && is_read_only(st);
}

dos_error classify(int err, const std::string& hp) {
    switch (err) {
        case EEXIST: {
            struct stat st;
            if (::stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !is_read_only(st))
                return dos_error::file_exists;
            return dos_error::access_denied;
        }
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return dos_error::access_denied;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dos_error::path_not_found;
        case EMFILE:
        case ENFILE:
            return dos_error::too_many_open;
        default:
            return dos_error::other;
    }
}

namespace {

dos_error open_classified(std::string_view path, int flags, dos_handle& h, bool check_read_only) {
    h = no_handle;
    std::string hp;
    if (!host_path(path, hp)) return dos_error::path_not_found;
    if (check_read_only && refused_as_read_only(hp)) return dos_error::access_denied;
    int fd;
    do {
        fd = ::open(hp.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        // O_NOFOLLOW refuses a link as the last step of the path: the file
        // it leads to is never written through it.
        struct stat st;
        if (err == ELOOP && (flags & O_NOFOLLOW) != 0 && ::lstat(hp.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode))
            return dos_error::access_denied;
        return classify(err, hp);
    }
    h = fd;
    return dos_error::none;
}

// The flags of an open that writes into an existing file: never through a
// link, and never waiting (a FIFO put in the file's place).
constexpr int write_existing_flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;

// Whether a directory entry can be found by a wildcard or entered by a
// search of the tree: never a hidden name, nor one the DOS view cannot
// express (holding '\\' or ':').
bool listed_name(std::string_view n) {
    return !n.empty() && n[0] != '.' && n.find('\\') == std::string_view::npos &&
           n.find(':') == std::string_view::npos;
}

}  // namespace

bool posix_services::find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                                std::string& name) {
    f.names.clear();
    f.numbers.clear();
    f.next = 0;
    std::string hp;
    if (!host_path(spec, hp)) return false;
    std::string dir, pattern;
    std::size_t slash = hp.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        pattern = hp;
    } else {
        dir = slash == 0 ? "/" : hp.substr(0, slash);
        pattern = hp.substr(slash + 1);
    }
    if (pattern.empty()) return false;
    auto wanted = [attr](const struct stat& st) {
        return S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attr & dos_attr::directory) != 0);
    };
    // A name without wildcards names one entry exactly, as the host spells it
    // and as a shell finds it: on a host that tells letter cases apart, "arc"
    // is not "ARC", and a name that begins with '.' (".", "..", ".cache") is
    // found too. "NAME." is also NAME without an extension, as on DOS.
    // With dos_attr::links a symbolic link is found as itself, wherever it
    // leads; without, only through what it leads to.
    const bool links = (attr & dos_attr::links) != 0;
    auto link = [links](const std::string& full) {
        struct stat st;
        return links && ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };
    if (pattern.find_first_of("*?") == std::string::npos) {
        std::string exact = pattern;
        struct stat st;
        auto finds = [&](const std::string& full) {
            const bool is_link = link(full);
            const bool there = ::stat(full.c_str(), &st) == 0;
            if (!there) st.st_ino = 0;  // a link that leads nowhere
            return is_link || (there && wanted(st));
        };
        bool found = finds(dir + "/" + exact);
        if (!found && pattern.size() > 1 && pattern.back() == '.' &&
            pattern.find('.') == pattern.size() - 1) {
            exact.pop_back();
            found = finds(dir + "/" + exact);
        }
        if (found) {
            f.names.push_back(exact);
            f.numbers.push_back(static_cast<std::uint64_t>(st.st_ino));
        }
        return find_next(f, name);
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    // Each name with the number of the file it names (a link followed).
    std::vector<std::pair<std::string, std::uint64_t>> found;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (!listed_name(n) || !wildcard_match(pattern, n)) continue;
        std::string full = dir + "/" + std::string(n);
        const bool maybe_link = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
        struct stat st;
        if (maybe_link && link(full)) {
            const bool there = ::stat(full.c_str(), &st) == 0;
            found.emplace_back(n, there ? static_cast<std::uint64_t>(st.st_ino) : 0);
            continue;
        }
        if (::stat(full.c_str(), &st) != 0) continue;  // vanished, or a broken link
        if (wanted(st)) found.emplace_back(n, static_cast<std::uint64_t>(st.st_ino));
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    f.names.reserve(found.size());
    f.numbers.reserve(found.size());
    for (auto& [n, number] : found) {
        f.names.push_back(std::move(n));
        f.numbers.push_back(number);
    }
    return find_next(f, name);
}

bool posix_services::find_next(dos_find& f, std::string& name) {
    if (f.next >= f.names.size()) return false;
    name = f.names[f.next++];
    return true;
}

link_kind posix_services::link_at(std::string_view path, std::optional<file_identity>* entry) {
    std::string hp;
    struct stat st;
    if (entry != nullptr) entry->reset();
    if (!host_path(path, hp) || ::lstat(hp.c_str(), &st) != 0) return link_kind::none;
    if (entry != nullptr) *entry = identity_of(st);
    if (!S_ISLNK(st.st_mode)) return link_kind::none;
    if (::stat(hp.c_str(), &st) != 0) return link_kind::dangling;
    return S_ISREG(st.st_mode) ? link_kind::to_file : link_kind::to_other;
}

bool posix_services::sub_folders(std::string_view dir, std::vector<std::string>& names) {
    names.clear();
    std::string hp = ".";
    if (!dir.empty() && !host_path(dir, hp)) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(hp.c_str()), ::closedir);
    if (d == nullptr) return false;
    while (struct dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (!listed_name(n)) continue;
        // The entry itself, not what a symbolic link points to.
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            folder = ::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(st.st_mode);
        }
        if (folder) names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool posix_services::passed_over(std::string_view spec, std::vector<std::string>& names) {
    names.clear();
    std::string hp;
    if (!host_path(spec, hp)) return false;
    std::size_t slash = hp.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hp.substr(0, slash);
    std::string pattern = slash == std::string::npos ? hp : hp.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    // A folder that can be listed but not entered shows names and no files.
    // The names the search cannot take: holding '\\' or ':', or a path too long.
    if (d == nullptr || ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) return false;
    while (struct dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n.empty() || n[0] == '.' || listed_name(n)) continue;
        struct stat st;
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool folder = S_ISDIR(st.st_mode);
        if (!folder && ::fstatat(::dirfd(d.get()), e->d_name, &st, 0) != 0) continue;
        if (folder || (S_ISREG(st.st_mode) && wildcard_match(pattern, n))) names.emplace_back(n);
    }
    // A file whose path is past the host's limit cannot be named at all; a
    // folder so deep is met as one that cannot be listed.
    ::rewinddir(d.get());
    while (struct dirent* e = ::readdir(d.get())) {
        std::string_view n = e->d_name;
        if (!listed_name(n) || dir.size() + 1 + n.size() < PATH_MAX) continue;
        struct stat st;
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) &&
            wildcard_match(pattern, n))
            names.emplace_back(n);
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string private_leaf(const char* suffix) {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: the clock and a count, which at least no earlier
        // look-up of a name can have answered.
        static std::atomic<unsigned> counter{0};
        struct timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        std::uint64_t v = static_cast<std::uint64_t>(ts.tv_nsec) ^
                          (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^
                          (static_cast<std::uint64_t>(counter++) << 52);
        std::memcpy(bytes, &v, sizeof bytes);
    }
    char leaf[48];
    int at = std::snprintf(leaf, sizeof leaf, ".hakowake-");
    for (unsigned char b : bytes) at += std::snprintf(leaf + at, sizeof leaf - at, "%02x", b);
    return std::string(leaf) + suffix;
}

dos_error posix_services::create_new(std::string_view path, dos_handle& h) {
    return open_classified(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, h, false);
}

dos_error posix_services::create_truncate(std::string_view path, dos_handle& h) {
    return open_classified(path, O_WRONLY | O_CREAT | O_TRUNC, h, true);
}

dos_error posix_services::open_append(std::string_view path, dos_handle& h) {
    return open_classified(path, O_WRONLY | O_CREAT | O_APPEND, h, true);
}

dos_error posix_services::open_read(std::string_view path, dos_handle& h) {
    // A FIFO or a device put in the file's place would hold a blocking open
    // (and every read) for good: the open never waits, and only an ordinary
    // file is kept. Reads of an ordinary file never wait either way.
    dos_error e = open_classified(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, h, false);
    if (e != dos_error::none) return e;
    struct stat st;
    if (::fstat(h, &st) == 0 && S_ISREG(st.st_mode)) {
        if (h < dense_slots) dense_[h].store(without_holes(st), std::memory_order_relaxed);
        return e;
    }
    ::close(h);
    h = no_handle;
    return dos_error::not_regular;
}

dos_error posix_services::open_read_stream(std::string_view path, dos_handle& h) {
    return open_classified(path, O_RDONLY, h, false);
}

dos_error posix_services::open_write_existing(std::string_view path, dos_handle& h) {
    // What a link leads to is asked (an overwrite replaces the link itself);
    // nothing is written through this handle. It never waits.
    return open_classified(path, O_WRONLY | O_NONBLOCK, h, true);
}

dos_error posix_services::open_write_in_place(std::string_view path, dos_handle& h) {
    dos_error e = open_classified(path, write_existing_flags, h, true);
    if (e != dos_error::none) return e;
    struct stat st;
    if (::fstat(h, &st) == 0 && S_ISREG(st.st_mode)) return e;
    ::close(h);
    h = no_handle;
    return dos_error::not_regular;
}

dos_error posix_services::open_write_truncate(std::string_view path, dos_handle& h) {
    return open_classified(path, write_existing_flags | O_TRUNC, h, true);
}

namespace {

// Makes an entry with `make` under a random private name in the folder of
// the host path `beside` (a name taken, file_exists, is tried again with
// another); its path goes to `made`. The name is random: a view that caches
// what it was asked cannot have answered for it before it exists.
template <class Make>
dos_error make_private_beside(const std::string& beside, std::string& made, Make make) {
    std::size_t slash = beside.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = dir + private_leaf(".tmp");
        dos_error e = make(candidate);
        if (e == dos_error::file_exists) continue;
        if (e == dos_error::none) made = candidate;
        return e;
    }
    return dos_error::other;
}

}  // namespace

dos_error posix_services::create_temp(std::string_view beside, std::string& tmp_path,
                                      dos_handle& h) {
    h = no_handle;
    std::string hp;
    if (!host_path(beside, hp)) return dos_error::path_not_found;
    dos_error e = make_private_beside(hp, tmp_path, [&](const std::string& candidate) {
        return open_classified(candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, h, false);
    });
    if (e != dos_error::none) return e;
    // The file it will replace keeps its permissions through the rename.
    struct stat st;
    if (::stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(h, st.st_mode & 0777);
    return e;
}

dos_error posix_services::make_probe(std::string_view beside, std::string& probe_path) {
    std::string hp;
    if (!host_path(beside, hp)) return dos_error::path_not_found;
    bool opens_only = false;
    dos_error e = make_private_beside(hp, probe_path, [&](const std::string& candidate) {
        // Made, as the exclusive create makes it, but never opened.
        if (::mknod(candidate.c_str(), S_IFREG | 0600, 0) == 0) return dos_error::none;
        if (errno == EEXIST) return dos_error::file_exists;
        // A file system that makes files only by opening them (FAT, exFAT).
        opens_only = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
        return classify(errno, candidate);
    });
    return opens_only ? dos_services::make_probe(beside, probe_path) : e;
}

long posix_services::read(dos_handle h, void* buf, std::size_t n) {
    ssize_t r;
    do {
        r = ::read(h, buf, n);
    } while (r < 0 && errno == EINTR);
    return static_cast<long>(r);
}

long posix_services::write(dos_handle h, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::write(h, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return done > 0 ? static_cast<long>(done) : -1;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

bool posix_services::seek(dos_handle h, std::int64_t offset, int whence) {
    return ::lseek(h, static_cast<off_t>(offset), whence) >= 0;
}

kernel_copy_status kernel_copy_failure(int err) {
    switch (err) {
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return kernel_copy_status::disk_full;
        case ENOSYS:
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
        case EPERM:
            return kernel_copy_status::refused;
        default:
            return kernel_copy_status::failed;
    }
}

namespace {

/// Where a kernel copy goes on in a file with holes (see skip_hole).
struct sparse_step {
    kernel_copy_status status = kernel_copy_status::copied;
    std::int64_t skipped = 0;  ///< bytes of hole passed by both positions
    std::int64_t extent = 0;   ///< bytes of data from there to the next hole; 0 unknown
    bool hole_only = false;    ///< this call passes a hole and copies nothing
};

// Passes the hole of `from` that begins at its position, if any, up to
// `most` bytes, by moving both positions past it, and finds how far the data
// goes from there: so a hole is never written, and stays a hole in the copy.
// A hole that ends the source gives the copy its length. Only where the
// destination ends at its position, so that what a hole passes reads as
// zeros (an overwrite in place writes over what is there). A host that
// cannot tell holes passes none.
sparse_step skip_hole(int from, int to, std::int64_t most) {
    sparse_step step;
    struct stat fs, ts;
    // The positions are asked only of a file that may have holes.
    if (::fstat(from, &fs) != 0 || !S_ISREG(fs.st_mode) || without_holes(fs)) return step;
    off_t pos = ::lseek(from, 0, SEEK_CUR);
    if (pos < 0 || pos >= fs.st_size || ::fstat(to, &ts) != 0 || ts.st_size > pos ||
        ::lseek(to, 0, SEEK_CUR) != pos)
        return step;
    off_t data = ::lseek(from, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) data = fs.st_size;  // a hole to the end
    off_t hole = data >= 0 && data < fs.st_size ? ::lseek(from, data, SEEK_HOLE) : -1;
    off_t next = data < 0 ? pos : data;
    if (next - pos > most) next = pos + static_cast<off_t>(most);
    if (next == data && hole > data) step.extent = hole - data;
    if (::lseek(from, next, SEEK_SET) != next || ::lseek(to, next, SEEK_SET) != next) {
        // Where they were, so that the copy goes on from there.
        if (::lseek(from, pos, SEEK_SET) != pos || ::lseek(to, pos, SEEK_SET) != pos)
            step.status = kernel_copy_status::failed;
        step.extent = 0;
        return step;
    }
    step.skipped = next - pos;
    step.hole_only = step.skipped > 0 && (next != data || next == fs.st_size);
    if (next < fs.st_size) return step;
    if (::ftruncate(to, next) != 0) {
        step.status = kernel_copy_failure(errno);
        step.skipped = 0;
        if (::lseek(from, pos, SEEK_SET) != pos || ::lseek(to, pos, SEEK_SET) != pos)
            step.status = kernel_copy_status::failed;
    }
    return step;
}

}  // namespace

kernel_copy_result posix_services::kernel_copy(dos_handle from, dos_handle to, std::int64_t most) {
    if (most <= 0) return {kernel_copy_status::copied, 0};
    if (kernel_copy_missing_.load(std::memory_order_relaxed))
        return {kernel_copy_status::refused, 0};
    // The most one call may ask, rounded down to a whole gigabyte as cp asks
    // it: the kernel moves what it takes of it.
    constexpr std::int64_t largest = static_cast<std::int64_t>(SSIZE_MAX) >> 30 << 30;
    auto n = static_cast<std::size_t>(std::min(most, largest));
    // A source found without holes when it was opened is not probed again:
    // one that gains holes while it is copied has them copied as zeros.
    sparse_step step;
    if (from < 0 || from >= dense_slots || !dense_[from].load(std::memory_order_relaxed))
        step = skip_hole(from, to, most);
    if (step.status != kernel_copy_status::copied || step.hole_only)
        return {step.status, step.skipped};
    if (step.extent > 0) n = std::min(n, static_cast<std::size_t>(step.extent));
    ssize_t r;
    do {
        r = ::copy_file_range(from, nullptr, to, nullptr, n, 0);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return {kernel_copy_status::copied, step.skipped + static_cast<std::int64_t>(r)};
    // What the failure hands over starts after the hole that was passed.
    if (step.skipped > 0) return {kernel_copy_status::copied, step.skipped};
    if (errno == ENOSYS) kernel_copy_missing_.store(true, std::memory_order_relaxed);
    return {kernel_copy_failure(errno), 0};
}

void posix_services::close(dos_handle h) {
    if (h == no_handle) return;
    if (h >= 0 && h < dense_slots) dense_[h].store(false, std::memory_order_relaxed);
    std::string temp;
    if (forget_unnamed(h, temp)) {
        drop_unnamed(h, temp);
        return;
    }
    ::close(h);
}

bool posix_services::close_written(dos_handle h) {
    if (h == no_handle) return false;
    std::string temp;
    if (forget_unnamed(h, temp)) {
        drop_unnamed(h, temp);
        return false;
    }
    // Linux releases the descriptor whatever close reports, so it is never
    // closed twice; an interrupted close may not have stored the data.
    return ::close(h) == 0;
}

std::int64_t posix_services::file_length(dos_handle h) {
    struct stat st;
    if (::fstat(h, &st) != 0) return -1;
    return st.st_size;
}

file_identity identity_of(const struct stat& st) {
    file_identity id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.number = static_cast<std::uint64_t>(st.st_ino);
    id.length = st.st_size;
    id.modified_sec = st.st_mtim.tv_sec;
    id.modified_nsec = st.st_mtim.tv_nsec;
    id.has_change_time = true;
    id.changed_sec = st.st_ctim.tv_sec;
    id.changed_nsec = st.st_ctim.tv_nsec;
    return id;
}

bool posix_services::identify(dos_handle h, file_identity& id) {
    struct stat st;
    if (h == no_handle || ::fstat(h, &st) != 0) return false;
    id = identity_of(st);
    return true;
}

bool posix_services::identify_path(std::string_view path, file_identity& id) {
    std::string hp;
    struct stat st;
    if (!host_path(path, hp) || ::stat(hp.c_str(), &st) != 0) return false;
    id = identity_of(st);
    return true;
}

bool posix_services::sync_handle(dos_handle h) {
    if (h == no_handle) return false;
    int r;
    do {
        r = ::fsync(h);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool posix_services::set_length(dos_handle h, std::int64_t length) {
    if (h == no_handle || length < 0) return false;
    int r;
    do {
        r = ::ftruncate(h, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool posix_services::get_stamp(dos_handle h, file_stamp& s) {
    struct stat st;
    if (::fstat(h, &st) != 0) return false;
    s.host_sec = st.st_mtim.tv_sec;
    s.host_nsec = st.st_mtim.tv_nsec;
    std::time_t t = st.st_mtim.tv_sec;
    std::tm lt;
    if (::localtime_r(&t, &lt) == nullptr) {
        // Out of the range the host can break down: clamp by direction.
        dos_words(t < 0 ? 1979 : 2108, 1, 1, 0, 0, 0, s.date, s.time);
        return true;
    }
    dos_words(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
              s.date, s.time);
    return true;
}

bool local_civil_time(std::int64_t host_sec, civil_time& t) {
    std::time_t when = static_cast<std::time_t>(host_sec);
    std::tm lt;
    if (::localtime_r(&when, &lt) == nullptr) return false;
    t = {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
    return true;
}

bool posix_services::set_stamp(dos_handle h, const file_stamp& s) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(s.host_sec);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(s.host_nsec);
    return ::futimens(h, ts) == 0;
}

namespace {

// Whether a failure to set an owner or an attribute means only that the
// destination cannot hold it, or that the process may not set it: the cases
// mv passes over in silence.
bool cannot_hold(int err) {
    return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSPC ||
           err == E2BIG || err == ERANGE || err == EINVAL;
}

// The extended attributes of `from` set on `to`, the access lists
// (system.posix_acl_*) among them. False when one was left out. A file
// without attributes costs one call and no memory.
bool copy_xattrs(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    bool whole = true, has_acl = false;
    if (size > 0) {
        std::vector<char> names(static_cast<std::size_t>(size));
        size = ::flistxattr(from, names.data(), names.size());
        if (size < 0) return false;
        std::vector<char> value;
        for (const char* n = names.data(); n < names.data() + size; n += std::strlen(n) + 1) {
            ssize_t len = ::fgetxattr(from, n, nullptr, 0);
            if (len >= 0) {
                value.resize(static_cast<std::size_t>(len));
                len = ::fgetxattr(from, n, value.data(), value.size());
            }
            if (len < 0 ||
                ::fsetxattr(to, n, value.data(), static_cast<std::size_t>(len), 0) != 0) {
                whole = false;
                continue;
            }
            if (std::strcmp(n, "system.posix_acl_access") == 0) has_acl = true;
        }
    }
    // A new file may have taken an access list from its folder's default
    // one; a file that had none keeps none, as a rename leaves it.
    if (!has_acl && ::fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
        !cannot_hold(errno))
        whole = false;
    return whole;
}

}  // namespace

bool posix_services::copy_metadata(dos_handle from, dos_handle to) {
    struct stat st;
    if (::fstat(from, &st) != 0) return false;
    bool whole = true;
    // The owner first: a change of owner clears the set-user-ID bits and the
    // file capabilities, which the attributes and the mode below then give.
    // Where the process may not give the owner, the group alone, as mv does.
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        whole = false;
        // A group the process is no member of stays the file's own.
        [[maybe_unused]] int group_kept =
            cannot_hold(errno) ? ::fchown(to, static_cast<uid_t>(-1), st.st_gid) : -1;
    }
    if (!copy_xattrs(from, to)) whole = false;
    // Last, so that an access list's mask agrees with the group bits. A
    // read-only source is never removed (is_read_only), so its copy stays an
    // ordinary writable file, as every copy is, which a failure can remove.
    mode_t mode = st.st_mode & 07777;
    if (is_read_only(st)) mode |= S_IWUSR;
    if (::fchmod(to, mode) != 0) whole = false;
    return whole;
}

bool posix_services::set_attributes(std::string_view path, std::uint8_t attr) {
    std::string hp;
    if (!host_path(path, hp)) return false;
    // The entry itself: a link among the sources is not its file, and the
    // file it leads to (maybe outside the tree) keeps its mode.
    struct stat st;
    if (::lstat(hp.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    mode_t mode = st.st_mode & 07777;
    if (attr & dos_attr::read_only)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // A link put in the file's place since is refused too, never followed.
    if (::fchmodat(AT_FDCWD, hp.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // A C library that cannot change a mode without following (no /proc):
    // the entry looked at once more, as close to the change as it can be.
    if (errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    if (::lstat(hp.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return ::chmod(hp.c_str(), mode) == 0;
}

bool posix_services::make_dir(std::string_view path) {
    std::string hp;
    return host_path(path, hp) && ::mkdir(hp.c_str(), 0777) == 0;
}

bool posix_services::delete_file(std::string_view path) {
    return remove_file(path) == dos_error::none;
}

bool posix_services::rename_over(std::string_view from, std::string_view to) {
    std::string hf, ht;
    if (!host_path(from, hf) || !host_path(to, ht)) return false;
    if (refused_as_read_only(ht)) return false;
    return ::rename(hf.c_str(), ht.c_str()) == 0;
}

bool posix_services::same_file(std::string_view a, std::string_view b) {
    std::string ha, hb;
    if (!host_path(a, ha) || !host_path(b, hb)) return false;
    struct stat sa, sb;
    return ::stat(ha.c_str(), &sa) == 0 && ::stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {

// rename_new's classes for the errors of rename and link.
dos_error rename_error(int err) {
    switch (err) {
        case EEXIST:
        case ENOTEMPTY:
            return dos_error::file_exists;
        case ENOENT:
        case ENOTDIR:
            return dos_error::path_not_found;
        default:
            return dos_error::other;
    }
}

bool fsync_path(const std::string& hp, int flags) {
    int fd = ::open(hp.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    ::close(fd);
    return r == 0;
}

}  // namespace

dos_error rename_by_link(const char* from, const char* to) {
    if (::link(from, to) != 0) return rename_error(errno);
    if (::unlink(from) == 0) return dos_error::none;
    // Two names of one file are no move: the new name goes again.
    ::unlink(to);
    return dos_error::other;
}

dos_error posix_services::rename_new(std::string_view from, std::string_view to) {
    std::string hf, ht;
    if (!host_path(from, hf) || !host_path(to, ht)) return dos_error::path_not_found;
    struct stat st;
    if (::lstat(hf.c_str(), &st) != 0) return rename_error(errno);
    // A symbolic link is copied, as the search followed it: moved as a link,
    // a relative one would point elsewhere.
    if (!S_ISREG(st.st_mode)) return dos_error::other;
    if (is_read_only(st)) return dos_error::access_denied;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, hf.c_str(), AT_FDCWD, ht.c_str(), RENAME_NOREPLACE) == 0)
        return dos_error::none;
    // File systems and kernels that lack the flag still refuse to replace a
    // name through link.
    if (errno != EINVAL && errno != ENOSYS) return rename_error(errno);
#endif
    return rename_by_link(hf.c_str(), ht.c_str());
}

namespace {

// A rename that never replaces `to`: RENAME_NOREPLACE, or a link and an
// unlink where the file system lacks the flag; where it has neither (exFAT
// through FUSE), with `plain_when_free`, a plain rename once `to` is found
// free, the window being the rename's alone. Host paths.
dos_error rename_not_over(const char* from, const char* to, bool plain_when_free) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return dos_error::none;
    if (errno != EINVAL && errno != ENOSYS) return rename_error(errno);
#endif
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return dos_error::none;
        ::unlink(to);
        return dos_error::other;
    }
    int err = errno;
    bool no_links = err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ||
                    err == EMLINK || err == EXDEV;
    if (!no_links || !plain_when_free) return rename_error(err);
    struct stat st;
    if (::lstat(to, &st) == 0) return dos_error::file_exists;
    if (errno != ENOENT) return dos_error::other;
    return ::rename(from, to) == 0 ? dos_error::none : rename_error(errno);
}

}  // namespace

dos_error posix_services::rename_aside(std::string_view path, std::string& aside) {
    aside.clear();
    std::string hp;
    if (!host_path(path, hp)) return dos_error::path_not_found;
    struct stat st;
    if (::lstat(hp.c_str(), &st) != 0)
        return errno == ENOENT ? dos_error::path_not_found : dos_error::other;
    if (S_ISDIR(st.st_mode)) return dos_error::other;
    if (is_read_only(st)) return dos_error::access_denied;
    std::size_t slash = hp.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : hp.substr(0, slash + 1);
    for (int tries = 0; tries < 100; ++tries) {
        // Not ".tmp": a leftover temporary is no one's file, this one may be.
        std::string candidate = dir + private_leaf(".aside");
        dos_error e = rename_not_over(hp.c_str(), candidate.c_str(), true);
        if (e == dos_error::file_exists) continue;
        if (e == dos_error::none) aside = candidate;
        return e;
    }
    return dos_error::other;
}

dos_error posix_services::restore_aside(std::string_view aside, std::string_view path) {
    std::string ha, hp;
    if (!host_path(aside, ha) || !host_path(path, hp)) return dos_error::path_not_found;
    return rename_not_over(ha.c_str(), hp.c_str(), true);
}

bool posix_services::sync_file(std::string_view path) {
    std::string hp;
    if (!host_path(path, hp) || !fsync_path(hp, O_RDONLY)) return false;
    // A new name is only as durable as the directory that holds it.
    std::size_t slash = hp.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hp.substr(0, slash);
    return fsync_path(dir, O_RDONLY | O_DIRECTORY);
}

bool posix_services::sync_folder(std::string_view dir) {
    std::string hp = ".";
    if (!dir.empty() && !host_path(dir, hp)) return false;
    return fsync_path(hp, O_RDONLY | O_DIRECTORY);
}

dos_error posix_services::remove_file(std::string_view path) {
    std::string hp;
    if (!host_path(path, hp)) return dos_error::path_not_found;
    struct stat st;
    if (::lstat(hp.c_str(), &st) == 0 && is_read_only(st)) return dos_error::access_denied;
    if (::unlink(hp.c_str()) == 0) return dos_error::none;
    return errno == ENOENT ? dos_error::path_not_found : dos_error::other;
}

std::string posix_services::absolute_path(std::string_view path) {
    std::string hp;
    if (!host_path(path, hp)) return {};
    if (hp[0] == '/') return hp;
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd + (cwd == "/" ? "" : "/") + hp;
}

bool posix_services::remove_dir(std::string_view path) {
    std::string hp;
    return host_path(path, hp) && ::rmdir(hp.c_str()) == 0;
}
