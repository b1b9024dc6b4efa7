/*
 * Checks the typed argument readers with tables of values, where a row states either the converted
 * result or the exact error message. The fixture installs its own current built-in, so the name in
 * the messages is known, and Check passes a row's value as the single argument. A refused value is
 * read twice, first to capture the report and then with errors suppressed to see the fallback. The
 * tests after the tables cover what one value cannot show: whose memory a returned text lives in,
 * argument positions, missing arguments and an absent built-in. They share process-wide state (the
 * current built-in, the error flags, the temporary string pool), so set-up and tear-down must stay
 * paired.
 */
#include "core/support/ConversionTestSupport.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinFunction.h"
#include "core/memory/TempString.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace arg_reader_cases {

using namespace convtest;

namespace {

// NaN is unequal to itself, so rows that expect it depend on Check comparing through Same instead
// of ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Expected when a real does not fit 64 bits, and the base of a value near the lower limit that a
// double could not hold exactly.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Makes m_entry the current built-in for the length of one test, so a reader's message begins with
// a known name.
class ArgReader : public ConversionFixture {
protected:
    // The base fixture is set up first and torn down last, so its helpers are usable for as long
    // as the fake built-in is installed.
    void SetUp() override {
        ConversionFixture::SetUp();
        m_savedCurrent = Builtin_Current;
        // Has to come before the assignments below, which it would otherwise wipe out.
        std::memset(&m_entry, 0, sizeof m_entry);
        std::strcpy(m_entry.name, "my_builtin");
        m_entry.argumentCount = -1;
        m_entry.reserved = -1;
        // The global now points into the fixture object, so it must be put back before that object
        // is destroyed.
        Builtin_Current = &m_entry;
    }
    // Undoes SetUp in reverse order. The pool is emptied as well, because reading numbers as text
    // leaves strings in it.
    void TearDown() override {
        Builtin_Current = m_savedCurrent;
        TempString_Reset();
        ConversionFixture::TearDown();
    }

    // Reads the row's value as the only argument with reader(args, 1, 0).
    template <typename T, typename Reader> void Check(const Case<T>& row, T fallback, Reader reader) {
        // Names the row in a failure, since the expectations below are the same source lines for
        // the whole table.
        SCOPED_TRACE(std::string(row.name) + " (" + ::testing::PrintToString(row.value) + ")");
        // One argument at index 0, which is why the messages in the tables say "argument 1": they
        // count from one.
        RValue args[1] = {*Make(row.value)};
        T result{};
        // ReportOf gives the text of the error raised by the call, or an empty string if there was
        // none. For a row with a message, result is not looked at; the second read below supplies
        // the value to compare.
        std::string reported = ReportOf([&] { result = reader(args, 1, 0); });
        if (row.message) {
            EXPECT_EQ(reported, row.message);
            // With reports suppressed the reader returns to its caller, so its fallback can be
            // seen. The pending flag is cleared first, so that finding it set afterwards proves
            // this second read raised the error and not the first one.
            Error_Suppressed = true;
            Error_Pending = false;
            T afterReport = reader(args, 1, 0);
            // Switched off before the next row, whose first read must report again.
            Error_Suppressed = false;
            EXPECT_TRUE(Error_Pending);
            EXPECT_TRUE(Same(afterReport, fallback)) << "got " << afterReport << " after the report";
        } else {
            // A conversion that succeeds must also be silent, so a correct result with a stray
            // report still fails.
            EXPECT_EQ(reported, "");
            EXPECT_TRUE(Same(result, row.expected)) << "got " << result << ", expected " << row.expected;
        }
    }

