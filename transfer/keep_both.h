// --keep-both: a copy beside an existing file, under a numbered name.
#pragma once

#include <string>
#include <string_view>

#include "run_state.h"
#include "text/text_field.h"

/// The most numbered names tried for one file before it fails.
inline constexpr unsigned keep_both_most = 9999;

/// The destination `dest` with the number `n` in its bare name:
/// "NAME (n).EXT", where EXT begins at the dot the run's extension rule
/// finds (the first within the 30-byte window, or the last under
/// --last-dot); " (n)" at the end of a name without one, or whose only
/// extension begins at its first character (".profile (1)").
std::string numbered_destination(const run_state& rs, std::string_view dest, unsigned n);

/// The first free numbered destination beside `dest` (which exists), made
/// by `take`, which is tried on "NAME (1).EXT", "NAME (2).EXT" ... in turn
/// and answers file_exists for a name that is taken; none when it took one
/// (rs.dest_path then holds it, for the arrow line), any other class as it
/// answered it. other when every number up to keep_both_most is taken, or
/// the name would not fit a host path.
template <class Take>
dos_error take_numbered(run_state& rs, std::string_view dest, Take take) {
    const std::string base(dest);
    for (unsigned n = 1; n <= keep_both_most; ++n) {
        std::string name = numbered_destination(rs, base, n);
        if (name.size() >= sizeof rs.dest_path) return dos_error::other;
        dos_error e = take(name);
        if (e == dos_error::file_exists) continue;
        if (e == dos_error::none) copy_field(rs.dest_path, name);
        return e;
    }
    return dos_error::other;
}
