/*
 * Tells an archive's format from the end of its file name alone, without opening the file. The
 * name's tail is compared with a fixed table of endings, letter case aside, and the first ending
 * that fits gives the format.
 */
#include <cstddef>

#include "classify/archive_library.h"

namespace {

struct format_ending {
    const char* ending;
    archive_type format;
};

// Every ending --archives reads; one that holds another (.tar.gz holds no
// shorter one here) would have to come first.
constexpr format_ending endings[] = {
    {".zip", archive_type::zip},          {".7z", archive_type::seven_zip},
    {".rar", archive_type::rar},          {".cab", archive_type::cab},
    {".iso", archive_type::iso},          {".lha", archive_type::lha},
    {".tar", archive_type::tar},          {".tgz", archive_type::tar_gzip},
    {".tar.gz", archive_type::tar_gzip},  {".tbz2", archive_type::tar_bzip2},
    {".tar.bz2", archive_type::tar_bzip2}, {".txz", archive_type::tar_xz},
    {".tar.xz", archive_type::tar_xz},    {".tar.zst", archive_type::tar_zstd},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the name is folded to lower case, so `ending` must already be lower case. A name shorter
// than the ending fails before substr() could be given a wrapped start.
bool ends_with(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t k = 0; k < ending.size(); ++k)
        if (lower(tail[k]) != ending[k]) return false;
    return true;
}

}  // namespace

bool archive_type_of(std::string_view name, archive_type& f) {
    for (const format_ending& e : endings) {
        if (ends_with(name, e.ending)) {
            f = e.format;
            return true;
        }
    }
    // `f` keeps its old value here.
    return false;
}
