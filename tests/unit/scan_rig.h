// A run state for scanning archives in tests: the real services behind a
// recording wrapper, and a sort table set up rule by rule.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "classify/archive_scan.h"
#include "platform/host.h"
#include "support/fault_services.h"

struct scan_rig {
    std::unique_ptr<dos_services> host = make_host_services();
    fault_services sys{*host};
    run_state rs{sys};

    scan_rig() { std::memcpy(rs.table[0].ext, archive_ext, sizeof archive_ext); }

    /// Defines `slot` with an extension such as ".DOC" and a priority letter.
    void rule(int slot, const char* ext, char letter) {
        sort_entry& e = rs.table[static_cast<std::size_t>(slot)];
        std::memset(e.ext, 0, sizeof e.ext);
        std::memcpy(e.ext, ext, std::strlen(ext) < 4 ? std::strlen(ext) : 4);
        e.priority = static_cast<std::int8_t>(letter - 'A');
    }

    /// The rules the scan's cases run with.
    void standard_rules() {
        rule(1, ".C", 'B');
        rule(2, ".DOC", 'A');
        rule(3, ".TXT", 'A');
        rule(4, ".H", 'B');
        rule(5, ".EXE", 'C');
        rule(6, ".LZH", 'C');
        rule(7, ".ME", 'A');
    }

    /// Scans the bytes as an archive, with the console captured afresh.
    int scan(const std::string& bytes) {
        sys.out.clear();
        sys.err.clear();
        memory_byte_stream s(bytes.data(), bytes.size());
        return scan_archive(rs, s);
    }
};
