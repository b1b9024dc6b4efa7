/*
 * Feeds texts to the JSON parser and checks what comes back: a tree, judged mostly by its
 * written-back text, or an error number. Two small owners hold a parse result for the length of a
 * test; one parses by byte count, the other up to the terminating zero, and the tables of good and
 * bad texts run through them. Other tests drive a tokenizer directly. It keeps its state between
 * calls, so a further call continues the text, and JsonTokenizer_Reset must come before an
 * unrelated one. Results are reference counted: whoever parses releases the root, while members
 * looked up are borrowed unless retained.
 */
#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"
#include "script/support/JsonReadSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jsontest::IntOf;
using jsontest::StringOf;

// Parses exactly the bytes of text (no terminator needed).
struct Parsed {
    explicit Parsed(const std::string& text) {
        // The bytes end exactly at the length, so a bare number or literal comes back as
        // kJsonContinue: the parser cannot know that "1" is not the start of "12". Texts given
        // here need a closing bracket or quote, or one more character.
        value = Json_ParseLength(text.data(), int64_t(text.size()), &error);
    }
    // Runs after a failed parse and after a parsed null as well, so JsonValue_Release is also
    // called with a null pointer.
    ~Parsed() { JsonValue_Release(value); }
    // A copy would hold the same pointer without a reference of its own, and both destructors
    // would release it.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    // Copies the text, because the pointer JsonValue_ToText returns belongs to the value and goes
    // with it. The value must be one that can be written, as a std::string cannot be made from a
    // null pointer.
    std::string Text() const { return JsonValue_ToText(value); }
    JsonValue* value = nullptr;
    int32_t error = -1;
};

// A length-bounded parse of a whole document behaves like a zero-terminated
// one except that the end is the length: use the terminated form here so the
// end rule (character 0) applies as for Json_Parse.
struct ParsedText {
    explicit ParsedText(const std::string& text) {
        JsonValue* result = Json_Parse(text.c_str());
        // Json_Parse returns an error as a number inside the pointer. Such a result must never
        // reach value, or the destructor would release an address that is no JsonValue.
        if (Json_IsError(result)) {
            error = Json_ErrorNumber(result);
        } else {
            error = 0;
            value = result;
        }
    }
    ~ParsedText() { JsonValue_Release(value); }
    ParsedText(const ParsedText&) = delete;
    ParsedText& operator=(const ParsedText&) = delete;
    // Null both after an error and after a parsed "null"; only error tells the two apart.
    JsonValue* value = nullptr;
    int32_t error = -1;
};

struct GoodCase {
    const char* name;
    // A std::string rather than a literal, so that a case can be computed, such as the text of
    // four hundred nines.
    std::string text;
    const char* written; // the parsed tree written back; "null" for none
};

class JsonParsingGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(JsonParsingGood, ReadsTheTree) {
    const GoodCase& c = GetParam();
    ParsedText parsed(c.text);
    // Stops here on failure: value would be null and would be written as "null", which hides the
    // real error behind a text mismatch.
    ASSERT_EQ(parsed.error, 0);
    EXPECT_EQ(std::string(JsonValue_ToText(parsed.value)), c.written);
}

