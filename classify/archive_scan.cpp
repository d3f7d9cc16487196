// Placeholder until the archive scan lands: no member matches.
#include "archive_scan.h"

int scan_archive(run_state&, byte_stream&) { return -1; }
