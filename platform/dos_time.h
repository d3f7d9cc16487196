// DOS date and time words.
#pragma once

#include <cstdint>

/// Packs a broken-down local time into DOS words: date = (year - 1980) << 9 |
/// month << 5 | day, time = hour << 11 | minute << 5 | seconds / 2. Times
/// before 1980-01-01 00:00:00 or after 2107-12-31 23:59:58 are clamped to those.
void dos_words(int year, int month, int day, int hour, int minute, int second,
               std::uint16_t& date, std::uint16_t& time);

/// A calendar date and wall-clock time, as a person reads it.
struct civil_time {
    int year = 0;
    int month = 0;  ///< 1 to 12
    int day = 0;    ///< 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// The local date and time of a host time (seconds since 1970, UTC), in the
/// zone the process runs in (TZ where it is set). False when the host cannot
/// break the time down.
bool local_civil_time(std::int64_t host_sec, civil_time& t);