const GoodCase kGoodCases[] = {
    {"trailing_comma_array", "[1, 2,]", "[ 1, 2 ]"},
    {"trailing_comma_object", "{\"a\": 1,}", "{ \"a\": 1 }"},
    {"single_quoted_key", "{'a': 1}", "{ \"a\": 1 }"},
    {"single_quoted_string_with_double_quote", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
    {"upper_null", "NULL", "null"},
    {"upper_true", "TRUE", "true"},
    {"mixed_false", "fAlSe", "false"},
    {"int_max", "2147483647", "2147483647"},
    {"beyond_int", "2147483648", "2147483648.0"},
    {"int_min", "-2147483648", "-2147483648"},
    {"below_int", "-2147483649", "-2147483649.0"},
    {"upper_exponent", "1E5", "100000.0"},
    {"lower_exponent", "1e5", "100000.0"},
    {"leading_zeros", "007", "7"},
    {"two_points_read_prefix", "1.2.3", "1.1999999999999999555910790149937"},
    {"minus_inside_read_prefix", "1-2", "1"},
    {"beyond_int64_falls_back_to_double", "1180591620717411303424", "1180591620717411303424.0"}, // 2^70
    {"tiny_underflows_to_zero", "1e-400", "0.0"},
    // Beyond the double range: an infinity of the number's sign.
    {"huge_exponent", "[1e400]", "[ \"infinity\" ]"},
    {"huge_signed_exponent", "[1.5e+9999]", "[ \"infinity\" ]"},
    {"huge_negative_number", "[-1e+9999]", "[ \"-infinity\" ]"},
    {"huge_mantissa_and_exponent", "[123123e100000]", "[ \"infinity\" ]"},
    {"four_hundred_digits", "[" + std::string(400, '9') + "]", "[ \"infinity\" ]"},
    {"negative_zero_int", "-0", "0"},
    {"escapes", "\"\\\"\\\\\\/\\b\\n\\r\\t\"", "\"\\\"\\\\\\/\\b\\n\\r\\t\""},
    {"unicode_escape_lower", "\"\\u00e9\"", "\"\xc3\xa9\""},
    {"unicode_escape_upper", "\"\\u00E9\"", "\"\xc3\xa9\""},
    {"unicode_escape_three_bytes", "\"\\u20AC\"", "\"\xe2\x82\xac\""},
    {"surrogate_pair_combines", "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
    {"lone_high_surrogate", "\"\\ud83dx\"", "\"\xef\xbf\xbdx\""},
    {"lone_high_surrogate_at_end", "\"a\\ud83d\"", "\"a\xef\xbf\xbd\""},
    {"lone_low_surrogate", "\"\\ude00\"", "\"\xef\xbf\xbd\""},
    {"high_then_pair", "\"\\ud83d\\ud83d\\ude00\"", "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
    {"high_then_other_escape", "\"\\ud83d\\n\"", "\"\xef\xbf\xbd\\n\""},
    {"raw_utf8", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
    // Texts are zero-terminated: an escaped zero ends the string or key there.
    {"escaped_zero_ends_the_text", "{\"a\\u0000b\": \"c\\u0000d\"}", "{ \"a\": \"c\" }"},
    {"control_characters_kept", "\"a\x01\tb\"", "\"a\\u0001\\tb\""},
    {"comments_everywhere", "/* c */ [1, // line\n 2 /**/ ] // end", "[ 1, 2 ]"},
    // pins a departure: "**/" closes the comment, as in C
    {"block_comment_with_stars", "/** x **/ 5", "5"},
    {"block_comment_star_slash_inside", "/* a*b */ 5", "5"},
    {"rest_not_examined", "1 x", "1"},
    {"rest_after_literal", "falsey", "false"},
    {"literals_back_to_back", "[true,false,null,TRUE,False,NULL]",
     "[ true, false, null, true, false, null ]"},
    {"character_of_two_bytes_after_literal", "true\xc3\xa9", "true"},
    {"rest_after_number_malformed", "1\xff", "1"},
    {"null_inside_array", "[null, 1]", "[ null, 1 ]"},
    {"null_member", "{\"k\": null}", "{ \"k\": null }"},
    {"repeated_key", "{\"a\": 1, \"b\": 2, \"a\": 3}", "{ \"b\": 2, \"a\": 3 }"},
    {"whitespace_kinds", " \t\n\v\f\r[ ]", "[ ]"},
    {"nested", "{\"a\": [1, {\"b\": [true, false, null]}], \"c\": \"d\"}",
     "{ \"a\": [ 1, { \"b\": [ true, false, null ] } ], \"c\": \"d\" }"},
};
// The case name becomes part of the test's name, so it must be unique in its table and hold
// nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, JsonParsingGood, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string text;
    // The number expected from the zero-terminated form; the length-bounded form may report
    // another one.
    int32_t error;
};

class JsonParsingBad : public ::testing::TestWithParam<BadCase> {};

// Parses each text twice. The terminated run must give the exact error, the bounded run any error
// at all, since a text that merely stops early is unfinished there and not wrong.
TEST_P(JsonParsingBad, GivesACleanError) {
    const BadCase& c = GetParam();
    ParsedText parsed(c.text);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.value, nullptr);
    // The same bytes without a terminator, bounded by their length: never
    // read past, never a value. (Running out of length reads as "continue".)
    Parsed bounded(c.text);
    EXPECT_NE(bounded.error, 0);
    EXPECT_EQ(bounded.value, nullptr);
}

// Nested(2, "1") gives "[[1]]"; an empty inner leaves the innermost array empty.
std::string Nested(int levels, const std::string& inner) {
    return std::string(size_t(levels), '[') + inner + std::string(size_t(levels), ']');
}

// NestedObjects(2) gives {"k":{"k":1}}. The 1 is needed because a key must have a value.
std::string NestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"k\":";
    text += "1";
    for (int i = 0; i < levels; ++i)
        text += "}";
    return text;
}

// The same bad byte gives a different error depending on what is being read: \xff is a
// kJsonStringSequence inside a string, a kJsonUnexpectedCharacter between values and a
// kJsonBooleanExpected right after "true". After a number it is no error, as the good cases show.
// A character cut short by the terminator, as in "cut_short_at_end", still counts as a bad
// sequence and not as the end of the data.
const BadCase kBadCases[] = {
    // Truncated texts.
    {"empty", "", kJsonEndOfData},
    {"whitespace_only", "  \n ", kJsonEndOfData},
    {"open_array", "[1,", kJsonEndOfData},
    {"open_array_no_comma", "[1", kJsonEndOfData},
    {"open_object", "{\"a\":", kJsonEndOfData},
    {"open_key", "{\"a", kJsonEndOfData},
    {"unterminated_string", "\"abc", kJsonEndOfData},
    {"unterminated_escape", "\"abc\\", kJsonEndOfData},
    {"unterminated_unicode", "\"\\u12", kJsonEndOfData},
    {"unterminated_comment", "/* never closed", kJsonEndOfData},
    {"unterminated_literal", "tru", kJsonEndOfData},
    {"lone_slash", "/", kJsonEndOfData},
    // Wrong characters.
    {"array_separator", "[1 2]", kJsonArraySeparator},
    {"key_not_quoted", "{1:2}", kJsonPropertyName},
    {"key_separator", "{'a' 1}", kJsonPropertySeparator},
    {"value_separator", "{'a':1 'b':2}", kJsonValueSeparator},
    {"bad_escape", "\"\\q\"", kJsonStringSequence},
    {"escape_f_refused", "\"\\f\"", kJsonStringSequence},
    {"escape_single_quote_refused", "'\\''", kJsonStringSequence},
    {"bad_unicode_digit", "\"\\u12g4\"", kJsonStringSequence},
    {"comment_expected", "/x", kJsonComment},
    {"unexpected_character", "]", kJsonUnexpectedCharacter},
    {"plus_sign", "+1", kJsonUnexpectedCharacter},
    {"null_misspelled", "nul1", kJsonNullExpected},
    {"boolean_misspelled", "trux", kJsonBooleanExpected},
    {"minus_alone", "[-]", kJsonNumberExpected},
    // At the terminator every error reads as the end of the data.
    {"minus_at_the_end", "-", kJsonEndOfData},
    {"minus_minus", "[--1]", kJsonNumberExpected},
    // Nesting beyond the limit.
    {"thirty_two_arrays_around_a_value", Nested(32, "1"), kJsonDepth},
    {"forty_arrays", Nested(40, ""), kJsonDepth},
    {"thirty_two_objects", NestedObjects(32), kJsonDepth},
    {"ten_thousand_arrays", Nested(10000, ""), kJsonDepth},
    // Malformed UTF-8.
    {"stray_continuation_in_string", "\"\x80\"", kJsonStringSequence},
    {"invalid_lead_in_string", "\"\xff\"", kJsonStringSequence},
    {"overlong_nul", "\"\xc0\x80\"", kJsonStringSequence},
    {"overlong_slash", "\"\xe0\x80\xaf\"", kJsonStringSequence},
    {"encoded_surrogate", "\"\xed\xa0\x80\"", kJsonStringSequence},
    {"beyond_unicode", "\"\xf4\x90\x80\x80\"", kJsonStringSequence},
    {"cut_short_before_quote", "\"\xe2\x82\"", kJsonStringSequence},
    {"cut_short_at_end", "\"\xe2\x82", kJsonStringSequence},
    {"invalid_in_key", "{'\xc3': 1}", kJsonStringSequence},
    {"invalid_outside_strings", "[\xff]", kJsonUnexpectedCharacter},
    {"invalid_in_comment", "/* \xff */ 1", kJsonUnexpectedCharacter},
    {"invalid_in_literal", "n\xc3\xa9", kJsonNullExpected},
    {"invalid_after_true", "[true\xff]", kJsonBooleanExpected},
    {"invalid_after_null", "null\xff", kJsonNullExpected},
};
INSTANTIATE_TEST_SUITE_P(Texts, JsonParsingBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonParsing, FailureIsTheNegatedErrorNumber) {
    JsonValue* result = Json_Parse("[1 2]");
    EXPECT_TRUE(Json_IsError(result));
    // The missing comma is error 8, handed back as the pointer value -8.
    EXPECT_EQ(reinterpret_cast<intptr_t>(result), -8);
    // A null pointer is the successful result for the text "null", so callers must ask
    // Json_IsError and not compare with nullptr.
    EXPECT_EQ(Json_Parse("null"), nullptr);
    // No text at all is treated like an empty one.
    EXPECT_EQ(Json_ErrorNumber(Json_Parse(nullptr)), kJsonEndOfData);
}

// A number has no closing mark, so it is complete only when a character that cannot belong to it
// is seen. With "1" and length 1 the digit is consumed, hence charOffset 1, but no value is given
// yet.
TEST(JsonParsing, NumberNeedsTheNextCharacterWithinTheLength) {
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    EXPECT_EQ(JsonTokenizer_Parse(tokenizer, "1", 1), nullptr);
    EXPECT_EQ(tokenizer->error, kJsonContinue);
    EXPECT_EQ(tokenizer->charOffset, 1);
    // Without the reset the next call would go on with the waiting digit, and "1" followed by "12
    // " would read as 112.
    JsonTokenizer_Reset(tokenizer);
    JsonValue* value = JsonTokenizer_Parse(tokenizer, "12 ", 3);
    EXPECT_EQ(tokenizer->error, kJsonSuccess);
    EXPECT_EQ(IntOf(value), 12);
    JsonValue_Release(value);
    JsonTokenizer_Free(tokenizer);
}

// Literals follow the same rule as numbers: "true" could still turn out to be followed by a byte
// that makes it an error, so the parser waits for the next one.
TEST(JsonParsing, LiteralNeedsTheNextCharacterWithinTheLength) {
    struct Case {
        const char* text;
        // May be shorter than the text: "[null]" with length 5 stops after the last l, and the
        // bracket that is there in memory must not be used.
        int64_t length;
        int32_t error;
        const char* written;
    };
    const Case cases[] = {
        {"true", 4, kJsonContinue, nullptr},   {"true ", 5, kJsonSuccess, "true"},
        {"fALSE", 5, kJsonContinue, nullptr},  {"false]", 6, kJsonSuccess, "false"},
        {"null", 4, kJsonContinue, nullptr},   {"null,", 5, kJsonSuccess, "null"},
        {"[null]", 5, kJsonContinue, nullptr}, {"[null]", 6, kJsonSuccess, "[ null ]"},
    };
    for (const Case& c : cases) {
        // Shows just the bytes the parser was given, which tells the two "[null]" cases apart.
        SCOPED_TRACE(std::string(c.text, size_t(c.length)));
        int32_t error = -1;
        JsonValue* value = Json_ParseLength(c.text, c.length, &error);
        EXPECT_EQ(error, c.error);
        // A null written marks the unfinished cases. It cannot be replaced by a test of value,
        // which is null for a parsed "null" too.
        if (c.written) {
            EXPECT_STREQ(JsonValue_ToText(value), c.written);
        }
        JsonValue_Release(value);
    }
}

TEST(JsonParsing, TextMayArriveInPieces) {
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    // The 12 bytes stop after the comma, with the object, its key "list" and the array all open.
    // The tokenizer keeps them for the next call, so there is no reset in between.
    EXPECT_EQ(JsonTokenizer_Parse(tokenizer, "{\"list\": [1,", 12), nullptr);
    EXPECT_EQ(tokenizer->error, kJsonContinue);
    // Length -1 reads up to the terminating zero.
    JsonValue* value = JsonTokenizer_Parse(tokenizer, " 2], 'x': \"\\u00e9\"}", -1);
    ASSERT_EQ(tokenizer->error, kJsonSuccess);
    EXPECT_STREQ(JsonValue_ToText(value), "{ \"list\": [ 1, 2 ], \"x\": \"\xc3\xa9\" }");
    JsonValue_Release(value);
    JsonTokenizer_Free(tokenizer);
}

TEST(JsonParsing, BoundedTextStopsAtItsLength) {
    // The bytes after the length would complete the array: they are not read.
    const char text[] = "[1, 2]";
    int32_t error = 0;
    // Five bytes are "[1, 2": both the number and the array are unfinished, so no partial tree is
    // handed out.
    EXPECT_EQ(Json_ParseLength(text, 5, &error), nullptr);
    EXPECT_EQ(error, kJsonContinue);
    // A closing bracket completes the value without a character after it.
    JsonValue* value = Json_ParseLength(text, 6, &error);
    EXPECT_EQ(error, kJsonSuccess);
    EXPECT_EQ(JsonValue_ArrayLength(value), 2);
    JsonValue_Release(value);
    value = Json_ParseLength("[1, 2] ", 7, &error);
    EXPECT_EQ(error, kJsonSuccess);
    EXPECT_EQ(JsonValue_ArrayLength(value), 2);
    JsonValue_Release(value);
    // A zero byte inside the length ends the text.
    value = Json_ParseLength("[1]\0[", 5, &error);
    EXPECT_EQ(error, kJsonSuccess);
    JsonValue_Release(value);
}

TEST(JsonParsing, ParsedValuesHaveTheirKinds) {
    ParsedText parsed("{'i': 5, 'd': 2.5, 'b': true, 's': 'x', 'a': [], 'o': {}, 'n': null}");
    ASSERT_EQ(parsed.error, 0);
    JsonValue* root = parsed.value;
    EXPECT_EQ(JsonValue_GetType(root), JsonType::Object);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "i")), JsonType::Int);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "d")), JsonType::Double);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "b")), JsonType::Boolean);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "s")), JsonType::String);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "a")), JsonType::Array);
    EXPECT_EQ(JsonValue_GetType(JsonValue_ObjectGet(root, "o")), JsonType::Object);
    // A member that is null is stored without a value, so this lookup looks the same as one for an
    // absent key. The count of 7 below proves that the member is there.
    EXPECT_EQ(JsonValue_ObjectGet(root, "n"), nullptr);
    EXPECT_EQ(JsonValue_GetObject(root)->count, 7);
    // The caller holds the one reference to a fresh root, so a single release is enough.
    EXPECT_EQ(root->referenceCount, 1);
}

