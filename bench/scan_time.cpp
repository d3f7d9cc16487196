// Scans one archive as the program does under /V (or without the listing,
// given -q; with --all-levels, given -a) and tells how long the scan took: the
// member lines go to standard output, the result and the time to standard error.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "classify/archive_scan.h"
#include "platform/host.h"

namespace {

void rule(sort_table& t, int slot, const char* ext, int priority) {
    std::memcpy(t[static_cast<std::size_t>(slot)].ext, ext, std::strlen(ext));
    t[static_cast<std::size_t>(slot)].priority = static_cast<std::int8_t>(priority);
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false, all_levels = false;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        if (std::strcmp(argv[arg], "-q") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[arg], "-a") == 0) {
            all_levels = true;
        } else {
            break;
        }
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: scan_time [-q] [-a] ARCHIVE\n");
        return 2;
    }
    const char* path = argv[arg];
    auto sys = make_host_services();
    run_state rs(*sys);
    std::memcpy(rs.table[0].ext, archive_ext, sizeof archive_ext);
    rule(rs.table, 1, ".C", 1);
    rule(rs.table, 2, ".H", 1);
    rule(rs.table, 3, ".DOC", 0);
    rule(rs.table, 4, ".EXE", 2);
    rs.settings.show_members = !quiet;
    rs.settings.ext.all_levels = all_levels;

    auto start = std::chrono::steady_clock::now();
    file_byte_stream stream(*sys);
    if (!stream.open(path)) {
        std::fprintf(stderr, "scan_time: cannot open %s\n", path);
        return 1;
    }
    int result = scan_archive(rs, stream);
    stream.close();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "result %d in %.3f ms\n", result, took.count());
    return 0;
}
