// The scan of --archives over arbitrary bytes, through the confined reader's
// own protocol. A first byte below 0xF0 names the format the file's name
// would give (its value modulo the table), and the rest is the file: the
// child's side lists it into records, the run's side routes those records.
// A first byte of 0xF0 and above makes the rest the records themselves, as
// a reader gone wrong might send them, for the run's side alone.
//
// The child side runs in this process, so that its coverage counts; the
// child's memory ceiling stands as the allocator's largest allocation
// (fuzz/run.sh: max_allocation_size_mb=256 with allocator_may_return_null),
// so that a request the ceiling would refuse is refused here too rather than
// reported.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "classify/archive_library.h"
#include "fuzz_support.h"
#include "outcome.h"
#include "platform/confined.h"

namespace {

constexpr archive_type types[] = {
    archive_type::zip,      archive_type::seven_zip, archive_type::rar,
    archive_type::cab,      archive_type::iso,       archive_type::tar,
    archive_type::tar_gzip, archive_type::tar_bzip2, archive_type::tar_xz,
    archive_type::tar_zstd,
};
constexpr std::uint8_t records_mode = 0xF0;

void add_slot(sort_table& t, int slot, const char* ext, int priority) {
    std::memset(t[slot].ext, 0, sizeof t[slot].ext);
    std::memcpy(t[slot].ext, ext, std::strlen(ext) < 4 ? std::strlen(ext) : 4);
    t[slot].priority = static_cast<std::int8_t>(priority);
    copy_field(t[slot].dir, "D");
}

bool valid_result(const sort_table& t, int r) {
    if (r == -1) return true;
    if (r >= 1 && r < sort_slots) return slot_defined(t[r]);
    return r >= outcome_code::archive_unreadable && r <= outcome_code::archive_names_disagree &&
           r != outcome_code::sorted_earlier;
}

// One file in memory for the whole process, rewritten for every input.
int memory_file() {
    static int fd = memfd_create("hakowake-fuzz", 0);
    return fd;
}

/// The child's records, kept in memory.
class memory_output : public confined_output {
  public:
    bool write(const void* bytes, std::size_t n) override {
        held.append(static_cast<const char*>(bytes), n);
        return true;
    }
    void lock_down() override {}
    std::string held;
};

/// The run's side reads them back.
class memory_records : public record_source {
  public:
    memory_records(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool read(void* bytes, std::size_t n) override {
        if (n > n_ - at_) return false;
        std::memcpy(bytes, p_ + at_, n);
        at_ += n;
        return true;
    }

  private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t at_ = 0;
};

void prepare(run_state& rs, bool listing) {
    add_slot(rs.table, 1, ".DOC", 0);
    add_slot(rs.table, 2, ".C", 1);
    add_slot(rs.table, 3, ".TXT", 2);
    add_slot(rs.table, 4, ".ME", 0);
    rs.settings.show_members = listing;
    rs.settings.quick_priority = listing;
    rs.settings.ext.last_dot = listing;
    rs.settings.ext.archives = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] >= records_mode) {
        for (int pass = 0; pass < 2; ++pass) {
            fuzz_run run;
            prepare(run.rs, pass == 1);
            memory_records in(data + 1, size - 1);
            int r = route_library_records(run.rs, in);
            fuzz_check(valid_result(run.rs.table, r), "a result the scan can give");
        }
        return 0;
    }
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
        prepare(rs, pass == 1);
        dos_handle h = no_handle;
        fuzz_check(rs.sys.open_read(path, h) == dos_error::none, "the file opened");
        memory_output out;
        list_library_archive(rs, h, type, out);
        rs.sys.close(h);
        memory_records in(reinterpret_cast<const std::uint8_t*>(out.held.data()), out.held.size());
        int r = route_library_records(rs, in);
        fuzz_check(valid_result(rs.table, r), "a result the scan can give");
    }
    return 0;
}
