// The text catalog: each text in both languages, and the Japanese column's
// code page 932 bytes, made ahead of the run, equal to what a codec makes of
// its readable form.
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"
#include "text/console.h"
#include "text/texts.h"

namespace {

constexpr text_id every_text[] = {
#define HAKOWAKE_TEXT_ID_LIST(name, ja, en) text_id::name,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_ID_LIST)
#undef HAKOWAKE_TEXT_ID_LIST
};

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

TEST(catalog, japanese_bytes_are_the_codecs_and_english_is_ascii) {
    prepare_texts();
    for (text_id id : every_text) {
        SCOPED_TRACE(static_cast<int>(id));
        std::string utf8 = catalog_text(id, text_lang::ja, text_encoding::utf8);
        EXPECT_EQ(catalog_text(id, text_lang::ja, text_encoding::cp932), sjis(utf8));
        std::string en = catalog_text(id, text_lang::en, text_encoding::cp932);
        EXPECT_TRUE(is_ascii(en)) << en;
        EXPECT_EQ(en, catalog_text(id, text_lang::en, text_encoding::utf8));
        EXPECT_FALSE(en.empty());
    }
}

TEST(catalog, the_rule_under_the_banner_in_each_form) {
    std::string pc98 = "\x1b[36m", line = "\x1b[36m", ascii = "\x1b[36m";
    for (int i = 0; i < 38; ++i) {
        pc98 += "\x86\xa2";
        line += "\xe2\x94\x80";
        ascii += "-";
    }
    EXPECT_EQ(usage_rule(text_lang::ja, text_encoding::cp932), pc98 + "\x1b[0m\n");
    EXPECT_EQ(usage_rule(text_lang::ja, text_encoding::utf8), line + "\x1b[0m\n");
    EXPECT_EQ(usage_rule(text_lang::en, text_encoding::cp932), ascii + "\x1b[0m\n");
}

// In code page 932 a column of the console is one byte: the Japanese texts
// are measured in that form, and the English ones are ASCII.
const char* columns_of(text_id id, text_lang lang) {
    return catalog_text(id, lang, text_encoding::cp932);
}

TEST(catalog, the_archive_note_and_the_comparison_lines_keep_their_columns) {
    prepare_texts();
    for (text_lang lang : {text_lang::ja, text_lang::en}) {
        SCOPED_TRACE(lang == text_lang::ja ? "ja" : "en");
        // The note takes itself back with one backspace per column, and the
        // narrowest arrow line that follows covers it.
        std::string note = columns_of(text_id::archive_note, lang);
        std::size_t width = note.find('\b');
        ASSERT_NE(width, std::string::npos);
        EXPECT_EQ(note.substr(width), std::string(width, '\b'));
        std::string arrow = format_text(columns_of(text_id::arrow, lang), "");
        EXPECT_GE(arrow.size() - 1, width);

        // Each heading sits over its column in both file lines.
        std::string heading = columns_of(text_id::dup_heading, lang);
        for (text_id id : {text_id::dup_source, text_id::dup_dest}) {
            std::string line = format_text(columns_of(id, lang), 12345678LL, 2024, 5, 6, 16, 0, 2);
            EXPECT_EQ(line.find("12345678"), heading.find("--SIZE--")) << line;
            EXPECT_EQ(line.find("2024-05-06"), heading.find("---DATE---")) << line;
            EXPECT_EQ(line.find("16:00:02"), heading.find("--TIME--")) << line;
            EXPECT_EQ(line.size(), heading.size()) << line;
        }
    }
}

}  // namespace
