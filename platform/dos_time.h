// DOS date and time words.
#pragma once

#include <cstdint>

/// Packs a broken-down local time into DOS words: date = (year - 1980) << 9 |
/// month << 5 | day, time = hour << 11 | minute << 5 | seconds / 2. Times
/// before 1980-01-01 00:00:00 or after 2107-12-31 23:59:58 are clamped to those.
void dos_words(int year, int month, int day, int hour, int minute, int second,
               std::uint16_t& date, std::uint16_t& time);
