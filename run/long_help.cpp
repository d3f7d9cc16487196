#include <string>
#include <string_view>

#include "config.h"
#include "long_options.h"
#include "options.h"
#include "platform/host.h"
#include "text/text_field.h"
#include "text/voice.h"

namespace {

// The usage screen's option lines start their option word in this column.
constexpr std::size_t usage_option_column = 9;
// The column of a long option's word, before its text (%-23s).
constexpr std::size_t help_word_columns = 23;

}  // namespace

void show_long_help(run_state& rs) {
    std::string s =
        "Usage: hakowake FILESPEC [options]\n"
        "Copies the files that match FILESPEC (quote it: 'in/*.*') into directories\n"
        "chosen by their extensions; an LZH archive goes where its members send it.\n"
        "\n"
        "Options (- works as /; the letter in either case):\n";
    // The English lines of the usage screen, so that both say the same.
    for (text_id id : usage_option_lines()) {
        std::string_view line = catalog_text(id, text_lang::en, text_encoding::cp932);
        s += "  ";
        s += line.substr(usage_option_column);
    }
    s += "\nExtensions (off by default):\n";
    for (const long_option& o : long_options()) {
        std::string word = std::string("--") + o.name;
        if (o.value != nullptr) word += std::string("=") + o.value;
        // A word too long for its column has its text on the next line.
        if (word.size() > help_word_columns)
            s += "  " + word + "\n" + std::string(help_word_columns + 3, ' ') + o.help + "\n";
        else
            s += format_text("  %-23s %s\n", word.c_str(), o.help);
    }
    config_source from = config_source::given;
    std::string config = config_location(rs, field_text(rs.program_path), &from);
    // The file a person edits: the target of a link such as the package's
    // /usr/bin/hakowake.CFG, which names /etc/hakowake.CFG.
    s += "\nConfiguration: " + shown_on(rs, console_stream::out, rs.sys.link_resolved(config));
    s += from == config_source::user ? " (your own)\n" : "\n";
    std::string own = rs.sys.user_config_path();
    if (from == config_source::beside_program && !own.empty())
        s += "  (a file of your own is read instead when it exists:\n   " +
             shown_on(rs, console_stream::out, own) + ")\n";
    s += "A run leaves the error log HAKOWAKE.ERR in the current folder, and marks\n"
         "each source it did not copy read-only (write bits cleared) unless /M.\n";
    s += "Rule lines:  P:.EXT = DIR   (for example  A:.DOC = DOC)\n"
         "  P: priority A, B or C (A is the strongest; it ranks an archive's members)\n"
         "  EXT: the extension with its dot, up to 4 characters; DIR: its destination\n"
         "--modern turns on --last-dot, --all-levels, --lang=auto, --encoding=auto\n"
         "  and --keep-both, with no read-only marks; partial downloads (.part,\n"
         "  .crdownload, ...) passed over; LF line ends, no NUL or backspaces in\n"
         "  redirected output; a log only when something failed; an archive whose\n"
         "  members match nothing goes by its own rule; and the free grammar of the\n"
         "  configuration: # comments and blank lines, extensions of any length,\n"
         "  folders with blanks (A:.PDF = Tax Documents), ~/ for the home folder,\n"
         "  any number of rules, errors named by line.\n"
         "--content looks at the files ahead of the run on a few threads: --jobs=N\n"
         "  of them, else the CPUs up to 4; --jobs=1 looks at one file at a time.\n"
         "See man hakowake for more.\n";
    rs.sys.console_write(console_stream::out, output_line_ends(rs.sys, s));
}

void show_version(run_state& rs) {
    std::string s = "hakowake " HAKOWAKE_VERSION "\nhost: ";
    s += host_system_name();
    s += "\n";
    rs.sys.console_write(console_stream::out, output_line_ends(rs.sys, s));
}
