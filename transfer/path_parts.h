// The parts of a program path: its folder and its last component. A path
// may use '\' or '/' and may begin with a drive ("C:").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Where the last component of a program path starts.
inline std::size_t leaf_start(std::string_view path) {
    std::size_t at = path.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}

/// The folder part of a program path ("" for the current folder); a root
/// ("/", "C:\") or a bare drive ("C:") is its own folder.
inline std::string folder_of(std::string_view path) {
    std::size_t at = path.find_last_of("\\/:");
    if (at == std::string_view::npos) return std::string();
    if (path[at] == ':' || at == 0 || path[at - 1] == ':')
        return std::string(path.substr(0, at + 1));
    return std::string(path.substr(0, at));
}
