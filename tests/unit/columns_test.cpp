// Display columns of text, as a terminal shows it: what the padded fields of
// UTF-8 output count.
#include "text/columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each expected count can be added up by hand. "表ひ.DOC" is 2 + 2 + 4 = 8, while the bytes
// "\x95\x5C.DOC" are not UTF-8 and count one apiece, 6. The cut-off pair "\xE8\xA1" likewise
// counts 2, not 0.
TEST(display_columns, wide_characters_take_two_marks_none_stray_bytes_one) {
    struct width_case {
        const char* what;
        std::string text;
        std::size_t columns;
    };
    const width_case cases[] = {
        {"ASCII", "README.TXT", 10},
        {"kanji and hiragana, two each as in code page 932", "表ひ.DOC", 8},
        {"half-width katakana, one each as in code page 932", "ｶﾀｶﾅ", 4},
        {"fullwidth Latin", "ＡＢ", 4},
        {"Hangul syllable", "한", 2},
        {"CJK extension B, in plane 2", "\xF0\xA0\x80\x8B", 2},
        {"an emoji of the wide set", "\xF0\x9F\x98\x80", 2},
        {"Latin with an accent, one; a combining accent, none",
         "e\xCC\x81"
         "\xC3\xA9",
         2},
        {"a zero-width joiner and a variation selector", "a\xE2\x80\x8D\xEF\xB8\x8F", 1},
        {"the soft hyphen shows", "\xC2\xAD", 1},
        {"Greek and Cyrillic, narrow on a UTF-8 terminal", "αЖ", 2},
        {"code page 932 bytes, one a byte", "\x95\x5C.DOC", 6},
        {"a lead byte without its continuation", "\xE8\xA1", 2},
        {"empty", "", 0},
    };
    for (const width_case& c : cases) EXPECT_EQ(display_columns(c.text), c.columns) << c.what;
}

// Widths here are columns, not bytes or characters: "表.C" fills 2 + 1 + 1 = 4, so two blanks bring
// it to 6. A text that already fills the field comes back unchanged, and so does a longer one: the
// eleven hiragana take 22 columns where 12 were asked for.
TEST(display_columns, padding_adds_blanks_up_to_the_columns_and_never_cuts) {
    EXPECT_EQ(padded_to("表.C", 6), "表.C  ");
    EXPECT_EQ(padded_to("C:", 2, field_align::right), "C:");
    EXPECT_EQ(padded_to("", 2, field_align::right), "  ");
    EXPECT_EQ(padded_to("ｱ", 3, field_align::right), "  ｱ");
    EXPECT_EQ(padded_to("ひらがなのながいなまえ", 12), "ひらがなのながいなまえ");
}

}  // namespace
