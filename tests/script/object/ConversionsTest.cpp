// ToNumber, ToString, ToPrimitive, ToBoolean and the integer conversions.
#include "script/support/ScriptTestSupport.h"

#include "script/number/NumberToText.h"

#include <cmath>
#include <limits>

using namespace scripttest;

namespace {

// Gathers the scaffolding for one conversion, so that a test can state an input and compare the
// outcome. Both helpers check the status with EXPECT, so a failed conversion is recorded but the
// caller still gets the result slot to look at.
class Conversions : public ObjectLibraryTest {
protected:
    // The result starts as Undefined, so a Real or Int64 kind seen by the caller was written by
    // the conversion and isn't left over.
    RValue Number(const char* text, bool prefer64 = false) {
        RValue* source = Value();
        RValue_MakeString(source, text);
        RValue result = Kind(RValueKind::Undefined);
        EXPECT_EQ(F_JS_ToNumber(&result, source, prefer64), kJSStatusOk);
        return result;
    }
    // The value is taken by copy, which gives the conversion an address to read from even when the
    // caller passes a temporary such as Real(0.1).
    std::string String(RValue value) {
        RValue* result = Value();
        EXPECT_EQ(F_JS_ToString(result, &value), kJSStatusOk);
        return Text(*result);
    }
};

TEST_F(Conversions, TheNumberGrammarOfStrings) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected; // NaN: the library's NaN bits
    };
    const Case cases[] = {
        {" \t0x1F  ", 31},
        {"0x7FFFFFFF", 2147483647},
        {"-Infinity", -inf},
        {"+Infinity", inf},
        {"Infinity", inf},
        {"", 0},
        {"   ", 0},
        {"12.5e1", 125},
        {"\xE2\x80\xA8 7 \xC2\xA0", 7}, // line separator and no-break space around it
        {"\xE3\x80\x80"
         "8",
         8}, // ideographic space (Zs)
        {".5", 0.5},
        {"0x", NAN},
        {"5X1", NAN},
        {"infinity", NAN},
        {"12abc", NAN},
        {".", NAN},
        {"-", NAN},
        {"\xCC\x80"
         "1",
         NAN}, // a combining mark (Mn) is no white space
    };
    for (const Case& c : cases) {
        RValue n = Number(c.text);
        // The kind is settled before the payload is read. Even 0x7FFFFFFF, the largest signed
        // 32-bit value, must arrive as a Real.
        ASSERT_EQ(n.Kind(), RValueKind::Real) << c.text;
        // NaN compares unequal to everything, itself included, so these rows can't go through
        // EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(JS_IsNaNResult(n.real)) << c.text << " gave " << n.real;
        else
            EXPECT_EQ(n.real, c.expected) << c.text;
    }
}

