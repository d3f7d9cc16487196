#include "classify/match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct match_case {
    std::vector<std::string> exts;  ///< slots 1, 2, ... (at most four bytes each)
    std::string name;
    int first_slot;
    int expected;
};

// Slot 0 always holds the archive extension, as it does from the run's
// sixth stage on.
sort_table table_of(const std::vector<std::string>& exts) {
    sort_table t{};
    std::memcpy(t[0].ext, archive_ext, sizeof archive_ext);
    for (std::size_t i = 0; i < exts.size(); ++i)
        std::memcpy(t[i + 1].ext, exts[i].data(), exts[i].size());
    return t;
}

const std::string x28(28, 'X');
const std::string x29(29, 'X');
const std::string x30(30, 'X');

const match_case match_cases[] = {
    // no dot at all
    {{".DOC"}, "README", 1, -1},
    {{".DOC"}, "", 0, -1},
    // letter case, longer extensions, shorter ones
    {{".DOC"}, "A.DOC", 1, 1},
    {{".DOC"}, "a.doc", 1, 1},
    {{".doc"}, "A.DOC", 1, 1},
    {{".DOC"}, "A.DOCX", 1, 1},
    {{".HTM"}, "INDEX.HTML", 1, 1},
    {{".DOC"}, "A.DO", 1, -1},
    {{".C"}, "MAIN.C", 1, 1},
    {{".C"}, "main.c", 1, 1},
    {{".C"}, "MAIN.CPP", 1, -1},
    {{".C"}, "MAIN.", 1, -1},
    // a blank masks to NUL but does not end the name
    {{".C"}, "MAIN.C X", 1, -1},
    {{"."}, "MAIN.", 1, 1},
    {{"."}, "MAIN.X", 1, -1},
    // the archive slot, and first_slot 1 passing it over
    {{".C"}, "ARC.LZH", 0, 0},
    {{".C"}, "arc.lzh", 0, 0},
    {{".C"}, "ARC.LzH", 0, 0},
    {{".C", ".LZH"}, "ARC.LZH", 1, 2},
    {{".C", ".lzh"}, "arc.LZH", 1, 2},
    {{".C"}, "ARC.LZH", 1, -1},
    {{".LZH"}, "ARC.LZH", 0, 0},
    // only the first dot counts; a member's directory part is part of the name
    {{".C"}, "SRC.V2\\MAIN.C", 1, -1},
    {{".V2\\"}, "SRC.V2\\MAIN.C", 1, 1},
    {{".C"}, "A.B.C", 1, -1},
    {{".B.C"}, "A.B.C", 1, 1},
    {{".C"}, "SRC\\MAIN.C", 1, 1},
    // the 30-character window
    {{".C"}, x30 + ".C", 1, -1},
    {{".C"}, x29 + ".C", 1, -1},
    {{"."}, x29 + ".C", 1, 1},
    {{".C"}, x28 + ".C", 1, 1},
    {{".C"}, x28 + ".CPP", 1, 1},
    // undefined slots never match, a defined one after them still does
    {{"", ".C"}, "MAIN.C", 1, 2},
    {{"DOC"}, "A.DOC", 1, -1},
    {{"DOC"}, "DOC", 1, -1},
    // of two equal slots only the lower one is ever chosen
    {{".TXT", ".C", ".TXT"}, "A.TXT", 1, 1},
    {{".TXT", ".C", ".C"}, "A.C", 1, 2},
    // a newline kept in the extension field matches no name
    {{".C\n"}, "MAIN.C", 1, -1},
    // the mask applies to every byte, Shift_JIS bytes included
    {{".\xC0"}, "A.\xE0", 1, 1},
    {{".\x83\x5C"}, "A.\x83\x5C", 1, 1},
    {{".\x83\x5C"}, "A.\x83\x7C", 1, 1},
    {{".\x83\x5C"}, "A.\x83\x5D", 1, -1},
};

TEST(match_extension, table) {
    for (const auto& c : match_cases) {
        sort_table t = table_of(c.exts);
        EXPECT_EQ(match_extension(t, c.name.c_str(), c.first_slot, name_form::host_text),
                  c.expected)
            << "name \"" << c.name << "\" first slot " << c.first_slot << " slot 1 \"" << c.exts[0]
            << "\"";
    }
}

// One name under both rules: the first dot within the window, and the last
// dot of the last component without one.
struct rule_case {
    std::vector<std::string> exts;
    std::string name;
    int first_slot;
    int first_dot;
    int last_dot;
};

const std::string x40(40, 'X');

