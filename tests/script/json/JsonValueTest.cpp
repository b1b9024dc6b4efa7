/*
 * Builds JSON value trees by hand, writes them with JsonValue_ToText and compares the exact text;
 * several tests also feed that text to Json_Parse to show that writer and parser agree. Ownership
 * runs through all of it: adding a child to a container hands over the caller's reference, so a
 * child placed twice needs a JsonValue_Retain first. A tree is released once, from its root,
 * mostly by a Held. An error result from Json_Parse is no tree and must not reach a Held or
 * JsonValue_Release. Later tests push on the depth limit, cycles and shared children.
 */
#include "script/json/JsonValue.h"
#include "script/json/JsonTokenizer.h"
#include "script/support/JsonReadSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

using jsontest::IntOf;

// Owns one reference for the length of a test.
struct Held {
    // Takes over the caller's reference without retaining, so the caller must not release the
    // value as well.
    explicit Held(JsonValue* v) : value(v) {}
    ~Held() { JsonValue_Release(value); }
    // A copy would release the same reference a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    JsonValue* value;
};

// A refused write gives a null pointer, which std::string cannot be built from; the placeholder
// lets the comparison fail with a readable message.
std::string Text(JsonValue* value) {
    const char* text = JsonValue_ToText(value);
    return text ? text : "<none>";
}

struct WriteCase {
    const char* name;
    // A function and not a finished value: the table then owns no references, and each test builds
    // its own tree and releases it.
    std::function<JsonValue*()> make;
    const char* expected;
};

class JsonWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(JsonWriting, GivesTheTextOfTheFormat) {
    Held value(GetParam().make());
    EXPECT_EQ(Text(value.value), GetParam().expected);
}

JsonValue* Object2() {
    JsonValue* object = JsonValue_NewObject();
    JsonValue_ObjectAdd(object, "a", JsonValue_NewInt(1));
    JsonValue* array = JsonValue_NewArray();
    JsonValue_ArrayAdd(array, JsonValue_NewInt(1));
    JsonValue_ArrayAdd(array, JsonValue_NewInt(2));
    // The object takes over the array's reference here, so the caller is left with the object
    // alone to release.
    JsonValue_ObjectAdd(object, "b", array);
    return object;
}

