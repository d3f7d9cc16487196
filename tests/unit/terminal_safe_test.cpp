// What a terminal is shown of a name: its control characters as '?'.
#include <gtest/gtest.h>

#include <string>

#include "text/console.h"

namespace {

TEST(terminal_safe, control_characters_become_question_marks) {
    struct name_case {
        const char* name;
        std::string host;
        std::string shown;
    };
    const name_case cases[] = {
        {"plain", "A.DOC", "A.DOC"},
        {"escape sequences", "T\x1b]0;owned\x07\x1b[31m.DOC", "T?]0;owned??[31m.DOC"},
        {"every C0 and DEL", std::string("\x01\t\n\r\x1f\x7f", 6), "??????"},
        // UTF-8: the C1 code points U+0080 and U+009F go, U+00A0 and the
        // rest stay, also in a name that is not code page 932.
        {"C1 code points", "\xc2\x80\xc2\x9b[2J\xc2\x9f\xc2\xa0", "??[2J?\xc2\xa0"},
        {"other UTF-8", "表\xe2\x80\x9b\xf0\x9f\x98\x80.DOC", "表\xe2\x80\x9b\xf0\x9f\x98\x80.DOC"},
        // Not UTF-8: a lone byte 0x80 to 0x9F goes; a code page 932 pair
        // stays, its second byte in 0x40-0x7E or 0x80-0xFC.
        {"lone C1 bytes", "\x9b.\x80\x9f", "?.??"},
        {"code page 932 pairs", "\x95\x5c\x83\x7e\x81\x80\x9f\xfc\xe0\x40.DOC",
         "\x95\x5c\x83\x7e\x81\x80\x9f\xfc\xe0\x40.DOC"},
        {"lead bytes without a second byte", "\x95\x1b\x81", "???"},
        {"half-width katakana beside a lone byte", "\xb1\x85\xff\x9b", "\xb1?\xff?"},
        {"C0 inside text that is not UTF-8", "\x95\x5c\x07\xc2\x9b", "\x95\x5c?\xc2?"},
    };
    for (const name_case& c : cases) EXPECT_EQ(terminal_safe(c.host), c.shown) << c.name;
}

}  // namespace
