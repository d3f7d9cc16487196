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

// A file is as the journal recorded it at its size and time, or at that time
// as a coarser clock keeps it (FAT: 2 s, exFAT: 10 ms, a second, a
// microsecond); any other time or size is a change.
TEST(journal, a_time_kept_by_a_coarser_clock_is_the_recorded_one) {
    const journal_facts recorded{1000, 1600000001, 123456789};
    struct row {
        const char* what;
        journal_facts now;
        bool kept;
    };
    const row rows[] = {
        {"the same", {1000, 1600000001, 123456789}, true},
        {"FAT, cut to 2 s", {1000, 1600000000, 0}, true},
        {"FAT, rounded up to 2 s", {1000, 1600000002, 0}, true},
        {"exFAT, cut to 10 ms", {1000, 1600000001, 120000000}, true},
        {"exFAT, rounded up to 10 ms", {1000, 1600000001, 130000000}, true},
        {"a whole second", {1000, 1600000001, 0}, true},
        {"a microsecond", {1000, 1600000001, 123456000}, true},
        {"another size", {1001, 1600000001, 123456789}, false},
        {"one nanosecond later", {1000, 1600000001, 123456790}, false},
        {"two steps of 10 ms later", {1000, 1600000001, 140000000}, false},
        {"four seconds earlier", {1000, 1599999998, 0}, false},
        {"written an hour later", {1000, 1600003601, 0}, false},
    };
    for (const row& r : rows) EXPECT_EQ(kept_as_recorded(r.now, recorded), r.kept) << r.what;
}
