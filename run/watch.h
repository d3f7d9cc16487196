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
/// each file that arrives and matches the pattern once it is whole: its
/// version unchanged for the settle time since it was last closed after
/// writing, no process holding it open for writing, no partial download of
/// its name beside it. Never a partial download, never the run's own log or
/// script (left to the caller), never a file removed before it settles,
/// never a version of a file already taken (`pass_names`, the names the
/// pass sorted, count as taken; `deferred`, the names it left to the watch,
/// wait). Each batch of files that settle together is one run of the
/// same-name rules: a destination sorted in an earlier batch is met as any
/// existing file. Returns go_on once a stop is requested; end_fail when the
/// watched folder went and --watch-missing does not wait for it.
run_end watch_arrivals(run_state& rs, std::vector<std::string> pass_names,
                       std::vector<std::string> deferred, const take_file& take);

/// Under --watch, true when the current file of the pass (rs.work_path) is
/// not whole yet and is left to the watch: changed within the settle time,
/// open for writing, or the placeholder of a partial download beside it.
bool watch_defers(run_state& rs);

/// True for the name of a partial download (*.part, *.crdownload,
/// *.download, *.partial), which --watch never takes, in the pass or later.
bool partial_download_name(std::string_view name);

/// The settle time of --settle, in milliseconds (2 seconds unless given).
std::int64_t settle_time_ms(const run_settings& s);
