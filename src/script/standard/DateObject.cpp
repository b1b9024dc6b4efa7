// The Date object: constructor, "now", "UTC", "parse" and "toISOString";
// the other methods exist and throw.
#include "script/standard/DateObject.h"

#include "core/code/ArgumentReaders.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

using namespace stdobj;

namespace {

// Keeps a date as one double, the milliseconds since 1970-01-01 UTC, with NaN standing for an
// invalid date. Numeric parts go through JS_MakeDay and JS_MakeTime, which JS_MakeDate joins; each
// returns NaN for non-finite input, so one bad part spoils the whole result. Text takes the same
// path after ParseIso has split it into fields, and ToIsoString runs the other way through
// CivilFromDays. JS_InitDate must run before a date is constructed, because DateConstruct hands
// JS_DatePrototype to the wrapper it makes.
constexpr double kMsPerDay = 86400000.0;

// Gives one fixed NaN bit pattern, so every invalid time made here has identical bits.
double NaNTime() {
    return std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last and keeps it from shifting the
    // other months. January and February therefore belong to the previous year.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted first to get a floor:
    // year -1 gives era -1 and year-of-era 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Five months from March span 153 days, and the formula spreads them as 31 and 30. 1 January
    // has month index 10, giving 1532 / 5 = 306 days since 1 March.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 1970-01-01 itself, 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, using the same March-based years and 400-year eras. Day 0 becomes
// 719468, era 4, year-of-era 369, day-of-year 306 and month index 10, which is 1 January; the year
// then gains one to reach 1970.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far so that a plain division by 365 yields the year within
    // the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

// std::time counts whole seconds, so the milliseconds are zero.
double NowMs() {
    return static_cast<double>(std::time(nullptr)) * 1000.0;
}

} // namespace

// Each part is floored separately and none is limited to its usual range: 1.5 hours counts as 1,
// while 90 minutes simply gives 5400000 ms.
double JS_MakeTime(double hour, double min, double sec, double ms) {
    if (!std::isfinite(hour) || !std::isfinite(min) || !std::isfinite(sec) || !std::isfinite(ms))
        return NaNTime();
    return std::floor(hour) * 3600000.0 + std::floor(min) * 60000.0 + std::floor(sec) * 1000.0 +
           std::floor(ms);
}

double JS_MakeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NaNTime();
    // Months are zero-based and may lie outside 0 to 11; the excess moves into the year. Month 14
    // of 2020 becomes month 2 of 2021, and month -1 becomes month 11 of the year before.
    const double y = std::floor(year) + std::floor(std::floor(month) / 12);
    const double m = std::floor(month) - std::floor(std::floor(month) / 12) * 12;
    // Years far beyond any clip-able time: no day number.
    if (std::fabs(y) > 400000) return NaNTime();
    // Only the first of the month goes through the calendar. The date is added as a plain day
    // count, so 32 January lands on 1 February.
    return static_cast<double>(DaysFromCivil(static_cast<int64_t>(y), static_cast<int64_t>(m) + 1, 1)) +
           std::floor(date) - 1;
}

double JS_MakeDate(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) return NaNTime();
    return day * kMsPerDay + time;
}

// The limit is 100 million days either side of 1970, and fractions of a millisecond are dropped
// toward zero.
double JS_TimeClip(double time) {
    if (!std::isfinite(time) || std::fabs(time) > 8.64e15) return NaNTime();
    return std::trunc(time);
}

namespace {

double ParseIso(const std::string& text) {
    const char* p = text.c_str();
    double fields[7] = {1970, 1, 1, 0, 0, 0, 0};
    // Reads exactly n digits, and moves p only on success. The terminating zero is not a digit, so
    // the loop cannot run past the end of the text.
    auto digits = [&](int n, double* out) {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            value = value * 10 + (p[i] - '0');
        }
        *out = value;
        p += n;
        return true;
    };
    auto literal = [&](char c) {
        if (*p != c) return false;
        ++p;
        return true;
    };
    double offset = 0;
    // A return here ends only the scan; the date is still built below. Fields not reached keep
    // their defaults, so "2000-03" means 1 March 2000 at midnight.
    [&] {
        if (!digits(4, &fields[0])) return;
        if (!literal('-') || !digits(2, &fields[1])) return;
        if (!literal('-') || !digits(2, &fields[2])) return;
        if (!literal('T') || !digits(2, &fields[3]) || !literal(':') || !digits(2, &fields[4])) return;
        if (!literal(':') || !digits(2, &fields[5])) return;
        if (!literal('.') || !digits(3, &fields[6])) return;
        if (*p != '+' && *p != '-') return;
        const double sign = *p == '-' ? -1 : 1;
        ++p;
        double hours = 0, minutes = 0;
        if (!digits(2, &hours)) return;
        offset = sign * hours * 3600000.0;
        // The minutes are optional and share the sign of the hours: -03:30 gives -12600000 ms. The
        // offset is subtracted at the end, so 02:00 at +02:00 is midnight UTC.
        if (literal(':') && digits(2, &minutes)) offset += sign * minutes * 60000.0;
    }();
    return JS_MakeDate(JS_MakeDay(fields[0], fields[1] - 1, fields[2]),
                       JS_MakeTime(fields[3], fields[4], fields[5], fields[6])) -
           offset;
}

