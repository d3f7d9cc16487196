// The configuration file beside the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run_state.h"

/// The configuration file's path for a program path: the extension of the
/// file name replaced by ".CFG", or ".CFG" appended when the name has none.
std::string config_path_for(std::string_view program_path);

/// Which file load_config reads, and why.
enum class config_source { given, user, beside_program };

/// The file load_config reads: the one --config names, as given (a relative
/// path from the current directory); else the user's own configuration
/// when an entry of its name exists; else the one beside the program.
/// `from`, when given, says which of them it is.
std::string config_location(const run_state& rs, std::string_view program_path,
                            config_source* from = nullptr);

/// What of the configuration load_config takes.
enum class config_part {
    all,      ///< everything: a run that sorts
    options,  ///< the option lines alone (--undo: the language and encoding of a
              ///< run); a file that does not exist is no failure unless --config named it
};

/// Reads the configuration: head and other path, option lines, and slots 1 to
/// 63 (any number in the free grammar). go_on on success; otherwise the
/// message is printed and the run ends.
run_end load_config(run_state& rs, std::string_view program_path,
                    config_part part = config_part::all);

/// The value after the first '=' of `text`, blanks and tabs skipped, up to the
/// first NUL, blank, tab or newline, at most `max` bytes and never part of a
/// UTF-8 character, NUL-terminated into `target` (which holds at least max + 1
/// bytes). Empty without '='.
void config_value(const char* text, std::size_t max, char* target);
