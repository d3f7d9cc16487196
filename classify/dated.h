// Folders by date (--dated): the levels that a FORMAT names for the date of
// a file, put between its rule's folder and its name.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_time.h"
#include "run_state.h"

/// True when the run can name folders by `format`: the conversions %Y %m %d
/// %H %M %j %u %V %G %b %B and %%, and '/' between levels. Refused: any other
/// '%', an empty format or level (a leading, trailing or doubled '/'), a
/// level "." or "..", and the characters a path reads as its own ('\\', ':').
bool dated_format_valid(std::string_view format);

/// The levels `format` names for the date `t`, joined by `separator`; the
/// month names in `lang`, as host text.
std::string dated_levels(std::string_view format, const civil_time& t, text_lang lang,
                         char separator);

/// The levels of the current file (rs.work_path) under --dated: by the time
/// its photo was taken under --dated-from=taken, where it holds one, else by
/// its modification time in local time. Empty when the file's date cannot
/// be read: the file is then gone, and its copy fails as any other.
std::string current_dated_levels(run_state& rs);
