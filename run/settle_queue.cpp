/*
 * Two maps keyed by path carry the state: waiting_ holds the last seen version and when it
 * changed, taken_ the versions handed on. A reported change restarts the wait even for a version
 * already taken, while a rescan leaves an unchanged entry's time alone.
 */
#include "settle_queue.h"

void settle_queue::changed(const std::string& path, bool present, const file_version& v,
                           std::int64_t now) {
    if (!present) {
        waiting_.erase(path);
        return;
    }
    waiting_[path] = waiting{v, now};
}

void settle_queue::found(const std::string& path, const file_version& v, std::int64_t now) {
    auto it = waiting_.find(path);
    if (it != waiting_.end()) {
        if (!(it->second.version == v)) it->second = waiting{v, now};
        return;
    }
    if (!taken_as(path, v)) waiting_.emplace(path, waiting{v, now});
}

std::int64_t settle_queue::next_due(std::int64_t now) const {
    std::int64_t next = -1;
    for (const auto& [path, w] : waiting_) {
        // With a settle time of 2000 and a change at 1000, 500 is left at 2500; at 3500 the -500
        // becomes 0.
        std::int64_t left = w.since + settle_ms_ - now;
        if (left < 0) left = 0;
        if (next < 0 || left < next) next = left;
    }
    return next;
}

void settle_queue::remember(const std::string& path, const file_version& v) {
    taken_[path] = v;
}

bool settle_queue::taken_as(const std::string& path, const file_version& v) const {
    auto it = taken_.find(path);
    return it != taken_.end() && it->second == v;
}