TEST_F(Conversions, HexadecimalTextsBeyondInt32AreInt64) {
    // 0x80000000 is 2^31 = 2147483648, one more than a signed 32-bit integer holds, and so the
    // first hexadecimal value to become Int64.
    RValue big = Number("0x80000000");
    EXPECT_EQ(big.Kind(), RValueKind::Int64);
    EXPECT_EQ(big.i64, 2147483648);
    // With prefer64 set the size no longer decides: 16 would fit in 32 bits but still comes back
    // as Int64.
    RValue small = Number("0x10", true);
    EXPECT_EQ(small.Kind(), RValueKind::Int64);
    EXPECT_EQ(small.i64, 16);
    // The range is judged on the wrapped signed value, not on the length of the text, so sixteen F
    // digits end up as a Real although the shorter 0x80000000 doesn't.
    RValue wrapped = Number("0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(wrapped.Kind(), RValueKind::Real); // -1 as a signed 64-bit integer
    EXPECT_EQ(wrapped.real, -1);
}

TEST_F(Conversions, WhiteSpaceFollowsTheCategoryTable) {
    EXPECT_TRUE(JS_IsWhiteSpace(0x2028));
    EXPECT_TRUE(JS_IsWhiteSpace(0x2029)); // Zp
    EXPECT_TRUE(JS_IsWhiteSpace(0x0903)); // Mc counts, as the table says
    EXPECT_TRUE(JS_IsWhiteSpace(0xE000)); // Co
    EXPECT_TRUE(JS_IsWhiteSpace(0xFEFF)); // Cf
    EXPECT_FALSE(JS_IsWhiteSpace(0x41));
    EXPECT_FALSE(JS_IsWhiteSpace(0x85)); // below 160 only the listed ones
    EXPECT_FALSE(JS_IsWhiteSpace(0x4E00));
    // One past U+10FFFF, the last Unicode code point; a lookup by category has to answer false
    // here too.
    EXPECT_FALSE(JS_IsWhiteSpace(0x110000));
}

TEST_F(Conversions, NumbersOfOtherKinds) {
    RValue result = Kind(RValueKind::Undefined);
    F_JS_ToNumber(&result, Value(Kind(RValueKind::Undefined)), false);
    EXPECT_TRUE(JS_IsNaNResult(result.real));
    F_JS_ToNumber(&result, Value(Kind(RValueKind::Null)), false);
    EXPECT_EQ(result.real, 0);
    auto* instance = new CInstance(-1, 4321);
    Value(ObjectValue(instance));
    F_JS_ToNumber(&result, Value(ObjectValue(instance)), false);
    EXPECT_EQ(result.real, 4321);
    RValue array = Kind(RValueKind::Array);
    // 77 is a marker: an array has no numeric conversion here, and the result slot must keep what
    // it held before the call.
    RValue untouched = Real(77);
    F_JS_ToNumber(&untouched, &array, false);
    EXPECT_EQ(untouched.real, 77);
}

TEST_F(Conversions, StringsOfNumbersAndOtherKinds) {
    RValue nanBool = Kind(RValueKind::Bool);
    nanBool.real = NAN;
    RValue int32 = Kind(RValueKind::Int32);
    int32.i32 = 5;
    EXPECT_EQ(String(Real(0.1)), "0.1");
    // Dtoa_FormatDouble writes "-0" for this value, so the sign of zero has to be dropped by the
    // string conversion itself.
    EXPECT_EQ(String(Real(-0.0)), "0");
    EXPECT_EQ(String(Real(1e21)), "1e+21");
    EXPECT_EQ(String(Real(123.456)), "123.456");
    EXPECT_EQ(String(Real(NAN)), "NaN");
    EXPECT_EQ(String(Real(-INFINITY)), "-Infinity");
    EXPECT_EQ(String(int32), "5");
    EXPECT_EQ(String(nanBool), "true");
    EXPECT_EQ(String(Kind(RValueKind::Null)), "null");
    EXPECT_EQ(String(Kind(RValueKind::Undefined)), "undefined");
    EXPECT_EQ(String(Kind(RValueKind::Vec3)), "[[unknown]]");
}

TEST_F(Conversions, NumberLayoutOfTheTextForm) {
    struct Case {
        double value;
        const char* text;
    };
    // With k digits and the decimal point after decpt of them, plain text reaches up to decpt = k
    // + 20. 1.5e21 has k = 2 and decpt = 22, just inside; 1.5e22 has decpt = 23 and takes an
    // exponent. At the small end 0.000001 has decpt -5 and stays plain, while 1e-7 has -6.
    const Case cases[] = {{1e20, "100000000000000000000"},
                          {1.5e21, "1500000000000000000000"},
                          {1.5e22, "1.5e+22"},
                          {0.000001, "0.000001"},
                          {1e-7, "1e-7"},
                          {5e-324, "5e-324"},
                          {1.7976931348623157e308, "1.7976931348623157e+308"},
                          {-2.5, "-2.5"}};
    for (const Case& c : cases) {
        char buffer[256];
        ASSERT_NE(Dtoa_FormatDouble(buffer, &c.value, 0, sizeof buffer), nullptr) << c.text;
        EXPECT_STREQ(buffer, c.text);
    }
    // "1" and its zero need two bytes, but shortest form demands a buffer of at least 10, so 9
    // fails.
    char small[9];
    const double value = 1;
    EXPECT_EQ(Dtoa_FormatDouble(small, &value, 0, sizeof small), nullptr);
}

TEST_F(Conversions, IntegerConversionsWrapAndHandleTheEdges) {
    struct Case {
        double value;
        double int32;
        double uint32;
    };
    // The fraction is cut toward zero first, then the integer is taken modulo 2^32. -2.7 becomes
    // -2, which as unsigned is 4294967296 - 2 = 4294967294. 2^63 is a multiple of 2^32 and leaves
    // 0.
    const Case cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0},
        {-1, -1, 4294967295.0},
        {4294967296.0, 0, 0},
        {NAN, 0, 0},
        {INFINITY, 0, 0},
        {-INFINITY, 0, 0},
        {-2.7, -2, 4294967294.0},
        {9223372036854775808.0, 0, 0},  // 2^63
        {-9223372036854775808.0, 0, 0}, // -2^63
        {1e300, 0, 0},
        {4294967297.5, 1, 1},
    };
    for (const Case& c : cases) {
        RValue result = Kind(RValueKind::Undefined);
        ASSERT_EQ(F_JS_ToInt32(&result, Value(Real(c.value))), kJSStatusOk);
        EXPECT_EQ(result.real, c.int32) << c.value;
        ASSERT_EQ(F_JS_ToUint32(&result, Value(Real(c.value))), kJSStatusOk);
        EXPECT_EQ(result.real, c.uint32) << c.value;
    }
    // Truncation, not floor, which would give -4.
    EXPECT_EQ(JS_ToInteger(Value(Real(-3.5))), -3);
    EXPECT_EQ(JS_ToInteger(Value(Kind(RValueKind::Undefined))), 0);
}

