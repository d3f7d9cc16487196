// The search over a folder and every folder below it (--recursive).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_services.h"

/// What a search of the tree passed over: a folder it cannot list or enter,
/// or an entry whose name it cannot take, by its path.
struct tree_miss {
    std::string path;
    bool folder = false;  ///< a folder that cannot be listed or entered
};

/// Like find_first, over the folder of `spec` and every folder below it that
/// sys.sub_folders enters, each searched with the last component of `spec`.
/// The snapshot of the whole tree is taken before the first name is returned.
/// Each name is its path below the folder of `spec`, joined with the host's
/// separator. Within a folder its files come first, then its subfolders, each
/// in byte order. find_next goes on through the snapshot. With `missed`, what
/// the search passed over (sys.passed_over) is appended to it in the order met.
/// A subfolder is entered only when `enters`, given its path as a folder text
/// (the folder of `spec`, the path below it, a separator), says so; without
/// it, every one.
bool find_first_tree(dos_services& sys, std::string_view spec, std::uint8_t attr, dos_find& f,
                     std::string& name, std::vector<tree_miss>* missed = nullptr,
                     const std::function<bool(std::string_view folder)>& enters = {});
