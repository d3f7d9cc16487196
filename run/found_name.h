// A found file before it is processed: its name taken in, whether the pass
// goes by it, and its slot by name alone. The pass and the workers' window
// (which predicts the destinations of the files ahead) both ask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classify/archive_library.h"
#include "run_state.h"

/// Which reader scans the current file: the LZH reader, the library, or
/// the library over the volume that routes the split set the file is a later
/// volume of.
enum class archive_reader { none, lzh, library, volume };

/// The reader of rs.cur_name, whose slot by extension is `slot`: an .LZH
/// file, unless /N; under --archives also a name of the formats it reads, by
/// the end of the name (a .lha is an LZH archive, read as one), whose format
/// goes into `f`, and a later volume of a split set, whose deciding volume
/// (in the same folder) is named in `first`.
archive_reader reader_of(const run_state& rs, int slot, archive_type& f, std::string& first);

/// The found name (a path below the pattern's folder under --recursive)
/// into rs.work_path, its bare name into rs.cur_name. False when it does
/// not fit.
bool take_name(run_state& rs, const std::string& name);

/// True when the pass goes by the found file `name`, now in rs.work_path,
/// without processing it (links aside: passes_link): this run's own error log or batch script (known
/// by identity, under any spelling of their folder), its journal and the
/// journal's backups, and the name of a partial download (partial_passed_by).
/// With `number`, the file number the search saw for the name: a file whose
/// number none of the run's own files has is none of them, with no look at
/// the disk.
bool passed_by(run_state& rs, std::string_view name, const std::uint64_t* number = nullptr);

/// True when `name` is a partial download that the run goes by: under
/// --watch, --move, and --modern.
bool partial_passed_by(const run_state& rs, std::string_view name);

/// The slot of rs.cur_name by its extension: 0 when it is an archive whose
/// members decide, -1 for other_path.
int slot_by_name(const run_state& rs);
