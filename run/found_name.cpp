#include "found_name.h"

#include <algorithm>

#include "classify/match.h"
#include "text/text_field.h"
#include "transfer/journal_hooks.h"
#include "watch.h"

archive_reader reader_of(const run_state& rs, int slot, archive_type& f, std::string& first) {
    const run_settings& s = rs.settings;
    if (s.no_archive_search) return archive_reader::none;
    if (s.ext.archives && volume_role_of(rs.cur_name, first) == volume_role::later &&
        archive_type_of(first, f) && f != archive_type::lha)
        return archive_reader::volume;
    if (s.ext.archives && archive_type_of(rs.cur_name, f))
        return f == archive_type::lha ? archive_reader::lzh : archive_reader::library;
    return slot == 0 ? archive_reader::lzh : archive_reader::none;
}

int slot_by_name(const run_state& rs) {
    const run_settings& s = rs.settings;
    int slot = match_extension(rs.table, rs.cur_name, s.no_archive_search ? 1 : 0,
                               name_form::host_text, ext_rule_of(s));
    archive_type format = archive_type::lha;
    std::string first;
    return reader_of(rs, slot, format, first) != archive_reader::none ? 0 : slot;
}

bool take_name(run_state& rs, const std::string& name) {
    std::size_t bare = name.find_last_of("\\/");
    bare = bare == std::string::npos ? 0 : bare + 1;
    if (copy_field(rs.cur_name, std::string_view(name).substr(bare))) return false;
    rs.work_path[rs.name_pos] = '\0';
    return append_whole(rs.work_path, name);
}

namespace {

bool is_own_file(run_state& rs, std::string_view path, const std::uint64_t* number) {
    if (rs.own_files.empty()) return false;
    if (number != nullptr &&
        std::none_of(rs.own_files.begin(), rs.own_files.end(),
                     [&](const file_identity& own) { return own.number == *number; }))
        return false;
    file_identity id;
    if (!rs.sys.identify_path(path, id)) return false;
    for (const file_identity& own : rs.own_files)
        if (same_file_number(own, id)) return true;
    return false;
}

}  // namespace

bool partial_passed_by(const run_state& rs, std::string_view name) {
    // A file the browser is still writing is not the run's to take; a move
    // would take it from under the browser.
    const extension_settings& x = rs.settings.ext;
    return (x.watch || x.move || x.pass_partial_downloads) && partial_download_name(name);
}

bool passed_by(run_state& rs, std::string_view name, const std::uint64_t* number) {
    if (partial_passed_by(rs, name)) return true;
    // Sorting the log that this run writes would lock the next run out of
    // it; copying the script would put lines into the script itself.
    if (is_own_file(rs, rs.work_path, number)) return true;
    // The run's own journal and its backups stay where they are.
    return journal_owns(rs, rs.work_path, number);
}
