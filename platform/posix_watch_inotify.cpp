// Watching on Linux: inotify. A folder reports files closed after writing,
// entries moved in, and links made in it (a hard link or a symbolic link
// arrives whole, with no write to close); a folder made or moved in is
// reported as a folder, so that the caller can watch it too. A watched
// folder removed, renamed away or unmounted is reported as gone. A full
// event queue asks for a rescan.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "change_watch.h"

namespace {

constexpr std::uint32_t watched_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                         IN_DONT_FOLLOW;

std::int64_t now_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A new entry that is whole as it is made: a symbolic link, or a second
// name of a file (ln, cp -l). A file made by a writer has one name and is
// reported once it is closed after writing.
bool made_whole(const std::string& host_dir, const char* name) {
    struct stat st;
    std::string path = host_dir + "/" + name;
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

class inotify_watch : public change_watch {
  public:
    explicit inotify_watch(int fd) : fd_(fd) {}
    ~inotify_watch() override { ::close(fd_); }
    inotify_watch(const inotify_watch&) = delete;
    inotify_watch& operator=(const inotify_watch&) = delete;

    watch_added add(const std::string& host_dir, std::string_view prefix) override {
        int wd = ::inotify_add_watch(fd_, host_dir.c_str(), watched_events);
        if (wd < 0) {
            // Past the host's limit of watches (ENOSPC) the folder is looked
            // at by rescans; a folder that is gone or not a folder is not.
            if (errno == ENOSPC || errno == ENOMEM) {
                lost_ = true;
                return watch_added::limit;
            }
            return watch_added::failed;
        }
        // A folder watched again (renamed) keeps its descriptor: its new
        // name replaces the old.
        folders_[wd] = folder{std::string(prefix), host_dir};
        return watch_added::watched;
    }

    void wait(int wake_fd, std::int64_t timeout_ms, watch_changes& out) override {
        std::int64_t now = now_ms();
        if (lost_ && next_rescan_ == 0) next_rescan_ = now + rescan_interval_ms;
        if (lost_ && (timeout_ms < 0 || next_rescan_ - now < timeout_ms))
            timeout_ms = next_rescan_ > now ? next_rescan_ - now : 0;
        if (wait_readable(fd_, wake_fd, timeout_ms)) read_events(out);
        if (lost_ && now_ms() >= next_rescan_) {
            out.rescan = true;
            next_rescan_ = now_ms() + rescan_interval_ms;
        }
    }

  private:
    struct folder {
        std::string prefix;  ///< what the paths reported for it begin with
        std::string host;    ///< its host path
    };

    void read_events(watch_changes& out) {
        alignas(struct inotify_event) char buf[65536];
        while (true) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // EAGAIN: every queued event is read
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
                take(*e, out);
            }
        }
    }

    // A folder that went: it and every folder watched below it (whose
    // prefixes begin with its own) are watched no more.
    void lose(int wd, watch_changes& out) {
        auto it = folders_.find(wd);
        if (it == folders_.end()) return;
        const std::string gone = it->second.prefix;
        out.gone.push_back(gone);
        std::vector<int> below;
        for (const auto& [d, f] : folders_)
            if (f.prefix.compare(0, gone.size(), gone) == 0) below.push_back(d);
        for (int d : below) {
            ::inotify_rm_watch(fd_, d);
            folders_.erase(d);
        }
    }

    void take(const struct inotify_event& e, watch_changes& out) {
        if ((e.mask & IN_Q_OVERFLOW) != 0) {
            out.rescan = true;
            out.overflowed = true;
            return;
        }
        if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
            lose(e.wd, out);
            return;
        }
        if ((e.mask & IN_IGNORED) != 0) {
            // The host ended the watch by itself (its file system went).
            if (folders_.count(e.wd) != 0) lose(e.wd, out);
            return;
        }
        auto it = folders_.find(e.wd);
        if (it == folders_.end() || e.len == 0) return;
        std::string name(e.name, ::strnlen(e.name, e.len));
        std::string path = it->second.prefix + name;
        if ((e.mask & IN_ISDIR) != 0) {
            if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) out.folders.push_back(std::move(path));
        } else if ((e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 ||
                   ((e.mask & IN_CREATE) != 0 && made_whole(it->second.host, name.c_str()))) {
            out.files.push_back(std::move(path));
        }
    }

    int fd_;
    std::unordered_map<int, folder> folders_;  ///< watch descriptor: the folder
    bool lost_ = false;             ///< a folder could not be watched: rescans as well
    std::int64_t next_rescan_ = 0;  ///< when the next of those rescans is due
};

}  // namespace

std::unique_ptr<change_watch> make_change_watch() {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return make_rescan_watch();
    return std::make_unique<inotify_watch>(fd);
}