double ParseArgument(int argc, RValue* args) {
    if (argc < 1) return NaNTime();
    std::string text;
    if (ToStdString(&args[0], &text) != kJSStatusOk) return NaNTime();
    return ParseIso(text);
}

// Year, month, date, hours, minutes, seconds, ms from the arguments.
double TimeFromParts(int argc, RValue* args) {
    // Missing arguments keep these defaults; the month is zero-based but the date starts at 1.
    double parts[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 7 && i < argc; ++i)
        parts[i] = Arg_GetReal(args, argc, i);
    // The year itself is tested, before any rounding: -0.5 is no two-digit
    // year (the day computation floors it to -1).
    if (!std::isnan(parts[0]) && parts[0] >= 0 && parts[0] <= 99) parts[0] += 1900;
    return JS_TimeClip(JS_MakeDate(JS_MakeDay(parts[0], parts[1], parts[2]),
                                   JS_MakeTime(parts[3], parts[4], parts[5], parts[6])));
}

void DateConstruct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    double time = 0;
    if (argc == 0)
        time = NowMs();
    else if (argc == 1)
        time = args[0].Kind() == RValueKind::String ? ParseArgument(argc, args) : Arg_GetReal(args, argc, 0);
    else
        time = TimeFromParts(argc, args);
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = time;
    MakeWrapper(result, JS_DatePrototype, "Date", &value);
}

void DateCall(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
    HeldValue wrapper;
    DateConstruct(&wrapper.value, self, other, argc, args);
    HeldValue text;
    // On failure the result is left as it was.
    if (F_JS_ToString(&text.value, &wrapper.value) != kJSStatusOk) return;
    result->Free();
    *result = text.value;
    // The text now belongs to the result, so the holder must let go of it or both would refer to
    // the same value.
    RValue_MakeUndefined(&text.value);
}

void Now(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    SetReal(result, NowMs());
}

void Utc(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    SetReal(result, TimeFromParts(argc, args));
}

void Parse(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    // std::string cannot be built from a null pointer, hence the substitute.
    SetReal(result, ParseIso(text ? text : ""));
}

void ToIsoString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    RValue raw;
    if (self) JS_GetProperty(self, &raw, "[[PrimitiveValue]]");
    if (!self || raw.Kind() == RValueKind::Unset) return JS_ThrowRangeError("NoMessage");
    double t = 0;
    // Any object with a primitive value is taken (a Number object's too):
    // beyond the dates' range its day would not fit the calendar's integers.
    if (ToReal(&raw, &t) != kJSStatusOk || std::isnan(JS_TimeClip(t))) return JS_ThrowRangeError("NoMessage");
    // Floored, so times before 1970 give non-negative clock fields.
    const double day = std::floor(t / kMsPerDay);
    // With t = -1 the day is -1 and this is 86399999, printed as 23:59:59.999 on 1969-12-31.
    const double inDay = t - day * kMsPerDay;
    int64_t y = 0;
    int m = 0, d = 0;
    CivilFromDays(static_cast<int64_t>(day), &y, &m, &d);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(y), m, d,
                  static_cast<int>(std::floor(inDay / 3600000.0)),
                  static_cast<int>(std::fmod(std::floor(inDay / 60000.0), 60.0)),
                  static_cast<int>(std::fmod(std::floor(inDay / 1000.0), 60.0)),
                  static_cast<int>(std::fmod(inDay, 1000.0)));
    SetText(result, text);
}

void Unimplemented(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

} // namespace

void JS_InitDate() {
    JS_DatePrototype = NewPrototype(JS_ObjectPrototype, "Date");
    static const char* const kMethods[] = {
        "toString",
        "toDateString",
        "toTimeString",
        "toLocaleString",
        "toLocaleDateString",
        "toLocaleTimeString",
        "valueOf",
        "getTime",
        "getFullYear",
        "getUTCFullYear",
        "getMonth",
        "getUTCMonth",
        "getDate",
        "getUTCDate",
        "getDay",
        "getUTCDay",
        "getHours",
        "getUTCHours",
        "getMinutes",
        "getUTCMinutes",
        "getSeconds",
        "getUTCSeconds",
        "getMilliseconds",
        "getUTCMilliseconds",
        "getTimezoneOffset",
        "setTime",
        "setMilliseconds",
        "setUTCMilliseconds",
        "setSeconds",
        "setUTCSeconds",
        "setMinutes",
        "setUTCMinutes",
        "setHours",
        "setUTCHours",
        "setDate",
        "setUTCDate",
        "setMonth",
        "setUTCMonth",
        "setFullYear",
        "setUTCFullYear",
        "toUTCString",
        "toISOString",
        "toJSON",
    };
    // The names are compared as text, since comparing the pointers would not reliably match equal
    // literals.
    for (const char* name : kMethods)
        JS_AddMethod(JS_DatePrototype, name, std::string(name) == "toISOString" ? ToIsoString : Unimplemented,
                     0, kMethodAttributes);
    CScriptRef* constructor = FunctionObject_NewBuiltin(DateCall, 7, false);
    // Construction yields the wrapper object, while a plain call goes to DateCall and yields its
    // text.
    constructor->construct = DateConstruct;
    JS_AddMethod(constructor, "now", Now, 0, 0);
    JS_AddMethod(constructor, "UTC", Utc, 7, 0);
    JS_AddMethod(constructor, "parse", Parse, 0, 0);
    JS_FinishConstructor(constructor, JS_DatePrototype, "Date", kMethodAttributes, 0);
}
