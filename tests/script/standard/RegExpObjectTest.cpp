// The RegExp object and the pattern methods of String.prototype.
#include "StandardTestSupport.h"

#include "core/base/Console.h"
#include "script/standard/RegExpObject.h"
#include "script/standard/StandardSupport.h"

using namespace stdtest;

namespace {

// Checks how patterns are compiled, matched and applied, both through RegExp.prototype and through
// the String.prototype methods that accept a pattern. Re builds a RegExp through the global
// constructor, SM calls a string method on a freshly wrapped text, and Join flattens a result
// array with "|" so that one comparison covers all its pieces. The lastIndex member is state kept
// on the RegExp object between calls, so the order of calls on one object matters, while a new Re
// starts afresh.
class RegExpObject : public StandardTest {
protected:
    KXObjectBase* Re(const char* pattern, const char* flags = nullptr) {
        std::vector<RValue> args = {S(pattern)};
        // Without flags the constructor gets one argument, not a second undefined one.
        if (flags) args.push_back(S(flags));
        RValue* made = Construct("RegExp", args);
        // EXPECT and not ASSERT, because googletest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_EQ(made->Kind(), RValueKind::Object);
        return made->obj;
    }
    // CallOn takes an object as this, so a primitive text has to be wrapped first.
    KXObjectBase* Wrap(const char* text) { return Construct("String", {S(text)})->obj; }
    RValue* SM(const char* name, const char* text, std::vector<RValue> args) {
        return CallOn(JS_StringPrototype, name, Wrap(text), std::move(args));
    }
    std::string Join(const RValue* array) {
        // A null match has no array to join. Giving its kind as text makes the comparison fail
        // readably instead of following a pointer that is not there.
        if (array->Kind() != RValueKind::Object) return "<kind " + std::to_string(int(array->Kind())) + ">";
        return Text(*CallOn(JS_ArrayPrototype, "join", array->obj, {S("|")}));
    }
    double LastIndex(KXObjectBase* re) {
        RValue v;
        JS_GetProperty(re, &v, "lastIndex");
        return v.real;
    }
};

TEST_F(RegExpObject, FlagsAndCompileErrors) {
    EXPECT_EQ(Thrown([&] { Re("a", "gg"); }), "SyntaxError: malformed flags in RegExp");
    EXPECT_EQ(Thrown([&] { Re("a", "x"); }), "SyntaxError: malformed flags in RegExp");
    const std::string unbalanced = Thrown([&] { Re("(a"); });
    // rfind with position 0 only tests the start of the string. The rest of the message is checked
    // just for a fragment, so its exact wording may vary.
    EXPECT_EQ(unbalanced.rfind("SyntaxError: ", 0), 0u);
    EXPECT_NE(unbalanced.find("missing )"), std::string::npos) << unbalanced;
    // Flags print in the fixed order g, i, m, whatever order they were given in.
    EXPECT_EQ(Text(*CallOn(JS_RegExpPrototype, "toString", Re("a+b", "mig"))), "/a+b/gim");
    KXObjectBase* copy = Construct("RegExp", {ObjectValue(Re("x", "gi"))})->obj;
    EXPECT_EQ(Text(*CallOn(JS_RegExpPrototype, "toString", copy)), "/x/gi");
    EXPECT_EQ(Thrown([&] {
                  // Copying a RegExp takes its flags along, so passing flags as well is refused
                  // with a TypeError.
                  Construct("RegExp", {ObjectValue(copy), S("g")});
              }),
              "TypeError: flags is not undefined at RegExp construction");
}

TEST_F(RegExpObject, ExecMovesLastIndexAndTestDoesNot) {
    KXObjectBase* re = Re("b(c)?");
    RValue* match = CallOn(JS_RegExpPrototype, "exec", re, {S("abcd")});
    EXPECT_EQ(Join(match), "bc|c");
    RValue index;
    JS_GetProperty(match->obj, &index, "index");
    EXPECT_EQ(index.real, 1);
    EXPECT_EQ(MemberText(match->obj, "input"), "abcd");
    // "bc" starts at 1 and is two long, so lastIndex becomes 3.
    EXPECT_EQ(LastIndex(re), 3); // not global, still moved
    KXObjectBase* t = Re("b");
    EXPECT_EQ(CallOn(JS_RegExpPrototype, "test", t, {S("abc")})->real, 1.0);
    EXPECT_EQ(LastIndex(t), 0);
    // A failed exec returns Null and sets lastIndex back from 3 to 0.
    EXPECT_EQ(CallOn(JS_RegExpPrototype, "exec", re, {S("xyz")})->Kind(), RValueKind::Null);
    EXPECT_EQ(LastIndex(re), 0);
}

TEST_F(RegExpObject, SearchReportsByteOffsets) {
    // The accented letter takes two bytes, so "1" is at 2, where a count in UTF-16 units would
    // give 1. The literal is split because "\xA9" followed directly by 1 would be read as one
    // longer hex escape.
    EXPECT_EQ(SM("search",
                 "\xC3\xA9"
                 "1",
                 {ObjectValue(Re("1"))})
                  ->real,
              2);
    EXPECT_EQ(SM("search", "abc", {S("z")})->real, -1);
}

TEST_F(RegExpObject, ReplaceTemplatesAndFunctions) {
    EXPECT_EQ(Text(*SM("replace", "ab", {ObjectValue(Re("(a)")), S("[$1]")})), "[a]b");
    // The pattern has no group, so $1 becomes empty text; with a plain string as the pattern, as
    // in the next check, $1 stays as written.
    EXPECT_EQ(Text(*SM("replace", "ab", {ObjectValue(Re("a")), S("[$1]")})), "[]b");
    EXPECT_EQ(Text(*SM("replace", "ab", {S("a"), S("[$1]")})), "[$1]b");
    // The match "b" has "a" before it and "c" after it, so the template expands to "bac$". Put
    // between the untouched "a" and "c", that gives "abac$c".
    EXPECT_EQ(Text(*SM("replace", "abc", {S("b"), S("$&$`$'$$")})), "abac$c"); // as Node.js
    EXPECT_EQ(Text(*SM("replace", "aaa", {ObjectValue(Re("a", "g")), S("b")})), "bbb");
    // an end equal to the previous one steps on: the empty match at the end is met twice
    EXPECT_EQ(Text(*SM("replace", "b", {ObjectValue(Re("x*", "g")), S("-")})), "-b--");
}

TEST_F(RegExpObject, GlobalReplaceStopsAfterAHundredMatches) {
    std::string many(250, 'a');
    const RValue* out = SM("replace", many.c_str(), {ObjectValue(Re("a", "g")), S("b")});
    // The first 100 matches are replaced and the other 150 characters are copied unchanged, so the
    // text keeps its length of 250.
    EXPECT_EQ(Text(*out), std::string(100, 'b') + std::string(150, 'a'));
}

TEST_F(RegExpObject, MatchCollectsEveryGlobalMatch) {
    EXPECT_EQ(Join(SM("match", "xaxbx", {ObjectValue(Re("x", "g"))})), "x|x|x");
    // No match gives Null, not an empty array.
    EXPECT_EQ(SM("match", "abc", {ObjectValue(Re("z", "g"))})->Kind(), RValueKind::Null);
    // A capture that ends before the match end cannot stall the walk.
    EXPECT_EQ(Join(SM("match", "abab", {ObjectValue(Re("(?=(a))ab", "g"))})), "ab|ab");
}

TEST_F(RegExpObject, Split) {
    EXPECT_EQ(Join(SM("split", "a,b,,c", {S(",")})), "a|b||c");
    // Captured separators are put into the result between the pieces.
    EXPECT_EQ(Join(SM("split", "a1b2c", {ObjectValue(Re("(\\d)"))})), "a|1|b|2|c");
    // The limit of 2 cuts the result off, so "c" is dropped and not joined to the last piece.
    EXPECT_EQ(Join(SM("split", "aXbXc", {S("X"), Real(2)})), "a|b");
    // by character, not by byte: a departure, a byte piece would be invalid UTF-8
    EXPECT_EQ(Join(SM("split", "\xC3\xA9z", {S("")})), "\xC3\xA9|z");
    // The empty match at the end of the text counts as a separator and leaves an empty last piece.
    EXPECT_EQ(Join(SM("split", "ab", {ObjectValue(Re("$"))})), "ab|");
    // Join would give "" both for an empty array and for one holding a single empty string, so the
    // length is read instead. A pattern that cannot match empty text gives one piece, and one that
    // can gives none.
    RValue* empty = SM("split", "", {ObjectValue(Re("x"))});
    RValue length;
    JS_Get(empty->obj, &length, "length");
    EXPECT_EQ(length.real, 1);
    RValue* none = SM("split", "", {ObjectValue(Re("x*"))});
    JS_Get(none->obj, &length, "length");
    EXPECT_EQ(length.real, 0);
    EXPECT_EQ(Join(SM("split", "abc", {})), "abc");
}

TEST_F(RegExpObject, CatastrophicPatternFailsTheSearchWithoutAHang) {
    // A run of 40 letters can be divided among the nested groups in 2^39 ways, and the "!" makes
    // each of them fail at $. The search has to give up early and report no match, without raising
    // an error.
    KXObjectBase* re = Re("(a+)+$");
    std::string text(40, 'a');
    text += "!";
    RValue* found = nullptr;
    EXPECT_EQ(ErrorOf([&] { found = CallOn(JS_RegExpPrototype, "test", re, {S(text.c_str())}); }),
              "<no error>");
    // Stays null if the call raised an error, so this guards the read below.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->real, 0.0);
}

TEST_F(RegExpObject, PrototypeHasNoPatternAndMatchesNothing) {
    // The prototype is accepted as this although it has no pattern, while an object that is no
    // RegExp at all throws a TypeError.
    EXPECT_EQ(CallOn(JS_RegExpPrototype, "exec", JS_RegExpPrototype, {S("x")})->Kind(), RValueKind::Null);
    EXPECT_EQ(CallOn(JS_RegExpPrototype, "test", JS_RegExpPrototype, {S("x")})->real, 0.0);
    EXPECT_EQ(Thrown([&] { CallOn(JS_RegExpPrototype, "exec", JS_ObjectPrototype, {S("x")}); }),
              "TypeError: NoMessage");
}

// Departure: PCRE would read the pattern only up to the zero byte.
TEST_F(RegExpObject, ZeroByteInAPatternIsASyntaxErrorDeparture) {
    RValue* pattern = Value();
    // S takes a C string and would stop at the zero, so the three bytes are set with an explicit
    // length.
    stdobj::SetBytes(pattern, "a\0b", 3);
    EXPECT_EQ(Thrown([&] { Construct("RegExp", {*pattern}); }), "SyntaxError: pattern contains a zero byte");
}

} // namespace