TEST_F(Conversions, BooleansByKind) {
    RValue zero64 = Kind(RValueKind::Int64);
    RValue* empty = Value();
    RValue_MakeString(empty, "");
    RValue* text = Value();
    RValue_MakeString(text, "0");
    EXPECT_FALSE(JS_ToBoolean(&zero64));
    EXPECT_FALSE(JS_ToBoolean(empty));
    // A string is judged by whether it is empty, not by the number it spells.
    EXPECT_TRUE(JS_ToBoolean(text));
    EXPECT_FALSE(JS_ToBoolean(Value(Real(NAN))));
    // The object kind alone makes it true; the null pointer inside must not be followed.
    EXPECT_TRUE(JS_ToBoolean(Value(ObjectValue(nullptr))));
    // a Bool by its payload, where NaN counts as true as it does not for a real
    RValue flag = Kind(RValueKind::Bool);
    EXPECT_FALSE(JS_ToBoolean(&flag));
    flag.real = NAN;
    EXPECT_TRUE(JS_ToBoolean(&flag));
    flag.real = 2;
    EXPECT_TRUE(JS_ToBoolean(&flag));
    RValue array = Kind(RValueKind::Array);
    EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&array); }), "unhandled type (2) for JS_ToBoolean");
}

// Shared by every test that installs ValueOfGivesObject, so a test that checks the count must
// reset it first.
int g_valueOfCalls = 0;
// Returns the object itself, which is no primitive, and so forces the caller on to its next
// method. The old content of the slot is freed before it is overwritten.
void ValueOfGivesObject(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    ++g_valueOfCalls;
    result->Free();
    *result = ObjectValue(self);
}
void ToStringGivesText(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->Free();
    // Gives the freed slot a defined, empty state before the string is built in it.
    RValue_MakeUndefined(result);
    RValue_MakeString(result, "from toString");
}
void ValueOfGivesNumber(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
    result->Free();
    *result = Real(12);
}

