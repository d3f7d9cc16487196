#include <string>

#include "long_options.h"

void show_long_help(run_state& rs) {
    std::string s = "Usage: hakowake FILESPEC [options]\n\nExtensions (off by default):\n";
    for (const long_option& o : long_options()) {
        std::string word = std::string("  --") + o.name;
        if (o.value != nullptr) word += std::string("=") + o.value;
        s += format_text("%-24s %s\n", word.c_str(), o.help);
    }
    rs.sys.console_write(console_stream::out, dos_line_ends(s));
}

void show_version(run_state& rs) {
    rs.sys.console_write(console_stream::out, dos_line_ends("hakowake " HAKOWAKE_VERSION "\n"));
}
