// Processing of one found file.
#pragma once

#include <optional>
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

/// True when rs.work_path is a symbolic link the run does not sort: one that
/// leads nowhere, and under links_stay every link; in the DOS run a link to
/// a file is sorted as that file. With `report`, a link the run leaves gets
/// its line on standard output and is counted (a link to a folder, which the
/// DOS run never found, passes silently there).
bool passes_link(run_state& rs, bool report);

/// True when the pass goes by the found file `name`, now in rs.work_path,
/// without processing it (links aside: passes_link): this run's own error
/// log or batch script (known
/// by identity, under any spelling of their folder), its journal and the
/// journal's backups, and under --watch the name of a partial download.
/// `seen`, when given, gets the file's identity where the judgement took it.
bool passed_by(run_state& rs, std::string_view name,
               std::optional<file_identity>* seen = nullptr);

/// The slot of rs.cur_name by its extension: 0 when it is an archive whose
/// members decide, -1 for other_path.
int slot_by_name(const run_state& rs);
