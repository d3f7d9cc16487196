// --watch: after the pass, the files that arrive are sorted as they settle.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run_state.h"

/// Sorts one name found below the pattern's folder, exactly as the pass does.
using take_file = std::function<void(const std::string& name)>;

/// Watches the pattern's folder, and the folders below it under --recursive
/// (folders made later too, never a destination folder), and hands `take`
/// each file that arrives and matches the pattern once it has been quiet for
/// the settle time: never a partial download, never the run's own log or
/// script (left to the caller), never a file removed before it
/// settles, never a version of a file already taken (`pass_names`, the
/// names the pass found, count as taken). Returns once a stop is requested.
void watch_arrivals(run_state& rs, std::vector<std::string> pass_names, const take_file& take);

/// True for the name of a partial download (*.part, *.crdownload,
/// *.download, *.partial), which --watch never takes, in the pass or later.
bool partial_download_name(std::string_view name);

/// The settle time of --settle, in milliseconds (2 seconds unless given).
std::int64_t settle_time_ms(const run_settings& s);
