/*
 * Expands a date format into folder levels, such as "%Y/%m" into "2024/05". The expansion reports
 * no errors, so a format has to pass the check first. Weekdays, days of the year and ISO weeks are
 * all worked out from one count of days since 1970. For the current file, the moment comes from
 * the photo or the modification time and is handed on to the expansion.
 */
#include "dated.h"

#include <cstdio>

#include "platform/photo_reader.h"
#include "text/text_field.h"
#include "text/texts.h"

namespace {

// A letter added here needs its own case in dated_levels, whose default would print it as plain
// text.
constexpr const char* conversions = "YmdHMjuVGbB%";

bool is_conversion(char c) {
    for (const char* p = conversions; *p != '\0'; ++p)
        if (*p == c) return true;
    return false;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long days_from_civil(long y, int m, int d) {
    // The year is counted from March, so that a leap day comes last: 1970-01-01 becomes month 10
    // of 1969, with era 4, yoe 369 and doy 306, and the result is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 1 (Monday) to 7 (Sunday).
int iso_weekday(long days) {
    long wd = (days + 3) % 7;  // 1970-01-01 was a Thursday
    // The remainder keeps the sign for days before 1970: day -4 gives -1, then 6, a Sunday.
    if (wd < 0) wd += 7;
    return static_cast<int>(wd) + 1;
}

int day_of_year(const civil_time& t) {
    return static_cast<int>(days_from_civil(t.year, t.month, t.day) -
                            days_from_civil(t.year, 1, 1)) +
           1;
}

// The ISO 8601 weeks of a year: 53 when it begins on a Thursday, or is a
// leap year that begins on a Wednesday.
int iso_weeks_in(long y) {
    int jan1 = iso_weekday(days_from_civil(y, 1, 1));
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return jan1 == 4 || (leap && jan1 == 3) ? 53 : 52;
}

// The ISO 8601 week of a date and the year that week belongs to.
void iso_week(const civil_time& t, int& week, long& year) {
    int wd = iso_weekday(days_from_civil(t.year, t.month, t.day));
    // 2021-01-01, a Friday, gives (1 - 5 + 10) / 7 = 0 and so falls in week 53 of 2020;
    // 2024-12-31, a Tuesday, gives 53 in a year of 52 and becomes week 1 of 2025.
    week = (day_of_year(t) - wd + 10) / 7;
    year = t.year;
    if (week < 1) {
        year = t.year - 1L;
        week = iso_weeks_in(year);
    } else if (week > iso_weeks_in(t.year)) {
        year = t.year + 1L;
        week = 1;
    }
}

void append_number(std::string& out, long n, int width) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%0*ld", width, n);
    out += digits;
}

text_id month_text(int month) {
    // Relies on the month texts standing in calendar order in text_id, and on a month from 1 to
    // 12.
    return static_cast<text_id>(static_cast<int>(text_id::month_jan) + month - 1);
}

}  // namespace

bool dated_format_valid(std::string_view format) {
    if (format.empty()) return false;
    std::size_t level_start = 0;
    // Runs one step past the end, so that the last level is checked as if a '/' followed it.
    for (std::size_t i = 0; i <= format.size(); ++i) {
        if (i == format.size() || format[i] == '/') {
            std::string_view level = format.substr(level_start, i - level_start);
            if (level.empty() || level == "." || level == "..") return false;
            level_start = i + 1;
            continue;
        }
        char c = format[i];
        if (c == '\\' || c == ':') return false;
        if (c == '%') {
            if (i + 1 == format.size() || !is_conversion(format[i + 1])) return false;
            // Steps over the letter too, or the second '%' of "%%" would start a conversion of its
            // own.
            ++i;
        }
    }
    return true;
}

std::string dated_levels(std::string_view format, const civil_time& t, text_lang lang,
                         char separator) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '/') {
            out += separator;
            continue;
        }
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        int week = 0;
        long week_year = 0;
        switch (format[++i]) {
        case 'Y': append_number(out, t.year, 4); break;
        case 'm': append_number(out, t.month, 2); break;
        case 'd': append_number(out, t.day, 2); break;
        case 'H': append_number(out, t.hour, 2); break;
        case 'M': append_number(out, t.minute, 2); break;
        case 'j': append_number(out, day_of_year(t), 3); break;
        case 'u': append_number(out, iso_weekday(days_from_civil(t.year, t.month, t.day)), 1); break;
        case 'V': iso_week(t, week, week_year); append_number(out, week, 2); break;
        case 'G': iso_week(t, week, week_year); append_number(out, week_year, 4); break;
        case 'B':
        case 'b': {
            std::string_view name = catalog_text(month_text(t.month), lang, text_encoding::utf8);
            // Japanese month names have no shorter form.
            if (format[i] == 'b' && lang == text_lang::en) name = name.substr(0, 3);
            out += name;
            break;
        }
        default: out += format[i]; break;  // %%
        }
    }
    return out;
}

std::string current_dated_levels(run_state& rs) {
    const extension_settings& x = rs.settings.ext;
    civil_time t;
    bool dated = x.dated_from == date_source::taken && photo_taken_time(rs.work_path, t);
    if (!dated) {
        file_identity id;
        dated = rs.sys.identify_path(rs.work_path, id) && local_civil_time(id.modified_sec, t);
    }
    // With no levels, build_destination adds neither a folder nor a second separator.
    if (!dated) return {};
    return dated_levels(field_text(x.dated), t, x.lang, rs.sys.path_separator());
}
