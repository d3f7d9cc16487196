#include "content.h"

#include <string>
#include <vector>

#include "classify/match.h"

namespace {

// Above every real priority.
constexpr int no_priority = 3;

// The strongest rule among `exts` as a name of each would be matched, or -1.
int strongest_rule(const run_state& rs, const std::vector<std::string>& exts) {
    int best = -1;
    int best_priority = no_priority;
    for (const std::string& ext : exts) {
        const std::string name = "x." + ext;
        int slot = match_extension(rs.table, name.c_str(), 1, name_form::stored_bytes,
                                   ext_rule_of(rs.settings));
        if (slot < 0) continue;
        int p = rs.table[static_cast<std::size_t>(slot)].priority;
        if (p == 0 && rs.settings.quick_priority) return slot;
        if (p < best_priority || (p == best_priority && slot < best)) {
            best = slot;
            best_priority = p;
        }
    }
    return best;
}

// An archive the run reads by its members, among the type's extensions.
bool archive_among(const run_state& rs, const std::vector<std::string>& exts, archive_type& f) {
    const run_settings& s = rs.settings;
    if (s.no_archive_search) return false;
    for (const std::string& ext : exts) {
        if (ext == "lzh" || ext == "lha") {
            f = archive_type::lha;
            return true;
        }
        if (s.ext.archives && archive_type_of("x." + ext, f)) return true;
    }
    return false;
}

}  // namespace

content_route route_by_content(run_state& rs, content_facts f) {
    content_route r;
    if (!f.named) return r;
    if (!f.extensions.empty()) {
        if (archive_among(rs, f.extensions, r.format)) {
            r.archive = true;
            return r;
        }
        r.slot = strongest_rule(rs, f.extensions);
        if (r.slot >= 0) return r;
        // A file changed since it was looked at is routed again by what it
        // is now.
        if (!ask_mime_type(rs.work_path, f)) return route_by_content(rs, std::move(f));
    }
    // libmagic names no extension for some types (ZIP, plain text), or none
    // that a rule names: the system's table does, by the MIME type.
    const std::vector<std::string>& listed = mime_table_extensions(f.mime);
    if (archive_among(rs, listed, r.format)) {
        r.archive = true;
        return r;
    }
    r.slot = strongest_rule(rs, listed);
    return r;
}
