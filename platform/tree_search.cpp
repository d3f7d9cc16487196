#include "tree_search.h"

#include <utility>
#include <vector>

bool find_first_tree(dos_services& sys, std::string_view spec, std::uint8_t attr, dos_find& f,
                     std::string& name, std::vector<tree_miss>* missed,
                     const std::function<bool(std::string_view folder)>& enters) {
    f.names.clear();
    f.numbers.clear();
    f.next = 0;
    // The numbers stay beside the names only while every folder's search
    // gives them.
    bool numbered = true;
    // The folder part ends after the last ':' or separator, as the run
    // driver splits the pattern.
    std::size_t cut = spec.find_last_of(":\\/");
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string top(spec.substr(0, cut));
    const std::string_view pattern = spec.substr(cut);
    const char separator = sys.path_separator();

    // Folders still to list, as paths below the top ending in a separator;
    // the next one last, so that a folder's subfolders come before its
    // following siblings.
    std::vector<std::string> pending{std::string()};
    std::vector<std::string> subs;
    dos_find files;
    std::string found;
    while (!pending.empty()) {
        const std::string rel = std::move(pending.back());
        pending.pop_back();
        const std::string folder = top + rel;
        if (missed) {
            if (!sys.passed_over(folder + std::string(pattern), subs)) {
                // The folder without the separator that ends it, unless it is
                // a root.
                std::string shown = folder;
                if (shown.size() > 1 && shown[shown.size() - 2] != ':' &&
                    (shown.back() == '/' || shown.back() == '\\'))
                    shown.pop_back();
                missed->push_back({shown.empty() ? std::string(".") : shown, true});
                continue;
            }
            for (const std::string& n : subs) missed->push_back({folder + n, false});
        }
        for (bool more = sys.find_first(folder + std::string(pattern), attr, files, found); more;
             more = sys.find_next(files, found)) {
            f.names.push_back(rel + found);
            const std::uint64_t* number = files.number_at(files.next - 1);
            numbered = numbered && number != nullptr;
            if (numbered) f.numbers.push_back(*number);
        }
        if (!sys.sub_folders(folder, subs)) continue;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            std::string sub = rel + *it + separator;
            if (!enters || enters(top + sub)) pending.push_back(std::move(sub));
        }
    }
    if (!numbered) f.numbers.clear();
    return sys.find_next(f, name);
}
