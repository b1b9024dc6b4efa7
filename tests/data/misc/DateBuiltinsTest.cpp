/*
 * Checks the date routines against day numbers computed here from the calendar alone. A date is a
 * count of days whose fraction is the time of day, and dates built from fields carry an extra half
 * second. The fixture pins the time zone, the locale and the runner's own UTC setting, since field
 * access and string output depend on them; the tests of local time then override the zone and the
 * setting.
 */
#include "data/misc/DateBuiltins.h"

#include "data/misc/MiscTestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace misctest;

namespace {

// Days from 30 December 1899 to the given UTC midnight, from the civil
// calendar (days-from-civil), independent of the code under test.
double UtcDate(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the shifted year.
    y -= m <= 2;
    // An era is 400 years or 146097 days. For 1 January 1970 the shifted year is 1969, giving era
    // 4, year 369 and day 306 within it; the total of 719468 cancels to day 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    const long seconds = days * 86400 + hh * 3600 + mm * 60 + ss;
    // The half second keeps a date in the middle of its second, so rounding in the division by
    // 86400 cannot push it into the second before. 25569 is the day number of 1 January 1970.
    return (seconds + 0.5) / 86400.0 + 25569.0;
}

// The setting is global to the process, so SetUp stores it and TearDown puts it back even after a
// test has changed it. The environment members are built with the fixture, before SetUp runs.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = Date_GetTimezone();
        Date_SetTimezone(1);
    }
    void TearDown() override { Date_SetTimezone(m_saved); }
    ScopedEnv m_tz{"TZ", "UTC0"};
    ScopedEnv m_locale{"LC_ALL", "C"};
    int m_saved = 0;
};

TEST_F(DateTest, EpochCreatedInUtcIsHalfASecondIn) {
    EXPECT_DOUBLE_EQ(Num(F_DateCreateDatetime, {R(1970), R(1), R(1), R(0), R(0), R(0)}), 25569 + 0.5 / 86400);
}

TEST_F(DateTest, CreatedDateTakesApartIntoItsFields) {
    double d = Num(F_DateCreateDatetime, {R(2024), R(2), R(29), R(13), R(45), R(30)});
    EXPECT_DOUBLE_EQ(d, UtcDate(2024, 2, 29, 13, 45, 30));
    // 29 February 2024 was a Thursday, which is 4 when Sunday is 0. Its day of the year is 31 + 29
    // = 60, counted from one.
    struct {
        BuiltinRoutine routine;
        double expected;
    } cases[] = {{F_DateGetYear, 2024}, {F_DateGetMonth, 2},     {F_DateGetDay, 29},
                 {F_DateGetHour, 13},   {F_DateGetMinute, 45},   {F_DateGetSecond, 30},
                 {F_DateGetWeekday, 4}, {F_DateDaysInMonth, 29}, {F_DateDaysInYear, 366},
                 {F_DateLeapYear, 1},   {F_DateGetDayOfYear, 60}};
    for (auto& c : cases)
        EXPECT_EQ(Num(c.routine, {R(d)}), c.expected);
}

// No error is raised here: each query returns its own default, which is -1 for the year, 0 for the
// day of the year and 365 for the length of the year.
TEST_F(DateTest, DatesBeforeTheEpochKeepTheDefaults) {
    double before = UtcDate(1969, 6, 1);
    EXPECT_EQ(Num(F_DateGetYear, {R(before)}), -1);
    EXPECT_EQ(Num(F_DateGetDayOfYear, {R(before)}), 0);
    EXPECT_EQ(Num(F_DateDaysInYear, {R(before)}), 365);
    EXPECT_EQ(Num(F_DateIncDay, {R(before), R(1)}), -1);
    RValue s = Invoke(F_DateDateString, "date_date_string", {R(before)});
    EXPECT_EQ(Text(s), "invalid time");
    s.Free();
}

