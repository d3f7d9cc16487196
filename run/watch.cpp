#include "watch.h"

#include <cctype>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "classify/destinations.h"
#include "platform/wildcard.h"
#include "report/report.h"
#include "settle_queue.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// How often a watched folder that went is looked for again.
constexpr std::int64_t missing_poll_ms = 1000;
// A folder that a rescan finds unchanged (its own time and identity) is not
// listed again, except once in this long: a file rewritten in place does
// not change its folder, and only a listing that looks at every file sees
// it (a tenth of a second of processor time at 50,000 files).
constexpr std::int64_t full_rescan_ms = 300000;

bool ends_with_nocase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    s.remove_prefix(s.size() - tail.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != tail[i]) return false;
    return true;
}

std::string_view bare_name(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

constexpr std::string_view partial_tails[] = {".part", ".crdownload", ".download", ".partial"};

// A file is not whole while a process holds it open for writing, or while a
// partial download of its name lies beside it: a browser makes the final
// name empty at the start and renames the partial one over it at the end.
bool busy_path(run_state& rs, const std::string& path) {
    file_identity id;
    for (std::string_view tail : partial_tails)
        if (rs.sys.identify_path(path + std::string(tail), id)) return true;
    return rs.sys.open_for_writing(path);
}

class arrivals {
  public:
    explicit arrivals(run_state& rs)
        : rs_(rs),
          top_(rs.work_path, rs.name_pos),
          pattern_(rs.settings.file_spec + rs.name_pos),
          queue_(settle_time_ms(rs.settings)) {}

    run_end run(std::vector<std::string> pass_names, std::vector<std::string> deferred,
                const take_file& take) {
        for (const std::string& name : pass_names) after_take(name, file_version{});
        queue_.kept_as_is();
        const std::int64_t now = rs_.sys.clock_ms();
        for (const std::string& name : deferred) {
            file_version v;
            if (look(name, v)) queue_.found(name, v, now);
        }
        // The pass's snapshot is not kept while the watch runs.
        std::vector<std::string>().swap(pass_names);
        std::vector<std::string>().swap(deferred);
        watch_tree("");
        scan_tree("", true);
        if (missing_ && !rs_.settings.ext.watch_missing_wait) return run_end::end_fail;
        while (!rs_.sys.stop_requested()) {
            watch_changes changes;
            std::int64_t due = queue_.next_due(rs_.sys.clock_ms());
            if (missing_ && (due < 0 || due > missing_poll_ms)) due = missing_poll_ms;
            rs_.sys.watch_wait(due, changes);
            if (rs_.sys.stop_requested()) break;
            if (missing_) {
                look_for_top();
                continue;
            }
            note(changes);
            if (missing_ && !rs_.settings.ext.watch_missing_wait) return run_end::end_fail;
            if (!missing_) sort_settled(take);
        }
        return run_end::go_on;
    }

  private:
    // The changes the host reported, into the queue.
    void note(const watch_changes& changes) {
        for (const std::string& g : changes.gone) {
            if (g == top_) {
                top_went();
                return;
            }
        }
        const std::int64_t now = rs_.sys.clock_ms();
        if (rs_.settings.ext.recursive) {
            for (const std::string& f : changes.folders) {
                if (f.compare(0, top_.size(), top_) != 0) continue;
                std::string rel = f.substr(top_.size()) + rs_.sys.path_separator();
                look_at_destinations();
                if (entered(rel)) {
                    watch_tree(rel);
                    scan_tree(rel, true);
                }
            }
        }
        for (const std::string& f : changes.files) {
            if (f.compare(0, top_.size(), top_) != 0) continue;
            std::string rel = f.substr(top_.size());
            if (!may_match(rel)) continue;
            file_version v;
            bool present = look(rel, v);
            queue_.changed(rel, present, v, now);
        }
        if (changes.overflowed && !told_overflow_) {
            told_overflow_ = true;
            con_printf(rs_.sys, console_stream::err, "%s", text(rs_, text_id::watch_overflow));
        }
        if (changes.rescan) {
            if (rs_.settings.ext.recursive) watch_tree("");
            // Changes lost from the queue may be writes in place, which no
            // folder's own time shows: every folder is listed.
            if (!scan_tree("", changes.overflowed)) return;
        }
    }

    // The watched folder is gone: said once, on standard error and in the log.
    void top_went() {
        missing_ = true;
        const bool wait = rs_.settings.ext.watch_missing_wait;
        tell_top(wait ? text_id::watch_gone_wait : text_id::watch_gone_end);
    }

    void tell_top(text_id what) {
        std::string folder = top_.empty() ? std::string(".") : top_;
        report_watch_folder(rs_, folder.c_str(), what);
    }

    // Whether the top is a folder that can be read: its status, or, where
    // the host gives a folder none, its listing.
    bool top_there() {
        file_identity id;
        if (rs_.sys.identify_path(top_.empty() ? std::string(".") : top_, id)) return true;
        std::vector<std::string> subs;
        return rs_.sys.sub_folders(top_, subs);
    }

    // While the folder is gone: once a folder is there again at its path,
    // it is watched, and what it holds waits as any arrival.
    void look_for_top() {
        std::vector<std::string> subs;
        if (!rs_.sys.sub_folders(top_, subs)) return;
        missing_ = false;
        seen_.clear();
        tell_top(text_id::watch_back);
        watch_tree("");
        scan_tree("", true);
    }

    // The files that have settled, each confirmed by the search the pass
    // makes, then sorted in byte order as one batch.
    void sort_settled(const take_file& take) {
        auto ready = queue_.take_settled(
            rs_.sys.clock_ms(),
            [this](const std::string& rel, file_version& v) { return look(rel, v); },
            [this](const std::string& rel) { return busy_path(rs_, top_ + rel); });
        if (ready.empty()) return;
        // A batch is one run of the rule that a run never replaces what it
        // sorted: an earlier batch's destination is an existing file.
        rs_.sorted = sorted_destinations{};
        for (const auto& [rel, version] : ready) {
            if (rs_.sys.stop_requested()) return;
            if (!found_by_search(rel)) continue;
            take(rel);
            after_take(rel, version);
        }
        // What has settled and left the folder is forgotten, once the
        // memory of taken files has doubled since last kept so.
        queue_.prune([this](const std::string& rel, file_version& v) { return look(rel, v); });
    }

    // Whether the pass's search finds `rel` below the top, asked of this one
    // name: a listing of its folder for every arrival would cost as much as
    // the folder holds.
    bool found_by_search(const std::string& rel) {
        std::string_view bare = bare_name(rel);
        if (bare.empty() || bare.find_first_of("\\:") != std::string_view::npos) return false;
        const bool wild = pattern_.find_first_of("*?") != std::string::npos;
        // A wildcard never matches a name that begins with '.'.
        if (wild && bare.front() == '.') return false;
        if (!wildcard_match(pattern_, bare)) return false;
        const std::uint8_t attr = dos_attr::read_only | dos_attr::archive;
        dos_find f;
        std::string name;
        if (bare.find_first_of("*?") != std::string_view::npos) {
            // A name that is itself a pattern: the folder's listing says.
            std::string dir = rel.substr(0, rel.size() - bare.size());
            for (bool more = rs_.sys.find_first(top_ + dir + pattern_, attr, f, name); more;
                 more = rs_.sys.find_next(f, name))
                if (name == bare) return true;
            return false;
        }
        return rs_.sys.find_first(top_ + rel, attr, f, name) && name == bare;
    }

    // A taken file's version is not taken again; once it is gone, a later
    // file of its name is new. A version left empty is read now.
    void after_take(const std::string& rel, file_version v) {
        file_version now;
        if (!look(rel, now)) {
            queue_.forget(rel);
            return;
        }
        queue_.remember(rel, v == file_version{} ? now : v);
    }

    // The version of a file as the host names it now. Its change time is left
    // out: the mark of a file that was not copied moves it on.
    bool look(const std::string& rel, file_version& v) {
        file_identity id;
        if (!rs_.sys.identify_path(top_ + rel, id)) return false;
        v = file_version{id.volume, id.number, id.length, id.modified_sec, id.modified_nsec};
        return true;
    }

    // The cheap tests of a changed path, before it waits: the pattern, and
    // no partial download.
    bool may_match(const std::string& rel) const {
        std::string_view bare = bare_name(rel);
        if (!rs_.settings.ext.recursive && bare.size() != rel.size()) return false;
        return !partial_download_name(bare) && wildcard_match(pattern_, bare);
    }

    // The folders sorted into, as they exist now: a destination made since
    // the last look is known from here on.
    void look_at_destinations() {
        destinations_ = find_sort_folders(rs_);
        top_sorted_ = in_sort_folder(rs_, destinations_, top_);
    }

    // A folder below the top (its text ends in a separator) is entered
    // unless it is sorted into, or the top lies in one.
    bool entered(const std::string& rel) {
        return !top_sorted_ && !is_sort_folder(rs_, destinations_, top_ + rel);
    }

    // Watches the folder `rel` (empty: the top), and under --recursive every
    // folder below it that is entered. Past the host's limit of watches the
    // rest is rescanned, which is said once.
    void watch_tree(const std::string& rel) {
        look_at_destinations();
        std::vector<std::string> pending{rel};
        std::vector<std::string> subs;
        while (!pending.empty()) {
            std::string dir = std::move(pending.back());
            pending.pop_back();
            if (rs_.sys.watch_folder(top_ + dir) == watch_added::limit && !told_limit_) {
                told_limit_ = true;
                con_printf(rs_.sys, console_stream::err, "%s", text(rs_, text_id::watch_limit));
            }
            if (!rs_.settings.ext.recursive || !rs_.sys.sub_folders(top_ + dir, subs)) continue;
            for (const std::string& s : subs) {
                std::string below = dir + s + rs_.sys.path_separator();
                if (entered(below)) pending.push_back(std::move(below));
            }
        }
    }

    // Whether the folder `rel` must be listed: unless `all`, one whose own
    // time and identity are as at its last listing, less than a while ago,
    // holds no new entry.
    bool changed_since_listed(const std::string& rel, bool all, std::int64_t now) {
        file_identity id;
        if (!rs_.sys.identify_path(top_.empty() && rel.empty() ? std::string(".") : top_ + rel,
                                   id))
            return true;
        folder_seen seen{id.volume, id.number, id.modified_sec, id.modified_nsec, now};
        // A folder's time moves in coarse steps: an entry made just after
        // this listing may leave it as it is. Only a time that lies well in
        // the past vouches for the next look.
        using namespace std::chrono;
        const std::int64_t wall_s =
            duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
        seen.settled = wall_s - id.modified_sec > 2;
        auto it = seen_.find(rel);
        if (!all && it != seen_.end() && it->second.settled && it->second.same_as(seen) &&
            now - it->second.listed < full_rescan_ms)
            return false;
        seen_[rel] = seen;
        return true;
    }

    // Every file the pass's search finds in `rel` (and below it under
    // --recursive) waits unless its version was taken already. `all`: every
    // folder is listed, not only the changed ones. False when the top is
    // gone (and so said).
    bool scan_tree(const std::string& rel, bool all) {
        look_at_destinations();
        const std::int64_t now = rs_.sys.clock_ms();
        std::vector<std::string> pending{rel};
        std::vector<std::string> subs;
        const std::uint8_t attr = dos_attr::read_only | dos_attr::archive;
        while (!pending.empty()) {
            std::string dir = std::move(pending.back());
            pending.pop_back();
            if (dir.empty() && !top_there()) {
                top_went();
                return false;
            }
            if (rs_.settings.ext.recursive && !rs_.sys.sub_folders(top_ + dir, subs)) continue;
            if (changed_since_listed(dir, all, now)) {
                dos_find f;
                std::string name;
                for (bool more = rs_.sys.find_first(top_ + dir + pattern_, attr, f, name); more;
                     more = rs_.sys.find_next(f, name)) {
                    std::string file = dir + name;
                    file_version v;
                    if (!partial_download_name(name) && look(file, v)) queue_.found(file, v, now);
                }
            }
            if (!rs_.settings.ext.recursive) continue;
            for (const std::string& s : subs) {
                std::string below = dir + s + rs_.sys.path_separator();
                if (entered(below)) pending.push_back(std::move(below));
            }
        }
        return true;
    }

    struct folder_seen {
        std::uint64_t volume = 0, number = 0;
        std::int64_t sec = 0, nsec = 0;
        std::int64_t listed = 0;  ///< when it was last listed
        bool settled = false;     ///< its time was old enough to vouch for it
        bool same_as(const folder_seen& o) const {
            return volume == o.volume && number == o.number && sec == o.sec && nsec == o.nsec;
        }
    };

    run_state& rs_;
    const std::string top_;      ///< the pattern's folder: the text before a found name
    const std::string pattern_;  ///< the pattern's last component
    settle_queue queue_;
    sort_folders destinations_;
    bool top_sorted_ = false;  ///< the top itself lies in a folder sorted into
    bool missing_ = false;     ///< the top is gone; the watch waits for it
    bool told_overflow_ = false, told_limit_ = false;
    std::unordered_map<std::string, folder_seen> seen_;  ///< folders as last listed
};

}  // namespace

bool partial_download_name(std::string_view name) {
    for (std::string_view tail : partial_tails)
        if (ends_with_nocase(name, tail)) return true;
    return false;
}

std::int64_t settle_time_ms(const run_settings& s) {
    return s.ext.settle_given ? s.ext.settle_ms : 2000;
}

bool watch_defers(run_state& rs) {
    file_identity id;
    if (!rs.sys.identify_path(rs.work_path, id)) return false;
    using namespace std::chrono;
    const std::int64_t now_ns =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t changed_ns = id.modified_sec * 1000000000 + id.modified_nsec;
    if (now_ns - changed_ns < settle_time_ms(rs.settings) * 1000000) return true;
    return busy_path(rs, rs.work_path);
}

run_end watch_arrivals(run_state& rs, std::vector<std::string> pass_names,
                       std::vector<std::string> deferred, const take_file& take) {
    return arrivals(rs).run(std::move(pass_names), std::move(deferred), take);
}
