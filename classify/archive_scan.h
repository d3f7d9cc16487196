// The LZH archive scan.
#pragma once

#include "outcome.h"
#include "platform/console.h"
#include "run_state.h"

/// Walks the member headers of the archive in `stream` (rewound first) and
/// returns the slot (1 to 63) of its strongest matching member, -1 when no
/// member matches, or the outcome 256, 257 or 258.
int scan_archive(run_state& rs, byte_stream& stream);
