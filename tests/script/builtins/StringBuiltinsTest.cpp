#include "script/builtins/StringBuiltins.h"

#include "script/builtins/FunctionMath.h"
#include "script/support/BuiltinTestSupport.h"
#include "script/text/ScriptString.h"

#include "core/memory/MemoryManager.h"

#include <cstdint>

#include <string>
#include <vector>

namespace {

using namespace bt;

const std::string kE = "\xC3\xA9";                        // é
const std::string kEUpper = "\xC3\x89";                   // É
const std::string kEuro = "\xE2\x82\xAC";                 // €
const std::string kHan = "\xE6\xBC\xA2";                  // 漢
const std::string kJi = "\xE5\xAD\x97";                   // 字
const std::string kGrin = "\xF0\x9F\x98\x80";             // 😀
const std::string kMixed = "a" + kE + kHan + kGrin + "z"; // 5 characters, 11 bytes

class StringBuiltins : public BuiltinFixture {
protected:
    void RegisterOnce() override {
        static bool done = false;
        if (!done) Function_Math_Init();
        done = true;
    }
};

struct TextRow {
    const char* name;
    const char* function;
    std::vector<Arg> args;
    std::string expected;
};

struct RealRow {
    const char* name;
    const char* function;
    std::vector<Arg> args;
    double expected;
};

class StringRows : public StringBuiltins {
protected:
    const Outcome& CallRow(const char* function, const std::vector<Arg>& args) {
        switch (args.size()) {
        case 0:
            return Call(function, {});
        case 1:
            return Call(function, {args[0]});
        case 2:
            return Call(function, {args[0], args[1]});
        default:
            return Call(function, {args[0], args[1], args[2]});
        }
    }
    void Check(const TextRow& row) {
        const Outcome& out = CallRow(row.function, row.args);
        EXPECT_EQ(out.error, "") << row.name;
        EXPECT_TRUE(out.IsString()) << row.name;
        EXPECT_EQ(out.Text(), row.expected) << row.name;
        if (out.IsString()) {
            EXPECT_EQ(out.value.str->Length(), static_cast<int32_t>(row.expected.size())) << row.name;
        }
    }
    void Check(const RealRow& row) {
        const Outcome& out = CallRow(row.function, row.args);
        EXPECT_EQ(out.error, "") << row.name;
        EXPECT_TRUE(out.IsReal()) << row.name;
        EXPECT_EQ(out.Real(), row.expected) << row.name;
    }
};

TEST_F(StringBuiltins, RegistersTwentySevenNamesInOrder) {
    // The group's place in the one registration the runner makes.
    const int first = Builtin_Count();
    Function_Math_Init();
    ASSERT_EQ(Builtin_Count(), first + 138);
    const int before = first + 94;
    const std::vector<std::string> expected = {"string_format",
                                               "chr",
                                               "ansi_char",
                                               "ord",
                                               "string_length",
                                               "string_pos",
                                               "string_pos_ext",
                                               "string_last_pos",
                                               "string_last_pos_ext",
                                               "string_copy",
                                               "string_char_at",
                                               "string_ord_at",
                                               "string_byte_length",
                                               "string_byte_at",
                                               "string_set_byte_at",
                                               "string_delete",
                                               "string_insert",
                                               "string_lower",
                                               "string_upper",
                                               "string_repeat",
                                               "string_letters",
                                               "string_digits",
                                               "string_lettersdigits",
                                               "string_replace",
                                               "string_replace_all",
                                               "string_count",
                                               "string_hash_to_newline"};
    EXPECT_EQ(TableNames(before, 27), expected);
    const int counts[27] = {3, 1, 1, 1, 1, 2, 3, 2, 3, 3, 2, 2, 1, 2, 3, 3, 3, 1, 1, 2, 1, 1, 1, 3, 3, 2, 1};
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(Builtin_Get(before + i)->argumentCount, counts[i]) << expected[i];
}

TEST_F(StringRows, LengthsCountCharactersAndBytes) {
    const RealRow rows[] = {
        {"héllo has 5 characters", "string_length", {S("h" + kE + "llo")}, 5},
        {"héllo has 6 bytes", "string_byte_length", {S("h" + kE + "llo")}, 6},
        {"mixed sizes", "string_length", {S(kMixed)}, 5},
        {"mixed bytes", "string_byte_length", {S(kMixed)}, 11},
        {"empty", "string_length", {S("")}, 0},
        {"a number is read as its text", "string_length", {R(12)}, 2},
        {"cut-short sequence is not a character", "string_length", {S("ab\xE2\x82")}, 2},
        {"stray continuation byte leads two bytes", "string_length", {S("\x80x")}, 1},
    };
    for (const RealRow& row : rows)
        Check(row);
}

TEST_F(StringRows, CharacterAccess) {
    const TextRow texts[] = {
        {"position 0 reads the first", "string_char_at", {S("hello"), R(0)}, "h"},
        {"beyond the end", "string_char_at", {S("hello"), R(6)}, ""},
        {"CJK character", "string_char_at", {S(kMixed), R(3)}, kHan},
        {"emoji", "string_char_at", {S(kMixed), R(4)}, kGrin},
        {"negative counts as 1", "string_char_at", {S(kE + "x"), R(-5)}, kE},
        {"cut short tail is no character", "string_char_at", {S("a\xF0\x9F"), R(2)}, ""},
    };
    for (const TextRow& row : texts)
        Check(row);
    const RealRow reals[] = {
        {"ord_at accent", "string_ord_at", {S(kMixed), R(2)}, 0xE9},
        {"ord_at emoji", "string_ord_at", {S(kMixed), R(4)}, 0x1F600},
        {"ord_at below 1", "string_ord_at", {S(kMixed), R(0)}, 'a'},
        {"ord_at beyond", "string_ord_at", {S(kMixed), R(6)}, -1},
        {"ord of é", "ord", {S(kE)}, 233},
        {"ord of empty", "ord", {S("")}, 0},
        {"ord of euro", "ord", {S(kEuro + "x")}, 0x20AC},
    };
    for (const RealRow& row : reals)
        Check(row);
}

TEST_F(StringRows, ByteAccess) {
    const RealRow reals[] = {
        {"first byte of é", "string_byte_at", {S(kE), R(1)}, 0xC3},
        {"second byte of é", "string_byte_at", {S(kE), R(2)}, 0xA9},
        {"below 1 counts as 1", "string_byte_at", {S("abc"), R(-3)}, 'a'},
        {"beyond counts as last", "string_byte_at", {S("abc"), R(99)}, 'c'},
        {"empty string answers 0", "string_byte_at", {S(""), R(1)}, 0},
    };
    for (const RealRow& row : reals)
        Check(row);
    const TextRow texts[] = {
        {"replace a byte", "string_set_byte_at", {S("abc"), R(2), R('X')}, "aXc"},
        {"low 8 bits only", "string_set_byte_at", {S("abc"), R(3), R(0x141)}, "abA"},
        {"zero ends the text", "string_set_byte_at", {S("abc"), R(2), R(0)}, "a"},
        {"a byte of a sequence", "string_set_byte_at", {S(kE), R(2), R(0x89)}, kEUpper},
    };
    for (const TextRow& row : texts)
        Check(row);
}

TEST_F(StringBuiltins, SetByteAtRefusesPositionsOutsideTheText) {
    for (double pos : {0.0, 4.0, -1.0}) {
        EXPECT_EQ(ErrorOf("string_set_byte_at", {S("abc"), R(pos), R(65)}),
                  "string_set_byte_at : index beyond end of string")
            << pos;
    }
    EXPECT_EQ(ErrorOf("string_set_byte_at", {S(""), R(1), R(65)}),
              "string_set_byte_at : index beyond end of string");
}

TEST_F(StringRows, CopyDeleteInsert) {
    const TextRow rows[] = {
        {"copy middle", "string_copy", {S("hello"), R(2), R(3)}, "ell"},
        {"copy runs out", "string_copy", {S("hello"), R(4), R(10)}, "lo"},
        {"copy past end", "string_copy", {S("hello"), R(9), R(2)}, ""},
        {"copy position 0 counts as 1", "string_copy", {S("hello"), R(0), R(2)}, "he"},
        {"copy negative count", "string_copy", {S("hello"), R(1), R(-2)}, ""},
        {"copy multibyte", "string_copy", {S(kMixed), R(2), R(3)}, kE + kHan + kGrin},
        {"delete middle", "string_delete", {S("hello"), R(2), R(2)}, "hlo"},
        {"delete at 0 unchanged", "string_delete", {S("hello"), R(0), R(2)}, "hello"},
        {"delete at 6 unchanged", "string_delete", {S("hello"), R(6), R(2)}, "hello"},
        {"delete count 0 unchanged", "string_delete", {S("hello"), R(1), R(0)}, "hello"},
        {"delete cut at the end", "string_delete", {S("hello"), R(4), R(99)}, "hel"},
        {"delete multibyte", "string_delete", {S(kMixed), R(2), R(2)}, "a" + kGrin + "z"},
        // The characters after the cut are re-encoded from their code points.
        {"delete re-encodes what follows",
         "string_delete",
         {S("ab\xC3"
            "Ac"),
          R(1), R(1)},
         "b\xC3\x81"
         "c"},
        {"delete keeps malformed bytes before the cut",
         "string_delete",
         {S("\xC3"
            "Abc"),
          R(3), R(1)},
         "\xC3"
         "Ab"},
        {"insert at 1", "string_insert", {S("XY"), S("hello"), R(1)}, "XYhello"},
        {"insert at 99", "string_insert", {S("XY"), S("hello"), R(99)}, "helloXY"},
        {"insert at -4", "string_insert", {S("XY"), S("hello"), R(-4)}, "XYhello"},
        {"insert between multibyte", "string_insert", {S(kEuro), S(kHan + kJi), R(2)}, kHan + kEuro + kJi},
    };
    for (const TextRow& row : rows)
        Check(row);
}

TEST_F(StringRows, Searches) {
    const RealRow rows[] = {
        {"pos found", "string_pos", {S("lo"), S("hello")}, 4},
        {"pos empty substring", "string_pos", {S(""), S("abc")}, 0},
        {"pos empty text", "string_pos", {S("a"), S("")}, 0},
        {"pos absent", "string_pos", {S("x"), S("abc")}, 0},
        {"pos counts characters", "string_pos", {S(kGrin + "z"), S(kMixed)}, 4},
        {"pos of CJK", "string_pos", {S(kJi), S(kHan + kJi + kHan + kJi)}, 2},
        {"pos on a long ascii run", "string_pos", {S("needle"), S(std::string(100, 'a') + "needle")}, 101},
        {"pos not inside a sequence",
         "string_pos",
         {S("\xA9"
            "bc"),
          S(kE + "bc")},
         0},
        {"pos_ext start 1", "string_pos_ext", {S("a"), S("abca"), R(1)}, 4},
        {"pos_ext start -1", "string_pos_ext", {S("a"), S("abca"), R(-1)}, 0},
        {"pos_ext start 0", "string_pos_ext", {S("a"), S("abca"), R(0)}, 1},
        {"pos_ext past the end", "string_pos_ext", {S("a"), S("abca"), R(4)}, 0},
        {"pos_ext empty substring", "string_pos_ext", {S(""), S("abca"), R(2)}, 3},
        {"pos_ext empty substring at the end", "string_pos_ext", {S(""), S("abca"), R(4)}, 0},
        {"pos_ext multibyte", "string_pos_ext", {S(kHan), S(kHan + kE + kHan), R(1)}, 3},
        {"last_pos", "string_last_pos", {S("a"), S("abca")}, 4},
        {"last_pos absent", "string_last_pos", {S("x"), S("abca")}, 0},
        {"last_pos empty substring", "string_last_pos", {S(""), S("abca")}, 4},
        {"last_pos empty text", "string_last_pos", {S("a"), S("")}, 0},
        {"last_pos multibyte", "string_last_pos", {S(kE), S(kE + "x" + kE + "y")}, 3},
        {"last_pos_ext start 3", "string_last_pos_ext", {S("a"), S("abca"), R(3)}, 1},
        {"last_pos_ext start 0, text begins with it", "string_last_pos_ext", {S("a"), S("abca"), R(0)}, 0},
        {"last_pos_ext start 0, it does not", "string_last_pos_ext", {S("b"), S("abca"), R(0)}, -1},
        {"last_pos_ext negative start", "string_last_pos_ext", {S("a"), S("abca"), R(-1)}, 0},
        {"last_pos_ext substring longer", "string_last_pos_ext", {S("abcab"), S("abca"), R(9)}, 0},
        {"last_pos_ext start past the end", "string_last_pos_ext", {S("ca"), S("abca"), R(99)}, 3},
        {"last_pos_ext none before start", "string_last_pos_ext", {S("c"), S("abca"), R(2)}, 0},
        {"last_pos_ext empty substring", "string_last_pos_ext", {S(""), S("abc"), R(99)}, 4},
        {"count overlapping", "string_count", {S("aa"), S("aaaa")}, 3},
        {"count multibyte", "string_count", {S(kE), S(kE + kE)}, 2},
        {"count empty substring", "string_count", {S(""), S(kMixed)}, 5},
        {"count absent", "string_count", {S("q"), S("abc")}, 0},
    };
    for (const RealRow& row : rows)
        Check(row);
}

TEST_F(StringRows, Replacement) {
    const TextRow rows[] = {
        {"replace first", "string_replace", {S("aaa"), S("a"), S("b")}, "baa"},
        {"replace all", "string_replace_all", {S("aaa"), S("a"), S("b")}, "bbb"},
        {"replace all without rescanning", "string_replace_all", {S("aaaa"), S("aa"), S("a")}, "aa"},
        {"replace empty find", "string_replace_all", {S("abc"), S(""), S("x")}, "abc"},
        {"replace multibyte",
         "string_replace_all",
         {S(kHan + "a" + kHan), S(kHan), S(kGrin)},
         kGrin + "a" + kGrin},
        {"replace absent", "string_replace", {S("abc"), S("x"), S("y")}, "abc"},
        {"replace with empty", "string_replace_all", {S("a-b-c"), S("-"), S("")}, "abc"},
        // Matches are sought at character starts only.
        {"no match inside a sequence", "string_replace_all", {S(kE), S("\xA9"), S("x")}, kE},
        {"cut-short tail kept", "string_replace_all", {S("ab\xE2\x82"), S("a"), S("x")}, "xb\xE2\x82"},
    };
    for (const TextRow& row : rows)
        Check(row);
}

TEST_F(StringRows, CaseAndFilters) {
    const TextRow rows[] = {
        {"lower ascii", "string_lower", {S("HeLLo 123")}, "hello 123"},
        {"upper ascii", "string_upper", {S("HeLLo 123")}, "HELLO 123"},
        {"lower accents", "string_lower", {S(kEUpper + "T" + kEUpper)}, kE + "t" + kE},
        {"upper accents", "string_upper", {S(kE + "t" + kE)}, kEUpper + "T" + kEUpper},
        {"upper greek", "string_upper", {S("\xCF\x83")}, "\xCE\xA3"},
        {"CJK and emoji unchanged", "string_upper", {S(kHan + kGrin)}, kHan + kGrin},
        {"upper of dotless i changes length", "string_upper", {S("\xC4\xB1")}, "I"},
        {"letters", "string_letters", {S("a1-B2" + kE)}, "aB"},
        {"digits", "string_digits", {S("a1-B2" + kE + "3")}, "123"},
        {"lettersdigits", "string_lettersdigits", {S("a-1" + kE)}, "a1"},
        {"filters drop non-ascii digits",
         "string_digits",
         {S("\xD9\xA3"
            "7")},
         "7"},
    };
    for (const TextRow& row : rows)
        Check(row);
}

std::string RepeatedText(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST_F(StringRows, RepeatHashAndCodes) {
    const TextRow rows[] = {
        {"repeat", "string_repeat", {S("ab"), R(3)}, "ababab"},
        {"repeat multibyte", "string_repeat", {S(kGrin), R(2)}, kGrin + kGrin},
        {"repeat zero", "string_repeat", {S("ab"), R(0)}, ""},
        {"repeat negative", "string_repeat", {S("ab"), R(-2)}, ""},
        // Counts either side of the copies' doublings, and a piece whose
        // doubling never lands on a power of two.
        {"repeat once", "string_repeat", {S("abc"), R(1)}, "abc"},
        {"repeat seven", "string_repeat", {S("abc"), R(7)}, "abcabcabcabcabcabcabc"},
        {"repeat a power of two", "string_repeat", {S("xy"), R(1024)}, RepeatedText("xy", 1024)},
        {"repeat one past it", "string_repeat", {S(kGrin), R(1025)}, RepeatedText(kGrin, 1025)},
        {"repeat odd count of three bytes", "string_repeat", {S("a" + kE), R(4095)}, RepeatedText("a" + kE, 4095)},
        {"hash to newline", "string_hash_to_newline", {S("a#b")}, "a\r\nb"},
        {"escaped hash kept", "string_hash_to_newline", {S("a\\#b")}, "a\\#b"},
        {"hash after hash", "string_hash_to_newline", {S("##")}, "\r\n\r\n"},
        {"backslash then char then hash", "string_hash_to_newline", {S("\\x#")}, "\\x\r\n"},
        {"multibyte resets the flag", "string_hash_to_newline", {S("\\" + kE + "#")}, "\\" + kE + "\r\n"},
        {"number as its text", "string_hash_to_newline", {R(42)}, "42"},
        {"chr 233", "chr", {R(233)}, "\xC3\xA9"},
        {"chr 65", "chr", {R(65)}, "A"},
        {"chr 0", "chr", {R(0)}, ""},
        {"chr euro", "chr", {R(0x20AC)}, kEuro},
        {"chr emoji", "chr", {R(0x1F600)}, kGrin},
        {"chr negative keeps low 7 bits", "chr", {R(-191)}, "A"},
        {"ansi_char 233", "ansi_char", {R(233)}, "\xE9"},
        {"ansi_char low 8 bits", "ansi_char", {R(0x141)}, "A"},
        {"ansi_char 0", "ansi_char", {R(256)}, ""},
    };
    for (const TextRow& row : rows)
        Check(row);
}

TEST_F(StringRows, FormatFixedPoint) {
    const TextRow rows[] = {
        {"total 5 decimals 2", "string_format", {R(3.14159), R(5), R(2)}, "    3.14"},
        {"decimals 0", "string_format", {R(3.14159), R(5), R(0)}, "    3"},
        {"negative total and decimals count as 0", "string_format", {R(2.5), R(-3), R(-1)}, "2"},
        {"negative number", "string_format", {R(-1.5), R(3), R(1)}, " -1.5"},
        {"string unchanged", "string_format", {S("x y"), R(10), R(3)}, "x y"},
        {"wide text is cut to 255 characters",
         "string_format",
         {R(1), R(100000), R(0)},
         std::string(255, ' ')},
    };
    for (const TextRow& row : rows)
        Check(row);
    const Outcome& many = Call("string_format", {R(1), R(0), R(100000)});
    EXPECT_EQ(many.Text(), "1." + std::string(253, '0'));
}

TEST_F(StringBuiltins, WrongArgumentKindsReportTheReaderError) {
    struct Row {
        const char* function;
        std::vector<Arg> args;
        const char* message;
    };
    const Row rows[] = {
        {"string_length",
         {Undef()},
         "string_length argument 1 incorrect type (undefined) expecting a String (KXGS)"},
        {"string_copy",
         {S("abc"), S("x"), R(1)},
         "string_copy argument 2 incorrect type (string) expecting a Number (KXGI32)"},
        {"chr", {Undef()}, "chr argument 1 incorrect type (undefined) expecting a Number (KXGI32)"},
        {"string_format",
         {Undef(), R(1), R(1)},
         "string_format argument 1 incorrect type (undefined) expecting a Number (KXGR)"},
    };
    for (const Row& row : rows) {
        const Outcome& out = row.args.size() == 1
                                 ? Call(row.function, {row.args[0]})
                                 : Call(row.function, {row.args[0], row.args[1], row.args[2]});
        EXPECT_EQ(out.error, row.message) << row.function;
    }
}

TEST_F(StringBuiltins, MissingArgumentsGetTheReaderErrorNotAReadPastThem) {
    EXPECT_EQ(ErrorOf("string_copy", {S("hello")}),
              "string_copy argument 2 incorrect type (unknown) expecting a Number (KXGI32)");
    EXPECT_EQ(ErrorOf("string_pos", {}),
              "string_pos argument 1 incorrect type (unknown) expecting a String (KXGS)");
    // Under suppression the built-in goes on with the readers' fallbacks.
    Error_Suppressed = true;
    const Outcome& out = Call("string_insert", {S("XY")});
    Error_Suppressed = false;
    EXPECT_TRUE(Error_Pending);
    EXPECT_EQ(out.Text(), "XY");
}

TEST_F(StringRows, LongMixedTextsWalkedInBlocks) {
    // 40 repetitions of a 5-character, 11-byte piece: long enough that the
    // walks go through whole 16-byte blocks, with characters across them.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += kMixed;
    std::string lastTwo = kGrin + "z";
    const TextRow texts[] = {
        {"copy across blocks", "string_copy", {S(text), R(12), R(5)}, kE + kHan + kGrin + "z" + "a"},
        {"copy the tail", "string_copy", {S(text), R(199), R(10)}, lastTwo},
        {"char at 200", "string_char_at", {S(text), R(200)}, "z"},
        {"char at 103", "string_char_at", {S(text), R(103)}, kHan},
        {"delete all but the ends", "string_delete", {S(text), R(2), R(198)}, "az"},
        {"insert deep inside",
         "string_insert",
         {S("|"), S(text), R(196)},
         text.substr(0, 39 * 11) + "|" + kMixed},
    };
    for (const TextRow& row : texts)
        Check(row);
    const RealRow reals[] = {
        {"length", "string_length", {S(text)}, 200},
        {"pos of a late pair", "string_pos", {S("za" + kE), S(text)}, 5},
        {"pos of the unique end", "string_pos", {S("z!"), S(text + "!")}, 200},
        {"pos_ext from the middle", "string_pos_ext", {S(kGrin), S(text), R(100)}, 104},
        {"last_pos", "string_last_pos", {S(kHan), S(text)}, 198},
        {"count", "string_count", {S(kE + kHan), S(text)}, 40},
        {"ord_at 199", "string_ord_at", {S(text), R(199)}, 0x1F600},
    };
    for (const RealRow& row : reals)
        Check(row);
}

// Records that claim a length near the limit: the length is checked before
// any copy, so nothing past the real texts is read.
TEST_F(StringBuiltins, ResultsPastTheLongestStringAreRuntimeErrors) {
    // Pins a departure: the message "unable to make string: result of" is the runner's own.
    const std::string tooLong = "unable to make string: result of 2147483648 bytes is too long";
    RValue args[3];
    RValue_MakeString(&args[0], "cd");
    RValue_MakeString(&args[1], "ab");
    RValue_MakeReal(&args[2], 1);
    const int32_t realLength = args[1].str->m_length;
    args[1].str->m_length = INT32_MAX - 1;
    RValue result;
    RValue_MakeUndefined(&result);
    int number = -1;
    ASSERT_TRUE(Code_Function_Find("string_insert", &number));
    std::string error;
    try {
        Builtin_Get(number)->function(&result, nullptr, nullptr, 3, args);
    } catch (const KXQVLException& e) {
        error = e.Message();
    }
    args[1].str->m_length = realLength;
    EXPECT_EQ(error, tooLong);
    for (RValue& a : args)
        a.Free();
    result.Free();

    // The common ends of every string result, those built in a growing
    // buffer (string_replace_all, string_hash_to_newline) among them.
    const size_t over = size_t(INT32_MAX) + 1;
    RValue made;
    RValue_MakeUndefined(&made);
    error.clear();
    try {
        ScriptString_SetBytes(&made, "ab", over);
    } catch (const KXQVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, tooLong);
    error.clear();
    try {
        ScriptString_SetOwned(&made, static_cast<char*>(MM_ALLOC(8, false)), over);
    } catch (const KXQVLException& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, tooLong);
    made.Free();
}

TEST_F(StringBuiltins, ResultsAreNewRecordsWithOneHolder) {
    const Outcome& out = Call("string_copy", {S(kMixed), R(1), R(99)});
    ASSERT_TRUE(out.IsString());
    EXPECT_EQ(out.value.str->RefCount(), 1);
    EXPECT_EQ(out.Text(), kMixed);
}

} // namespace
