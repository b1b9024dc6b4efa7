// The JSON object: parse into plain and Array objects, stringify.
#include "StandardTestSupport.h"

#include "script/json/JsonValue.h"
#include "script/standard/JsonObject.h"

#include <cmath>

using namespace stdtest;

namespace {

class JsonObject : public StandardTest {
protected:
    RValue* Parse(const char* text) { return Static("JSON", "parse", {S(text)}); }
    std::string Stringify(RValue value) { return Text(*Static("JSON", "stringify", {value})); }
};

TEST_F(JsonObject, ParseBuildsArrayAndPlainObjects) {
    RValue* array = Parse("[1, 2.5]");
    ASSERT_EQ(array->Kind(), RValueKind::Object);
    EXPECT_STREQ(array->obj->className, "Array");
    RValue length;
    JS_Get(array->obj, &length, "length");
    EXPECT_EQ(length.real, 2);
    RValue second = Undef();
    JS_Get(array->obj, &second, "1");
    EXPECT_EQ(second.real, 2.5);

    RValue* nested = Parse("{\"a\": {\"b\": \"x\"}, \"n\": null, \"t\": true}");
    ASSERT_EQ(nested->Kind(), RValueKind::Object);
    RValue inner;
    JS_GetProperty(nested->obj, &inner, "a");
    ASSERT_EQ(inner.Kind(), RValueKind::Object);
    EXPECT_STREQ(inner.obj->className, "Object");
    EXPECT_EQ(inner.flags, 7u); // enumerable member
    EXPECT_EQ(MemberText(inner.obj, "b"), "x");
    RValue n, t;
    JS_GetProperty(nested->obj, &n, "n");
    EXPECT_EQ(n.Kind(), RValueKind::Pointer);
    JS_GetProperty(nested->obj, &t, "t");
    EXPECT_EQ(t.Kind(), RValueKind::Real);
    EXPECT_EQ(t.real, 1.0);
    RValue* keys = Static("Object", "keys", {ObjectValue(nested->obj)});
    CallOn(JS_ArrayPrototype, "sort", keys->obj); // keys follow the variable map's order
    EXPECT_EQ(Text(*CallOn(JS_ArrayPrototype, "join", keys->obj)), "a,n,t");
}

TEST_F(JsonObject, ParseErrorsNameThePosition) {
    EXPECT_EQ(Thrown([&] { Parse("[1] x"); }),
              "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input");
    EXPECT_EQ(Thrown([&] { Parse("[1,"); }), "SyntaxError: JSON.parse - error parsing input data");
    EXPECT_EQ(Thrown([&] { Parse("[1] \n"); }), "<none>");
    // An escaped zero would end its string or key there: refused, where the
    // rest would be lost. An escaped backslash before "u0000" escapes nothing.
    const std::string zero = "SyntaxError: JSON.parse - a string holds an escaped zero character";
    EXPECT_EQ(Thrown([&] { Parse("\"x\\u0000y\""); }), zero);
    EXPECT_EQ(Thrown([&] { Parse("{\"a\\u0000b\":1,\"a\":2}"); }), zero);
    EXPECT_EQ(Thrown([&] { Parse("\"x\\\\u0000y\""); }), "<none>");
    EXPECT_EQ(Thrown([&] { Parse("\"x\\u0001y\""); }), "<none>");
    const std::string middle = Thrown([&] { Parse("[1, ?]"); });
    EXPECT_EQ(middle.rfind("SyntaxError: JSON.parse - ", 0), 0u) << middle;
}

// A value that ends where the text ends is whole: the parser is told the
// text is over instead of waiting for more of a number or a literal.
TEST_F(JsonObject, ParseAcceptsAnySingleValue) {
    struct Case {
        const char* text;
        RValueKind kind;
        double real; // for numbers and booleans
        const char* string;
    } cases[] = {
        {"42", RValueKind::Real, 42, nullptr},       {"-0.1", RValueKind::Real, -0.1, nullptr},
        {"0", RValueKind::Real, 0, nullptr},         {"1e3", RValueKind::Real, 1000, nullptr},
        {"true", RValueKind::Real, 1, nullptr},      {"false", RValueKind::Real, 0, nullptr},
        {"null", RValueKind::Pointer, 0, nullptr},   {" 7 ", RValueKind::Real, 7, nullptr},
        {"\"text\"", RValueKind::String, 0, "text"}, {"[]", RValueKind::Object, 0, nullptr},
        // An exponent beyond the double range gives an infinity of the sign.
        {"1.5e+9999", RValueKind::Real, HUGE_VAL, nullptr},
        {"-1e+9999", RValueKind::Real, -HUGE_VAL, nullptr},
        {"123123e100000", RValueKind::Real, HUGE_VAL, nullptr},
    };
    for (const Case& c : cases) {
        RValue* value = nullptr;
        EXPECT_EQ(Thrown([&] { value = Parse(c.text); }), "<none>") << c.text;
        if (!value) continue;
        ASSERT_EQ(value->Kind(), c.kind) << c.text;
        if (c.kind == RValueKind::Real) {
            EXPECT_EQ(value->real, c.real) << c.text;
        }
        if (c.string) {
            EXPECT_EQ(Text(*value), c.string) << c.text;
        }
    }
    // Still refused: a value cut short, or more than one.
    for (const char* text : {"4 2", "tru", "nul", "-", ""})
        EXPECT_EQ(Thrown([&] { Parse(text); }).rfind("SyntaxError: JSON.parse - ", 0), 0u) << text;
}

TEST_F(JsonObject, StringifyWritesObjectsArraysAndScalars) {
    RValue* made = Parse("{\"a\":[1,\"x\",true,null],\"b\":{\"c\":2.5}}");
    const std::string text = Stringify(*made);
    RValue* back = Parse(text.c_str());
    RValue b;
    JS_GetProperty(back->obj, &b, "b");
    RValue c;
    JS_GetProperty(b.obj, &c, "c");
    EXPECT_EQ(c.real, 2.5);
    // An Array object is written as its elements, not its internal slots.
    EXPECT_EQ(Stringify(*Parse("[1, [2], \"x\"]")), "[ 1.0, [ 2.0 ], \"x\" ]");
    EXPECT_EQ(Stringify(S("q\"")), "\"q\\\"\"");
    EXPECT_EQ(Stringify(Undef()), "null");
    RValue big = Kind(RValueKind::Int64);
    big.i64 = (int64_t(1) << 53) + 1;
    EXPECT_EQ(Stringify(big), "\"@i64@20000000000001$i64$\"");
    RValue* again = Parse("\"@i64@20000000000001$i64$\"");
    EXPECT_EQ(again->Kind(), RValueKind::Int64);
    EXPECT_EQ(again->i64, (int64_t(1) << 53) + 1);
}

TEST_F(JsonObject, StringifyEndsCycles) {
    KXObjectBase* o = NewObject();
    o->AddObject("self", o, 7);
    const std::string text = Stringify(ObjectValue(o));
    EXPECT_NE(text.find("null"), std::string::npos);
    RValue* back = Parse(text.c_str());
    EXPECT_EQ(back->Kind(), RValueKind::Object);
}

} // namespace
