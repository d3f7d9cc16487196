// Destination resolution and listing.
#pragma once

#include <string_view>
#include <vector>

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

/// The folders a run sorts into, known by identity: the resolved head_path,
/// other_path and every rule's destination folder, as they exist when asked.
struct sort_folders {
    std::vector<file_identity> ids;
};

/// The sort folders that exist now; one that does not exist yet is left out,
/// as no folder can be it or lie below it.
sort_folders find_sort_folders(run_state& rs);

/// True when `folder` (empty for the current folder, or ending in a
/// separator) is one of `f`, by identity, whatever spelling reaches it.
bool is_sort_folder(run_state& rs, const sort_folders& f, std::string_view folder);

/// True when `folder` is one of `f` or lies below one: the run sorts into
/// it. Its parents are asked up to the root.
bool in_sort_folder(run_state& rs, const sort_folders& f, std::string_view folder);
