// Watching on a host without a change notification of its own: the caller
// looks at every folder again every few seconds.
#include <poll.h>
#include <time.h>

#include <climits>

#include "change_watch.h"

bool wait_readable(int fd, int wake_fd, std::int64_t timeout_ms) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ms = timeout_ms < 0 ? -1 : timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
    // An interrupted wait returns early; the caller waits again.
    if (::poll(p, 2, ms) <= 0) return false;
    return fd >= 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

namespace {

std::int64_t now_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class rescan_watch : public change_watch {
  public:
    watch_added add(const std::string&, std::string_view) override { return watch_added::failed; }

    void wait(int wake_fd, std::int64_t timeout_ms, watch_changes& out) override {
        std::int64_t now = now_ms();
        if (next_ == 0) next_ = now + rescan_interval_ms;
        std::int64_t left = next_ - now;
        if (timeout_ms >= 0 && timeout_ms < left) left = timeout_ms;
        if (left > 0) wait_readable(-1, wake_fd, left);
        if (now_ms() >= next_) {
            out.rescan = true;
            next_ = now_ms() + rescan_interval_ms;
        }
    }

  private:
    std::int64_t next_ = 0;  ///< when the next rescan is due; 0 before the first wait
};

}  // namespace

std::unique_ptr<change_watch> make_rescan_watch() {
    return std::make_unique<rescan_watch>();
}
