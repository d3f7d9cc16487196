// The text catalog: each text in both languages, and the Japanese column's
// code page 932 bytes, made ahead of the run, equal to what a codec makes of
// its readable form.
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"
#include "texts.h"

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

}  // namespace