const rule_case rule_cases[] = {
    // names with several dots
    {{".PNG"}, "Screenshot 2024-05-01 at 10.18.18.png", 1, -1, 1},
    {{".PDF"}, "report.final.v2.pdf", 1, -1, 1},
    {{".C", ".B.C"}, "A.B.C", 1, 2, 1},
    {{".C"}, "ARC.TAR.LZH", 0, -1, 0},
    {{".LZH"}, "ARC.TAR.LZH", 1, -1, 1},
    // no window: a dot anywhere counts
    {{".C"}, x40 + ".C", 1, -1, 1},
    {{".C"}, x40 + ".CPP", 1, -1, -1},
    {{".C"}, x28 + ".C", 1, 1, 1},
    // the comparison is today's: a four-byte slot matches longer extensions
    {{".HTM"}, "page.html", 1, 1, 1},
    {{".HTM"}, "PAGE.HTM", 1, 1, 1},
    {{".HTM"}, "page.ht", 1, -1, -1},
    {{"."}, "MAIN.", 1, 1, 1},
    // no extension: no dot, or only the one that begins the name
    {{".DOC"}, "README", 1, -1, -1},
    {{".BAS"}, ".bashrc", 1, 1, -1},
    {{"."}, ".bashrc", 1, -1, -1},
    {{".BAS", ".CON"}, ".config.bas", 1, 2, 1},
    // a member's path: only its last component counts
    {{".C"}, "SRC.V2\\MAIN.C", 1, -1, 1},
    {{".V2\\", ".C"}, "SRC.V2\\MAIN", 1, 1, -1},
    {{".C"}, "SRC.V2/MAIN.C", 1, -1, 1},
    {{".BAS"}, "home/.bashrc", 1, 1, -1},
    {{".BAS"}, "home\\.bashrc", 1, 1, -1},
    {{".C/R"}, "A.C/README", 1, 1, -1},
    // code page 932 bytes: 0x95 0x5C is one character, not a separator
    {{".TXT"}, "\x95\x5C.TXT", 1, 1, 1},
    {{".TXT"}, "DIR\\\x95\x5C.TXT", 1, 1, 1},
    {{".\x95\x5C"}, "A.B.\x95\x5C", 1, -1, 1},
    // well-formed UTF-8 has no such pairs: 0x81 0x5C ends a character and
    // then separates
    {{".TXT"}, "\xC4\x81\\.TXT", 1, 1, -1},
    {{".TXT"}, "\xE8\xA1\xA8.txt", 1, 1, 1},
};

TEST(match_extension, first_dot_and_last_dot_rules) {
    for (const auto& c : rule_cases) {
        sort_table t = table_of(c.exts);
        EXPECT_EQ(match_extension(t, c.name.c_str(), c.first_slot, name_form::stored_bytes,
                                  ext_rule::first_dot),
                  c.first_dot)
            << "first dot, name \"" << c.name << "\"";
        EXPECT_EQ(match_extension(t, c.name.c_str(), c.first_slot, name_form::stored_bytes,
                                  ext_rule::last_dot),
                  c.last_dot)
            << "last dot, name \"" << c.name << "\"";
    }
}

TEST(match_extension, the_last_slot_is_searched) {
    sort_table t = table_of({});
    std::memcpy(t[63].ext, ".Z", 2);
    EXPECT_EQ(match_extension(t, "A.Z", 1, name_form::host_text), 63);
    EXPECT_EQ(match_extension(t, "A.Y", 1, name_form::stored_bytes), -1);
}

std::string times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

struct window_case {
    std::string ext;  ///< slot 1
    std::string name;
    int as_host_text;  ///< a found name: the window counts code page 932 bytes
    int as_stored;     ///< an archive member's stored name: the window counts bytes
};

const std::string hyo = "\xe8\xa1\xa8";   // 表: three bytes here, two in code page 932
const std::string kana = "\xef\xbd\xb1";  // ｱ (U+FF71): three bytes here, one in code page 932
const std::string kana_last = "\xef\xbe\x9f";    // U+FF9F, the last half-width katakana
const std::string fullwidth_a = "\xef\xbc\xa1";  // Ａ (U+FF21): two in code page 932
const std::string accented = "\xc3\xa9";         // é: two bytes here and two there
const std::string emoji = "\xf0\x9f\x98\x80";    // four bytes here, counted as two

const window_case window_cases[] = {
    // The dot at code page 932 byte 18, byte 27 here.
    {".DOC", times(hyo, 9) + ".DOC", 1, -1},
    {".DOC", times(hyo, 9) + ".DOCX", 1, -1},
    // The dot past 30 code page 932 bytes.
    {".DOC", times(hyo, 15) + ".DOC", -1, -1},
    {".C", std::string("X") + times(hyo, 14) + ".C", -1, -1},
    // A character that would end past byte 30 is not in the window.
    {".C", times("X", 29) + hyo + ".C", -1, -1},
    {".", times("X", 28) + hyo + ".C", -1, -1},
    {".", times(hyo, 14) + "X.C", 1, -1},
    {".\xe8\xa1\xa8", times("X", 27) + "." + hyo, 1, -1},
    // Half-width katakana count one, the characters beside them two.
    {".C", times(kana, 28) + ".C", 1, -1},
    {".C", times(kana_last, 28) + ".C", 1, -1},
    {".C", times(kana, 29) + ".C", -1, -1},
    {".", times(kana, 29) + ".C", 1, -1},
    {".C", times(fullwidth_a, 14) + ".C", 1, -1},
    {".C", times(fullwidth_a, 15) + ".C", -1, -1},
    {".C", times(accented, 14) + ".C", 1, 1},
    {".C", times(accented, 15) + ".C", -1, -1},
    {".C", times(emoji, 14) + ".C", 1, -1},
    // Bytes that are not UTF-8 count one each, as stored Shift_JIS does.
    {".C", times("\x95\x5c", 14) + ".C", 1, 1},
    {".C", times("\x95\x5c", 15) + ".C", -1, -1},
    {".C", times("\xe8\xa1", 14) + ".C", 1, 1},
    {".C", times("\xe8\xa1", 15) + ".C", -1, -1},
};

TEST(match_extension, the_window_as_the_dos_program_saw_the_name) {
    for (const auto& c : window_cases) {
        sort_table t = table_of({c.ext});
        EXPECT_EQ(match_extension(t, c.name.c_str(), 1, name_form::host_text), c.as_host_text)
            << "host text \"" << c.name << "\"";
        EXPECT_EQ(match_extension(t, c.name.c_str(), 1, name_form::stored_bytes), c.as_stored)
            << "stored \"" << c.name << "\"";
    }
}

}  // namespace
