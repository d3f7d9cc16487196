// The archive scan: an archive goes where its strongest member sends it.
#pragma once

#include "classify/byte_stream.h"
#include "classify/member_source.h"
#include "outcome.h"
#include "run_state.h"

/// Matches every member that `members` gives against the rules and returns
/// the slot (1 to 63) of the strongest, -1 when no member matches, or the
/// outcome the reader gave. Lists the members under /V; under /P the first
/// member of priority A wins at once.
int route_members(run_state& rs, member_source& members);

/// Walks the member headers of the LZH archive in `stream` (rewound first)
/// and returns the slot (1 to 63) of its strongest matching member, -1 when
/// no member matches, or the outcome 256, 257 or 258.
int scan_archive(run_state& rs, byte_stream& stream);