TEST_F(Conversions, ToPrimitiveTriesTheMethodsInHintOrder) {
    KXObjectBase* object = NewObject();
    JS_AddMethod(object, "valueOf", ValueOfGivesObject, 0, 6);
    JS_AddMethod(object, "toString", ToStringGivesText, 0, 6);
    g_valueOfCalls = 0;
    RValue* primitive = Value();
    // The Real hint asks valueOf first. Its object is rejected and toString is tried; that text is
    // accepted although the hint named a number. The count of 1 shows valueOf isn't asked again.
    EXPECT_EQ(F_JS_ToPrimitive(primitive, Value(ObjectValue(object)), RValueKind::Real), kJSStatusOk);
    EXPECT_EQ(Text(*primitive), "from toString");
    EXPECT_EQ(g_valueOfCalls, 1);

    KXObjectBase* numeric = NewObject();
    JS_AddMethod(numeric, "valueOf", ValueOfGivesNumber, 0, 6);
    JS_AddMethod(numeric, "toString", ToStringGivesText, 0, 6);
    RValue number = Kind(RValueKind::Undefined);
    // The same object gives 12 here and its text below, because the string conversion asks
    // toString first.
    F_JS_ToNumber(&number, Value(ObjectValue(numeric)), false);
    EXPECT_EQ(number.real, 12);
    EXPECT_EQ(String(ObjectValue(numeric)), "from toString");

    KXObjectBase* neither = NewObject();
    JS_AddMethod(neither, "valueOf", ValueOfGivesObject, 0, 6);
    JS_AddMethod(neither, "toString", ValueOfGivesObject, 0, 6);
    RValue* failed = Value();
    // When both methods return objects the conversion reports a failed status, whereas the
    // unsupported kind below raises an error text.
    EXPECT_EQ(F_JS_ToString(failed, Value(ObjectValue(neither))), kJSStatusFailed);
    RValue vec = Kind(RValueKind::Vec4);
    EXPECT_EQ(ErrorOf([&] { F_JS_ToPrimitive(failed, &vec, RValueKind::Real); }),
              "unhandled type for F_JS_ToPrimitive (8)");
}

TEST_F(Conversions, ToObjectWrapsPrimitivesAndRefusesUndefined) {
    RValue* wrapped = Value();
    ASSERT_EQ(F_JS_ToObject(wrapped, Value(Real(3))), kJSStatusOk);
    ASSERT_EQ(wrapped->Kind(), RValueKind::Object);
    EXPECT_STREQ(wrapped->obj->className, "Number");
    RValue primitive;
    JS_GetProperty(wrapped->obj, &primitive, "[[PrimitiveValue]]");
    EXPECT_EQ(primitive.real, 3);
    // The marker 1 shows that a refused conversion leaves the result slot alone.
    RValue* untouched = Value(Real(1));
    EXPECT_EQ(F_JS_ToObject(untouched, Value(Kind(RValueKind::Null))), kJSStatusFailed);
    EXPECT_EQ(untouched->real, 1);
}

} // namespace

#include "script/object/Utf16String.h"

namespace {

TEST(Utf16String, CodePointsAboveTheBasicPlaneBecomeSurrogatePairs) {
    // "a", U+00E9, U+20AC, U+1F600
    C_UTF16String text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Length counts 16-bit units: ten bytes and four code points give five. For U+1F600,
    // subtracting 0x10000 leaves 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits
    // 0x200 give 0xDE00.
    ASSERT_EQ(text.length, 5);
    const uint16_t expected[5] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(text.units[i], expected[i]) << i;
}

TEST(Utf16String, ACutSequenceAtTheEndIsReadByteByByte) {
    // 0xE2 announces three bytes but just two are there, so each becomes a unit of its own.
    C_UTF16String cut("x\xE2\x82");
    ASSERT_EQ(cut.length, 3);
    EXPECT_EQ(cut.units[1], 0xE2);
    C_UTF16String empty("");
    EXPECT_EQ(empty.length, 0);
    // An empty text has no unit array, so readers must go by length before touching units.
    EXPECT_EQ(empty.units, nullptr);
}

} // namespace