// Compares two written texts and not the source, because writing changes the layout: "{}" comes
// back as "{ }", and escapes may be spelled differently.
TEST(JsonParsing, WrittenTextParsesToTheSameText) {
    const char* source =
        "{\"name\": \"Driftling\", \"hp\": 3, \"speed\": 2.25, \"items\": [\"spear\", \"plank\", "
        "{\"katana\": true}],"
        " \"tab\\t\": \"\\u0001/\", \"huge\": 1e300, \"neg\": -0.0, \"empty\": {}, \"list\": []}";
    ParsedText first(source);
    ASSERT_EQ(first.error, 0);
    const std::string text = JsonValue_ToText(first.value);
    ParsedText second(text);
    ASSERT_EQ(second.error, 0);
    EXPECT_EQ(std::string(JsonValue_ToText(second.value)), text);
}

// A text of objects with repeated keys, nested members, escapes in keys
// and strings, both quotes and a trailing comma.
const char kPiecesText[] =
    "{\"id\": 12, \"name\": \"raider\", 'tags': [\"a\", 'b\\\"c', {\"k\": \"v\"}], \"id\": -3.5,"
    " \"esc\\u00e9\\n\": \"x\\u0041y\", \"deep\": {\"a\": {\"b\": {}, \"c\": [true, null]},},"
    " \"\": \"\", \"last\": \"tail\"}";
