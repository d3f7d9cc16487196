// The member lines under /V: their own formatter against vsnprintf, and the
// lines of a long listing written in pieces, in order with what follows.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "classify/member_listing.h"
#include "scan_rig.h"
#include "support/lzh_build.h"
#include "text/console.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// What con_printf would write: vsnprintf, then CR LF line ends.
std::string reference(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format_text_v(fmt, ap);
    va_end(ap);
    return dos_line_ends(s);
}

// The formatter's text, or "(refused)" when it hands the format back.
std::string formatted(const char* fmt, ...) {
    std::string out = "kept|";
    va_list ap;
    va_start(ap, fmt);
    bool done = append_line_format(out, fmt, ap);
    va_end(ap);
    if (!done) return out == "kept|" ? "(refused)" : "(refused, but changed)";
    return out.substr(5);
}

#define SAME_AS_PRINTF(...) EXPECT_EQ(formatted(__VA_ARGS__), reference(__VA_ARGS__)) << #__VA_ARGS__

TEST(member_listing, formats_as_printf_does) {
    const char* line = "%-12s  %7lu No.%02d  %c\n";
    const char* level_line = "%-12s  %7lu No.%02d %c %u\n";
    SAME_AS_PRINTF(line, "A.C", 0ul, -1, '-');
    SAME_AS_PRINTF(line, "EXACTLY12.TX", 4294967295ul, 63, 'A');
    SAME_AS_PRINTF(line, "D000\\LONGER-THAN-TWELVE.DOC", 12345678ul, 7, 'C');
    SAME_AS_PRINTF(line, "\xe8\xa1\xa8.DOC", 1ul, 2, 'B');
    SAME_AS_PRINTF(line, "", 10ul, 0, 'A');
    SAME_AS_PRINTF(level_line, "SUB\\MAIN.C", 99ul, 1, 'B', 3u);
    SAME_AS_PRINTF("%05d|%-5d|%5d|%0d|%d", -42, -42, -42, 0, 2147483647);
    SAME_AS_PRINTF("%ld %lu %u %d", -9000000000l, 18446744073709551615ul, 4294967295u, -2147483647 - 1);
    SAME_AS_PRINTF("100%% %s", "done");
    SAME_AS_PRINTF("a\nb\n\n%s|%c", "x\ny", '\n');
    SAME_AS_PRINTF("%-3c|%3c|%3s", 'q', 'r', "longer");
}

TEST(member_listing, hands_back_what_it_does_not_know) {
    EXPECT_EQ(formatted("%x", 255u), "(refused)");
    EXPECT_EQ(formatted("%.3s", "abcdef"), "(refused)");
    EXPECT_EQ(formatted("%05s", "ab"), "(refused)");
    EXPECT_EQ(formatted("%lld", 1ll), "(refused)");
    const std::string long_name(600, 'n');
    EXPECT_EQ(formatted("%s\n", long_name.c_str()), "(refused)");

    // The listing writes such a line all the same, as vsnprintf formats it.
    scan_rig r;
    {
        member_listing listing(r.sys);
        listing.printf("%x|%s\n", 255u, long_name.c_str());
    }
    EXPECT_EQ(r.sys.out, "ff|" + long_name + "\r\n");
}

// A listing of thousands of lines reaches standard output whole and in
// member order, and a header that cannot be read is reported after the lines
// of the members before it.
TEST(member_listing, long_listing_in_order_before_the_header_message) {
    scan_rig r;
    r.standard_rules();
    r.rs.settings.show_members = true;
    const char* const names[] = {"F%04d.C", "LONGER-NAME-%04d.TXT", "F%04d.ZZZ"};
    const int slots[] = {1, 3, -1};
    const char letters[] = {'B', 'A', '-'};
    std::vector<lzh_member> members;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, names[i % 3], i);
        lzh_member m{name};
        m.packed = m.original = static_cast<std::uint32_t>(i % 7);
        members.push_back(m);
        expected += reference(text(r.rs, text_id::member_line), name,
                              static_cast<unsigned long>(m.original), slots[i % 3], letters[i % 3]);
    }
    lzh_member level4{"A.TXT"};
    level4.level = 4;
    members.push_back(level4);
    EXPECT_EQ(r.scan(lzh_archive(members)), 258);
    EXPECT_EQ(r.sys.out, expected);
    EXPECT_EQ(r.sys.merged, expected + ".... Header LEVEL 4");
}

}  // namespace
