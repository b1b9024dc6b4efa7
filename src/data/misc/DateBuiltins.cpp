/*
 * Turns script calls on day-count dates into calendar work: a date becomes whole seconds since
 * 1970, the platform splits those into calendar fields, and the answer is read from the fields or
 * composed back into a date. Date_ToSeconds and Date_FromSeconds are the two ends of that path,
 * and Date_BreakDown turns away dates outside the calendar. Field reads, strings and creation
 * follow the UTC switch, while the increments work in UTC regardless. Spans and comparisons use
 * the plain day numbers and skip the calendar.
 */
#include "data/misc/DateBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using platform::CalendarTime;

namespace {

constexpr double kEpochDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
// The system's calendar breaks down 0 .. 31 December 3000 23:59:59 UTC.
constexpr int64_t kLastSecond = 32535215999;

// False means local time. The switch changes how a date is read, not the number that holds it, so
// one date can show another hour or day after a change.
bool g_DateUtc = false;

// Adds up the whole months before the given one: March 2024 gives 31 + 29 = 60. A month of 1 or
// less gives 0, and one above 12 gives the full year.
int DaysBeforeMonth(int year, int month) {
    int days = 0;
    for (int m = 1; m < month && m <= 12; ++m)
        days += Date_DaysInMonth(year, m);
    return days;
}

// Breaks down the first argument by the setting; result gets def first.
bool ArgDate(RValue* result, int argc, RValue* args, double def, CalendarTime* out) {
    // Stored first so that a date that cannot be broken down leaves a finished result; on success
    // callers only overwrite result->real.
    RValue_MakeReal(result, def);
    return Date_BreakDown(Arg_GetReal(args, argc, 0), false, out);
}

// Field of the broken-down date by the setting; -1 when none.
template <typename Field> void GetField(RValue* result, int argc, RValue* args, Field field) {
    CalendarTime t;
    if (ArgDate(result, argc, args, -1.0, &t)) result->real = field(t);
}

// A field moved by an amount, summed in 64 bits; false when the sum leaves
// the field's range.
bool AddToField(int* field, int64_t amount) {
    // The 64-bit amount widens the field before the addition, so the sum cannot wrap before the
    // range check.
    const int64_t sum = *field + amount;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    *field = static_cast<int>(sum);
    return true;
}

// date + amount of one field (times the scale), taken apart and put together
// in UTC; -1 when the result falls outside the calendar's range.
void Increment(RValue* result, int argc, RValue* args, int CalendarTime::*field, int64_t scale) {
    RValue_MakeReal(result, -1.0);
    CalendarTime t;
    // UTC is forced here, so a local clock change cannot stretch or shorten the step.
    if (!Date_BreakDown(Arg_GetReal(args, argc, 0), true, &t)) return;
    // The sum may leave the field's calendar range: December (11) plus 2 months is passed on as
    // month 13, and carrying it into the next year is left to ComposeUtc.
    if (!AddToField(&(t.*field), scale * Arg_GetInt32(args, argc, 1))) return;
    t.isDst = -1;
    int64_t seconds = 0;
    if (!platform::ComposeUtc(t, &seconds) || seconds < 0 || seconds > kLastSecond) return;
    // Rebuilt from whole seconds, so the input's own fraction of a second is lost: 25569.0 plus
    // one day is 86400 s, which gives about 25570.0000058.
    result->real = Date_FromSeconds(seconds);
}

// The absolute difference in days times the units per day, so argument order does not matter and
// parts of a unit are kept: 1.5 days apart with scale 24 gives 36.
void Span(RValue* result, int argc, RValue* args, double scale) {
    RValue_MakeReal(result, std::fabs(Arg_GetReal(args, argc, 0) - Arg_GetReal(args, argc, 1)) * scale);
}

// Exact, with no tolerance: dates half a second apart differ. If either value is not a number,
// both tests fail and the result is 0.
double Compare(double a, double b) {
    return a > b ? 1.0 : (a < b ? -1.0 : 0.0);
}

// The fraction keeps the sign of the value: -1.25 gives -0.25.
double Fraction(double value) {
    double whole = 0;
    return std::modf(value, &whole);
}

// CalendarTime counts years from 1900 and months from 0, hence the offsets. A dayShift of 1 makes
// a day count start at 1 instead of 0.
int64_t SecondsIntoYearOf(const CalendarTime& t, int dayShift) {
    return Date_SecondsIntoYear(t.year + 1900, t.month + 1, t.day + dayShift, t.hour, t.minute, t.second);
}

// A date outside the calendar gives the text "invalid time" instead of an error; the buffer is
// read only after a successful breakdown.
void FormatDate(RValue* result, int argc, RValue* args, const char* format) {
    CalendarTime t;
    char text[1024];
    const char* out = "invalid time";
    if (Date_BreakDown(Arg_GetReal(args, argc, 0), false, &t)) {
        platform::FormatUserLocale(text, sizeof text, format, t);
        out = text;
    }
    RValue_MakeUndefined(result);
    RValue_MakeString(result, out);
}

} // namespace