const char kPiecesWritten[] =
    "{ \"name\": \"raider\", \"tags\": [ \"a\", \"b\\\"c\", { \"k\": \"v\" } ], \"id\": -3.5,"
    " \"esc\xc3\xa9\\n\": \"xAy\", \"deep\": { \"a\": { \"b\": { }, \"c\": [ true, null ] } },"
    " \"\": \"\", \"last\": \"tail\" }";

TEST(JsonParsing, EveryCutOfTheTextGivesTheSameTree) {
    const std::string text = kPiecesText;
    {
        // Parsed in one go first, so that a failure in the loop below points at resuming and not
        // at the text itself.
        ParsedText whole(text);
        ASSERT_EQ(whole.error, 0);
        ASSERT_STREQ(JsonValue_ToText(whole.value), kPiecesWritten);
    }
    // Cut anywhere (inside keys, strings, escapes, numbers, literals), the
    // first piece leaves members waiting and the second completes them.
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    // A cut of 0 hands over an empty first piece. The cut stays below the full size, since the
    // whole text would give a value at once instead of kJsonContinue.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        JsonTokenizer_Reset(tokenizer);
        EXPECT_EQ(JsonTokenizer_Parse(tokenizer, text.data(), int64_t(cut)), nullptr);
        // Stops on a mismatch, as the second piece only makes sense to a tokenizer waiting for it.
        ASSERT_EQ(tokenizer->error, kJsonContinue);
        JsonValue* value = JsonTokenizer_Parse(tokenizer, text.data() + cut, int64_t(text.size() - cut));
        ASSERT_EQ(tokenizer->error, kJsonSuccess);
        EXPECT_STREQ(JsonValue_ToText(value), kPiecesWritten);
        JsonValue_Release(value);
    }
    JsonTokenizer_Free(tokenizer);
}

