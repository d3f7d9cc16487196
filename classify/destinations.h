// Destination resolution and listing.
#pragma once

#include "run_state.h"

/// Combines head_path with every slot's directory into res_drive and res_dir.
void resolve_destinations(run_state& rs);

/// Builds rs.dest_path for `slot` (1 to 63, or -1 for other_path) and
/// rs.cur_name. False when the path would not fit: the file is then refused
/// with outcome 255 rather than sent to a shortened path.
bool build_destination(run_state& rs, int slot);

/// go_on when other_path and every defined slot's directory are set;
/// otherwise prints the message and ends the run.
run_end check_destinations(run_state& rs);

/// Prints the resolved table (/L).
void list_destinations(run_state& rs);
