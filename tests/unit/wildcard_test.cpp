/*
 * Checks wildcard_match against a table of patterns and names, each row holding the expected
 * answer, and one test walks the whole table.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace {

// Pattern and name are both plain strings, so a row with the two swapped still compiles and tests
// something else.
struct wildcard_case {
    const char* pattern;
    const char* name;
    bool matches;
};

// "*.*" takes README although it has no dot, while "*.LZH" refuses LZH. A hex escape swallows any
// hex digits after it, so a new row must not put one straight behind. The last row has no b to
// find, which makes a matcher that retries every split of every star very slow.
const wildcard_case wildcard_cases[] = {
    {"*.LZH", "A.LZH", true},
    {"*.LZH", "a.lzh", true},
    {"*.LZH", "a.b.lzh", true},
    {"*.LZH", "A.LZHX", false},
    {"*.LZH", "LZH", false},
    {"*.*", "README", true},
    {"*.*", "a.b.c", true},
    {"*", "anything.at.all", true},
    {"A*.*", "ABC", true},
    {"A*.*", "BCD", false},
    {"?.C", "A.C", true},
    {"?.C", "AB.C", false},
    {"??.C", "A.C", false},
    {"?.txt", "\xc3\xa9.txt", true},  // one character, two bytes of UTF-8
    {"?.txt", "\xff.txt", true},      // an invalid byte is one character
    {"READ.ME", "read.me", true},
    {"READ.ME", "READ.MEE", false},
    {"*A*B*C", "xxAyyBzzC", true},
    {"*A*B*C", "xxAyyBzz", false},
    {"\xc3\xa9*", "\xc3\x89", false},  // only ASCII letters fold
    // a final '.' asks for names without an extension
    {"*.", "README", true},
    {"*.", "AB", true},
    {"*.", "A.B", false},
    {"*.", "A.", true},
    {"*.", "A.B.", false},
    {"A*.", "AB", true},
    {"A*.", "BA", false},
    {"A*.", "AB.C", false},
    {"?.", "A", true},
    {"?.", "AB", false},
    {"README.", "README", true},
    {"README.", "readme", true},
    {"README.", "README.TXT", false},
    {"", "", true},
    {"*", "", true},
    {"a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
};

TEST(wildcard, table) {
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, named by its
    // pattern and name.
    for (const auto& c : wildcard_cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches)
            << "pattern " << c.pattern << " name " << c.name;
}

}  // namespace
