/*
 * Builds a numbered variant of a path by putting the number before the extension of its bare name.
 */
#include "keep_both.h"

#include "classify/match.h"
#include "path_parts.h"

std::string numbered_destination(const run_state& rs, std::string_view dest, unsigned n) {
    const std::size_t bare = leaf_start(dest);
    std::string name(dest.substr(bare));
    std::size_t ext = extension_start(name.c_str(), name_form::host_text, ext_rule_of(rs.settings));
    // 0 means no extension: "README" with 2 gives "README (2)".
    if (ext == 0) ext = name.size();
    std::string out(dest.substr(0, bare));
    out += name.substr(0, ext);
    out += " (" + std::to_string(n) + ")";
    out += name.substr(ext);
    return out;
}
