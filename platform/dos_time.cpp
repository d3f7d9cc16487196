/*
 * Packs a date and time into two 16-bit words, first pulling years outside 1980 to 2107 to the
 * nearer end.
 */
#include "dos_time.h"

void dos_words(int year, int month, int day, int hour, int minute, int second,
               std::uint16_t& date, std::uint16_t& time) {
    if (year < 1980) {
        year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
    if (second > 59) second = 59;  // a leap second
    // 2107 gives 127, the most that the seven year bits hold.
    date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
