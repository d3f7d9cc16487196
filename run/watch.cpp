#include "watch.h"

#include <cctype>
#include <set>
#include <utility>

#include "classify/destinations.h"
#include "platform/wildcard.h"
#include "settle_queue.h"
#include "text/text_field.h"

namespace {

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

class arrivals {
  public:
    explicit arrivals(run_state& rs)
        : rs_(rs),
          top_(rs.work_path, rs.name_pos),
          pattern_(rs.settings.file_spec + rs.name_pos),
          queue_(settle_time_ms(rs.settings)) {}

    void run(std::vector<std::string> pass_names, const take_file& take) {
        for (const std::string& name : pass_names) after_take(name, file_version{});
        // The pass's snapshot is not kept while the watch runs.
        std::vector<std::string>().swap(pass_names);
        watch_tree("");
        scan_tree("");
        while (!rs_.sys.stop_requested()) {
            watch_changes changes;
            rs_.sys.watch_wait(queue_.next_due(rs_.sys.clock_ms()), changes);
            if (rs_.sys.stop_requested()) break;
            note(changes);
            sort_settled(take);
        }
    }

  private:
    // The changes the host reported, into the queue.
    void note(const watch_changes& changes) {
        const std::int64_t now = rs_.sys.clock_ms();
        if (rs_.settings.ext.recursive) {
            for (const std::string& f : changes.folders) {
                if (f.compare(0, top_.size(), top_) != 0) continue;
                std::string rel = f.substr(top_.size()) + rs_.sys.path_separator();
                look_at_destinations();
                if (entered(rel)) {
                    watch_tree(rel);
                    scan_tree(rel);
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
        if (changes.rescan) {
            if (rs_.settings.ext.recursive) watch_tree("");
            scan_tree("");
        }
        queue_.prune([this](const std::string& rel, file_version& v) { return look(rel, v); });
    }

    // The files that have settled, folder by folder, confirmed by the same
    // search as the pass's, then sorted in byte order.
    void sort_settled(const take_file& take) {
        auto ready = queue_.take_settled(
            rs_.sys.clock_ms(),
            [this](const std::string& rel, file_version& v) { return look(rel, v); });
        std::string folder;
        std::set<std::string> listed;
        bool have_listing = false;
        for (const auto& [rel, version] : ready) {
            if (rs_.sys.stop_requested()) return;
            std::string_view bare = bare_name(rel);
            std::string dir = rel.substr(0, rel.size() - bare.size());
            if (!have_listing || dir != folder) {
                folder = dir;
                listed = list_folder(dir);
                have_listing = true;
            }
            if (listed.count(std::string(bare)) == 0) continue;
            take(rel);
            after_take(rel, version);
        }
    }

    // What the pass's search finds in one folder below the top.
    std::set<std::string> list_folder(const std::string& rel_dir) {
        std::set<std::string> names;
        dos_find f;
        std::string name;
        const std::uint8_t attr = dos_attr::read_only | dos_attr::archive;
        for (bool more = rs_.sys.find_first(top_ + rel_dir + pattern_, attr, f, name); more;
             more = rs_.sys.find_next(f, name))
            names.insert(name);
        return names;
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
    // folder below it that is entered.
    void watch_tree(const std::string& rel) {
        look_at_destinations();
        std::vector<std::string> pending{rel};
        std::vector<std::string> subs;
        while (!pending.empty()) {
            std::string dir = std::move(pending.back());
            pending.pop_back();
            rs_.sys.watch_folder(top_ + dir);
            if (!rs_.settings.ext.recursive || !rs_.sys.sub_folders(top_ + dir, subs)) continue;
            for (const std::string& s : subs) {
                std::string below = dir + s + rs_.sys.path_separator();
                if (entered(below)) pending.push_back(std::move(below));
            }
        }
    }

    // Every file the pass's search finds in `rel` (and below it under
    // --recursive) waits unless its version was taken already.
    void scan_tree(const std::string& rel) {
        look_at_destinations();
        const std::int64_t now = rs_.sys.clock_ms();
        std::vector<std::string> pending{rel};
        std::vector<std::string> subs;
        while (!pending.empty()) {
            std::string dir = std::move(pending.back());
            pending.pop_back();
            for (const std::string& name : list_folder(dir)) {
                std::string file = dir + name;
                file_version v;
                if (!partial_download_name(name) && look(file, v)) queue_.found(file, v, now);
            }
            if (!rs_.settings.ext.recursive || !rs_.sys.sub_folders(top_ + dir, subs)) continue;
            for (const std::string& s : subs) {
                std::string below = dir + s + rs_.sys.path_separator();
                if (entered(below)) pending.push_back(std::move(below));
            }
        }
    }

    run_state& rs_;
    const std::string top_;      ///< the pattern's folder: the text before a found name
    const std::string pattern_;  ///< the pattern's last component
    settle_queue queue_;
    sort_folders destinations_;
    bool top_sorted_ = false;  ///< the top itself lies in a folder sorted into
};

}  // namespace

bool partial_download_name(std::string_view name) {
    for (std::string_view tail : {".part", ".crdownload", ".download", ".partial"})
        if (ends_with_nocase(name, tail)) return true;
    return false;
}

std::int64_t settle_time_ms(const run_settings& s) {
    return s.ext.settle_given ? s.ext.settle_ms : 2000;
}

void watch_arrivals(run_state& rs, std::vector<std::string> pass_names, const take_file& take) {
    arrivals(rs).run(std::move(pass_names), take);
}
