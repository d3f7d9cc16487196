// A build without libarchive: --archives is refused before the pass, so the
// scan below is never reached.
#include "classify/archive_library.h"
#include "outcome.h"

bool archive_library_present() {
    return false;
}

struct library_scan::reader {};

library_scan::library_scan(run_state& rs) : rs_(rs) {}
library_scan::~library_scan() = default;

bool library_scan::open(std::string_view, archive_type) {
    return true;
}

int library_scan::scan() {
    return outcome_code::archive_unreadable;
}

void list_library_archive(run_state&, dos_handle, archive_type, confined_output&) {}

int route_library_records(run_state&, record_source&) {
    return outcome_code::archive_unreadable;
}
