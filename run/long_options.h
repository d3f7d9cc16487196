// The long options: the extensions beyond the DOS program, spelled as GNU
// long options (--name, --name=value). The DOS parser refuses every such
// word, so none of them changes what a working command line meant.
#pragma once

#include <span>
#include <string_view>

#include "run_state.h"

/// Where an option word comes from.
enum class option_source { command_line, config_file };

/// One long option. The table of them is the one place that names the
/// extensions: the parser, --help and the manual page's test all read it.
struct long_option {
    const char* name;  ///< without the leading "--"
    /// What follows '=': nullptr when the option takes no value; choices
    /// separated by '|' ("ja|en"); otherwise a name for any non-empty text.
    const char* value;
    const char* help;  ///< the line --help shows for it (English, ASCII)
    bool command_line_only;
    /// Applies the option with its checked value (empty for none).
    run_end (*apply)(run_state& rs, std::string_view value);
};

/// Every long option, in the order --help shows them.
std::span<const long_option> long_options();

/// Applies one word that begins with "--". An unknown name, a value where
/// none is taken, a missing or bad value, or --config from the configuration
/// file, ends the run with the DOS message for an unexpected option (the
/// whole word), status 1, and a line that says how the option is written,
/// or which option a slip of its name meant.
run_end apply_long_option(run_state& rs, const char* word, option_source from);

/// True when `word` (without dashes) is the name of a long option, alone or
/// followed by '=' and a value: "help", "jobs=4".
bool names_long_option(std::string_view word);

/// Refuses the extensions that the run's DOS options contradict, once every
/// option word is read: --move with /B (the script moves nothing; its
/// command is given with /C); --watch with /B or /L (neither sorts a file);
/// --dry-run with /B, --watch, --journal or --undo (each writes by its nature).
/// Ends the run with a message, status 1.
run_end check_long_options(run_state& rs);

/// --help: English usage of every option and extension on standard output.
void show_long_help(run_state& rs);
/// --version: the program's version and its host.
void show_version(run_state& rs);
