// Expected output as the program writes it, the same on every host.
#include "support/sandbox.h"

std::string crlf(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string dos(std::string_view utf8) {
    return crlf(sjis(utf8));
}

std::string archive_note() {
    return sjis("... 書庫内検索") + std::string(14, '\b');
}

std::string member_heading() {
    return crlf("\n--filename--  --size- -Ext- Lev\n");
}

std::string member_rule() {
    return crlf("------------  ------- ----- ---\n");
}
