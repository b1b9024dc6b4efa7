/*
 * Tests how script values become numbers and text under JavaScript-like rules. Two helpers wrap
 * F_JS_ToNumber and F_JS_ToString: each prepares an Unset result, expects an OK status and hands
 * back plain C++ data to compare. The tests cover the grammar of numeric text, the step from Real
 * to Int64 for large hexadecimal numbers, the other value kinds, and the text form of values.
 */
#include "core/support/ConversionTestSupport.h"

#include "core/services/ObjectConversions.h"

#include <cmath>
#include <limits>
#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace object_conversions_cases {

using namespace convtest;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The number of a value: its kind and payload after ToNumber.
struct Number {
    RValueKind kind;
    double real;
    int64_t integer;
};

class StringParseToNumber : public ConversionFixture {
protected:
    Number ToNumber(const V& v, bool prefer64 = false) {
        // Starts as Unset so that a conversion which writes nothing can be recognised, as the
        // array case does.
        RValue result;
        result.flags = 0;
        result.kind = static_cast<uint32_t>(RValueKind::Unset);
        result.i64 = 0;
        EXPECT_EQ(F_JS_ToNumber(&result, Make(v), prefer64), kJSStatusOk);
        // Only the payload that matches the kind is read; the other stays 0.
        return {result.Kind(), result.Kind() == RValueKind::Real ? result.real : 0.0,
                result.Kind() == RValueKind::Int64 ? result.i64 : 0};
    }

    std::string ToString(const V& v) {
        RValue result;
        RValue_InitUnset(&result);
        EXPECT_EQ(F_JS_ToString(&result, Make(v)), kJSStatusOk);
        // The text is copied out before Free gives up the result's string.
        std::string text = result.Kind() == RValueKind::String && result.str ? result.str->Text() : "<none>";
        result.Free();
        return text;
    }
};

TEST_F(StringParseToNumber, TextGrammar) {
    // 0x7FFFFFFF is 2^31 - 1, the largest hexadecimal value here that stays a Real. Empty and
    // blank text count as 0, not NaN.
    const struct {
        const char* text;
        double value; // NaN rows are checked by their bits
    } rows[] = {
        {" \t0x1F  ", 31.0},
        {"0x7FFFFFFF", 2147483647.0},
        {"-Infinity", -kInf},
        {"+Infinity", kInf},
        {"Infinity  ", kInf},
        {"  12.5e1 ", 125.0},
        {"-0x10", -16.0}, // a sign hands the text to the strtod rules
        {"", 0.0},
        {"   ", 0.0},
        {"\xC2\xA0"
         "7\xE2\x80\xA8",
         7.0}, // U+00A0 and U+2028 are white space
    };
    for (const auto& row : rows) {
        Number n = ToNumber(Str(row.text));
        EXPECT_EQ(n.kind, RValueKind::Real) << row.text;
        EXPECT_EQ(n.real, row.value) << row.text;
    }
    // The whole text must be a number: "12abc" gives NaN, not 12. Case matters too, so "infinity"
    // fails where "Infinity" passes. NaN never equals itself, hence the separate loop.
    for (const char* text : {"0x", "5X1", "infinity", "12abc", ".", "-", "abc", "0x1G"}) {
        Number n = ToNumber(Str(text));
        EXPECT_EQ(n.kind, RValueKind::Real) << text;
        EXPECT_TRUE(JS_IsNaNResult(n.real)) << text << " gave " << n.real;
    }
}

TEST_F(StringParseToNumber, HexadecimalBeyondInt32IsAnInt64) {
    // One above the largest int32: 2^31 = 2147483648.
    Number beyond = ToNumber(Str("0x80000000"));
    EXPECT_EQ(beyond.kind, RValueKind::Int64);
    EXPECT_EQ(beyond.integer, 2147483648);
    // The prefer64 flag makes even a small value such as 31 an Int64.
    Number preferred = ToNumber(Str("0x1F"), true);
    EXPECT_EQ(preferred.kind, RValueKind::Int64);
    EXPECT_EQ(preferred.integer, 31);
    // The digits are a 1 and sixteen Fs. The leading 1 falls off the top, and the 64 set bits that
    // remain read as -1.
    Number wrapped = ToNumber(Str("0x1FFFFFFFFFFFFFFFF"), true); // 17 digits wrap in 64 bits
    EXPECT_EQ(wrapped.integer, -1);
}

TEST_F(StringParseToNumber, OtherKinds) {
    EXPECT_TRUE(JS_IsNaNResult(ToNumber(Of(RValueKind::Undefined)).real));
    EXPECT_EQ(ToNumber(Of(RValueKind::Null)).real, 0.0);
    EXPECT_EQ(ToNumber(Object(Obj::Instance)).real, 123456.0);
    // A bool is normalised, so a stored 2.0 counts as 1.
    EXPECT_EQ(ToNumber(Bool(2.0)).real, 1.0);
    EXPECT_EQ(ToNumber(I64(-9)).real, -9.0);
    EXPECT_EQ(ToNumber(StrNoRecord()).real, 0.0);
    EXPECT_EQ(ToNumber(ArrayValue()).kind, RValueKind::Unset) << "no number: the caller's value stays";
}

TEST_F(StringParseToNumber, TextOfValues) {
    EXPECT_EQ(ToString(Real(0.1)), "0.1");
    // Negative zero loses its sign in text.
    EXPECT_EQ(ToString(Real(-0.0)), "0");
    EXPECT_EQ(ToString(Real(std::nan(""))), "NaN");
    EXPECT_EQ(ToString(Real(-kInf)), "-Infinity");
    EXPECT_EQ(ToString(I32(5)), "5");
    // A bool holding NaN reads as true, although NaN itself is falsy in JavaScript.
    EXPECT_EQ(ToString(Bool(std::nan(""))), "true");
    EXPECT_EQ(ToString(Bool(0.0)), "false");
    EXPECT_EQ(ToString(Of(RValueKind::Undefined)), "undefined");
    EXPECT_EQ(ToString(Of(RValueKind::Null)), "null");
    EXPECT_EQ(ToString(Str("abc")), "abc");
    EXPECT_EQ(ToString(Ptr(8)), "[[unknown]]");
}

} // namespace

} // namespace object_conversions_cases
