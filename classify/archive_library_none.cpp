// A build without libarchive: --archives is refused before the pass, so the
// scan below is never reached.
#include "classify/archive_library.h"
#include "outcome.h"

bool archive_library_present() {
    return false;
}

int scan_library_archive(run_state&, dos_handle, archive_type) {
    return outcome_code::archive_unreadable;
}
