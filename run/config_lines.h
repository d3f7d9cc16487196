// The free grammar of the configuration (--modern): the lines of a file
// read after --modern, or the whole file when it is on the command line.
#pragma once

#include <string>
#include <string_view>

#include "run_state.h"

/// Interprets one line of the free grammar, without its line end; `slot` is
/// the next rule slot, and the table grows past its 64 slots as rules come.
/// Comments (blank, '#' or ';' first), option lines ('-' or '/' first, one
/// word, then at most a comment), "head_path = PATH", "other_path = PATH"
/// and rules "P:.EXT = FOLDER": a value runs to the end of the line, trimmed,
/// blanks inside kept; "~/" or "$HOME/" at its start is the home folder; an
/// extension is compared whole. Any other line ends the run with a message
/// naming `path` and `line_no`.
run_end interpret_free_line(run_state& rs, std::string_view line, int line_no, int& slot,
                            const std::string& path);