TEST_F(DateTest, DatesRightAfterTheEpochStayIn1970) {
    // 0.00005 of a day is 4.32 seconds, which is cut to 4.
    EXPECT_EQ(Num(F_DateGetYear, {R(25569.00005)}), 1970);
    EXPECT_EQ(Num(F_DateGetSecond, {R(25569.00005)}), 4);
    EXPECT_EQ(Num(F_DateGetYear, {R(25569.0)}), 1970);
}

TEST_F(DateTest, NotANumberAndFarFutureGiveNoDate) {
    EXPECT_EQ(Num(F_DateGetYear, {R(std::nan(""))}), -1);
    EXPECT_EQ(Num(F_DateGetYear, {R(1e300)}), -1);
}

TEST_F(DateTest, CreatingBefore1970IsReported) {
    EXPECT_EQ(Raised(F_DateCreateDatetime, "date_create_datetime", {R(1969), R(12), R(31), R(0), R(0), R(0)}),
              "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

TEST_F(DateTest, MonthIncrementNormalisesInUtcEvenWhenLocal) {
    ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
    Date_SetTimezone(0);
    double jan31 = UtcDate(2023, 1, 31, 12);
    // One month after 31 January is 31 February, and with 28 days in February 2023 that rolls on
    // to 3 March.
    EXPECT_DOUBLE_EQ(Num(F_DateIncMonth, {R(jan31), R(1)}), UtcDate(2023, 3, 3, 12));
}

TEST_F(DateTest, IncrementsMoveTheirField) {
    // The last second of a year makes a forward step carry through the larger fields.
    double d = UtcDate(2023, 12, 31, 23, 59, 59);
    struct {
        BuiltinRoutine routine;
        int amount;
        double expected;
    } cases[] = {
        {F_DateIncYear, 1, UtcDate(2024, 12, 31, 23, 59, 59)},
        {F_DateIncWeek, 1, UtcDate(2024, 1, 7, 23, 59, 59)},
        {F_DateIncDay, -31, UtcDate(2023, 11, 30, 23, 59, 59)},
        {F_DateIncHour, 2, UtcDate(2024, 1, 1, 1, 59, 59)},
        {F_DateIncMinute, 1, UtcDate(2024, 1, 1, 0, 0, 59)},
        {F_DateIncSecond, 1, UtcDate(2024, 1, 1, 0, 0, 0)},
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ(Num(c.routine, {R(d), R(c.amount)}), c.expected);
}

// The results match the day of the year divided by 7 without remainder: 6 / 7 = 0 and 7 / 7 = 1.
TEST_F(DateTest, WeekOfTheYearCountsFromTheSeventh) {
    EXPECT_EQ(Num(F_DateGetWeek, {R(UtcDate(2021, 1, 6))}), 0);
    EXPECT_EQ(Num(F_DateGetWeek, {R(UtcDate(2021, 1, 7))}), 1);
}

// Days of the year count from one, but hours, minutes and seconds count the time elapsed: 5:30 is
// 330 minutes or 19800 seconds. By 1 March 2020 sixty whole days have passed.
TEST_F(DateTest, OfYearQueriesCountFromTheYearStart) {
    double d = UtcDate(2022, 1, 1, 5, 30);
    EXPECT_EQ(Num(F_DateGetHourOfYear, {R(d)}), 5);
    EXPECT_EQ(Num(F_DateGetDayOfYear, {R(d)}), 1);
    EXPECT_EQ(Num(F_DateGetMinuteOfYear, {R(d)}), 330);
    EXPECT_EQ(Num(F_DateGetSecondOfYear, {R(d)}), 19800);
    EXPECT_EQ(Num(F_DateGetHourOfYear, {R(UtcDate(2020, 3, 1))}), (31 + 29) * 24);
}

TEST_F(DateTest, ValidityFollowsTheCalendar) {
    struct {
        int y, m, d, hh, mm, ss;
        // The first row is a real calendar day but lies before 1970, so it is expected to be
        // refused.
        double valid;
    } cases[] = {{1969, 12, 31, 0, 0, 0, 0}, {2000, 2, 29, 23, 59, 59, 1}, {1900, 2, 29, 0, 0, 0, 0},
                 {2023, 2, 29, 0, 0, 0, 0},  {2023, 4, 31, 0, 0, 0, 0},    {2023, 13, 1, 0, 0, 0, 0},
                 {2023, 1, 1, 24, 0, 0, 0},  {2023, 1, 1, 0, 60, 0, 0},    {2023, 1, 1, 0, 0, 60, 0}};
    for (auto& c : cases)
        EXPECT_EQ(Num(F_DateValidDatetime, {R(c.y), R(c.m), R(c.d), R(c.hh), R(c.mm), R(c.ss)}), c.valid)
            << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(DateTest, TimezoneSettingIsUtcForAnyNonZero) {
    Num(F_DateSetTimezone, {R(0)});
    EXPECT_EQ(Num(F_DateGetTimezone, {}), 0);
    Num(F_DateSetTimezone, {R(1)});
    EXPECT_EQ(Num(F_DateGetTimezone, {}), 1);
    Num(F_DateSetTimezone, {R(2)});
    EXPECT_EQ(Num(F_DateGetTimezone, {}), 1);
}

TEST_F(DateTest, LocalSettingBreaksDownInTheZone) {
    ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
    Date_SetTimezone(0);
    double d = UtcDate(2023, 7, 1, 2); // 22:00 the day before in New York summer time
    EXPECT_EQ(Num(F_DateGetDay, {R(d)}), 30);
    EXPECT_EQ(Num(F_DateGetHour, {R(d)}), 22);
    // Creating from local fields has to apply the same summer offset in reverse, which brings back
    // the UTC day number.
    EXPECT_DOUBLE_EQ(Num(F_DateCreateDatetime, {R(2023), R(6), R(30), R(22), R(0), R(0)}), d);
}

TEST_F(DateTest, SpansAndComparisons) {
    double a = UtcDate(2020, 1, 1, 6), b = UtcDate(2020, 1, 3, 18);
    EXPECT_DOUBLE_EQ(Num(F_DateDaySpan, {R(a), R(b)}), 2.5);
    // The arguments are swapped on purpose: a span has no sign, while the comparisons below do.
    EXPECT_DOUBLE_EQ(Num(F_DateHourSpan, {R(b), R(a)}), 2.5 * 24);
    EXPECT_DOUBLE_EQ(Num(F_DateYearSpan, {R(a), R(b)}), 2.5 * 0.0027378507871321013);
    EXPECT_EQ(Num(F_DateCompareDatetime, {R(a), R(b)}), -1);
    EXPECT_EQ(Num(F_DateCompareDatetime, {R(b), R(a)}), 1);
    // Comparing dates ignores the fraction, so 10.9 and 10.1 are equal. Comparing times ignores
    // the whole days, so 10.9 comes after 11.1 because 0.9 exceeds 0.1.
    EXPECT_EQ(Num(F_DateCompareDate, {R(10.9), R(10.1)}), 0);
    EXPECT_EQ(Num(F_DateCompareTime, {R(10.9), R(11.1)}), 1);
    EXPECT_EQ(Num(F_DateDateOf, {R(10.75)}), 10);
    EXPECT_DOUBLE_EQ(Num(F_DateTimeOf, {R(10.75)}), 0.75);
}

TEST_F(DateTest, StringsFollowThePinnedLocale) {
    double d = UtcDate(2021, 3, 4, 5, 6, 7);
    struct {
        BuiltinRoutine routine;
        const char* expected;
    } cases[] = {{F_DateDatetimeString, "Thu Mar  4 05:06:07 2021"},
                 {F_DateDateString, "03/04/21"},
                 {F_DateTimeString, "05:06:07"}};
    for (auto& c : cases) {
        RValue s = Invoke(c.routine, "date_string", {R(d)});
        EXPECT_EQ(Text(s), c.expected);
        s.Free();
    }
}

TEST_F(DateTest, TodayIsToday) {
    double now = Num(F_DateCurrentDatetime, {});
    EXPECT_EQ(Num(F_DateIsToday, {R(now)}), 1);
    EXPECT_EQ(Num(F_DateIsToday, {R(now - 2)}), 0);
}

} // namespace
