// Bounded copies that never end inside a UTF-8 character.
#include "text/text_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct cut_case {
    std::string src;
    std::size_t limit;
    std::string kept;
};

const cut_case cut_cases[] = {
    {"abc", 3, "abc"},
    {"abcd", 3, "abc"},
    {"", 3, ""},
    {"ab\xc3\xa9", 3, "ab"},  // é split after its first byte
    {"ab\xc3\xa9", 4, "ab\xc3\xa9"},
    {"a\xe8\xa1\xa8", 2, "a"},  // 表 split after one byte
    {"a\xe8\xa1\xa8", 3, "a"},  // or after two
    {"a\xe8\xa1\xa8x", 4, "a\xe8\xa1\xa8"},
    {"\xf0\x9f\x98\x80", 3, ""},  // a four-byte character
    {"\xf0\x9f\x98\x80!", 4, "\xf0\x9f\x98\x80"},
    {"\xe8\xa1\xa8\xe8\xa1\xa8", 5, "\xe8\xa1\xa8"},
    // Bytes that are not UTF-8 are characters of one byte.
    {"ab\xe8\xa1", 3, "ab\xe8"},        // a lead byte without its whole sequence
    {"ab\x95\x5c\x95", 3, "ab\x95"},    // Shift_JIS
    {"a\xe0\x80\x80", 2, "a\xe0"},      // an overlong form
    {"a\xed\xa0\x80", 2, "a\xed"},      // a surrogate
    {"a\xf4\x90\x80\x80", 2, "a\xf4"},  // past U+10FFFF
    {"a\xc0\xaf", 2, "a\xc0"},
};

TEST(copy_field, a_cut_ends_before_a_character_it_would_split) {
    for (const auto& c : cut_cases) {
        char field[64];
        bool cut = copy_field(field, c.src, c.limit);
        EXPECT_EQ(std::string(field), c.kept) << c.src << " at " << c.limit;
        EXPECT_EQ(cut, c.kept.size() < c.src.size()) << c.src << " at " << c.limit;
    }
}

TEST(copy_field, the_array_is_the_limit_when_it_is_smaller) {
    char small[4];
    EXPECT_TRUE(copy_field(small, "ab\xe8\xa1\xa8", 10));
    EXPECT_EQ(std::string(small), "ab");
    EXPECT_FALSE(copy_field(small, "\xe8\xa1\xa8"));
    EXPECT_EQ(std::string(small), "\xe8\xa1\xa8");
}

}  // namespace
