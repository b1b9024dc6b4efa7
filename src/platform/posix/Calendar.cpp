/*
 * Converts between seconds since the Unix epoch and broken-down calendar fields, in local time or
 * UTC, and formats such fields for the user's locale. ToTm and FromTm carry the fields to and from
 * the C library's struct, which does the calendar arithmetic.
 */
#include "platform/Calendar.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace platform {

namespace {

void ToTm(const CalendarTime& in, std::tm* out) {
    *out = std::tm{};
    // Fields are copied without an offset, so CalendarTime follows the C conventions: year 124 is
    // 2024 and month 0 is January.
    out->tm_year = in.year;
    out->tm_mon = in.month;
    out->tm_mday = in.day;
    out->tm_hour = in.hour;
    out->tm_min = in.minute;
    out->tm_sec = in.second;
    out->tm_wday = in.weekday;
    out->tm_yday = in.yearDay;
    out->tm_isdst = in.isDst;
}

void FromTm(const std::tm& in, CalendarTime* out) {
    out->year = in.tm_year;
    out->month = in.tm_mon;
    out->day = in.tm_mday;
    out->hour = in.tm_hour;
    out->minute = in.tm_min;
    out->second = in.tm_sec;
    out->weekday = in.tm_wday;
    out->yearDay = in.tm_yday;
    out->isDst = in.tm_isdst;
}

// time_t is 64 bits on every target this back end builds for.
static_assert(sizeof(time_t) == 8, "64-bit calendar time");

} // namespace

int64_t CurrentTimeSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool BreakDownLocal(int64_t seconds, CalendarTime* out) {
    time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    // Fails when the year does not fit the field; the output is then left untouched.
    if (!localtime_r(&t, &tm)) return false;
    FromTm(tm, out);
    return true;
}

bool BreakDownUtc(int64_t seconds, CalendarTime* out) {
    time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return false;
    FromTm(tm, out);
    return true;
}

bool ComposeLocal(const CalendarTime& time, int64_t* seconds) {
    std::tm tm;
    ToTm(time, &tm);
    // The library works on a copy, so out-of-range fields such as 32 January are normalised for
    // the result without changing the caller's time.
    tm.tm_wday = -1; // mktime leaves it alone only on failure
    time_t t = mktime(&tm);
    // -1 is also a valid time, one second before the epoch, so the untouched weekday marker is
    // what tells a failure from that moment.
    if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return false;
    *seconds = static_cast<int64_t>(t);
    return true;
}

bool ComposeUtc(const CalendarTime& time, int64_t* seconds) {
    std::tm tm;
    ToTm(time, &tm);
    tm.tm_wday = -1;
    time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return false;
    *seconds = static_cast<int64_t>(t);
    return true;
}

size_t FormatUserLocale(char* out, size_t size, const char* format, const CalendarTime& time) {
    if (!out || size == 0) return 0;
    // A locale object of its own: the process-wide locale never changes, so
    // other threads formatting numbers are not disturbed.
    locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // The user's settings may name a locale that is not installed; plain "C" formatting is the
    // fallback.
    if (!locale) locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!locale) {
        out[0] = 0;
        return 0;
    }
    std::tm tm;
    ToTm(time, &tm);
    size_t length = strftime_l(out, size, format, &tm, locale);
    freelocale(locale);
    // On a zero return strftime_l leaves the buffer contents unspecified, so it is terminated here
    // to stay a readable string.
    if (length == 0) out[0] = 0;
    return length;
}

} // namespace platform