    // Builtin_Current points here between SetUp and TearDown.
    BuiltinFunction m_entry;
    BuiltinFunction* m_savedCurrent = nullptr;
};

TEST_F(ArgReader, Bool) {
    const Case<bool> rows[] = {
        {"real 0.5", Real(0.5), false},
        {"real 0.6", Real(0.6), true},
        {"bool with 0.3 is not 0.0", Bool(0.3), true},
        {"bool false", Bool(0.0), false},
        {"int32 1", I32(1), true},
        {"int32 -1", I32(-1), false},
        {"int64 0", I64(0), false},
        {"int64 5", I64(5), true},
        {"struct", Object(Obj::Struct), true},
        {"null object", Object(Obj::None), false},
        {"undefined is false without a report", Of(RValueKind::Undefined), false},
        {"even the text true is refused", Str("true"), false,
         "my_builtin argument 1 incorrect type (string) expecting a Boolean (KXGB)"},
        {"numeric text is refused", Str("1"), false,
         "my_builtin argument 1 incorrect type (string) expecting a Boolean (KXGB)"},
        {"pointer", Ptr(8), false, "my_builtin argument 1 incorrect type (ptr) expecting a Boolean (KXGB)"},
        {"array", ArrayValue(), false,
         "my_builtin argument 1 incorrect type (array) expecting a Boolean (KXGB)"},
        {"unset", Of(RValueKind::Unset), false,
         "my_builtin argument 1 incorrect type (unknown) expecting a Boolean (KXGB)"},
    };
    // The fallback is passed separately. In rows with a message Check compares against it and
    // leaves the row's expected column unread.
    for (const auto& row : rows)
        Check(row, false, Arg_GetBool);
}

// This reader accepts a leading minus if a digit follows, unlike the Int32, Int64, Real and UInt32
// readers below. Text is judged by how it starts: "x" is refused with a report, while "1x" passes
// that check, fails to parse and yields NaN silently.
TEST_F(ArgReader, Float) {
    const Case<float> rows[] = {
        {"real", Real(2.5), 2.5f},
        {"real narrowed", Real(0.1), 0.1f},
        {"real beyond the float range", Real(1e300), std::numeric_limits<float>::infinity()},
        {"negative real beyond the float range", Real(-1e300), -std::numeric_limits<float>::infinity()},
        {"bool", Bool(1.0), 1.0f},
        {"int32", I32(-7), -7.0f},
        {"int64", I64(int64_t(1) << 40), 1099511627776.0f},
        {"numeric text", Str("12"), 12.0f},
        {"minus and a digit", Str("-12"), -12.0f},
        {"unparsable numeric text is NaN", Str("1x"), static_cast<float>(kNaN)},
        {"instance", Object(Obj::Instance), 123456.0f},
        {"minus alone is refused", Str("-"), 0.0f,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGF)"},
        {"minus and a letter is refused", Str("-x"), 0.0f,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGF)"},
        {"word", Str("x"), 0.0f, "my_builtin argument 1 incorrect type (string) expecting a Number (KXGF)"},
        {"pointer", Ptr(8), 0.0f, "my_builtin argument 1 incorrect type (ptr) expecting a Number (KXGF)"},
        {"undefined", Of(RValueKind::Undefined), 0.0f,
         "my_builtin argument 1 incorrect type (undefined) expecting a Number (KXGF)"},
    };
    for (const auto& row : rows)
        Check(row, 0.0f, Arg_GetFloat);
}

// Reals are cut toward zero, then reduced to their low 32 bits. Text goes the same way: 3000000000
// - 2^32 = -1294967296. A NaN real quietly becomes 0, but text or an object whose conversion ends
// in NaN is reported, with a message different from the one for a wrong type.
TEST_F(ArgReader, Int32) {
    const Case<int32_t> rows[] = {
        // 3e10 = 6 * 2^32 + 4230196224; read signed: 4230196224 - 2^32.
        {"real 3e10 keeps the low 32 bits", Real(3e10), -64771072},
        {"real 2.9", Real(2.9), 2},
        {"real -2.9", Real(-2.9), -2},
        {"NaN real", Real(kNaN), 0},
        {"bool", Bool(1.0), 1},
        {"int32", I32(-5), -5},
        {"int64 keeps the low 32 bits", I64(0x100000005), 5},
        {"numeric text", Str("12"), 12},
        {"hexadecimal text", Str("0x1F"), 31},
        {"text beyond 2^31", Str("3000000000"), -1294967296},
        {"instance", Object(Obj::Instance), 123456},
        {"text starting with minus", Str("-12"), 0,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGI32)"},
        {"text starting with a blank", Str(" 12"), 0,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGI32)"},
        {"unparsable numeric text", Str("1x"), 0,
         "my_builtin argument 1 unable to convert to integer from provided string (1x), result is nan"},
        {"struct without a number", Object(Obj::Struct), 0,
         "my_builtin argument 1 unable to convert to integer, result is nan"},
        {"pointer", Ptr(8), 0, "my_builtin argument 1 incorrect type (ptr) expecting a Number (KXGI32)"},
        {"undefined", Of(RValueKind::Undefined), 0,
         "my_builtin argument 1 incorrect type (undefined) expecting a Number (KXGI32)"},
    };
    for (const auto& row : rows)
        Check(row, 0, Arg_GetInt32);
}

// 1e19 lies beyond 2^63, about 9.22e18, and gives the lowest 64-bit value without a report.
// Hexadecimal text fills the integer bit by bit, so 0x80000000 stays positive and sixteen F digits
// read as -1. The messages of this reader end without a tag in parentheses.
TEST_F(ArgReader, Int64) {
    const Case<int64_t> rows[] = {
        {"real -2.9", Real(-2.9), -2},
        {"real 3e10", Real(3e10), 30000000000},
        {"real out of range", Real(1e19), kI64Min},
        {"int32 is sign-extended", I32(-5), -5},
        {"int64", I64(kI64Min + 7), kI64Min + 7},
        {"decimal text", Str("123"), 123},
        {"hexadecimal text gives a 64-bit integer", Str("0x80000000"), 2147483648},
        {"hexadecimal text keeps all 64 bits", Str("0xFFFFFFFFFFFFFFFF"), -1},
        {"instance", Object(Obj::Instance), 123456},
        {"text starting with minus", Str("-5"), 0,
         "my_builtin argument 1 incorrect type (string) expecting a Number"},
        {"pointer", Ptr(8), 0, "my_builtin argument 1 incorrect type (ptr) expecting a Number"},
        {"array", ArrayValue(), 0, "my_builtin argument 1 incorrect type (array) expecting a Number"},
    };
    // The cast is needed: Check deduces T from both the row and the fallback, and a plain 0 would
    // deduce int and fail to compile.
    for (const auto& row : rows)
        Check(row, int64_t(0), Arg_GetInt64);
}

// A real keeps its whole integer part, yet an int64 is cut to its low 32 bits: 0x100000002 gives
// 2. Pointers pass through at full width, so the rows need a 64-bit intptr_t. Booleans and numeric
// text, which the other number readers accept, are refused here.
TEST_F(ArgReader, NumberOrPointer) {
    const Case<intptr_t> rows[] = {
        {"real 7.9", Real(7.9), 7},
        {"real 3e10 is truncated whole", Real(3e10), 30000000000},
        {"int32", I32(-3), -3},
        {"int64 keeps the low 32 bits", I64(0x100000002), 2},
        {"pointer", Ptr(0x123456789A), 0x123456789A},
        {"bool is refused", Bool(1.0), -1,
         "my_builtin argument 1 incorrect type (bool) expecting a Number or Pointer"},
        {"numeric text is refused", Str("12"), -1,
         "my_builtin argument 1 incorrect type (string) expecting a Number or Pointer"},
        {"struct is refused", Object(Obj::Struct), -1,
         "my_builtin argument 1 incorrect type (struct) expecting a Number or Pointer"},
        {"undefined", Of(RValueKind::Undefined), -1,
         "my_builtin argument 1 incorrect type (undefined) expecting a Number or Pointer"},
    };
    // The fallback is -1 here, where the other numeric readers give 0.
    for (const auto& row : rows)
        Check(row, intptr_t(-1), Arg_GetNumberOrPointer);
}

// A Boolean hands over its stored double, so 2.0 stays 2.0 and is not normalised to 1. The int64
// row uses a power of two because a double holds it exactly.
TEST_F(ArgReader, Real) {
    const Case<double> rows[] = {
        {"real", Real(-0.25), -0.25},
        {"bool keeps its double", Bool(2.0), 2.0},
        {"int32", I32(-3), -3.0},
        {"int64", I64(int64_t(1) << 60), 1152921504606846976.0},
        {"numeric text", Str("12.5"), 12.5},
        {"text with exponent", Str("1e3"), 1000.0},
        {"unparsable numeric text is NaN", Str("1x"), kNaN},
        {"instance", Object(Obj::Instance), 123456.0},
        {"text starting with minus", Str("-1"), 0.0,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGR)"},
        {"pointer", Ptr(8), 0.0, "my_builtin argument 1 incorrect type (ptr) expecting a Number (KXGR)"},
        {"vec3", Of(RValueKind::Vec3), 0.0,
         "my_builtin argument 1 incorrect type (vec3) expecting a Number (KXGR)"},
    };
    for (const auto& row : rows)
        Check(row, 0.0, Arg_GetReal);
}

// Negative reals are truncated as signed numbers and then seen as unsigned: -2.9 becomes -2, which
// is 2^32 - 2 = 4294967294. Values from 2^31 up to 2^32 survive unchanged, as 4e9 shows.
TEST_F(ArgReader, UInt32) {
    const Case<uint32_t> rows[] = {
        {"real -1 is the signed truncation seen unsigned", Real(-1), 4294967295u},
        {"real 4e9", Real(4e9), 4000000000u},
        {"real 5e9 keeps the low 32 bits", Real(5e9), 705032704u}, // 5e9 - 2^32
        {"real 2.9", Real(2.9), 2u},
        {"real -2.9", Real(-2.9), 4294967294u},
        {"NaN", Real(kNaN), 0u},
        {"int32 -1", I32(-1), 4294967295u},
        {"int64 keeps the low 32 bits", I64(0x100000003), 3u},
        {"numeric text", Str("4000000000"), 4000000000u},
        {"pointer", Ptr(8), 0u, "my_builtin argument 1 incorrect type (ptr) expecting a Number (KXGU32)"},
        {"text starting with minus", Str("-1"), 0u,
         "my_builtin argument 1 incorrect type (string) expecting a Number (KXGU32)"},
    };
    for (const auto& row : rows)
        Check(row, 0u, Arg_GetUInt32);
}

// Whole reals print without decimals and 2.5 prints with two. The int64 row is 2^53 + 1, which a
// double cannot hold, so the text must come from the integer itself. A string value lacking its
// text or its record reads as empty without a report, whereas undefined is refused.
TEST_F(ArgReader, String) {
    const Case<std::string> rows[] = {
        {"real 2", Real(2), "2"},
        {"real 2.5", Real(2.5), "2.50"},
        {"int32", I32(-7), "-7"},
        {"int64", I64(9007199254740993), "9007199254740993"},
        {"bool 2.0", Bool(2.0), "1"},
        {"null object", Object(Obj::None), "null"},
        {"unnamed method", Object(Obj::Method), "function"},
        {"string with a null text", StrNullText(), ""},
        {"string without a record", StrNoRecord(), ""},
        {"undefined", Of(RValueKind::Undefined), "",
         "my_builtin argument 1 incorrect type (undefined) expecting a String (KXGS)"},
        {"array", ArrayValue(), "", "my_builtin argument 1 incorrect type (array) expecting a String (KXGS)"},
        {"pointer", Ptr(8), "", "my_builtin argument 1 incorrect type (ptr) expecting a String (KXGS)"},
        {"unset", Of(RValueKind::Unset), "",
         "my_builtin argument 1 incorrect type (unknown) expecting a String (KXGS)"},
    };
    for (const auto& row : rows)
        Check(row, std::string(), [](const RValue* args, int argc, int index) {
            // Copying into std::string makes the comparison one of characters, not addresses. It
            // also requires the reader to return a non-null pointer even when it refuses the
            // value.
            return std::string(Arg_GetString(args, argc, index));
        });
}

TEST_F(ArgReader, StringOfAStringIsItsOwnText) {
    RValue args[1] = {*Make(Str("abc"))};
    // Both sides are character pointers, so this compares addresses: a string argument is handed
    // out without a copy.
    EXPECT_EQ(Arg_GetString(args, 1, 0), args[0].str->RawText());
}

// Both results are read after the second call, so that call must not overwrite the first text.
TEST_F(ArgReader, StringOfANumberLivesInThePoolUntilReset) {
    TempString_Reset();
    const size_t usedBefore = TempString_Used();
    RValue args[2] = {*Make(Real(12.5)), *Make(I32(345))};
    const char* first = Arg_GetString(args, 2, 0);
    const char* second = Arg_GetString(args, 2, 1);
    EXPECT_STREQ(first, "12.50");
    EXPECT_STREQ(second, "345");
    // Each text takes its length plus the terminator and no padding: 5 + 1 + 3 + 1 = 10 bytes.
    EXPECT_EQ(TempString_Used() - usedBefore, std::strlen("12.50") + 1 + std::strlen("345") + 1);
}

// Index 2 is reported as argument 3.
TEST_F(ArgReader, MessagesNameThePosition) {
    RValue args[3] = {*Make(Real(1)), *Make(Real(2)), *Make(Ptr(8))};
    EXPECT_EQ(ReportOf([&] { Arg_GetReal(args, 3, 2); }),
              "my_builtin argument 3 incorrect type (ptr) expecting a Number (KXGR)");
}

TEST_F(ArgReader, ReadingPastTheCountIsAMissingArgument) {
    // The array has two elements but the count says one: the second is never read.
    RValue args[2] = {*Make(Real(1)), *Make(Real(2))};
    // A missing argument is described as "unknown", the same word an unset value gets.
    EXPECT_EQ(ReportOf([&] { Arg_GetReal(args, 1, 1); }),
              "my_builtin argument 2 incorrect type (unknown) expecting a Number (KXGR)");
    EXPECT_EQ(ReportOf([&] { Arg_GetString(args, 0, 0); }),
              "my_builtin argument 1 incorrect type (unknown) expecting a String (KXGS)");
    // With a count of zero the null array must not be touched.
    EXPECT_EQ(ReportOf([&] { Arg_GetBool(nullptr, 0, 0); }),
              "my_builtin argument 1 incorrect type (unknown) expecting a Boolean (KXGB)");
    // A negative index counts as missing too; adding one to it gives "argument 0".
    EXPECT_EQ(ReportOf([&] { Arg_GetInt32(args, 2, -1); }),
              "my_builtin argument 0 incorrect type (unknown) expecting a Number (KXGI32)");

    Error_Suppressed = true;
    // A missing argument yields the same fallback as a refused one: -1 here and empty text below.
    EXPECT_EQ(Arg_GetNumberOrPointer(args, 1, 5), -1);
    EXPECT_STREQ(Arg_GetString(args, 1, 1), "");
    EXPECT_TRUE(Error_Pending);
}

// Errors can be raised while no built-in is running, so the message must not depend on
// Builtin_Current being set. TearDown restores the pointer.
TEST_F(ArgReader, WithoutACurrentBuiltinTheNameIsAPlaceholder) {
    Builtin_Current = nullptr;
    RValue args[1] = {*Make(Ptr(8))};
    EXPECT_EQ(ReportOf([&] { Arg_GetReal(args, 1, 0); }),
              "<unknown built-in> argument 1 incorrect type (ptr) expecting a Number (KXGR)");
}

// "1x" begins with a digit, so it gets past the type check and fails only in the conversion. The
// caller must then receive 0, not a NaN cast to an integer.
TEST_F(ArgReader, SuppressedNaNReportOfAnIntegerGivesZeroOnce) {
    RValue args[1] = {*Make(Str("1x"))};
    Error_Suppressed = true;
    EXPECT_EQ(Arg_GetInt32(args, 1, 0), 0);
    EXPECT_TRUE(Error_Pending);
}

} // namespace

} // namespace arg_reader_cases