TEST(JsonParsing, HalfReadObjectsAreDroppedByResetAndErrors) {
    // Members of every open object wait when the text stops or goes wrong;
    // the sanitizer build reports any that is not released.
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    // Leaves four objects and one array open, with members already read in several of them and the
    // number 2 not yet known to be complete.
    const std::string open = "{\"a\": {\"b\": [1, {\"c\": \"d\", \"e\": {\"f\": 2";
    EXPECT_EQ(JsonTokenizer_Parse(tokenizer, open.data(), int64_t(open.size())), nullptr);
    EXPECT_EQ(tokenizer->error, kJsonContinue);
    JsonTokenizer_Reset(tokenizer);
    // Must show nothing of the dropped text: the new tree has "x" alone.
    JsonValue* value = JsonTokenizer_Parse(tokenizer, "{\"x\": {\"y\": 1}}", -1);
    ASSERT_EQ(tokenizer->error, kJsonSuccess);
    EXPECT_STREQ(JsonValue_ToText(value), "{ \"x\": { \"y\": 1 } }");
    JsonValue_Release(value);
    JsonTokenizer_Reset(tokenizer);
    // Fails at the missing colon while "b" already waits in the inner object. The tokenizer is
    // then freed without a reset, so freeing has to drop what an error left.
    EXPECT_EQ(JsonTokenizer_Parse(tokenizer, "{\"a\": {\"b\": 1, \"c\" 2}}", -1), nullptr);
    EXPECT_EQ(tokenizer->error, kJsonPropertySeparator);
    JsonTokenizer_Free(tokenizer);
    // Freed with members still waiting.
    tokenizer = JsonTokenizer_Create();
    EXPECT_EQ(JsonTokenizer_Parse(tokenizer, open.data(), int64_t(open.size())), nullptr);
    JsonTokenizer_Free(tokenizer);
}

