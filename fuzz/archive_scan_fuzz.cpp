// The archive scan over arbitrary bytes, with a small rule table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "classify/archive_scan.h"
#include "fuzz_support.h"
#include "outcome.h"

namespace {

void add_slot(sort_table& t, int slot, const char* ext, int priority, const char* dir) {
    std::memset(t[slot].ext, 0, sizeof t[slot].ext);
    std::memcpy(t[slot].ext, ext, std::strlen(ext) < 4 ? std::strlen(ext) : 4);
    t[slot].priority = static_cast<std::int8_t>(priority);
    copy_field(t[slot].dir, dir);
}

bool valid_result(const sort_table& t, int r) {
    if (r == -1) return true;
    if (r >= 1 && r < sort_slots) return slot_defined(t[r]);
    return r == outcome_code::archive_unreadable || r == outcome_code::archive_bad_header ||
           r == outcome_code::archive_bad_level;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Plain, then listing members with the quick priority; each as the DOS
    // program reads headers, then with --all-levels: every path of the scan.
    for (int pass = 0; pass < 4; ++pass) {
        fuzz_run run;
        run_state& rs = run.rs;
        std::memcpy(rs.table[0].ext, archive_ext, sizeof archive_ext);
        add_slot(rs.table, 1, ".DOC", 0, "DOC");
        add_slot(rs.table, 2, ".C", 1, "SRC");
        add_slot(rs.table, 3, ".TXT", 2, "TEXT");
        add_slot(rs.table, 4, ".EXE", 1, "BIN");
        add_slot(rs.table, 5, ".LZH", 2, "ARC");
        rs.settings.show_members = pass % 2 == 1;
        rs.settings.quick_priority = pass % 2 == 1;
        rs.settings.ext.all_levels = pass >= 2;
        memory_byte_stream stream(data, size);
        int r = scan_archive(rs, stream);
        fuzz_check(valid_result(rs.table, r), "scan result is a defined slot, -1 or 256-258");
    }
    return 0;
}
