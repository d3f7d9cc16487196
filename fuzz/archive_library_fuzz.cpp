// The scan of --archives over arbitrary bytes: the first byte names the
// format the file's name would give, the rest is the file, read through the
// services from a file in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "classify/archive_library.h"
#include "fuzz_support.h"
#include "outcome.h"

namespace {

constexpr archive_type types[] = {
    archive_type::zip,      archive_type::seven_zip, archive_type::rar,
    archive_type::cab,      archive_type::iso,       archive_type::tar,
    archive_type::tar_gzip, archive_type::tar_bzip2, archive_type::tar_xz,
    archive_type::tar_zstd,
};

void add_slot(sort_table& t, int slot, const char* ext, int priority) {
    std::memset(t[slot].ext, 0, sizeof t[slot].ext);
    std::memcpy(t[slot].ext, ext, std::strlen(ext) < 4 ? std::strlen(ext) : 4);
    t[slot].priority = static_cast<std::int8_t>(priority);
    copy_field(t[slot].dir, "D");
}

bool valid_result(const sort_table& t, int r) {
    if (r == -1) return true;
    if (r >= 1 && r < sort_slots) return slot_defined(t[r]);
    return r >= outcome_code::archive_unreadable && r <= outcome_code::archive_over_limit;
}

// One file in memory for the whole process, rewritten for every input.
int memory_file() {
    static int fd = memfd_create("hakowake-fuzz", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int fd = memory_file();
    fuzz_check(fd >= 0, "a file in memory");
    fuzz_check(ftruncate(fd, 0) == 0, "the file emptied");
    fuzz_check(pwrite(fd, data + 1, size - 1, 0) == static_cast<ssize_t>(size - 1),
               "the input written");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const archive_type type = types[data[0] % std::size(types)];
    // Plain, then listing members with the quick priority and the last dot.
    for (int pass = 0; pass < 2; ++pass) {
        fuzz_run run;
        run_state& rs = run.rs;
        add_slot(rs.table, 1, ".DOC", 0);
        add_slot(rs.table, 2, ".C", 1);
        add_slot(rs.table, 3, ".TXT", 2);
        add_slot(rs.table, 4, ".ME", 0);
        rs.settings.show_members = pass == 1;
        rs.settings.quick_priority = pass == 1;
        rs.settings.ext.last_dot = pass == 1;
        rs.settings.ext.archives = true;
        dos_handle h = no_handle;
        fuzz_check(rs.sys.open_read(path, h) == dos_error::none, "the file opened");
        int r = scan_library_archive(rs, h, type);
        rs.sys.close(h);
        fuzz_check(valid_result(rs.table, r), "scan result is a defined slot, -1 or 256-262");
    }
    return 0;
}