const WriteCase kWriteCases[] = {
    {"double_tenth", [] { return JsonValue_NewDouble(0.1); }, "0.10000000000000000555111512312578"},
    {"double_two", [] { return JsonValue_NewDouble(2.0); }, "2.0"},
    {"double_negative_zero", [] { return JsonValue_NewDouble(-0.0); }, "-0.0"},
    {"double_half", [] { return JsonValue_NewDouble(-1.5); }, "-1.5"},
    {"double_e20", [] { return JsonValue_NewDouble(1e20); }, "100000000000000000000.0"},
    {"double_e300", [] { return JsonValue_NewDouble(1e300); }, "1.0000000000000000525047602552044e+300"},
    {"double_infinity", [] { return JsonValue_NewDouble(INFINITY); }, "\"infinity\""},
    {"double_negative_infinity", [] { return JsonValue_NewDouble(-INFINITY); }, "\"-infinity\""},
    {"double_nan", [] { return JsonValue_NewDouble(NAN); }, "\"nan\""},
    {"int", [] { return JsonValue_NewInt(-2147483647 - 1); }, "-2147483648"},
    {"boolean_true", [] { return JsonValue_NewBoolean(7); }, "true"},
    {"boolean_false", [] { return JsonValue_NewBoolean(0); }, "false"},
    {"explicit_null", [] { return JsonValue_NewNull(); }, "null"},
    {"string_tab_and_one", [] { return JsonValue_NewString("\t\x01"); }, "\"\\t\\u0001\""},
    {"string_slash_quote_backslash", [] { return JsonValue_NewString("/\"\\"); }, "\"\\/\\\"\\\\\""},
    {"string_other_controls", [] { return JsonValue_NewString("\b\n\r\x0b\x0c\x1f"); },
     "\"\\b\\n\\r\\u000b\\u000c\\u001f\""},
    {"string_utf8_and_delete_raw", [] { return JsonValue_NewString("\xc3\xa9\x7f"); }, "\"\xc3\xa9\x7f\""},
    {"string_empty", [] { return JsonValue_NewString(""); }, "\"\""},
    // What is no UTF-8 is written as the replacement character, byte by byte,
    // so the parser takes the text back; a four-byte character stays raw.
    {"string_lone_surrogate", [] { return JsonValue_NewString("x\xed\xa0\xbd"); },
     "\"x\\ufffd\\ufffd\\ufffd\""},
    {"string_stray_bytes", [] { return JsonValue_NewString("a\xff\x80" "b\xc3"); },
     "\"a\\ufffd\\ufffdb\\ufffd\""},
    {"string_four_bytes_raw", [] { return JsonValue_NewString("\xf0\x9f\x98\x80"); },
     "\"\xf0\x9f\x98\x80\""},
    {"empty_object", [] { return JsonValue_NewObject(); }, "{ }"},
    {"empty_array", [] { return JsonValue_NewArray(); }, "[ ]"},
    {"object_with_array", Object2, "{ \"a\": 1, \"b\": [ 1, 2 ] }"},
    {"absent_elements",
     [] {
         JsonValue* array = JsonValue_NewArray();
         JsonValue_ArrayAdd(array, nullptr);
         JsonValue* object = JsonValue_NewObject();
         // A key given a null value keeps its entry and is written with null, and the quote inside
         // the key is escaped as it would be in a string value.
         JsonValue_ObjectAdd(object, "k\"", nullptr);
         JsonValue_ArrayAdd(array, object);
         return array;
     },
     "[ null, { \"k\\\"\": null } ]"},
};
// GoogleTest takes only letters, digits and underscores in these names and needs each to be
// different, which the name column has to respect.
INSTANTIATE_TEST_SUITE_P(Values, JsonWriting, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every string a game can hold reads back from what the writer wrote.
TEST(JsonValue, EveryStringTheWriterWritesParsesBack) {
    // Malformed in different ways: a surrogate half, stray bytes, a lead byte alone, a three-byte
    // character cut after two bytes, and a code point past U+10FFFF. The last string is valid and
    // serves as the control.
    const char* texts[] = {"x\xed\xa0\xbd", "a\xff\x80" "b", "\xc3", "\xe2\x82", "\xf4\x90\x80\x80", "ok \xc3\xa9"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Held value(JsonValue_NewString(text));
        const std::string written = Text(value.value);
        JsonValue* parsed = Json_Parse(written.c_str());
        // This check comes before the Held below, so an error result is never handed to something
        // that would release it.
        ASSERT_FALSE(Json_IsError(parsed)) << written << " " << Json_ErrorNumber(parsed);
        Held back(parsed);
        ASSERT_EQ(JsonValue_GetType(parsed), JsonType::String);
        // The bytes cannot be compared with the input, because malformed ones come back as
        // replacement characters; what is checked is that something came back.
        EXPECT_NE(std::strlen(parsed->payload.string), 0u);
    }
}

TEST(JsonValue, AbsentValueIsTheTextNull) {
    EXPECT_STREQ(JsonValue_ToText(nullptr), "null");
    EXPECT_EQ(JsonValue_GetType(nullptr), JsonType::Null);
}

TEST(JsonValue, RepeatedKeyKeepsTheLastValueAtTheEnd) {
    Held object(JsonValue_NewObject());
    JsonValue_ObjectAdd(object.value, "a", JsonValue_NewInt(1));
    JsonValue_ObjectAdd(object.value, "b", JsonValue_NewInt(2));
    JsonValue_ObjectAdd(object.value, "a", JsonValue_NewInt(3));
    // The first "a" is taken out and the new one goes to the end, so "b" moves to the front and
    // the count stays 2.
    EXPECT_EQ(Text(object.value), "{ \"b\": 2, \"a\": 3 }");
    EXPECT_EQ(JsonValue_GetObject(object.value)->count, 2);
    EXPECT_EQ(IntOf(JsonValue_ObjectGet(object.value, "a")), 3);
    EXPECT_EQ(JsonValue_ObjectGet(object.value, "c"), nullptr);
}

TEST(JsonValue, ManyKeysShortAndLongKeepTheirOrderAndValues) {
    Held object(JsonValue_NewObject());
    std::string expected = "{";
    // Every fifth key, from i = 4 to i = 39, is long: 100 equal letters and then the number. That
    // makes 8 long keys mixed in with 32 short ones.
    for (int i = 0; i < 40; ++i) {
        // Short keys first fill the table's own key room; long ones and the
        // keys after it get blocks of their own.
        const std::string key =
            i % 5 == 4 ? std::string(100, char('a' + i % 26)) + std::to_string(i) : "k" + std::to_string(i);
        // The key string dies at the end of each round, so the lookups after the loop work only if
        // the table keeps a copy.
        ASSERT_EQ(JsonValue_ObjectAdd(object.value, key.c_str(), JsonValue_NewInt(i)), 0);
        expected += std::string(i ? "," : "") + " \"" + key + "\": " + std::to_string(i);
    }
    expected += " }";
    EXPECT_EQ(Text(object.value), expected);
    EXPECT_EQ(IntOf(JsonValue_ObjectGet(object.value, "k0")), 0);
    EXPECT_EQ(IntOf(JsonValue_ObjectGet(object.value, "k38")), 38);
    // Replacing re-copies the key; the entry moves to the end.
    JsonValue_ObjectAdd(object.value, "k0", JsonValue_NewInt(-1));
    EXPECT_EQ(JsonValue_GetObject(object.value)->count, 40);
    const JsonObjectTable* table = JsonValue_GetObject(object.value);
    // Entries are linked by index, and tail is the index of the newest one.
    EXPECT_STREQ(table->slots[table->tail].key, "k0");
}

TEST(JsonValue, KeyMayBeTheTextOfTheEntryItReplaces) {
    Held object(JsonValue_NewObject());
    JsonValue_ObjectAdd(object.value, "name", JsonValue_NewInt(1));
    JsonObjectTable* table = JsonValue_GetObject(object.value);
    // The key argument points into the very entry this call replaces. The table has to copy the
    // text before it lets the old entry go, or the new entry would be named from freed memory.
    JsonValue_ObjectAdd(object.value, table->slots[table->head].key, JsonValue_NewInt(2));
    EXPECT_EQ(Text(object.value), "{ \"name\": 2 }");
}

TEST(JsonValue, ContainersOfTheWrongKindReleaseWhatTheyAreGiven) {
    Held number(JsonValue_NewInt(1));
    // A failed add returns -1 but still uses up the reference, so callers must not release the
    // child after a failure.
    EXPECT_EQ(JsonValue_ArrayAdd(number.value, JsonValue_NewString("lost")), -1);
    EXPECT_EQ(JsonValue_ObjectAdd(number.value, "k", JsonValue_NewString("lost")), -1);
    // The readers answer a wrong kind with 0 or null, the same as they would for something empty
    // or absent.
    EXPECT_EQ(JsonValue_ArrayLength(number.value), 0);
    EXPECT_EQ(JsonValue_ArrayGetIndex(number.value, 0), nullptr);
    EXPECT_EQ(JsonValue_GetObject(number.value), nullptr);
    // The sanitizer build reports the strings if they leaked.
}

// --- Nesting -----------------------------------------------------------------------

// levels nested arrays, the innermost holding the int 1 when filled.
JsonValue* NestedArrays(int levels, bool filled) {
    // Built from the inside out in a loop, so even 100000 levels need no recursion here. Each
    // outer array takes over the reference to the inner one, and the caller gets a single
    // reference to the outermost.
    JsonValue* inner = JsonValue_NewArray();
    if (filled) JsonValue_ArrayAdd(inner, JsonValue_NewInt(1));
    for (int i = 1; i < levels; ++i) {
        JsonValue* outer = JsonValue_NewArray();
        JsonValue_ArrayAdd(outer, inner);
        inner = outer;
    }
    return inner;
}

// Writes the brackets itself, without spaces, so the parser can be tried on depths the writer
// refuses. Two filled levels give "[[1]]".
std::string NestedText(int levels, bool filled) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "[";
    if (filled) text += "1";
    for (int i = 0; i < levels; ++i)
        text += "]";
    return text;
}

