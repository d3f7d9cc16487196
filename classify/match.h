// Extension matching.
#pragma once

#include <cstddef>

#include "run_settings.h"
#include "sort_table.h"

/// How a name's bytes are measured against the 30-byte window.
enum class name_form {
    host_text,     ///< a found name, host text (UTF-8): counted as code page 932 bytes
    stored_bytes,  ///< an archive member's name as stored: counted as bytes
};

/// Which '.' of a name begins its extension.
enum class ext_rule {
    first_dot,  ///< the first '.' within the name's first 30 bytes
    /// the last '.' of the name's last component (after '\' or '/'), with no
    /// window; none when that component has no '.' or begins with its only one
    last_dot,
};

/// The rule of a run: last_dot under --last-dot.
inline ext_rule ext_rule_of(const run_settings& s) {
    return s.ext.last_dot ? ext_rule::last_dot : ext_rule::first_dot;
}

/// Where the extension of `name` begins, by `rule`: the index of its '.';
/// the length of the name when it has none.
std::size_t extension_start(const char* name, name_form form, ext_rule rule);

/// The first slot from `first_slot` (0 or 1) on whose extension `name`
/// carries, the extension found by `rule`: by default the first '.' within
/// the name's first 30 bytes as the DOS program saw them. A slot of the DOS
/// grammar compares its four bytes; one of the free grammar (whole_ext)
/// compares the whole extension, and under the last-dot rule one of two or
/// more dots (.tar.gz) also takes a name that ends with it. -1 when none
/// matches.
int match_extension(const sort_table& table, const char* name, int first_slot, name_form form,
                    ext_rule rule = ext_rule::first_dot);
