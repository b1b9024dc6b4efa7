// String wrappers and String.prototype's text methods.
#include "StandardTestSupport.h"

using namespace stdtest;

namespace {

// Checks String wrapper objects and the text methods reached through JS_StringPrototype. Each call
// through M wraps its text anew, so no state passes from one check to the next; T does the same
// and returns the result as text. Source strings are UTF-8 bytes, while lengths and indexes are
// expected in UTF-16 units, and several checks turn on that difference. Where behaviour departs
// from the standard, the expected value pins the runtime's own rule.
class StringObject : public StandardTest {
protected:
    KXObjectBase* Wrap(const char* text) { return Construct("String", {S(text)})->obj; }
    RValue* M(const char* name, const char* text, std::vector<RValue> args = {}) {
        return CallOn(JS_StringPrototype, name, Wrap(text), std::move(args));
    }
    std::string T(const char* name, const char* text, std::vector<RValue> args = {}) {
        return Text(*M(name, text, std::move(args)));
    }
};

// Four bytes in UTF-8 but two units in UTF-16, which makes it useful for telling the two counts
// apart.
const char kSmile[] = "\xF0\x9F\x98\x80"; // U+1F600

TEST_F(StringObject, WrapperCountsUtf16UnitsAndAnswersIndexes) {
    const std::string text = std::string("a") + kSmile + "b";
    KXObjectBase* w = Wrap(text.c_str());
    RValue length;
    JS_GetProperty(w, &length, "length");
    // One unit for "a", two for the smile and one for "b", which also puts "b" at index 3.
    EXPECT_EQ(length.real, 4); // cross-checked with Node.js
    RValue element = Undef();
    JS_Get(w, &element, "0");
    EXPECT_EQ(Text(element), "a");
    // This value is local and not one the fixture releases, so each string is freed before the
    // variable is used again.
    element.Free();
    RValue_MakeUndefined(&element);
    JS_Get(w, &element, "3");
    EXPECT_EQ(Text(element), "b");
    element.Free();
    RValue_MakeUndefined(&element);
    JS_Get(w, &element, "9");
    EXPECT_EQ(element.Kind(), RValueKind::Undefined);
    // "01" is not how an index is written, so it is looked up as an ordinary name. A missing name
    // gives Unset, while an index past the end gives Undefined.
    JS_Get(w, &element, "01");
    EXPECT_EQ(element.Kind(), RValueKind::Unset);
    // Departure: no per-character names are registered, and the index reads
    // left no member behind.
    EXPECT_FALSE(w->HasVariable("1"));
    EXPECT_EQ(w->variables ? w->variables->Count() : 0, 3); // the two primitive copies and "length"
}

// Arguments are numbers only, so methods that take strings are checked separately after the loop.
struct TextCase {
    const char* method;
    const char* text;
    std::vector<double> args;
    const char* expected;
};

TEST_F(StringObject, TextMethodsAgreeWithNode) {
    // Negative slice positions count from the end: -3 and -1 on "hello" mean 2 to 4, giving "ll".
    // substring swaps its bounds instead, so (3, 1) and (1, 3) both give "el".
    const TextCase cases[] = {
        {"slice", "hello", {2}, "llo"},
        {"slice", "hello", {-3, -1}, "ll"},
        {"substring", "hello", {3, 1}, "el"},
        {"substring", "hello", {1, 3}, "el"},
        {"charAt", "abc", {1}, "b"},
        {"charAt", "abc", {5}, ""},
        {"toUpperCase", "\xCE\xB1", {}, "\xCE\x91"},
        {"toLowerCase", "\xC3\x89T\xC3\xA9", {}, "\xC3\xA9t\xC3\xA9"},
        {"trim", " \t x \n", {}, "x"},
    };
    for (const TextCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(Real(a));
        EXPECT_EQ(T(c.method, c.text, args), c.expected) << c.method << " " << c.text;
    }
    EXPECT_EQ(M("indexOf", "abcabc", {S("c"), Real(3)})->real, 5);
    // The start 9 is cut down to the length, and the empty text is found there, at 3.
    EXPECT_EQ(M("indexOf", "abc", {S(""), Real(9)})->real, 3);
    EXPECT_EQ(M("lastIndexOf", "abcabc", {S("a")})->real, 3);
    EXPECT_EQ(M("localeCompare", "abc", {S("abd")})->real, -1);
    EXPECT_EQ(T("concat", "a", {Real(1), S("b")}), "a1b");
}

TEST_F(StringObject, OwnRulesWhereTheStandardDiffers) {
    EXPECT_EQ(M("charCodeAt", "abc", {Real(5)})->real, 0); // not NaN
    // The standard would raise -1 to 0 and find the "a" there; here a negative start finds
    // nothing.
    EXPECT_EQ(M("lastIndexOf", "abcabc", {S("a"), Real(-1)})->real, -1);
    EXPECT_EQ(T("trim", "\v x"), "\v x");                    // vertical tab kept
    EXPECT_EQ(T("trim", "\xEF\xBB\xBFx "), "\xEF\xBB\xBFx"); // byte-order mark kept
    EXPECT_EQ(T("toUpperCase", "\xC3\x9F"), "\xC3\x9F");     // sharp s unchanged
    EXPECT_EQ(Thrown([&] { T("toLocaleUpperCase", "a"); }), "ReferenceError: unimplemented function");
}

TEST_F(StringObject, FromCharCodeJoinsSurrogates) {
    // The pair combines as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600 and must come out as one
    // four-byte character, not as two separate halves.
    EXPECT_EQ(Text(*Static("String", "fromCharCode", {Real(0xD83D), Real(0xDE00)})), kSmile);
    EXPECT_EQ(Text(*Static("String", "fromCharCode", {Real(127)})), "\x7F");
    // Read back, the text ends at the zero unit, so "B" does not appear.
    EXPECT_EQ(Text(*Static("String", "fromCharCode", {Real(65), Real(0), Real(66)})), "A");
    // Codes are reduced modulo 65536, so 65601 becomes 65.
    EXPECT_EQ(Text(*Static("String", "fromCharCode", {Real(65 + 65536)})), "A");
    EXPECT_EQ(Text(*Static("String", "fromCharCode", {Real(0xD83D), Real(65)})), "A"); // lone high dropped
}

TEST_F(StringObject, ConstructorAndPrimitiveValue) {
    EXPECT_EQ(Text(*CallGlobal("String", {Real(12)})), "12");
    // No argument at all gives empty text, not "undefined".
    EXPECT_EQ(Text(*CallGlobal("String", {})), "");
    KXObjectBase* w = Wrap("xy");
    EXPECT_EQ(Text(*CallOn(JS_StringPrototype, "valueOf", w)), "xy");
    // The prototype itself does not pass as a string wrapper, so toString on it throws.
    EXPECT_EQ(Thrown([&] { CallOn(JS_StringPrototype, "toString", JS_StringPrototype); }),
              "TypeError: NoMessage");
}

} // namespace
