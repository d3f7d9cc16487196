// Watching on Linux: inotify. A folder reports files closed after writing
// and entries moved in; a folder made or moved in is reported as a folder,
// so that the caller can watch it too. A full event queue asks for a rescan.
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "change_watch.h"

namespace {

constexpr std::uint32_t watched_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW;

std::int64_t now_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class inotify_watch : public change_watch {
  public:
    explicit inotify_watch(int fd) : fd_(fd) {}
    ~inotify_watch() override { ::close(fd_); }
    inotify_watch(const inotify_watch&) = delete;
    inotify_watch& operator=(const inotify_watch&) = delete;

    bool add(const std::string& host_dir, std::string_view prefix) override {
        int wd = ::inotify_add_watch(fd_, host_dir.c_str(), watched_events);
        if (wd < 0) {
            // Past the host's limit of watches (ENOSPC) the folder is looked
            // at by rescans; a folder that is gone or not a folder is not.
            if (errno == ENOSPC || errno == ENOMEM) lost_ = true;
            return false;
        }
        // A folder watched again (renamed) keeps its descriptor: its new
        // name replaces the old.
        folders_[wd] = std::string(prefix);
        return true;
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

    void take(const struct inotify_event& e, watch_changes& out) {
        if ((e.mask & IN_Q_OVERFLOW) != 0) {
            out.rescan = true;
            return;
        }
        if ((e.mask & IN_IGNORED) != 0) {
            folders_.erase(e.wd);
            return;
        }
        auto it = folders_.find(e.wd);
        if (it == folders_.end() || e.len == 0) return;
        std::string path = it->second + std::string(e.name, ::strnlen(e.name, e.len));
        if ((e.mask & IN_ISDIR) != 0) {
            if ((e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) out.folders.push_back(std::move(path));
        } else if ((e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
            out.files.push_back(std::move(path));
        }
    }

    int fd_;
    std::unordered_map<int, std::string> folders_;  ///< watch descriptor: the folder's prefix
    bool lost_ = false;             ///< a folder could not be watched: rescans as well
    std::int64_t next_rescan_ = 0;  ///< when the next of those rescans is due
};

}  // namespace

std::unique_ptr<change_watch> make_change_watch() {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return make_rescan_watch();
    return std::make_unique<inotify_watch>(fd);
}
