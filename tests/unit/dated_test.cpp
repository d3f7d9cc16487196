/*
 * Checks the two halves of dated folder names: which format strings are accepted, and what text an
 * accepted format yields for a given time. The expansion tests pass the time, language and
 * separator in explicitly, so no result hangs on the clock. A table covers the English results,
 * and separate checks vary the separator and the language.
 */
#include "classify/dated.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(dated_format, takes_the_conversions_and_levels_and_refuses_the_rest) {
    for (const char* good : {"%Y", "%Y/%m", "%Y/%m/%d", "%G-W%V", "%Y/%j", "%Y/%b", "%B %Y",
                             "Photos %Y/%m", "%Y/%H.%M", "100%%", "%u", "%Y/...x"})
        EXPECT_TRUE(dated_format_valid(good)) << good;
    // A level may not be empty, "." or "..", though "...x" passes above. "%%%" fails because a
    // lone "%" is left after the escaped pair.
    for (const char* bad : {"", "/", "/%Y", "%Y/", "%Y//%m", "%Y/./%m", "%Y/..", "..", ".",
                            "%", "%Y%", "%y", "%Q", "%e", "%Y\\%m", "C:%Y", "%Y:%m", "%%%"})
        EXPECT_FALSE(dated_format_valid(bad)) << bad;
}

struct levels_case {
    // Year, month, day, hour, minute, second: 2000-02-29 gives "%j" 060, as 31 + 29.
    civil_time t;
    const char* format;
    const char* expected;
};

// The ISO week year parts from the calendar year at its ends: 2027 begins
// on a Friday, in the last week of 2026, which has 53; 2024-12-30 is the
// Monday of week 1 of 2025.
const levels_case levels_cases[] = {
    {{2026, 12, 31, 23, 59, 58}, "%Y/%m/%d", "2026/12/31"},
    {{2026, 12, 31, 23, 59, 58}, "%H/%M", "23/59"},
    {{2027, 1, 1, 0, 0, 0}, "%G-W%V/%u", "2026-W53/5"},
    {{2027, 1, 3, 0, 0, 0}, "%G-W%V/%u", "2026-W53/7"},
    {{2027, 1, 4, 0, 0, 0}, "%G-W%V/%u", "2027-W01/1"},
    {{2024, 12, 30, 0, 0, 0}, "%G-W%V", "2025-W01"},
    {{2021, 1, 3, 0, 0, 0}, "%G-W%V", "2020-W53"},
    {{2024, 12, 31, 0, 0, 0}, "%j", "366"},
    {{2025, 1, 9, 0, 0, 0}, "%j", "009"},
    {{2000, 2, 29, 0, 0, 0}, "%j %u", "060 2"},
    {{1969, 12, 31, 0, 0, 0}, "%Y %u %V", "1969 3 01"},
    {{2026, 9, 5, 0, 0, 0}, "%b/%B", "Sep/September"},
    {{2026, 5, 5, 0, 0, 0}, "%Y %% %m", "2026 % 05"},
};

TEST(dated_levels, names_each_conversion_and_joins_levels_by_the_separator) {
    for (const levels_case& c : levels_cases) {
        EXPECT_EQ(dated_levels(c.format, c.t, text_lang::en, '/'), c.expected) << c.format;
    }
    // The "/" in the format only divides levels; the last argument is what gets written between
    // them.
    EXPECT_EQ(dated_levels("%Y/%m", {2026, 12, 1, 0, 0, 0}, text_lang::en, '\\'), "2026\\12");
}

TEST(dated_levels, month_names_follow_the_run_s_language) {
    const civil_time dec{2026, 12, 1, 0, 0, 0};
    EXPECT_EQ(dated_levels("%B|%b", dec, text_lang::en, '/'), "December|Dec");
    EXPECT_EQ(dated_levels("%B|%b", dec, text_lang::ja, '/'), "12月|12月");
    // Japanese month numbers carry no leading zero.
    EXPECT_EQ(dated_levels("%b", {2026, 1, 1, 0, 0, 0}, text_lang::ja, '/'), "1月");
}

}  // namespace
