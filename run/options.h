// Options and usage.
#pragma once

#include <span>

#include "long_options.h"
#include "run_state.h"

/// Walks the arguments after the program name: option words go to
/// apply_option, the other argument is the file pattern.
run_end parse_command_line(run_state& rs, int argc, char** argv);

/// Interprets one whole option word, its leading '/' or '-' included; a word
/// that begins with "--" is a long option. Ends the run for /? (status 0)
/// and for every error (status 1, message printed).
run_end apply_option(run_state& rs, const char* word,
                     option_source from = option_source::command_line);

/// Prints the usage screen to standard output.
void show_usage(run_state& rs);

/// The lines of the usage screen that name the DOS options, in its order.
std::span<const text_id> usage_option_lines();