int Date_GetTimezone() {
    return g_DateUtc ? 1 : 0;
}

// Any value other than 0 selects UTC, and Date_GetTimezone then reports 1: setting 5 reads back as
// 1.
void Date_SetTimezone(int timezone) {
    g_DateUtc = timezone != 0;
}

// The half second puts the date in the middle of its second. Rounding in the division then cannot
// push it below the whole second, and the truncation in Date_ToSeconds gives the same second back.
double Date_FromSeconds(int64_t seconds) {
    return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kEpochDate;
}

bool Date_ToSeconds(double date, int64_t* seconds) {
    // Dates near the epoch take the same formula as all others.
    double t = (date - kEpochDate) * kSecondsPerDay;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // check must come before the cast, which is undefined for values int64_t cannot hold. Values
    // between -1 and 0 pass and truncate to second 0.
    if (!(t > -1.0 && t < static_cast<double>(kLastSecond) + 1.0)) return false;
    *seconds = static_cast<int64_t>(t);
    return true;
}

bool Date_BreakDown(double date, bool utc, CalendarTime* out) {
    int64_t seconds = 0;
    if (!Date_ToSeconds(date, &seconds)) return false;
    // The utc argument can only force UTC; passing false means the global setting decides, not
    // local time.
    return (utc || g_DateUtc) ? platform::BreakDownUtc(seconds, out) : platform::BreakDownLocal(seconds, out);
}

CalendarTime Date_GetNow() {
    CalendarTime t;
    int64_t now = platform::CurrentTimeSeconds();
    if (g_DateUtc)
        platform::BreakDownUtc(now, &t);
    else
        platform::BreakDownLocal(now, &t);
    return t;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool Date_IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int Date_DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Guards the table index below; a month outside 1 to 12 has 0 days.
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 1 March 2024, 01:00:00 gives 60 days * 86400 + 3600 = 5187600. Day and time parts are added
// without a range check, which lets SecondsIntoYearOf pass a day one past the month's end.
int64_t Date_SecondsIntoYear(int year, int month, int day, int hour, int minute, int second) {
    if (year < 0) return 0;
    int64_t days = static_cast<int64_t>(day) - 1 + DaysBeforeMonth(year, month);
    return days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

// Independent of the UTC switch, since the stored number counts from a UTC moment.
void F_DateCurrentDatetime(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, Date_FromSeconds(platform::CurrentTimeSeconds()));
}

void F_DateCreateDatetime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    // Subtracted in 64 bits so that a very low year cannot overflow; years before 1900 are then
    // held at 1900.
    const int64_t year = int64_t(Arg_GetInt32(args, argc, 0)) - 1900;
    t.year = year < 0 ? 0 : static_cast<int>(year);
    // Script months count from 1 and the field from 0, so adding the argument to -1 converts it;
    // AddToField refuses the one value that would overflow.
    t.month = -1;
    const bool fits = AddToField(&t.month, Arg_GetInt32(args, argc, 1));
    t.day = Arg_GetInt32(args, argc, 2);
    t.hour = Arg_GetInt32(args, argc, 3);
    t.minute = Arg_GetInt32(args, argc, 4);
    t.second = Arg_GetInt32(args, argc, 5);
    t.isDst = -1;
    int64_t seconds = -1;
    const bool made =
        fits && (g_DateUtc ? platform::ComposeUtc(t, &seconds) : platform::ComposeLocal(t, &seconds));
    if (!made) seconds = -1;
    // The result is stored before the error is reported. A failed composition uses second -1,
    // which gives about 25568.9999942.
    RValue_MakeReal(result, Date_FromSeconds(seconds));
    if (!made || seconds < 0 || seconds > kLastSecond)
        Error_Report("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

// Checks the numbers alone, without the UTC switch: 29 February passes for 2024 and fails for
// 2023. There is no upper limit on the year.
void F_DateValidDatetime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int year = Arg_GetInt32(args, argc, 0);
    int month = Arg_GetInt32(args, argc, 1);
    int day = Arg_GetInt32(args, argc, 2);
    int hour = Arg_GetInt32(args, argc, 3);
    int minute = Arg_GetInt32(args, argc, 4);
    int second = Arg_GetInt32(args, argc, 5);
    bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 &&
                 day <= Date_DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                 minute <= 59 && second >= 0 && second <= 59;
    RValue_MakeReal(result, valid ? 1.0 : 0.0);
}

void F_DateIncYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::year, 1);
}
// The day is not clamped to a shorter month: 31 January plus 1 is handed to ComposeUtc as 31
// February.
void F_DateIncMonth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::month, 1);
}
// Weeks have no field of their own, so the amount goes to the day times 7.
void F_DateIncWeek(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::day, 7);
}
void F_DateIncDay(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::day, 1);
}
void F_DateIncHour(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::hour, 1);
}
void F_DateIncMinute(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::minute, 1);
}
void F_DateIncSecond(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Increment(result, argc, args, &CalendarTime::second, 1);
}

