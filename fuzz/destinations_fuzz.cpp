// The destination builder over a table and settings made from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "classify/destinations.h"
#include "fuzz_support.h"

namespace {

void check_built(const run_state& rs) {
    fuzz_check(terminated(rs.dest_path), "dest_path terminated");
    std::string_view dest(rs.dest_path);
    std::string_view name(rs.cur_name);
    fuzz_check(dest.size() >= name.size() && dest.substr(dest.size() - name.size()) == name,
               "dest_path ends with the file's name");
}

}  // namespace

// Lines of the input: head_path, other_path, the /D letter, the file's name,
// then one line per slot from 1: four bytes of extension, a priority byte,
// then its directory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto lines = split_input(data, size, '\n', 4 + 63);
    if (lines.size() < 4) return 0;
    fuzz_run run;
    run_state& rs = run.rs;
    run_settings& s = rs.settings;
    copy_field(s.head_path, lines[0], config_path_limit);
    copy_field(s.other_path, lines[1], config_path_limit);
    if (!lines[2].empty() && lines[2][0] >= 'A' && lines[2][0] <= 'Z') s.dest_drive = lines[2][0];
    copy_field(rs.cur_name, lines[3]);
    std::memcpy(rs.table[0].ext, archive_ext, sizeof archive_ext);
    for (std::size_t i = 4; i < lines.size(); ++i) {
        sort_entry& e = rs.table[i - 3];
        std::string_view l = lines[i];
        std::memcpy(e.ext, l.data(), l.size() < 4 ? l.size() : 4);
        if (l.size() > 4) e.priority = static_cast<std::int8_t>(l[4] % 3);
        copy_field(e.dir, l.substr(l.size() < 5 ? l.size() : 5));
    }

    resolve_destinations(rs);
    for (const sort_entry& e : rs.table) {
        fuzz_check(terminated(e.res_drive), "res_drive terminated");
        fuzz_check(terminated(e.res_dir), "res_dir terminated");
    }
    list_destinations(rs);
    check_destinations(rs);
    for (int slot = -1; slot < sort_slots; ++slot) {
        if (slot == 0) continue;
        if (build_destination(rs, slot)) check_built(rs);
    }
    return 0;
}
