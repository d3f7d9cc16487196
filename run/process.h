// Processing of one found file.
#pragma once

#include <string>
#include <string_view>

#include "run_state.h"

/// Classifies rs.work_path (whose bare name is rs.cur_name), shows its
/// destination, and writes its batch line or copies it. Returns 0 to go on
/// with the next file, 1 to end the run.
int process_file(run_state& rs);

/// The found name (a path below the pattern's folder under --recursive)
/// into rs.work_path, its bare name into rs.cur_name. False when it does
/// not fit.
bool take_name(run_state& rs, const std::string& name);

/// True when the pass goes by the found file `name`, now in rs.work_path,
/// without processing it: this run's own error log or batch script (known
/// by identity, under any spelling of their folder), its journal and the
/// journal's backups, and the name of a partial download (partial_passed_by).
bool passed_by(run_state& rs, std::string_view name);

/// True when `name` is a partial download that the run goes by: under
/// --watch, --move, and --modern.
bool partial_passed_by(const run_state& rs, std::string_view name);

/// The slot of rs.cur_name by its extension: 0 when it is an archive whose
/// members decide, -1 for other_path.
int slot_by_name(const run_state& rs);
