// Creation of the missing directories of a destination path.
#pragma once

#include <string>
#include <vector>

#include "run_state.h"

/// Creates every missing directory of dst's directory part, from the top
/// down, looking each level up with the search (which sees neither hidden
/// nor system entries). A level that exists as an ordinary file counts as
/// present. Returns 0 when the walk got through, 1 when dst has no directory
/// part, is too short or too long, or a creation failed (the directories
/// made before the failure remain). With `made`, each directory it created
/// is appended to it, the highest first.
int make_dest_dirs(run_state& rs, const char* dst, std::vector<std::string>* made = nullptr);