void F_DateGetYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return t.year + 1900.0; });
}
void F_DateGetMonth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return t.month + 1.0; });
}
// Whole sevens of days since the year began, whatever weekday it started on: yearDay 0 to 5 give
// week 0, 6 gives 1 and 364 gives 52.
void F_DateGetWeek(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args,
             [](const CalendarTime& t) { return static_cast<double>((t.yearDay + 1) / 7); });
}
void F_DateGetDay(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return static_cast<double>(t.day); });
}
void F_DateGetHour(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return static_cast<double>(t.hour); });
}
void F_DateGetMinute(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return static_cast<double>(t.minute); });
}
void F_DateGetSecond(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return static_cast<double>(t.second); });
}
void F_DateGetWeekday(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField(result, argc, args, [](const CalendarTime& t) { return static_cast<double>(t.weekday); });
}

// Counts from 1, so 0 marks a date that cannot be broken down. 1 February 10:00 is shifted to day
// 2, giving 31 + 1 = 32 whole days.
void F_DateGetDayOfYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t))
        result->real = static_cast<double>(SecondsIntoYearOf(t, 1) / 86400);
}
// Whole hours since the year began, each day taken as 24 hours: 1 January 05:30 is 19800 s and
// gives 5. A date outside the calendar also gives 0.
void F_DateGetHourOfYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t))
        result->real = static_cast<double>(SecondsIntoYearOf(t, 0) / 3600);
}
void F_DateGetMinuteOfYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t))
        result->real = static_cast<double>(SecondsIntoYearOf(t, 0) / 60);
}
void F_DateGetSecondOfYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t)) result->real = static_cast<double>(SecondsIntoYearOf(t, 0));
}

// The factor is 1 / 365.25, so spans use an average year and not the calendar: 730.5 days give
// about 2.
void F_DateYearSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 0.0027378507871321013);
}
// The factor is 12 / 365.25, a month of 30.4375 days whichever months the span covers.
void F_DateMonthSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 0.03285420944558522);
}
void F_DateWeekSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 0.14285714285714285);
}
void F_DateDaySpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 1.0);
}
void F_DateHourSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 24.0);
}
void F_DateMinuteSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 1440.0);
}
void F_DateSecondSpan(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Span(result, argc, args, 86400.0);
}

void F_DateCompareDatetime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, Compare(Arg_GetReal(args, argc, 0), Arg_GetReal(args, argc, 1)));
}
// Compares the day numbers after Arg_GetInt32 has made them whole; the local or UTC setting plays
// no part.
void F_DateCompareDate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, Compare(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)));
}
// Only the fractions count, so 25569.25 and 45000.25 compare equal although they are years apart.
void F_DateCompareTime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result,
                    Compare(Fraction(Arg_GetReal(args, argc, 0)), Fraction(Arg_GetReal(args, argc, 1))));
}
void F_DateDateOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, Arg_GetInt32(args, argc, 0));
}
void F_DateTimeOf(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, Fraction(Arg_GetReal(args, argc, 0)));
}

void F_DateDatetimeString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FormatDate(result, argc, args, "%c");
}
void F_DateDateString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FormatDate(result, argc, args, "%x");
}
void F_DateTimeString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FormatDate(result, argc, args, "%X");
}

void F_DateDaysInMonth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t)) result->real = Date_DaysInMonth(t.year + 1900, t.month + 1);
}
// A date outside the calendar gives 365, the same as a common year.
void F_DateDaysInYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 365.0, &t)) result->real = Date_IsLeapYear(t.year + 1900) ? 366.0 : 365.0;
}
void F_DateLeapYear(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (ArgDate(result, argc, args, 0.0, &t)) result->real = Date_IsLeapYear(t.year + 1900) ? 1.0 : 0.0;
}
// Both moments are broken down by the same setting, so the day changes at local midnight or at UTC
// midnight accordingly. The year must match as well, because yearDay repeats every year.
void F_DateIsToday(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CalendarTime t;
    if (!ArgDate(result, argc, args, 0.0, &t)) return;
    CalendarTime now = Date_GetNow();
    result->real = (t.year == now.year && t.month == now.month && t.yearDay == now.yearDay) ? 1.0 : 0.0;
}

void F_DateSetTimezone(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Date_SetTimezone(Arg_GetInt32(args, argc, 0));
    RValue_MakeReal(result, 0.0);
}
void F_DateGetTimezone(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, Date_GetTimezone());
}
