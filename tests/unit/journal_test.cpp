// The journal's escaped paths: any name a host can hold comes back byte for
// byte, and the escaped text holds no blank, line end or byte that is not
// UTF-8, so that a line splits into its words and a person can read it.
#include <gtest/gtest.h>

#include <string>

#include "text/text_field.h"
#include "transfer/journal.h"

namespace {

TEST(journal, every_name_survives_its_escape) {
    struct row {
        std::string path;
        const char* escaped;  ///< nullptr: not looked at, only the round trip
    };
    const row rows[] = {
        {"/home/me/in/A.DOC", "/home/me/in/A.DOC"},
        {"/in/b c.DOC", "/in/b\\x20c.DOC"},
        {"/in/cr\r.DOC", "/in/cr\\x0D.DOC"},
        {"/in/lf\n.DOC", "/in/lf\\x0A.DOC"},
        {"/in/tab\t\x7f.DOC", "/in/tab\\x09\\x7F.DOC"},
        {"C:\\in\\A.DOC", "C:\\\\in\\\\A.DOC"},
        {"/in/\\x41", "/in/\\\\x41"},
        {"/in/\xff\xfe.DOC", "/in/\\xFF\\xFE.DOC"},
        {"/in/\xe6\x97\xa5\xe6\x9c\xac.DOC", "/in/\xe6\x97\xa5\xe6\x9c\xac.DOC"},  // UTF-8 stays
        {"/in/\xe6\x97.DOC", "/in/\\xE6\\x97.DOC"},  // a sequence cut short does not
        {"/in/\x83\x5c.DOC", "/in/\\x83\\\\.DOC"},   // code page 932 bytes
        {"/in/" + std::string(255, 'n'), nullptr},
        {"/in/" + std::string(85, '\n') + std::string(85, ' ') + std::string(85, '\x80'), nullptr},
    };
    for (const row& r : rows) {
        std::string e = journal_escape(r.path);
        if (r.escaped) {
            EXPECT_EQ(e, r.escaped);
        }
        for (char c : e) EXPECT_GT(static_cast<unsigned char>(c), 0x20) << e;
        EXPECT_TRUE(is_utf8(e)) << e;
        std::string back;
        ASSERT_TRUE(journal_unescape(e, back)) << e;
        EXPECT_EQ(back, r.path);
    }
}

TEST(journal, a_text_that_is_no_escaped_path_is_refused) {
    for (const char* t : {"", "a b", "a\\", "a\\x4", "a\\xG1", "a\\q", "\\x"}) {
        std::string back;
        EXPECT_FALSE(journal_unescape(t, back)) << t;
    }
}

}  // namespace