TEST(JsonNesting, DeepestReadableTreeRoundTrips) {
    // 31 arrays around a value: the value sits at depth 31, the most the
    // parser takes.
    Held tree(NestedArrays(31, true));
    JsonWriteStatus status;
    const char* text = JsonValue_ToText(tree.value, &status);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(status, JsonWriteStatus::Ok);
    JsonValue* parsed = Json_Parse(text);
    ASSERT_FALSE(Json_IsError(parsed)) << Json_ErrorNumber(parsed);
    Held back(parsed);
    // text belongs to tree, which is still held here, so it can be compared after the second tree
    // has been written.
    EXPECT_EQ(Text(back.value), std::string(text));

    // 32 arrays, the innermost empty, also read back.
    Held empties(NestedArrays(32, false));
    text = JsonValue_ToText(empties.value);
    ASSERT_NE(text, nullptr);
    parsed = Json_Parse(text);
    ASSERT_FALSE(Json_IsError(parsed));
    JsonValue_Release(parsed);
}

TEST(JsonNesting, FortyDeepTreeIsRefusedByWriterAndParserAlike) {
    Held tree(NestedArrays(40, true));
    JsonWriteStatus status = JsonWriteStatus::Ok;
    EXPECT_EQ(JsonValue_ToText(tree.value, &status), nullptr);
    EXPECT_EQ(status, JsonWriteStatus::TooDeep);
    // Nothing is released here, since a refused parse gives an error result and not a tree.
    EXPECT_EQ(Json_ErrorNumber(Json_Parse(NestedText(40, true).c_str())), kJsonDepth);

    // One level past the limit each way.
    Held past(NestedArrays(32, true));
    EXPECT_EQ(JsonValue_ToText(past.value), nullptr);
    EXPECT_EQ(Json_ErrorNumber(Json_Parse(NestedText(32, true).c_str())), kJsonDepth);
    Held pastEmpty(NestedArrays(33, false));
    EXPECT_EQ(JsonValue_ToText(pastEmpty.value), nullptr);
    EXPECT_EQ(Json_ErrorNumber(Json_Parse(NestedText(33, false).c_str())), kJsonDepth);
}

