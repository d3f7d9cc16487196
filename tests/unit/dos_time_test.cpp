/*
 * Feeds a table of calendar times through dos_words and compares the two 16-bit words it stores
 * with packed values written out by hand.
 */
#include "platform/dos_time.h"

#include <gtest/gtest.h>

namespace {

// The date word holds the year since 1980 from bit 9, the month from bit 5 and the day below; the
// time word holds hours from bit 11, minutes from bit 5 and seconds halved.
struct time_case {
    int y, mo, d, h, mi, s;
    unsigned date, time;
};

// Halving drops odd seconds: 59 gives 29, 1 gives 0. 0x0021 is month 1, day 1 of 1980.
const time_case time_cases[] = {
    {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
    {2026, 12, 20, 16, 0, 0, ((2026 - 1980) << 9) | (12 << 5) | 20, 16 << 11},
    {2026, 12, 20, 15, 59, 59, ((2026 - 1980) << 9) | (12 << 5) | 20, (15 << 11) | (59 << 5) | 29},
    {1999, 6, 15, 12, 30, 1, (19 << 9) | (6 << 5) | 15, (12 << 11) | (30 << 5) | 0},
    {2107, 12, 31, 23, 59, 58, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    // Clamped at both ends of the range the words can hold.
    {1979, 12, 31, 23, 59, 59, 0x0021, 0x0000},
    {1970, 1, 1, 0, 0, 0, 0x0021, 0x0000},
    {2108, 1, 1, 0, 0, 0, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    {2200, 6, 1, 0, 0, 0, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    // A leap second keeps the last even second of its minute.
    {2016, 12, 31, 23, 59, 60, (36 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
};

TEST(dos_time, words_and_clamping) {
    for (const auto& c : time_cases) {
        std::uint16_t date = 0, time = 0;
        dos_words(c.y, c.mo, c.d, c.h, c.mi, c.s, date, time);
        EXPECT_EQ(date, c.date) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(time, c.time) << c.h << ":" << c.mi << ":" << c.s;
    }
}

}  // namespace
