// The files that arrived under a watched folder and wait to be quiet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// What tells one version of a file from the next: which file the name
/// reaches (a file renamed over it is another), its size and its
/// modification time.
struct file_version {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    std::int64_t size = 0;
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    bool operator==(const file_version&) const = default;
};

/// Paths that changed, each taken once it has been quiet (no change of its
/// version) for the settle time; and the versions already taken, so that a
/// file is taken again only when it changes again.
class settle_queue {
  public:
    explicit settle_queue(std::int64_t settle_ms) : settle_ms_(settle_ms) {}

    /// The host reported a change of `path` at `now`: it waits the whole
    /// settle time from now. A path that is gone (`present` false) leaves.
    void changed(const std::string& path, bool present, const file_version& v, std::int64_t now);
    /// A rescan found `path` as `v` at `now`: new or changed, it waits the
    /// whole settle time; unchanged, it goes on waiting; already taken as
    /// `v`, it is left alone.
    void found(const std::string& path, const file_version& v, std::int64_t now);
    /// Milliseconds until the next path is due, 0 when one is due; -1 when
    /// none waits.
    std::int64_t next_due(std::int64_t now) const;
    /// The paths due at `now`, looked at again through `look` (false: gone):
    /// those of the version seen settle time ago go, in byte order, with
    /// their versions, unless `busy` says they are not whole yet (open for
    /// writing, a partial download beside them); a changed or busy one waits
    /// again; a gone one leaves.
    template <class Look, class Busy>
    std::vector<std::pair<std::string, file_version>> take_settled(std::int64_t now, Look look,
                                                                   Busy busy);
    /// `path` was taken as `v`: the same version is not taken again.
    void remember(const std::string& path, const file_version& v);
    /// `path` is gone after it was taken: any later file of that name is new.
    void forget(const std::string& path) { taken_.erase(path); }
    /// True when `path` was taken as `v` already.
    bool taken_as(const std::string& path, const file_version& v) const;
    /// Keeps the memory of taken files to those still there, through `look`,
    /// once it has doubled since last kept so.
    template <class Look>
    void prune(Look look);
    /// What is remembered now is known to be there (the pass just found it):
    /// the next prune waits until the memory has doubled from here.
    void kept_as_is() { pruned_at_ = taken_.size(); }
    bool empty() const { return waiting_.empty(); }
    std::size_t remembered() const { return taken_.size(); }

  private:
    struct waiting {
        file_version version;
        std::int64_t since;  ///< when it last changed
    };
    std::int64_t settle_ms_;
    std::unordered_map<std::string, waiting> waiting_;
    std::unordered_map<std::string, file_version> taken_;
    std::size_t pruned_at_ = 0;  ///< how many were remembered at the last prune
};

template <class Look, class Busy>
std::vector<std::pair<std::string, file_version>> settle_queue::take_settled(std::int64_t now,
                                                                             Look look,
                                                                             Busy busy) {
    std::vector<std::pair<std::string, file_version>> ready;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (now - it->second.since < settle_ms_) {
            ++it;
            continue;
        }
        file_version v;
        if (!look(it->first, v)) {
            it = waiting_.erase(it);
        } else if (!(v == it->second.version) || busy(it->first)) {
            it->second = waiting{v, now};
            ++it;
        } else {
            if (!taken_as(it->first, v)) ready.emplace_back(it->first, v);
            it = waiting_.erase(it);
        }
    }
    std::sort(ready.begin(), ready.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return ready;
}

template <class Look>
void settle_queue::prune(Look look) {
    if (taken_.size() < 2 * pruned_at_ + 1024) return;
    file_version v;
    for (auto it = taken_.begin(); it != taken_.end();)
        it = look(it->first, v) ? std::next(it) : taken_.erase(it);
    pruned_at_ = taken_.size();
}
