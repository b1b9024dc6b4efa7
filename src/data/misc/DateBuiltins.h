#pragma once
// The date built-ins. A date is a real number of days since 30 December 1899
// (25569 is 1 January 1970, 00:00 UTC); its fraction is the time of day. Dates
// are taken apart in local time or in UTC by one global setting.

#include "core/code/BuiltinFunction.h"
#include "platform/Calendar.h"

#include <cstdint>

// 0 local, 1 UTC.
int Date_GetTimezone();
void Date_SetTimezone(int timezone);

// The current time broken down by the setting.
platform::CalendarTime Date_GetNow();

// The date of a time in seconds since 1970: (t + 0.5) / 86400 + 25569.
double Date_FromSeconds(int64_t seconds);
// (date - 25569) * 86400 truncated; false when the date gives no time the
// system can break down (before 1970, after the year 3000, not a number).
bool Date_ToSeconds(double date, int64_t* seconds);
// Broken down by the setting, or in UTC when utc is set.
bool Date_BreakDown(double date, bool utc, platform::CalendarTime* out);

bool Date_IsLeapYear(int year);
int Date_DaysInMonth(int year, int month); // month 1 to 12
// Seconds from the start of the year to the given moment; 0 for a negative year.
int64_t Date_SecondsIntoYear(int year, int month, int day, int hour, int minute, int second);

#define DATE_BUILTIN(name)                                                                                   \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
DATE_BUILTIN(F_DateCurrentDatetime);
DATE_BUILTIN(F_DateCreateDatetime);
DATE_BUILTIN(F_DateValidDatetime);
DATE_BUILTIN(F_DateIncYear);
DATE_BUILTIN(F_DateIncMonth);
DATE_BUILTIN(F_DateIncWeek);
DATE_BUILTIN(F_DateIncDay);
DATE_BUILTIN(F_DateIncHour);
DATE_BUILTIN(F_DateIncMinute);
DATE_BUILTIN(F_DateIncSecond);
DATE_BUILTIN(F_DateGetYear);
DATE_BUILTIN(F_DateGetMonth);
DATE_BUILTIN(F_DateGetWeek);
DATE_BUILTIN(F_DateGetDay);
DATE_BUILTIN(F_DateGetHour);
DATE_BUILTIN(F_DateGetMinute);
DATE_BUILTIN(F_DateGetSecond);
DATE_BUILTIN(F_DateGetWeekday);
DATE_BUILTIN(F_DateGetDayOfYear);
DATE_BUILTIN(F_DateGetHourOfYear);
DATE_BUILTIN(F_DateGetMinuteOfYear);
DATE_BUILTIN(F_DateGetSecondOfYear);
DATE_BUILTIN(F_DateYearSpan);
DATE_BUILTIN(F_DateMonthSpan);
DATE_BUILTIN(F_DateWeekSpan);
DATE_BUILTIN(F_DateDaySpan);
DATE_BUILTIN(F_DateHourSpan);
DATE_BUILTIN(F_DateMinuteSpan);
DATE_BUILTIN(F_DateSecondSpan);
DATE_BUILTIN(F_DateCompareDatetime);
DATE_BUILTIN(F_DateCompareDate);
DATE_BUILTIN(F_DateCompareTime);
DATE_BUILTIN(F_DateDateOf);
DATE_BUILTIN(F_DateTimeOf);
DATE_BUILTIN(F_DateDatetimeString);
DATE_BUILTIN(F_DateDateString);
DATE_BUILTIN(F_DateTimeString);
DATE_BUILTIN(F_DateDaysInMonth);
DATE_BUILTIN(F_DateDaysInYear);
DATE_BUILTIN(F_DateLeapYear);
DATE_BUILTIN(F_DateIsToday);
DATE_BUILTIN(F_DateSetTimezone);
DATE_BUILTIN(F_DateGetTimezone);
#undef DATE_BUILTIN
