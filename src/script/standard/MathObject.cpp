// The Math object: constants and functions over reals.
#include "core/base/Random.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace stdobj;

namespace {

// ToNumber of argument index; false after a throw.
bool Number(int argc, RValue* args, int index, double* out) {
    const int status = ToReal(Arg(argc, args, index), out);
    // A failed conversion has raised nothing yet, so the error is thrown here; a throwing one
    // already has its exception pending.
    if (status == kJSStatusFailed) JS_ThrowTypeError("NoMessage");
    return status == kJSStatusOk;
}

// The math function is a template argument, so each instance is a plain function that fits the
// callback column of the table in JS_InitMath. After a throw the result is left untouched.
template <double (*F)(double)>
void Unary(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 1) return SetReal(result, JS_NaN());
    double x = 0;
    if (Number(argc, args, 0, &x)) SetReal(result, F(x));
}

double Abs(double x) {
    return std::fabs(x);
}
double Round(double x) {
    // The C library's rounding to a 32-bit integer; out of range gives 0.
    if (!std::isfinite(x)) return 0;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(x);
    // Tested after rounding, since the cast below is undefined outside int32: 2147483647.4 rounds
    // into the range and is kept, 2147483647.5 rounds to 2147483648 and gives 0.
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    // Through the integer: -0.4 gives 0, not -0.
    return static_cast<double>(static_cast<int32_t>(r));
}
// Outside -1 to 1 the C library answers NaN, which is passed on as the result; asin does the same.
double Acos(double x) {
    return std::acos(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Ceil(double x) {
    return std::ceil(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Floor(double x) {
    return std::floor(x);
}
double Log(double x) {
    return std::log(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}
double Tan(double x) {
    return std::tan(x);
}

void Atan2(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 2) return SetReal(result, JS_NaN());
    double y = 0, x = 0;
    // The first argument is y, the second x: (1, -1) gives three quarters of pi. If y throws, x is
    // not converted.
    if (Number(argc, args, 0, &y) && Number(argc, args, 1, &x)) SetReal(result, std::atan2(y, x));
}

void Extreme(RValue* result, int argc, RValue* args, bool max) {
    // The starting value loses to every finite number, and it is the answer when there are no
    // arguments: max() is -Infinity, min() is Infinity.
    double running = max ? -INFINITY : INFINITY;
    for (int i = 0; i < argc; ++i) {
        double v = 0;
        if (!Number(argc, args, i, &v)) return;
        // NaN sticks, because no comparison with it is true: max(1, NaN, 5) stays NaN. The loop
        // still runs on, so later arguments are converted and may throw.
        if (std::isnan(v) || (max ? v > running : v < running)) running = v;
    }
    SetReal(result, running);
}

void Max(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    Extreme(result, argc, args, true);
}
void Min(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    Extreme(result, argc, args, false);
}

// Pow asks this only after NaN and infinite exponents are dealt with. 2.5 fails the first test, 4
// the second, and -3 passes both.
bool IsOddInteger(double y) {
    return std::trunc(y) == y && (JS_DoubleToInt32(y) & 1) != 0;
}

// The order of the cases matters: a zero exponent gives 1 even for a NaN base, so it is tested
// before x. The C library's pow gives 1 for a base of 1 with a NaN or infinite exponent, where
// this gives NaN, so those cases must not reach it.
double Pow(double x, double y) {
    if (std::isnan(y)) return JS_NaN();
    if (y == 0) return 1;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax > 1) return y > 0 ? INFINITY : 0.0;
        if (ax == 1) return JS_NaN();
        return y > 0 ? 0.0 : INFINITY;
    }
    if (x == INFINITY) return y > 0 ? INFINITY : 0.0;
    if (x == -INFINITY) {
        if (y > 0) return IsOddInteger(y) ? -INFINITY : INFINITY;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    // A negative base needs a whole exponent: -2 to the 3 is -8, -8 to the 0.5 is NaN.
    if (x != 0) return x > 0 || std::trunc(y) == y ? std::pow(x, y) : JS_NaN();
    // Only zero bases are left. -0 equals 0 in a comparison, so the sign bit is what tells them
    // apart: -0 to the -3 is -Infinity, 0 to the -3 is Infinity.
    if (!std::signbit(x)) return y > 0 ? 0.0 : INFINITY;
    if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
    return IsOddInteger(y) ? -INFINITY : INFINITY;
}

void PowMethod(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 2) return SetReal(result, JS_NaN());
    double x = 0, y = 0;
    // The exponent is converted before the base, so when both would throw, the exponent's
    // exception is the one raised.
    if (Number(argc, args, 1, &y) && Number(argc, args, 0, &x)) SetReal(result, Pow(x, y));
}

void RandomMethod(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    SetReal(result, Random_Real(32767.0));
}

} // namespace

// Needs JS_ObjectPrototype, which JS_InitObject sets, so that one has to run first.
void JS_InitMath() {
    KXObjectBase* math = NewPrototype(JS_ObjectPrototype, "Math");
    const struct {
        const char* name;
        double value;
    } constants[] = {
        {"E", 2.718281828459045},        {"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634},   {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    // Attributes 0 leave the constants neither writable, enumerable nor configurable.
    for (const auto& c : constants)
        math->AddReal(c.name, c.value, 0);
    const struct {
        const char* name;
        NativeCallback callback;
    } functions[] = {
        {"abs", Unary<Abs>},
        {"acos", Unary<Acos>},
        {"asin", Unary<Asin>},
        {"atan", Unary<Atan>},
        {"atan2", Atan2},
        {"ceil", Unary<Ceil>},
        {"cos", Unary<Cos>},
        {"exp", Unary<Exp>},
        {"floor", Unary<Floor>},
        {"log", Unary<Log>},
        {"max", Max},
        {"min", Min},
        {"pow", PowMethod},
        {"random", RandomMethod},
        {"round", Unary<Round>},
        {"sin", Unary<Sin>},
        {"sqrt", Unary<Sqrt>},
        {"tan", Unary<Tan>},
    };
    for (const auto& f : functions)
        JS_AddMethod(math, f.name, f.callback, 0, 0);
    if (KXObjectBase* global = JS_GlobalScopeObject()) global->AddObject("Math", math, 0);
}
