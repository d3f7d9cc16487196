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

std::string dos(std::string_view utf8) { return crlf(sjis(utf8)); }