TEST(JsonParsing, ParsedObjectsTakeFurtherMembers) {
    // Starts from no, one and three members, so the additions meet parsed tables of different
    // fill. None of the names clash with the added "n0" to "n29".
    for (const char* source : {"{}", "{\"a\": 1}", "{\"a\": 1, \"b\": 2, \"c\": 3}"}) {
        SCOPED_TRACE(source);
        ParsedText parsed(source);
        ASSERT_EQ(parsed.error, 0);
        JsonValue* root = parsed.value;
        const int32_t before = JsonValue_GetObject(root)->count;
        EXPECT_EQ(JsonValue_ObjectGet(root, "absent"), nullptr);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(JsonValue_ObjectAdd(root, ("n" + std::to_string(i)).c_str(), JsonValue_NewInt(i)), 0);
        // A replaced member moves to the end with its new value.
        ASSERT_EQ(JsonValue_ObjectAdd(root, "n0", JsonValue_NewString("again")), 0);
        // Thirty new keys, while the second "n0" replaces the first and adds nothing: an object of
        // 3 ends with 33.
        EXPECT_EQ(JsonValue_GetObject(root)->count, before + 30);
        for (int i = 1; i < 30; ++i)
            EXPECT_EQ(IntOf(JsonValue_ObjectGet(root, ("n" + std::to_string(i)).c_str())), i);
        EXPECT_STREQ(StringOf(JsonValue_ObjectGet(root, "n0")), "again");
        if (before > 0) {
            EXPECT_EQ(IntOf(JsonValue_ObjectGet(root, "a")), 1);
        }
        const std::string written = JsonValue_ToText(root);
        // The closing brace in the pattern proves that the new "n0" is last and comes right after
        // "n29".
        EXPECT_NE(written.find("\"n29\": 29, \"n0\": \"again\" }"), std::string::npos) << written;
    }
}

