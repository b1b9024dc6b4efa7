// Number and Boolean objects, the Math object and the Date object.
#include "StandardTestSupport.h"

#include "script/standard/DateObject.h"

using namespace stdtest;

namespace {

// Checks the number, boolean, math and date built-ins by calling them as a script would and
// comparing text or numbers with fixed answers. Each fixture adds small helpers that wrap C++
// doubles as script values, make the call and unwrap the result. Number and Date methods are
// looked up on their prototype and run on a newly constructed object, while Math functions and
// Date.UTC are called on the global object of that name. Several expected values pin behaviour
// that differs from the language standard.
class NumberObject : public StandardTest {
protected:
    KXObjectBase* Wrap(double x) { return Construct("Number", {Real(x)})->obj; }
    // Wraps x anew for each call, so no state passes from one call to the next.
    std::string T(const char* method, double x, std::vector<RValue> args = {}) {
        return Text(*CallOn(JS_NumberPrototype, method, Wrap(x), std::move(args)));
    }
};

TEST_F(NumberObject, RadixAndFormatsAgreeWithNode) {
    struct Case {
        const char* method;
        double x;
        double arg; // NaN: no argument
        const char* expected;
    };
    // In radix 2, -2.5 is the sign, "10" for 2 and ".1" for one half. The double nearest to 1.005
    // lies slightly below it, so two digits give "1.00" and not "1.01". toPrecision counts
    // significant digits, so leading zeros in 0.00012 are not counted.
    const Case cases[] = {
        {"toString", 255, 16, "ff"},
        {"toString", -2.5, 2, "-10.1"},
        {"toString", 0.25, 2, "0.01"},
        {"toString", 0.1, 2, "0.0001100110011001100110011001100110011001100110011001101"},
        {"toFixed", 1.005, 2, "1.00"},
        {"toPrecision", 5, 3, "5.00"},
        {"toPrecision", 123.456, 4, "123.5"},
        {"toPrecision", 0.000123, 2, "0.00012"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        if (!std::isnan(c.arg)) args.push_back(Real(c.arg));
        EXPECT_EQ(T(c.method, c.x, args), c.expected) << c.method << " " << c.x;
    }
    // Radix 10 is the number's own text, not the digit loop of other radixes
    // (which writes 1e21 in full and 0.1's binary value digit by digit).
    EXPECT_EQ(T("toString", 12.5, {Real(10)}), T("toString", 12.5));
    EXPECT_EQ(T("toString", 1e21, {Real(10)}), "1e+21");
    EXPECT_EQ(T("toString", 0.1, {Real(10)}), "0.1");
    // From 1e21 on, toFixed gives the number's plain text and ignores the requested digits.
    EXPECT_EQ(T("toFixed", 1e21, {Real(2)}), T("toString", 1e21));
    EXPECT_EQ(T("toExponential", 123.456), "1.23456e+02"); // C library form
}

TEST_F(NumberObject, RadixFractionDigitsAreCapped) {
    // One half never ends in radix 3: 0.5 * 3 is 1.5, which writes a 1 and leaves 0.5 again. Only
    // a cap on the digits stops the loop.
    const std::string third = T("toString", 0.5, {Real(3)});
    EXPECT_EQ(third.rfind("0.1111111111", 0), 0u) << third;
    EXPECT_LE(third.size(), 60u);
    // 5e-324 is 2^-1074, so its single 1 stands at the 1074th binary place. With "0." that makes
    // 1076 characters, and a tighter cap would leave nothing but zeros; the last character shows
    // that the 1 was reached.
    const std::string tiny = T("toString", 5e-324, {Real(2)});
    EXPECT_LE(tiny.size(), 1200u);
    EXPECT_EQ(tiny.back(), '1');
}

TEST_F(NumberObject, RangeErrorsAndClassChecks) {
    EXPECT_EQ(Thrown([&] { T("toString", 1, {Real(1)}); }),
              "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    EXPECT_EQ(Thrown([&] { T("toString", 1, {Real(37)}); }),
              "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    EXPECT_EQ(Thrown([&] { T("toPrecision", 1, {Real(0)}); }),
              "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
    EXPECT_EQ(Thrown([&] { T("toFixed", 1, {Real(21)}); }),
              "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
    // Zero digits are accepted, and 1.5 rounds up to "2".
    EXPECT_EQ(T("toFixed", 1.5, {Real(0)}), "2");
    // The prototype is itself a Number holding 0, so it passes the class check that a plain object
    // fails.
    EXPECT_EQ(CallOn(JS_NumberPrototype, "valueOf", JS_NumberPrototype)->real, 0);
    EXPECT_EQ(Thrown([&] { CallOn(JS_NumberPrototype, "toString", NewObject()); }),
              "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    EXPECT_EQ(T("toString", NAN, {Real(2)}), "NaN");
}

TEST_F(NumberObject, BooleanObject) {
    EXPECT_EQ(Text(*CallOn(JS_BooleanPrototype, "toString", JS_BooleanPrototype)), "false");
    KXObjectBase* t = Construct("Boolean", {S("x")})->obj;
    EXPECT_EQ(Text(*CallOn(JS_BooleanPrototype, "toString", t)), "true");
    RValue* v = CallOn(JS_BooleanPrototype, "valueOf", t);
    // The kind is Bool, yet the value is still read from the real field.
    EXPECT_EQ(v->Kind(), RValueKind::Bool);
    EXPECT_EQ(v->real, 1.0);
    EXPECT_EQ(CallGlobal("Boolean", {Real(0)})->real, 0.0);
    EXPECT_EQ(Thrown([&] { CallOn(JS_BooleanPrototype, "toString", NewObject()); }),
              "TypeError: Boolean.toString : object is not a Boolean");
    RValue holder;
    JS_GetProperty(t, &holder, "constructor");
    // Slot 0 of the constructed object holds another object whose "constructor" leads back to the
    // first. The check fixes both that link and the slot's position.
    const RValue* slot0 = t->GetSlot(0);
    ASSERT_NE(slot0, nullptr);
    RValue self;
    JS_GetProperty(slot0->obj, &self, "constructor");
    EXPECT_EQ(self.obj, t);
}

class MathObject : public StandardTest {
protected:
    // Reads the real field without checking the kind, so it suits only functions that return a
    // number.
    double Call(const char* name, std::vector<double> args) {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(Real(a));
        return Static("Math", name, values)->real;
    }
};

TEST_F(MathObject, FunctionsAndTheirEdges) {
    EXPECT_EQ(Call("round", {2.5}), 3);
    EXPECT_EQ(Call("round", {-2.5}), -3); // halves away from zero (Node.js: -2)
    // 1e10 is beyond the 32-bit integer range and comes back as 0, not as itself.
    EXPECT_EQ(Call("round", {1e10}), 0);
    // With no arguments the result is negative infinity, the value that any other number would
    // exceed.
    EXPECT_EQ(Call("max", {}), -INFINITY);
    EXPECT_TRUE(std::isnan(Call("max", {1, NAN, 3})));
    EXPECT_EQ(Call("min", {3, 1, 2}), 1);
    EXPECT_EQ(Call("pow", {NAN, 0}), 1);
    // A negative base with a fractional exponent gives NaN, even though -8 has the real cube root
    // -2.
    EXPECT_TRUE(std::isnan(Call("pow", {-8, 1.0 / 3})));
    // An odd negative exponent keeps the sign of the zero, so the result is negative infinity.
    EXPECT_EQ(Call("pow", {-0.0, -3}), -INFINITY);
    EXPECT_EQ(Call("pow", {2, 10}), 1024);
    EXPECT_TRUE(std::isnan(Call("abs", {})));
    EXPECT_DOUBLE_EQ(Call("atan2", {1, 1}), 0.7853981633974483);
    RValue pi;
    JS_GetProperty(GlobalObjectMember("Math"), &pi, "PI");
    EXPECT_EQ(pi.real, 3.141592653589793);
    // The results run from 0 to below 32767, not to below 1. At least one of the hundred draws
    // must pass 1 to show the wider range.
    bool aboveOne = false;
    for (int i = 0; i < 100; ++i) {
        const double r = Call("random", {});
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 32767);
        aboveOne = aboveOne || r > 1;
    }
    EXPECT_TRUE(aboveOne);
}

class DateObject : public StandardTest {
protected:
    std::string Iso(double t) {
        KXObjectBase* date = Construct("Date", {Real(t)})->obj;
        return Text(*CallOn(JS_DatePrototype, "toISOString", date));
    }
    // Takes year, month and so on in script order, with months counted from 0; parts left out at
    // the end take their defaults.
    double Utc(std::vector<double> parts) {
        std::vector<RValue> args;
        for (double p : parts)
            args.push_back(Real(p));
        return Static("Date", "UTC", args)->real;
    }
};

TEST_F(DateObject, ArithmeticAgreesWithNode) {
    // Month 2 is March, so this is the same instant that the Iso check below prints as 2024-03-01.
    EXPECT_EQ(Utc({2024, 2, 1}), 1709251200000.0);
    EXPECT_EQ(Utc({2023, 10, 15, 12, 30, 45, 123}), 1700051445123.0);
    EXPECT_EQ(Utc({100, 0}), -59011459200000.0);
    EXPECT_EQ(Iso(Utc({1999, 0})), "1999-01-01T00:00:00.000Z");
    EXPECT_EQ(Iso(-1), "1969-12-31T23:59:59.999Z"); // floored
    EXPECT_EQ(Iso(1709251200000.0), "2024-03-01T00:00:00.000Z");
    EXPECT_EQ(Iso(1709251200000.0 - 1), "2024-02-29T23:59:59.999Z"); // a leap day
}

TEST_F(DateObject, TwoDigitYearsAndConstruction) {
    // Year 99 means 1999, while 100 is taken as written and printed with four digits.
    KXObjectBase* d = Construct("Date", {Real(99), Real(0)})->obj;
    EXPECT_EQ(Text(*CallOn(JS_DatePrototype, "toISOString", d)), "1999-01-01T00:00:00.000Z");
    KXObjectBase* e = Construct("Date", {Real(100), Real(0)})->obj;
    EXPECT_EQ(Text(*CallOn(JS_DatePrototype, "toISOString", e)), "0100-01-01T00:00:00.000Z");
    EXPECT_EQ(Thrown([&] { CallGlobal("Date", {}); }), "ReferenceError: unimplemented function");
    EXPECT_EQ(Thrown([&] { CallOn(JS_DatePrototype, "getTime", d); }),
              "ReferenceError: unimplemented function");
    // An object that is no Date gives the same error as a Date holding NaN.
    EXPECT_EQ(Thrown([&] { CallOn(JS_DatePrototype, "toISOString", NewObject()); }), "RangeError: NoMessage");
    EXPECT_EQ(Thrown([&] { Iso(NAN); }), "RangeError: NoMessage");
    // The current time comes in whole seconds, so the milliseconds are 0.
    EXPECT_EQ(std::fmod(Static("Date", "now")->real, 1000.0), 0.0);
}

TEST_F(DateObject, ParseReadsTheIsoForm) {
    auto parse = [&](const char* text) { return Static("Date", "parse", {S(text)})->real; };
    EXPECT_EQ(parse("2020-05-17"), 1589673600000.0);
    // Text without digits gives 0, the start of 1970, and not NaN.
    EXPECT_EQ(parse("no digits"), 0.0);
    // An offset of +01:00 is ahead of UTC, so 10:20 there is 09:20 in UTC; text without an offset
    // is read as UTC.
    EXPECT_EQ(parse("2020-05-17T10:20:30.456+01:00"), parse("2020-05-17T09:20:30.456"));
    // Formatting and parsing must undo each other to the millisecond, also on the leap day
    // 2000-02-29 (951782400000) and in the last millisecond of 2099.
    for (double t : {0.0, 1.0, 1589673600123.0, 951782400000.0, 4102444799999.0}) {
        const std::string text = Iso(t);
        EXPECT_EQ(parse(text.c_str()), t) << text;
    }
    KXObjectBase* d = Construct("Date", {S("2020-05-17")})->obj;
    EXPECT_EQ(Text(*CallOn(JS_DatePrototype, "toISOString", d)), "2020-05-17T00:00:00.000Z");
}

} // namespace
