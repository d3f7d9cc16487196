// --lang=auto and --encoding=auto: what a locale's name and codeset choose.
#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"
#include "run/long_options.h"
#include "run/options.h"
#include "support/fault_services.h"
#include "text/voice.h"

namespace {

// The language part must be exactly ja, in either letter case, and must end there or at one of the
// marks the rows show: '_', '-' or '@'. "jam" and "j" are the near misses: a test of the first two
// letters would take the one, and a compare that stops at the shorter text the other.
TEST(locale_choice, ja_gives_japanese_and_a_shift_jis_codeset_code_page_932) {
    struct lang_case {
        const char* name;
        text_lang lang;
    };
    // The first row alone spells out its type: the braced list takes its element type from it, as
    // bare braces have none to give.
    for (lang_case c : {lang_case{"ja", text_lang::ja},
                        {"ja_JP.UTF-8", text_lang::ja},
                        {"ja_JP.SJIS", text_lang::ja},
                        {"ja-JP", text_lang::ja},
                        {"ja@kana", text_lang::ja},
                        {"JA_JP", text_lang::ja},
                        {"jam", text_lang::en},
                        {"en_US.UTF-8", text_lang::en},
                        {"C", text_lang::en},
                        {"POSIX", text_lang::en},
                        {"", text_lang::en},
                        {"j", text_lang::en}})
        EXPECT_EQ(lang_of_locale(c.name), c.lang) << c.name;

    struct codeset_case {
        const char* codeset;
        text_encoding encoding;
    };
    // There is no third answer: EUC-JP, though Japanese, and an empty codeset both give UTF-8.
    for (codeset_case c : {codeset_case{"Shift_JIS", text_encoding::cp932},
                           {"SHIFT_JIS", text_encoding::cp932},
                           {"shift-jis", text_encoding::cp932},
                           {"SJIS", text_encoding::cp932},
                           {"CP932", text_encoding::cp932},
                           {"Windows-31J", text_encoding::cp932},
                           {"MS932", text_encoding::cp932},
                           {"UTF-8", text_encoding::utf8},
                           {"utf8", text_encoding::utf8},
                           {"EUC-JP", text_encoding::utf8},
                           {"ANSI_X3.4-1968", text_encoding::utf8},
                           {"CP1252", text_encoding::utf8},
                           {"", text_encoding::utf8}})
        EXPECT_EQ(encoding_of_codeset(c.codeset), c.encoding) << c.codeset;
}

// The options ask the services, and a later option still overrides an
// earlier one.
TEST(locale_choice, the_auto_options_follow_what_the_host_says) {
    auto host = make_host_services();
    fault_services sys(*host);
    run_state rs(sys);
    sys.message_locale_answer = "ja_JP.UTF-8";
    sys.locale_codeset_answer = "UTF-8";
    // A fresh run is already Japanese, so English is set first; otherwise --lang=auto could do
    // nothing and still pass.
    rs.settings.ext.lang = text_lang::en;
    ASSERT_EQ(apply_option(rs, "--lang=auto"), run_end::go_on);
    EXPECT_EQ(rs.settings.ext.lang, text_lang::ja);
    ASSERT_EQ(apply_option(rs, "--encoding=auto"), run_end::go_on);
    EXPECT_EQ(rs.settings.ext.encoding, text_encoding::utf8);
    EXPECT_TRUE(sys.output_utf8);

    // The name carries one codeset and the host's codeset answer another. Code page 932 below
    // shows that --encoding=auto goes by the answer and not by the name's ending.
    sys.message_locale_answer = "de_DE.ISO-8859-1";
    sys.locale_codeset_answer = "SHIFT_JIS";
    ASSERT_EQ(apply_option(rs, "--lang=auto"), run_end::go_on);
    EXPECT_EQ(rs.settings.ext.lang, text_lang::en);
    ASSERT_EQ(apply_option(rs, "--encoding=auto"), run_end::go_on);
    EXPECT_EQ(rs.settings.ext.encoding, text_encoding::cp932);
    // The console flag has to go back too, since the first half of the test left it set.
    EXPECT_FALSE(sys.output_utf8);
    ASSERT_EQ(apply_option(rs, "--lang=ja"), run_end::go_on);
    EXPECT_EQ(rs.settings.ext.lang, text_lang::ja);
}

}  // namespace
