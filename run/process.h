// Processing of one found file.
#pragma once

#include <string>

#include "run_state.h"

/// Classifies rs.work_path (whose bare name is rs.cur_name), shows its
/// destination, and writes its batch line or copies it. Returns 0 to go on
/// with the next file, 1 to end the run.
int process_file(run_state& rs);

/// The found name (a path below the pattern's folder under --recursive)
/// into rs.work_path, its bare name into rs.cur_name. False when it does
/// not fit.
bool take_name(run_state& rs, const std::string& name);

/// The slot of rs.cur_name by its extension: 0 when it is an archive whose
/// members decide, -1 for other_path.
int slot_by_name(const run_state& rs);
