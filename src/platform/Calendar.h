#pragma once
// Calendar time of the operating system: 64-bit seconds since 1970 UTC, their
// broken-down form in local time or UTC, and formatting under the user's
// locale. Back end: src/platform/posix/Calendar.cpp.

#include <cstddef>
#include <cstdint>

namespace platform {

// The broken-down form, fields as the C library counts them: year since
// 1900, month 0 to 11, weekday 0 = Sunday, yearDay 0 to 365; isDst negative
// for "unknown" when composing.
struct CalendarTime {
    int year = 70;
    int month = 0;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;
    int yearDay = 0;
    int isDst = -1;
};

int64_t CurrentTimeSeconds();

// False when the C library cannot break the time down.
bool BreakDownLocal(int64_t seconds, CalendarTime* out);
bool BreakDownUtc(int64_t seconds, CalendarTime* out);

// Out-of-range fields are normalised (31 February becomes 3 March). False when
// the time cannot be represented.
bool ComposeLocal(const CalendarTime& time, int64_t* seconds);
bool ComposeUtc(const CalendarTime& time, int64_t* seconds);

// strftime of format under the user's default locale (the environment's
// LC_ALL / LANG), taken for this call only; the "C" locale when the user's
// cannot be loaded. The text's length, 0 when it did not fit.
size_t FormatUserLocale(char* out, size_t size, const char* format, const CalendarTime& time);

} // namespace platform