TEST(JsonNesting, ValueContainingItselfIsRefused) {
    JsonValue* array = JsonValue_NewArray();
    // The array needs a second reference to hold itself; without the Retain, the test's own
    // reference would be given away.
    JsonValue_ArrayAdd(array, JsonValue_Retain(array));
    JsonWriteStatus status = JsonWriteStatus::Ok;
    EXPECT_EQ(JsonValue_ToText(array, &status), nullptr);
    // A cycle has no status of its own: each level opens the same array again until the depth
    // limit stops the writer.
    EXPECT_EQ(status, JsonWriteStatus::TooDeep);
    // This has to come before the release. The other way round, the array would still hold its
    // last reference to itself and nothing outside could reach it to free it.
    JsonArrayList_Put(array->payload.array, 0, nullptr); // breaks the cycle: drops one reference
    JsonValue_Release(array);
}

TEST(JsonNesting, VeryDeepTreeIsReleasedWithoutRecursion) {
    // Far deeper than the stack would allow one frame per level.
    JsonValue* tree = NestedArrays(100000, true);
    JsonValue_Release(tree);
    // There is no result to compare; the test passes by coming back from the release.
    SUCCEED();
}

// --- Shared children ---------------------------------------------------------------

TEST(JsonSharing, SharedChildIsWrittenAtEveryPlace) {
    Held object(JsonValue_NewObject());
    JsonValue* shared = JsonValue_NewArray();
    JsonValue_ArrayAdd(shared, JsonValue_NewString("x"));
    // One extra reference for the first place; the original goes to the second. After that, shared
    // is only borrowed from the object, which keeps it alive for the add further down.
    JsonValue_ObjectAdd(object.value, "first", JsonValue_Retain(shared));
    JsonValue_ObjectAdd(object.value, "second", shared);
    EXPECT_EQ(Text(object.value), "{ \"first\": [ \"x\" ], \"second\": [ \"x\" ] }");
    // Written again: the copies are taken from this text, not the last one.
    JsonValue_ArrayAdd(shared, JsonValue_NewInt(2));
    EXPECT_EQ(Text(object.value), "{ \"first\": [ \"x\", 2 ], \"second\": [ \"x\", 2 ] }");
}

