// The key by which a run knows a destination it wrote: every spelling that
// a folder which ignores letter case takes for one name gives one key.
#include "transfer/destination_key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host.h"

namespace {

TEST(destination_key, spellings_of_one_name_share_a_key) {
    std::unique_ptr<dos_services> sys = make_host_services();
    struct pair {
        const char* a;
        const char* b;
        bool one;
    };
    const pair pairs[] = {
        {"out/DOC/REPORT.DOC", "out/doc/report.doc", true},
        {"out/DOC/REPORT.DOC", "./out//DOC/./REPORT.DOC", true},
        {"out\\DOC\\A.TXT", "out/DOC/a.txt", true},
        {"out/ÉTÉ/ÀÖØÞ.TXT", "out/été/àöøþ.txt", true},  // Latin-1
        {"out/ŁÓDŹ.TXT", "out/łódź.txt", true},          // Latin Extended-A
        {"out/ΑΒΓ.TXT", "out/αβγ.txt", true},            // Greek
        {"out/ДОК.TXT", "out/док.txt", true},            // Cyrillic
        {"out/ＡＢＣ.TXT", "out/ａｂｃ.txt", true},      // full width
        {"out/ŸES.TXT", "out/ÿes.txt", true},
        {"out/A.DOC", "out/B.DOC", false},
        {"out/A.DOC", "out/A.DOC.", false},
        {"out/×.TXT", "out/÷.TXT", false},  // not letters
        {"out/表.DOC", "out/衣.DOC", false},
        {"out1/A.DOC", "out/1A.DOC", false},
    };
    for (const pair& p : pairs) {
        std::string here;
        EXPECT_EQ(destination_key(*sys, p.a, here) == destination_key(*sys, p.b, here), p.one)
            << p.a << " / " << p.b;
    }
    // Relative and absolute spellings of one folder are one.
    std::string here;
    EXPECT_EQ(destination_key(*sys, "out/A.DOC", here),
              destination_key(*sys, sys->absolute_path("out/A.DOC"), here));
}

TEST(destination_key, bytes_that_are_no_text_stay_as_they_are) {
    EXPECT_EQ(fold_letter_case("A\xff\xc3Z"), "a\xff\xc3z");
    EXPECT_EQ(fold_letter_case("\xf0\x9f\x98\x80X"), "\xf0\x9f\x98\x80x");
}

}  // namespace