TEST(JsonParsing, ChildrenKeptOutliveTheirDocument) {
    JsonValue* root = Json_Parse("{\"keep\": {\"k\": [1, \"two\", {\"x\": 3}]}, \"s\": \"text\", "
                                 "\"other\": {\"o\": 1}}");
    ASSERT_FALSE(Json_IsError(root));
    // JsonValue_ObjectGet gives no reference of its own, so both members must be retained before
    // the root is released.
    JsonValue* kept = JsonValue_Retain(JsonValue_ObjectGet(root, "keep"));
    JsonValue* text = JsonValue_Retain(JsonValue_ObjectGet(root, "s"));
    JsonValue_Release(root);
    // Whatever the document's blocks are used for next, the kept values
    // stay whole.
    JsonValue* other = Json_Parse("{\"a\": [\"overwrite\", \"overwrite\"], \"b\": {\"c\": \"d\"}}");
    EXPECT_STREQ(JsonValue_ToText(kept), "{ \"k\": [ 1, \"two\", { \"x\": 3 } ] }");
    EXPECT_STREQ(StringOf(text), "text");
    JsonValue_Release(other);
    JsonValue_Release(kept);
    JsonValue_Release(text);
}

TEST(JsonParsing, WideAndLongKeyedObjectsKeepEveryMember) {
    // More members than the parser first keeps room for, and keys long
    // enough to move the key area while outer keys wait in it.
    std::string text = "{";
    for (int i = 0; i < 300; ++i) {
        // The run of k is 0 to 240 long, in steps of 40 as i % 7 goes from 0 to 6; the number at
        // the end keeps the keys distinct. The inner object uses the same key, so the outer one
        // must survive while the inner one is read.
        const std::string key = std::string(size_t(i % 7) * 40, 'k') + std::to_string(i);
        text += (i ? ", \"" : "\"") + key + "\": {\"" + key + "\": " + std::to_string(i) + "}";
    }
    text += "}";
    ParsedText parsed(text);
    ASSERT_EQ(parsed.error, 0);
    EXPECT_EQ(JsonValue_GetObject(parsed.value)->count, 300);
    for (int i = 0; i < 300; ++i) {
        const std::string key = std::string(size_t(i % 7) * 40, 'k') + std::to_string(i);
        JsonValue* inner = JsonValue_ObjectGet(parsed.value, key.c_str());
        ASSERT_NE(inner, nullptr) << i;
        EXPECT_EQ(IntOf(JsonValue_ObjectGet(inner, key.c_str())), i);
    }
    int32_t expected = 0;
    const JsonObjectTable* table = JsonValue_GetObject(parsed.value);
    // Follows the links between slots from head until a negative index. This is the order in which
    // members were read, so the member at position n must hold n. Its own key opens the inner
    // object, which checks the stored key too.
    for (int32_t at = table->head; at >= 0; at = table->slots[at].next, ++expected)
        EXPECT_EQ(IntOf(JsonValue_ObjectGet(table->slots[at].value, table->slots[at].key)), expected);
    // Catches a chain that ends early, which the loop alone would accept.
    EXPECT_EQ(expected, 300);
}

} // namespace