TEST(JsonSharing, DoublingTreeCostsItsTextOnly) {
    // Level k holds level k - 1 twice: 2^20 leaves from 21 values. The text
    // has length L(k) = 2 L(k - 1) + 6 with L(0) = 1, that is 7 x 2^k - 6.
    JsonValue* node = JsonValue_NewInt(1);
    for (int k = 1; k <= 20; ++k) {
        JsonValue* parent = JsonValue_NewArray();
        // Retaining first gives node two references, one for each place in the parent, so the
        // release of the root frees all 21 values.
        JsonValue_ArrayAdd(parent, JsonValue_Retain(node));
        JsonValue_ArrayAdd(parent, node);
        node = parent;
    }
    Held root(node);
    const char* text = JsonValue_ToText(root.value);
    ASSERT_NE(text, nullptr);
    // The 6 in the formula are the characters around the two copies: "[ ", ", " and " ]". One
    // level gives "[ 1, 1 ]", 8 characters, as 7 x 2 - 6 says; twenty levels give 7340026.
    EXPECT_EQ(std::strlen(text), size_t(7) * (size_t(1) << 20) - 6);
    EXPECT_EQ(std::string(text, 12), "[ [ [ [ [ [ ");
    // The last leaf, then the closing brackets of all 20 levels.
    std::string ending = "1";
    for (int k = 0; k < 20; ++k)
        ending += " ]";
    EXPECT_EQ(std::string(text + std::strlen(text) - ending.size()), ending);
}

TEST(JsonSharing, SharedChildTooDeepAtItsSecondPlaceIsRefused) {
    // The shared chain fits at depth 1 but not at depth 3.
    JsonValue* shared = NestedArrays(29, true); // value at depth 28 of the chain
    JsonValue* root = JsonValue_NewArray();
    JsonValue_ArrayAdd(root, JsonValue_Retain(shared));
    JsonValue* deeper = NestedArrays(2, false);
    // The index call only lends the inner array, which deeper goes on owning. The chain starts at
    // depth 3 here, so its int lands at 3 + 29 = 32, one past the limit, while at the first place
    // it is at 1 + 29 = 30.
    JsonValue_ArrayAdd(JsonValue_ArrayGetIndex(deeper, 0), shared);
    JsonValue_ArrayAdd(root, deeper);
    Held held(root);
    JsonWriteStatus status = JsonWriteStatus::Ok;
    EXPECT_EQ(JsonValue_ToText(root, &status), nullptr);
    // Having written the shared chain once is not enough: a writer that copies earlier text must
    // still check how deep the copy would reach at its new place.
    EXPECT_EQ(status, JsonWriteStatus::TooDeep);
}

} // namespace
