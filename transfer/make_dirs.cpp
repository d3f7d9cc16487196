#include "make_dirs.h"

#include <cstring>
#include <string>

#include "journal_hooks.h"

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// A prefix that is empty (the path begins at the root) or a bare drive
// names the root, which always exists.
bool is_root(const char* prefix, std::size_t len) {
    return len == 0 || prefix[len - 1] == ':';
}

// Looks one level up with the search and creates it when nothing is found.
bool ensure_level(run_state& rs, const char* prefix, std::vector<std::string>* made) {
    dos_find f;
    std::string name;
    if (rs.sys.find_first(prefix, dos_attr::directory, f, name)) return true;
    if (!rs.sys.make_dir(prefix)) return false;
    if (made) made->emplace_back(prefix);
    journal_made_dir(rs, prefix);
    return true;
}

}  // namespace

int make_dest_dirs(run_state& rs, const char* dst, std::vector<std::string>* made) {
    // The work copy is sized like dest_path: a cut path would name other
    // directories.
    char dir[host_path_size];
    std::size_t len = strnlen(dst, sizeof dir);
    if (len >= sizeof dir || len <= 4) return 1;
    std::memcpy(dir, dst, len + 1);

    std::size_t last = len;
    for (std::size_t i = 0; i < len; ++i)
        if (is_separator(dir[i]) || dir[i] == ':') last = i;
    if (last == len || dir[last] == ':') return 1;
    dir[last] = '\0';

    // Every prefix ending before a separator, then the directory part itself.
    // A prefix that ends in a separator ends in an empty step ("out//DOC", a
    // trailing separator), which names no directory of its own.
    for (std::size_t i = 0; i <= last; ++i) {
        if (i < last && !is_separator(dir[i])) continue;
        if (i > 0 && is_separator(dir[i - 1])) continue;
        char kept = dir[i];
        dir[i] = '\0';
        bool ok = is_root(dir, i) || ensure_level(rs, dir, made);
        dir[i] = kept;
        if (!ok) return 1;
    }
    return 0;
}