// A number whole in one piece of text is read where it stands; one cut in
// two goes through the text buffer. Both must give the same value or the
// same error, edge cases of the double scan included.
TEST(JsonParsing, NumbersReadInPlaceMatchNumbersReadInPieces) {
    // Chosen around limits: the ends of the 32-bit and 64-bit integers and the values one past
    // them, the largest double, the smallest normal and subnormal ones, 9007199254740993 (2^53 +
    // 1, which no double holds exactly), and malformed forms that either give a prefix or fail.
    static const char* const kNumbers[] = {"0.1",
                                           "-0.0",
                                           "-.5",
                                           "1.2.3",
                                           "1e",
                                           "1e+",
                                           "-1.5e-3",
                                           "2.5E+2",
                                           "1e-400",
                                           "-1e400",
                                           "1.5e+9999",
                                           "2.2250738585072014e-308",
                                           "4.9e-324",
                                           "1.7976931348623157e308",
                                           "123456789012345678901234567890.5",
                                           "0.30000000000000004",
                                           "9007199254740993.0",
                                           "1-2.5",
                                           "-e5",
                                           "-.e",
                                           "--1.5",
                                           "1.5+2",
                                           "2147483648",
                                           "-9223372036854775809",
                                           "12",
                                           "-0",
                                           "007",
                                           "1-2",
                                           "-",
                                           "123456789012345678",
                                           "-123456789012345678",
                                           "1234567890123456789",
                                           "9223372036854775807",
                                           "9223372036854775808",
                                           "-9223372036854775808",
                                           "000000000000000000012",
                                           "2147483647",
                                           "-2147483649"};
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    for (const char* number : kNumbers) {
        SCOPED_TRACE(number);
        // The closing bracket ends the number and completes the value, so the length-bounded parse
        // can finish.
        const std::string text = std::string("[") + number + "]";
        Parsed whole(text);
        // Needed at the top of each round, because a round that fails leaves the tokenizer in its
        // error state.
        JsonTokenizer_Reset(tokenizer);
        // The cut falls after the number's first character.
        EXPECT_EQ(JsonTokenizer_Parse(tokenizer, text.data(), 2), nullptr);
        // For "0.1" the pieces are "[0" and ".1]"; for "-" the second piece is just the bracket.
        JsonValue* pieces = JsonTokenizer_Parse(tokenizer, text.data() + 2, int64_t(text.size() - 2));
        if (whole.error != kJsonSuccess) {
            EXPECT_EQ(pieces, nullptr);
            EXPECT_EQ(tokenizer->error, whole.error);
            // Nothing to release on this path: pieces is null and whole cleans up after itself.
            continue;
        }
        ASSERT_EQ(tokenizer->error, kJsonSuccess);
        // Compares the written forms, so a difference between int and double, such as 12 against
        // 12.0, shows up as well.
        EXPECT_EQ(whole.Text(), JsonValue_ToText(pieces));
        JsonValue_Release(pieces);
    }
    JsonTokenizer_Free(tokenizer);
}
