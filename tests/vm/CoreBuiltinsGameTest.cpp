// The math, string, array and type built-ins as a game calls them: each
// case is a create event built by the databuild tool and run by the shipped
// runner with RUNNER_BYTECODE=1, printing what the built-ins answered, or
// stopping the game with the built-in's own message.

#include "support/AsmText.h"
#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace cfs = std::filesystem;

using asmtext::Call;
using asmtext::CallValue;
using asmtext::Discard;
using asmtext::Join;
using asmtext::Member;
using asmtext::Real;
using asmtext::Text;

// The header flag that builds the standard objects.
constexpr uint32_t kScriptObjects = 0x8000;

std::string Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
std::string ArrayOf(const std::vector<std::string>& items) {
    return Call("@@NewQVLArray@@", items);
}
std::string Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
std::string Global(const std::string& name) {
    return Member(Call("@@Global@@"), name);
}
// A new Array object of the object library.
std::string NewArrayObject(const std::vector<std::string>& args) {
    std::vector<std::string> all{Global("Array")};
    all.insert(all.end(), args.begin(), args.end());
    return Call("@@new@@", all);
}
// Calls a method of the object held in the local.
std::string Method(const std::string& local, const std::string& name, const std::vector<std::string>& args = {}) {
    return CallValue(Local(local), Member(Local(local), name), args);
}
// Prints the value's text form.
std::string Show(const std::string& value) {
    return Discard(Call("show_debug_message", {Call("string", {value})}));
}
// Prints the value's kind name.
std::string ShowKind(const std::string& value) {
    return Discard(Call("show_debug_message", {Call("typeof", {value})}));
}
// Prints a real with 16 decimals.
std::string ShowExact(const std::string& value) {
    return Show(Call("string_format", {value, Real("0"), Real("16")}));
}

// Instructions that print lines, and the lines.
struct Printed {
    std::string code;
    std::vector<std::string> lines;
};

class CoreBuiltinsGame : public ::testing::Test {
protected:
    // scripts: ";; script" sections after the create event.
    vmgame::Run Play(const std::string& body, uint32_t infoFlags = 0, const std::string& scripts = "") {
        const cfs::path file = dir.Path() / "core.asm";
        std::ofstream(file) << body << "    exit.i\n" << scripts;
        vmgame::RunOptions options;
        options.infoFlags = infoFlags;
        return vmgame::BuildAndRun(dir.Path(), file, options);
    }
    // Runs every case in one game and expects their lines in order.
    void ExpectPrints(const std::vector<Printed>& cases, uint32_t infoFlags = 0,
                      const std::string& scripts = "") {
        std::string body;
        std::vector<std::string> lines;
        for (const Printed& c : cases) {
            body += c.code;
            lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        }
        const vmgame::Run run = Play(body, infoFlags, scripts);
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
        vmgame::ExpectOrderlyEnd(run, false);
        vmgame::ExpectLines(run, lines);
    }

    vmgame::GameDirectory dir;
};

TEST_F(CoreBuiltinsGame, MathBuiltinsGiveTheirStatedResults) {
    const std::string pi = Real("3.141592653589793");
    const std::vector<Printed> cases = {
        // ties to even; NaN and values beyond 64 bits give 0
        {Show(Call("round", {Real("2.5")})), {"2"}},
        {Show(Call("round", {Real("3.5")})), {"4"}},
        {Show(Call("round", {Real("-2.5")})), {"-2"}},
        {Show(Call("round", {Real("1e300")})), {"0"}},
        // -2^63 is in the 64-bit range, 2^63 is not
        {Show(Call("round", {Real("-9223372036854775808")})), {"-9223372036854775808"}},
        {Show(Call("round", {Real("9223372036854775808")})), {"0"}},
        {Show(Call("round", {Real("nan")})), {"0"}},
        {Show(Call("sign", {Real("nan")})), {"-1"}},
        {Show(Call("sign", {Real("-0.0")})), {"0"}},
        // snapped below the epsilon
        {Show(Call("sin", {pi})), {"0"}},
        // single precision on the way in and out
        {ShowExact(Call("cos", {Real("1")})), {"0.5403022766113281"}},
        {ShowExact(Call("arcsin", {Real("1.000001")})), {"1.5707963267948966"}},
        // snapped after the conversion to degrees: 5e-6 radians is below the epsilon
        {ShowExact(Call("darctan", {Real("0.000005")})), {"0.0002864788975630"}},
        {Show(Call("logn", {Real("2"), Real("8")})), {"3"}},
        {Show(Call("log2", {Real("8")})), {"3"}},
        // two angles although registered with one
        {Show(Call("angle_difference", {Real("10"), Real("350")})), {"20"}},
        {Show(Call("angle_difference", {Real("350"), Real("10")})), {"-20"}},
        {Show(Call("clamp", {Real("5"), Real("10"), Real("0")})), {"0"}},
        {Show(Call("median", {Real("3"), Real("1"), Real("2"), Real("4")})), {"3"}},
        {Show(Call("mean")), {"0"}},
        // the argument itself, its kind kept
        {ShowKind(Call("min", {Text("7"), Real("3")})), {"number"}},
        {ShowKind(Call("max", {Text("7"), Real("3")})), {"string"}},
        {Show(Call("max", {Text("7"), Real("3")})), {"7"}},
        {Show(Call("irandom", {Real("0")})), {"0"}},
        {Discard(Call("random_set_seed", {Real("-1")})) + Show(Call("random_get_seed")), {"4294967295"}},
        // 0 becomes 1e-11 and sin(pi) still snaps; 1 is ignored
        {Discard(Call("math_set_epsilon", {Real("0")})) +
             Show(Call("power", {Call("math_get_epsilon"), Real("-1")})) + Show(Call("sin", {pi})) +
             Discard(Call("math_set_epsilon", {Real("1")})) +
             Show(Call("power", {Call("math_get_epsilon"), Real("-1")})),
         {"100000000000", "0", "100000000000"}},
    };
    ExpectPrints(cases);
}

TEST_F(CoreBuiltinsGame, RandomSequencesRepeatForOneSeed) {
    // One line of a real draw, an integer draw and a choice, after seeding.
    const std::string draws =
        Discard(Call("random_set_seed", {Real("77")})) +
        Discard(Call("show_debug_message",
                     {Join(Join(Join(Text("draws "), Call("string", {Call("random", {Real("1000")})})),
                                Call("string", {Call("irandom", {Real("1000")})})),
                           Call("choose", {Text(" a"), Text(" b"), Text(" c")}))}));
    const vmgame::Run run = Play(draws + draws);
    vmgame::ExpectOrderlyEnd(run, false);
    std::vector<std::string> lines;
    for (const std::string& line : run.lines)
        if (line.rfind("draws ", 0) == 0) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[0], lines[1]);
}

// irandom and irandom_range at the ends of the 64-bit range, where the bound
// n + 1 or the span hi - lo + 1 is no 64-bit integer: every draw lies in the
// range, and a range wider than one draw's 63 bits is not stuck at its
// lower bound. Ordinary bounds are in the table as a check of the reading.
TEST_F(CoreBuiltinsGame, IntegerDrawsAtTheEndsOfThe64BitRangeStayInTheirRange) {
    const auto int64 = [](const std::string& value) { return "    push.l " + value + "\n    conv.l.v\n"; };
    const std::string max = "9223372036854775807";
    struct Case {
        const char* label;
        std::string call; // assembly leaving one draw on the stack
        double lo, hi;
    };
    const Case cases[] = {
        {"irandom of the maximum", Call("irandom", {int64(max)}), 0, 9223372036854775807.0},
        // n + 1 rounds to 2^63 in double precision
        {"irandom of a bound rounding up to 2^63", Call("irandom", {int64("9223372036854775307")}), 0,
         9223372036854775307.0},
        {"0 to the maximum", Call("irandom_range", {int64("0"), int64(max)}), 0, 9223372036854775807.0},
        {"the maximum to -1", Call("irandom_range", {int64(max), int64("-1")}), -1, 9223372036854775807.0},
        {"minus the maximum to the maximum", Call("irandom_range", {int64("-" + max), int64(max)}),
         -9223372036854775807.0, 9223372036854775807.0},
        {"irandom of the minimum", Call("irandom", {int64("-9223372036854775808")}), -9223372036854775808.0, 0},
        {"irandom of 6", Call("irandom", {Real("6")}), 0, 6},
        {"-4 to 4", Call("irandom_range", {Real("4"), Real("-4")}), -4, 4},
    };
    constexpr int kDraws = 12;
    std::string body = Discard(Call("random_set_seed", {Real("1234")}));
    for (const Case& c : cases) {
        body += Show(Text(c.label));
        for (int i = 0; i < kDraws; ++i)
            body += Show(c.call);
    }
    const vmgame::Run run = Play(body);
    vmgame::ExpectOrderlyEnd(run, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto at = std::find(run.lines.begin(), run.lines.end(), c.label);
        ASSERT_GE(run.lines.end() - at, kDraws + 1) << run.output;
        std::vector<double> draws;
        for (int i = 1; i <= kDraws; ++i)
            draws.push_back(std::strtod(at[i].c_str(), nullptr));
        for (double d : draws) {
            EXPECT_GE(d, c.lo) << run.output;
            EXPECT_LE(d, c.hi) << run.output;
        }
        EXPECT_NE(*std::min_element(draws.begin(), draws.end()), *std::max_element(draws.begin(), draws.end()))
            << "twelve draws, all the same: " << run.output;
    }
}

// A text longer than the console's buffer goes out in pieces: the "-output"
// file gets the whole of it, where one write would cut it to the buffer.
TEST_F(CoreBuiltinsGame, ADebugMessageLongerThanTheConsoleBufferReachesTheOutputFileWhole) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += char('a' + i % 26);
    const cfs::path output = dir.Path() / "output.txt";
    const cfs::path file = dir.Path() / "long.asm";
    std::ofstream(file) << Discard(Call("show_debug_message", {Text(text)})) << Show(Text("done")) << "    exit.i\n";
    vmgame::RunOptions options;
    options.arguments = {"-output", output.string()};
    const vmgame::Run run = vmgame::BuildAndRun(dir.Path(), file, options);
    vmgame::ExpectOrderlyEnd(run, false);
    std::ifstream in(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find(text + "\ndone\n"), std::string::npos) << "the -output file:\n" << written;
}

TEST_F(CoreBuiltinsGame, StringBuiltinsCountCharactersAndClampPositions) {
    const std::vector<Printed> cases = {
        {Show(Call("string_length", {Text("h\xC3\xA9llo")})), {"5"}},
        {Show(Call("string_byte_length", {Text("h\xC3\xA9llo")})), {"6"}},
        {Show(Call("string_char_at", {Text("hello"), Real("0")})), {"h"}},
        {Show(Call("string_length", {Call("string_char_at", {Text("hello"), Real("6")})})), {"0"}},
        {Show(Call("string_ord_at", {Text("hello"), Real("9")})), {"-1"}},
        {Show(Call("string_copy", {Text("hello"), Real("2"), Real("3")})), {"ell"}},
        {Show(Call("string_copy", {Text("hello"), Real("4"), Real("10")})), {"lo"}},
        {Show(Call("string_length", {Call("string_copy", {Text("hello"), Real("9"), Real("2")})})), {"0"}},
        {Show(Call("string_delete", {Text("hello"), Real("2"), Real("2")})), {"hlo"}},
        {Show(Call("string_delete", {Text("hello"), Real("0"), Real("2")})), {"hello"}},
        {Show(Call("string_delete", {Text("hello"), Real("6"), Real("2")})), {"hello"}},
        {Show(Call("string_insert", {Text("XY"), Text("hello"), Real("1")})), {"XYhello"}},
        {Show(Call("string_insert", {Text("XY"), Text("hello"), Real("99")})), {"helloXY"}},
        {Show(Call("string_pos", {Text(""), Text("abc")})), {"0"}},
        {Show(Call("string_pos_ext", {Text("a"), Text("abca"), Real("1")})), {"4"}},
        {Show(Call("string_pos_ext", {Text("a"), Text("abca"), Real("-1")})), {"0"}},
        {Show(Call("string_last_pos", {Text("a"), Text("abca")})), {"4"}},
        {Show(Call("string_last_pos_ext", {Text("a"), Text("abca"), Real("3")})), {"1"}},
        {Show(Call("string_last_pos_ext", {Text("a"), Text("abca"), Real("0")})), {"0"}},
        {Show(Call("string_last_pos_ext", {Text("b"), Text("abca"), Real("0")})), {"-1"}},
        {Show(Call("string_count", {Text("aa"), Text("aaaa")})), {"3"}},
        {Show(Call("string_count", {Text("\xC3\xA9"), Text("\xC3\xA9\xC3\xA9")})), {"2"}},
        {Show(Call("string_replace", {Text("aaa"), Text("a"), Text("b")})), {"baa"}},
        {Show(Call("string_replace_all", {Text("aaa"), Text("a"), Text("b")})), {"bbb"}},
        {Show(Call("string_replace_all", {Text("aaaa"), Text("aa"), Text("a")})), {"aa"}},
        // a # becomes CR LF unless a backslash comes before it
        {Show(Call("string_byte_at", {Call("string_hash_to_newline", {Text("a#b")}), Real("2")})) +
             Show(Call("string_byte_at", {Call("string_hash_to_newline", {Text("a#b")}), Real("3")})),
         {"13", "10"}},
        {Show(Call("string_hash_to_newline", {Text("a\\\\#b")})), {"a\\#b"}},
        {Show(Call("string_format", {Real("3.14159"), Real("5"), Real("2")})), {"    3.14"}},
        {Show(Call("string_format", {Real("3.14159"), Real("5"), Real("0")})), {"    3"}},
        {Show(Call("string_byte_length", {Call("chr", {Real("233")})})), {"2"}},
        {Show(Call("string_byte_at", {Call("ansi_char", {Real("233")}), Real("1")})), {"233"}},
        {Show(Call("string_byte_length", {Call("ansi_char", {Real("233")})})), {"1"}},
        {Show(Call("ord", {Text("\xC3\xA9")})), {"233"}},
        {Show(Call("string_length", {Call("chr", {Real("0")})})), {"0"}},
        {Show(Call("string_lettersdigits", {Text("a-1\xC3\xA9")})), {"a1"}},
    };
    ExpectPrints(cases);
}

TEST_F(CoreBuiltinsGame, ArrayBuiltinsChangeTheArrayInPlace) {
    const std::string one23 = ArrayOf({Real("1"), Real("2"), Real("3")});
    const std::vector<Printed> cases = {
        {Show(Call("array_length", {one23})), {"3"}},
        {Store("a", ArrayOf({Real("1"), ArrayOf({Real("1"), Real("2"), Real("3"), Real("4")})})) +
             Show(Call("array_length_2d", {Local("a"), Real("1")})) +
             Show(Call("array_length_2d", {Local("a"), Real("0")})),
         {"4", "0"}},
        {Show(Call("array_create", {Real("3")})), {"[ 0,0,0 ]"}},
        {Show(Call("array_create", {Real("3"), Text("s")})), {"[ \"s\",\"s\",\"s\" ]"}},
        {Show(Call("array_length", {Call("array_create", {Real("-1")})})), {"0"}},
        {Store("b", ArrayOf({})) +
             Discard(Call("array_push", {Local("b"), Real("1"), Real("2"), Real("3")})) + Show(Local("b")) +
             Show(Call("array_pop", {Local("b")})) + Show(Local("b")),
         {"[ 1,2,3 ]", "3", "[ 1,2 ]"}},
        {ShowKind(Call("array_pop", {ArrayOf({})})), {"undefined"}},
        {Store("c", one23) + Discard(Call("array_insert", {Local("c"), Real("1"), Real("8"), Real("9")})) +
             Show(Local("c")),
         {"[ 1,8,9,2,3 ]"}},
        {Store("c", one23) + Discard(Call("array_insert", {Local("c"), Real("5"), Real("7")})) +
             Show(Local("c")),
         {"[ 1,2,3,0,0,7 ]"}},
        {Store("d", ArrayOf({Real("1"), Real("2"), Real("3"), Real("4")})) +
             Discard(Call("array_delete", {Local("d"), Real("4"), Real("1")})) + Show(Local("d")) +
             Discard(Call("array_delete", {Local("d"), Real("1"), Real("10")})) + Show(Local("d")),
         {"[ 1,2,3,4 ]", "[ 1 ]"}},
        {Store("e", one23) + Discard(Call("array_resize", {Local("e"), Real("5")})) + Show(Local("e")) +
             Discard(Call("array_resize", {Local("e"), Real("1")})) + Show(Local("e")),
         {"[ 1,2,3,0,0 ]", "[ 1 ]"}},
        {Store("f", ArrayOf({Real("0"), Real("0")})) +
             Discard(Call("array_copy", {Local("f"), Real("1"), ArrayOf({Real("5"), Real("6"), Real("7")}),
                                         Real("1"), Real("3")})) +
             Show(Local("f")),
         {"[ 0,6,7 ]"}},
        {Show(
             Call("array_equals", {ArrayOf({Real("1"), Real("2")}), ArrayOf({Real("1"), Real("2.000001")})})),
         {"1"}},
        {Show(Call("array_equals", {ArrayOf({Real("1"), Real("2")}), ArrayOf({Real("1")})})), {"0"}},
        {Show(Call("array_equals", {ArrayOf({ArrayOf({Real("1")})}), ArrayOf({ArrayOf({Real("1")})})})),
         {"1"}},
        {Store("g", ArrayOf({Real("3"), Real("1"), Real("2")})) +
             Discard(Call("array_sort", {Local("g"), Real("1")})) + Show(Local("g")) +
             Discard(Call("array_sort", {Local("g"), Real("0")})) + Show(Local("g")),
         {"[ 1,2,3 ]", "[ 3,2,1 ]"}},
        {Store("h", ArrayOf({})) +
             Discard(Call("array_set_2D", {Local("h"), Real("2"), Real("1"), Text("v")})) + Show(Local("h")),
         {"[ 0,0,[ 0,\"v\" ] ]"}},
    };
    ExpectPrints(cases);
}

TEST_F(CoreBuiltinsGame, TypeAndWeakReferenceBuiltinsAnswerForEveryKind) {
    const std::string matrix = [] {
        std::vector<std::string> items(16, Real("1"));
        return ArrayOf(items);
    }();
    const std::vector<Printed> cases = {
        {Show(Call("is_bool", {"    push.b true\n    conv.b.v\n"})), {"1"}},
        {ShowKind(Call("is_bool", {"    push.b true\n    conv.b.v\n"})), {"number"}},
        {Show(Call("is_matrix", {matrix})), {"1"}},
        {Show(Call("is_matrix", {ArrayOf(std::vector<std::string>(15, Real("1")))})), {"0"}},
        // the low 32 bits kept, not sign-extended
        {Show(Call("ptr", {Text("ffffffff")})) + Show(Call("int64", {Call("ptr", {Real("-1")})})),
         {"0xffffffff", "4294967295"}},
        {Show(Call("is_nan", {Text("abc")})), {"0"}},
        {Show(Call("is_infinity", {Real("-inf")})), {"1"}},
        {Show(Call("instanceof", {Call("@@Global@@")})), {"global"}},
        {Show(Call("instanceof", {Call("@@This@@")})), {"instance"}},
        {ShowKind(Call("instanceof", {Real("5")})), {"undefined"}},
        {ShowKind(Call("method_get_index", {Real("5")})), {"undefined"}},
        {ShowKind(Call("weak_ref_alive", {Real("5")})), {"undefined"}},
        // no element to answer for
        {ShowKind(Call("weak_ref_any_alive", {ArrayOf({})})), {"undefined"}},
        {Store("w", Call("weak_ref_create", {Call("@@NewObject@@")})) +
             ShowKind(Call("weak_ref_any_alive", {ArrayOf({Local("w")})})) +
             ShowKind(Call("weak_ref_any_alive", {ArrayOf({Local("w"), Real("5")})})),
         {"bool", "undefined"}},
    };
    ExpectPrints(cases);
}

TEST_F(CoreBuiltinsGame, ObjectLibraryConvertsNumbersAndTexts) {
    const std::string global = Call("@@Global@@");
    const std::string json = Global("JSON");
    const std::string max = Member(Global("Math"), "max");
    const auto callGlobal = [&](const std::string& name, const std::vector<std::string>& args) {
        return CallValue(global, Global(name), args);
    };
    const auto stringOf = [&](const std::string& value) { return Show(callGlobal("String", {Real(value)})); };
    const std::vector<Printed> cases = {
        // shortest digits; plain up to 21 digits, then an exponent
        {stringOf("1e20"), {"100000000000000000000"}},
        {stringOf("1e21"), {"1e+21"}},
        {stringOf("1.5e21"), {"1500000000000000000000"}},
        {stringOf("1.5e22"), {"1.5e+22"}},
        {stringOf("0.000001"), {"0.000001"}},
        {stringOf("1.2345e-7"), {"1.2345e-7"}},
        {stringOf("5e-324"), {"5e-324"}},
        {stringOf("1.7976931348623157e308"), {"1.7976931348623157e+308"}},
        {Show(callGlobal("Number", {Text(" \t0x1F  ")})), {"31"}},
        {Show(callGlobal("Number", {Text("12abc")})), {"NaN"}},
        {Show(callGlobal("Number", {Text("   ")})), {"0"}},
        // a hexadecimal text beyond 32 bits converts to an int64
        {ShowKind(callGlobal("Number", {Text("0x80000000")})) +
             Show(callGlobal("Number", {Text("0x80000000")})),
         {"int64", "2147483648"}},
        {Show(callGlobal("parseInt", {Text("  -0x1A")})), {"-26"}},
        {Show(callGlobal("parseInt", {Text("4294967297")})), {"1"}},
        {Show(callGlobal("parseInt", {Text("z"), Real("36")})), {"35"}},
        {Show(callGlobal("parseFloat", {Text("1e999")})), {"NaN"}},
        {Show(CallValue(Global("Math"), Member(Global("Math"), "round"), {Real("-2.5")})), {"-3"}},
        // through a 32-bit integer: no negative zero, whose reciprocal would be -inf
        {Show(Call("power",
                   {CallValue(Global("Math"), Member(Global("Math"), "round"), {Real("-0.4")}), Real("-1")})),
         {"inf"}},
        {Store("day", Call("@@new@@", {Global("Date"), Real("99"), Real("0")})) +
             Show(CallValue(Local("day"), Member(Local("day"), "toISOString"))),
         {"1999-01-01T00:00:00.000Z"}},
        // Function.prototype: call, apply over an Array object, bind
        {Show(CallValue(max, Member(max, "call"), {Call("@@Null@@"), Real("1"), Real("5")})) +
             Show(CallValue(max, Member(max, "apply"),
                            {Call("@@Null@@"), NewArrayObject({Real("4"), Real("9")})})) +
             Store("bound", CallValue(max, Member(max, "bind"), {Call("@@Null@@"), Real("7"), Real("1")})) +
             Show(CallValue(Local("bound"), Local("bound"), {Real("3")})) +
             Show(Member(Local("bound"), "length")) +
             // one bound number is that number, not that many holes
             Store("holes", CallValue(max, Member(max, "bind"), {Call("@@Null@@"), Real("2")})) +
             Show(CallValue(Local("holes"), Local("holes"), {Real("3")})) +
             Show(CallValue(Local("holes"), Local("holes"), {Real("1")})),
         {"5", "9", "7", "0", "3", "2"}},
        // Object and Object.prototype
        {Store("o", CallValue(json, Member(json, "parse"), {Text("{'a':1}")})) +
             Show(Method("o", "hasOwnProperty", {Text("a")})) +
             Show(Method("o", "hasOwnProperty", {Text("b")})) +
             Show(Method("o", "propertyIsEnumerable", {Text("a")})) +
             ShowKind(Method("o", "isPrototypeOf", {Real("5")})) + Show(Method("o", "toString")) +
             Show(CallValue(Global("Object"), Member(Global("Object"), "keys"), {Local("o")})),
         {"1", "0", "1", "number", "[object Object]", "a"}},
        // a struct from json_parse shares the struct prototype's "toString";
        // the members come in map order, the hash order of their variable ids
        // (which every name made before them, such as the built-ins object's
        // "[[Call_Cpp_Builtin]]", moves)
        {Store("js", Call("json_parse", {Text("{'a':2,'b':'t'}")})) + Show(Method("js", "toString")),
         {"{ a : 2, b : t }"}},
        // an index read of a String object adds no member; its JSON text is its text
        {Store("so", Call("@@new@@", {Global("String"), Text("ab")})) +
             Show(Member(CallValue(Global("Object"), Member(Global("Object"), "getOwnPropertyDescriptor"),
                                   {Local("so"), Text("1")}),
                         "value")) +
             Show(Call("variable_struct_names_count", {Local("so")})) +
             Show(Call("string_pos", {Text("CharAt"),
                                      Call("string", {Call("variable_struct_get_names", {Local("so")})})})) +
             Show(CallValue(json, Member(json, "stringify"), {Local("so")})) +
             Show(Call("json_stringify", {Local("so")})) +
             // a pointer a script stores under the internal name is not read as the text's copy
             Discard(Call("variable_struct_set",
                          {Local("so"), Text("[[PrimitiveValue_UTF16]]"), Call("ptr", {Real("4096")})})) +
             ShowKind(CallValue(Global("Object"), Member(Global("Object"), "getOwnPropertyDescriptor"),
                                {Local("so"), Text("0")})),
         {"b", "3", "0", "\"ab\"", "\"ab\"", "undefined"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

// A struct's own toString called directly prints a member as recursive only
// when it is a struct being printed: the struct itself or one enclosing the
// member, never one merely nested. Single-member structs keep the text free
// of the map order.
TEST_F(CoreBuiltinsGame, StructTextFlagsOnlyTheStructsBeingPrinted) {
    const std::string warning = "\"Warning: recursive struct found\"";
    const auto set = [](const std::string& object, const std::string& name, const std::string& value) {
        return Discard(Call("variable_struct_set", {object, Text(name), value}));
    };
    const std::vector<Printed> cases = {
        {Store("n", Call("json_parse", {Text("{'c':{'d':2}}")})) + Show(Method("n", "toString")) +
             Show(Local("n")),
         {"{ c : { d : 2 } }", "{ c : { d : 2 } }"}},
        // printed before, then directly: what an earlier print left counts for nothing
        {Show(Member(Local("n"), "c")) + Show(Method("n", "toString")), {"{ d : 2 }", "{ c : { d : 2 } }"}},
        {Store("t", Call("json_parse", {Text("{}")})) + set(Local("t"), "me", Local("t")) +
             Show(Method("t", "toString")),
         {"{ me : " + warning + " }"}},
        // the cycle ends where the struct called recurs, one level down
        {Store("u", Call("json_parse", {Text("{'v':{}}")})) +
             set(Member(Local("u"), "v"), "back", Local("u")) + Show(Method("u", "toString")) +
             Show(Local("u")),
         {"{ v : { back : " + warning + " } }", "{ v : { back : " + warning + " } }"}},
        // a constructed struct's toString comes from its constructor's statics
        {Store("o", Call("@@NewQVLObject@@", {Call("method", {Real("-1"), Real("100000")})})) +
             Show(Call("string_pos",
                       {Text("{ inner : { d : 2 }, , toString : function"), Method("o", "toString")})) +
             Show(Call("string_pos", {Text("recursive"), Method("o", "toString")})),
         {"1", "0"}},
    };
    ExpectPrints(cases, kScriptObjects,
                 ";; script scr_ctor!\n" + Call("json_parse", {Text("{'d':2}")}) +
                     "    pop.v.v self.inner\n    exit.i\n");
}

// for-in over an object made by Object.create lists its own properties, then
// its prototype's; a prototype property hidden by an own one is listed again
// only when both lookups give the same value, whatever the attributes.
TEST_F(CoreBuiltinsGame, ForInListsAShadowedPrototypePropertyHoldingTheSameValue) {
    const std::string object = Global("Object");
    int loops = 0;
    // Prints each name the for-in iterator gives, then "end".
    const auto forIn = [&](const std::string& local) {
        const std::string loop = "forin" + std::to_string(loops++);
        return Local(local) + "    call.i @@ForInIterator@@ 1\n    pop.v.v local.it\n" + loop + ":\n" +
               Local("it") + "    call.i @@ForInIteratorGetNext@@ 1\n    pop.v.v local.k\n" + Local("k") +
               "    call.i is_undefined 1\n    conv.v.b\n    bt " + loop + "_done\n" +
               Discard(Call("show_debug_message", {Local("k")})) + "    b " + loop + "\n" + loop +
               "_done:\n" + Local("it") + "    call.i @@ForInIteratorDelete@@ 1\n    popz.v\n" +
               Discard(Call("show_debug_message", {Text("end")}));
    };
    // o = Object.create({name: protoValue}); Object.defineProperty(o, name, {value, enumerable: true})
    const auto shadowed = [&](const std::string& local, const std::string& protoValue,
                              const std::string& value) {
        return Store(local, CallValue(object, Member(object, "create"),
                                      {Call("@@NewObject@@", {Text("x"), Real(protoValue)})})) +
               Discard(CallValue(
                   object, Member(object, "defineProperty"),
                   {Local(local), Text("x"),
                    Call("@@NewObject@@", {Text("value"), Real(value), Text("enumerable"), Real("1")})}));
    };
    const std::vector<Printed> cases = {
        // own x holds 5 with attributes 1, the prototype's 5 with 7
        {shadowed("same", "5", "5") + forIn("same"), {"x", "x", "end"}},
        {shadowed("differs", "4", "5") + forIn("differs"), {"x", "end"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

// Pins departures: an object value holding nothing converts as null, and
// Object.defineProperties takes a number as its Number object, which has no
// properties to define.
TEST_F(CoreBuiltinsGame, ObjectConversionsOfNothingAndOfANumberTakeNoError) {
    const std::string object = Global("Object");
    const std::string nothing = Call("@@NullObject@@");
    const std::vector<Printed> cases = {
        {Show(nothing + Real("1") + "    mul.v.v mode 1\n"), {"0"}},
        {Show(Text("S:") + nothing + "    add.v.v mode 1\n"), {"S:null"}},
        {Store("target", Call("@@NewObject@@")) +
             ShowKind(CallValue(object, Member(object, "defineProperties"), {Local("target"), Real("5")})) +
             Show(Call("variable_struct_names_count", {Local("target")})),
         {"struct", "0"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

TEST_F(CoreBuiltinsGame, ArrayObjectMethodsFollowTheirRules) {
    const std::string json = Global("JSON");
    const auto parse = [&](const std::string& text) {
        return CallValue(json, Member(json, "parse"), {Text(text)});
    };
    const auto stringify = [&](const std::string& v) {
        return CallValue(json, Member(json, "stringify"), {v});
    };
    // Elements are written with "splice" and told apart by kind with the
    // strict "indexOf".
    const std::vector<Printed> cases = {
        // a hole adds neither its text nor the separator after it
        {Store("h", NewArrayObject({Real("3")})) +
             Discard(Method("h", "splice", {Real("2"), Real("1"), Real("3")})) +
             Discard(Method("h", "splice", {Real("0"), Real("1"), Real("1")})) + Show(Method("h", "join")) +
             Show(Method("h", "push", {Real("4")})),
         {"1,3", "4"}},
        // a number argument is appended as its text
        {Store("c", NewArrayObject({Real("1"), Real("2")})) + Store("c", Method("c", "concat", {Real("7")})) +
             Show(Method("c", "indexOf", {Text("7")})) + Show(Method("c", "join", {Text("-")})),
         {"2", "1-2-7"}},
        {Store("p", NewArrayObject({Real("1"), Real("2")})) + Show(Method("p", "push", {Real("5")})) +
             Show(Method("p", "indexOf", {Real("1"), Real("-1")})) +
             Show(Method("p", "lastIndexOf", {Real("1"), Real("100")})) + Show(Method("p", "join")),
         {"3", "-1", "0", "1,2,5"}},
        {Store("s", NewArrayObject({Text("a"), Text("b"), Text("c")})) +
             Store("t", Method("s", "slice", {Real("1")})) + Show(Method("t", "join")),
         {"b,c"}},
        // the default order compares texts: 10 before 9, undefined last
        {Store("d", NewArrayObject({Real("9"), Real("10"), Call("array_pop", {ArrayOf({})}), Real("1")})) +
             Discard(Method("d", "sort")) + Show(Method("d", "join")) +
             Show(Method("d", "indexOf", {Call("array_pop", {ArrayOf({})})})),
         {"1,10,9,", "3"}},
        // not stable: the number 1 and the text "1" compare equal, and the
        // middle pivot swapped to the front stays ahead of the text
        {Store("q", NewArrayObject({Text("1"), Real("1"), Text("0")})) + Discard(Method("q", "sort")) +
             Show(Method("q", "indexOf", {Real("1")})) + Show(Method("q", "indexOf", {Text("1")})),
         {"1", "2"}},
        // a hole sorts as the text "[[unknown]]": after capitals, before small letters
        {Store("u", NewArrayObject({Real("3")})) +
             Discard(Method("u", "splice", {Real("1"), Real("2"), Text("z"), Text("A")})) +
             Discard(Method("u", "sort")) + Show(Method("u", "join")),
         {"A,z"}},
        // "pop" puts "length", whose setter releases the last element
        {Store("l", NewArrayObject({Real("1"), Real("2"), Real("3")})) + Show(Method("l", "pop")) +
             Show(Method("l", "push", {Real("4")})) + Show(Method("l", "join")),
         {"3", "3", "1,2,4"}},
        // JSON text of an Array object: its elements, a hole as null
        {Store("j", parse("[1,'x',[2]]")) + Show(stringify(Local("j"))) +
             Show(Call("json_stringify", {Local("j")})) + Show(stringify(parse("{'k':[1,2]}"))) +
             Show(stringify(NewArrayObject({Real("2")}))),
         {"[ 1.0, \"x\", [ 2.0 ] ]", "[ 1.0, \"x\", [ 2.0 ] ]", "{ \"k\": [ 1.0, 2.0 ] }", "[ null, null ]"}},
        // the variable built-ins reach the elements and "length"
        {Store("v", parse("[1,'x',[2]]")) + Show(Call("variable_struct_get", {Local("v"), Text("length")})) +
             Show(Call("variable_struct_get", {Local("v"), Text("1")})) +
             ShowKind(Call("variable_struct_get", {Local("v"), Text("7")})) +
             Show(Call("variable_struct_exists", {Local("v"), Text("length")})) +
             Show(Call("variable_struct_exists", {Local("v"), Text("0")})) +
             Show(Call("variable_struct_exists", {Local("v"), Text("3")})) +
             Show(Call("variable_struct_exists", {Local("v"), Text("push")})) +
             Show(Call("variable_struct_exists", {Local("v"), Text("x")})) +
             Show(Call("variable_struct_names_count", {Local("v")})) +
             Show(Call("variable_struct_get_names", {Local("v")})),
         {"3", "x", "undefined", "1", "1", "0", "1", "0", "3", "[ \"0\",\"1\",\"2\" ]"}},
        {Store("w", parse("[1,'x',[2]]")) +
             Discard(Call("variable_struct_set", {Local("w"), Text("0"), Real("9")})) +
             Show(Method("w", "join")) +
             Show(Call("variable_struct_set_post", {Local("w"), Text("length"), Real("2")})) +
             Show(Call("variable_struct_set_pre", {Local("w"), Text("2"), Text("z")})) +
             Show(Method("w", "join")) + Discard(Call("variable_struct_remove", {Local("w"), Text("1")})) +
             Show(Method("w", "join")),
         {"9,x,2", "3", "z", "9,x,z", "9,,z"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

// A built-ins object function always calls its own built-in: no property a
// game writes on it picks another one or reaches the index conversion.
TEST_F(CoreBuiltinsGame, BuiltinsObjectFunctionsKeepTheirBuiltin) {
    const std::string max = Member(Global("qv"), "max");
    const auto overwriteThenCall = [&](const std::string& index) {
        return Store("f", max) +
               Discard(Call("variable_struct_set", {Local("f"), Text("[[BuiltinIndex]]"), Real(index)})) +
               Show(CallValue(Call("@@Null@@"), Local("f"), {Real("3"), Real("9")}));
    };
    const std::vector<Printed> cases = {
        {Show(CallValue(Call("@@Null@@"), max, {Real("3"), Real("9")})), {"9"}},
        {overwriteThenCall("0"), {"9"}},
        {overwriteThenCall("5"), {"9"}},
        {overwriteThenCall("-1"), {"9"}},
        {overwriteThenCall("1e300"), {"9"}},
        {overwriteThenCall("nan"), {"9"}},
        // method_get_index still names the built-in the function calls
        {Store("g", max) + Discard(Call("variable_struct_set", {Local("g"), Text("[[BuiltinIndex]]"), Real("5")})) +
             Show(Call("method_get_index", {Local("g")}) + Call("method_get_index", {max}) +
                  "    sub.v.v\n"),
         {"0"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

// The game-wide variables on the built-ins object are accessors: reads and
// writes by name or as members reach the game's own variables, and a write
// leaves the accessor in place.
TEST_F(CoreBuiltinsGame, BuiltinsObjectVariablesReachTheGameWideVariables) {
    const std::string qv = Global("qv");
    const auto byName = [&](const std::string& name) { return Call("variable_struct_get", {qv, Text(name)}); };
    const auto gameWide = [&](const std::string& name) { return Call("variable_global_get", {Text(name)}); };
    const auto setGameWide = [&](const std::string& name, const std::string& value) {
        return Discard(Call("variable_global_set", {Text(name), value}));
    };
    const std::vector<Printed> byNameCases = {
        {Show(byName("room_speed")) + Show(byName("room_width")), {"30", "64"}},
        // a name the instances' built-ins share
        {ShowKind(byName("delta_time")), {"number"}},
        {Discard(Call("variable_struct_set", {qv, Text("score"), Real("42")})) + Show(gameWide("score")),
         {"42"}},
        {setGameWide("score", Real("7")) + Show(byName("score")), {"7"}},
        {Show(Call("variable_struct_set_post", {qv, Text("score"), Real("9")})) + Show(gameWide("score")) +
             Show(Call("variable_struct_set_pre", {qv, Text("score"), Real("10")})) + Show(byName("score")),
         {"7", "9", "10", "10"}},
    };
    ExpectPrints(byNameCases, kScriptObjects);

    // Members read and written on the object itself.
    const auto member = [&](const std::string& name) { return qv + "    push.i.e -9\n    push.v stack." + name + "\n"; };
    const auto setMember = [&](const std::string& name, const std::string& value) {
        return value + qv + "    push.i.e -9\n    pop.v.v stack." + name + "\n";
    };
    const std::vector<Printed> memberCases = {
        {ShowKind(member("room_speed")) + Show(member("room_speed")), {"number", "30"}},
        {setMember("score", Real("5")) + Show(gameWide("score")), {"5"}},
        {setGameWide("score", Real("11")) + Show(member("score")), {"11"}},
    };
    ExpectPrints(memberCases, kScriptObjects);
}

// Property listings, puts and dates of the standard objects as a game sees them.
TEST_F(CoreBuiltinsGame, StandardObjectsListPutAndDateAsStated) {
    const std::string object = Global("Object");
    const auto names = [&](const std::string& value) {
        return Store("n", CallValue(object, Member(object, "getOwnPropertyNames"), {value})) +
               Show(Method("n", "join"));
    };
    const std::string date = Global("Date");
    const auto iso = [&](const std::string& year) {
        return Store("d", Call("@@new@@", {date, Real(year), Real("0")})) + Show(Method("d", "toISOString"));
    };
    const auto utcFrom = [&](const std::string& year, const std::string& expected) {
        return Show(CallValue(date, Member(date, "UTC"), {Real(year), Real("0")}) + Real(expected) +
                    "    sub.v.v\n");
    };
    const std::vector<Printed> cases = {
        // internal slots (element store, constructor holder) are no properties
        {names(NewArrayObject({Real("1"), Real("2"), Real("3")})), {"length,0,1,2"}},
        {names(Call("@@new@@", {Global("Boolean"), Real("1")})), {""}},
        {Store("n", CallValue(object, Member(object, "getOwnPropertyNames"),
                              {Call("@@new@@", {Global("Error"), Text("m")})})) +
             Show(Call("string_pos", {Text("x"), Method("n", "join")})) +
             Show(Call("sign", {Call("string_pos", {Text("message"), Method("n", "join")})})),
         {"0", "1"}},
        // a read-only property up the chain refuses the put: no own property is made
        {Store("ro", Call("@@new@@", {object})) +
             Discard(Call("variable_struct_set", {Local("ro"), Text("value"), Real("9")})) +
             Store("a", NewArrayObject({Real("1"), Real("2")})) +
             Discard(CallValue(object, Member(object, "defineProperty"),
                               {CallValue(object, Member(object, "getPrototypeOf"), {Local("a")}), Text("ro"),
                                Local("ro")})) +
             Discard(Call("variable_struct_set", {Local("a"), Text("ro"), Real("5")})) +
             Show(Call("variable_struct_get", {Local("a"), Text("ro")})) +
             Show(Method("a", "hasOwnProperty", {Text("ro")})),
         {"9", "0"}},
        // filter keeps its elements at the result's own count
        {Store("f", NewArrayObject({Real("1"), Text("a"), Real("2"), Text("b")})) +
             Store("g", Method("f", "filter", {Member(Global("qv"), "is_string")})) +
             Show(Call("variable_struct_get", {Local("g"), Text("length")})) +
             Show(Call("variable_struct_get", {Local("g"), Text("1")})),
         {"2", "b"}},
        // only a year in 0 to 99 itself is a two-digit year
        {utcFrom("-0.5", "-62198755200000") + utcFrom("99.5", "-59042995200000") +
             utcFrom("99", "915148800000") + utcFrom("0", "-2208988800000"),
         {"0", "0", "0", "0"}},
        {iso("-0.5") + iso("99.5") + iso("99"), {"-001-01-01T00:00:00.000Z", "0099-01-01T00:00:00.000Z",
                                                  "1999-01-01T00:00:00.000Z"}},
        // pins a departure: int32 values meet each other by value
        {Store("i", NewArrayObject({"    push.i 5\n    conv.i.v\n", "    push.i 6\n    conv.i.v\n"})) +
             Show(Method("i", "indexOf", {"    push.i 6\n    conv.i.v\n"})),
         {"1"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

TEST_F(CoreBuiltinsGame, RegExpSearchesFailQuietlyAndStepAsStated) {
    const auto newOf = [&](const std::string& constructor, const std::vector<std::string>& args) {
        std::vector<std::string> all{Global(constructor)};
        all.insert(all.end(), args.begin(), args.end());
        return Call("@@new@@", all);
    };
    const auto re = [&](const std::string& pattern, const std::string& flags = "") {
        return flags.empty() ? newOf("RegExp", {Text(pattern)})
                             : newOf("RegExp", {Text(pattern), Text(flags)});
    };
    const std::string object = Global("Object");
    const std::string proto = CallValue(object, Member(object, "getPrototypeOf"), {re("x")});
    const std::vector<Printed> cases = {
        // past the recursion bound the search fails with the log line; the game goes on
        {Store("r", re("^(a|b)*$")) + Store("s", Call("string_repeat", {Text("ab"), Real("1500")})) +
             Show(Method("r", "test", {Local("s")})) + Show(Method("r", "test", {Text("abba")})),
         {"unkown error", "0", "1"}},
        // an end equal to the previous one steps on by one: the empty match at the end twice
        {Store("t", newOf("String", {Text("b")})) + Show(Method("t", "replace", {re("x*", "g"), Text("-")})) +
             Store("t", newOf("String", {Text("aab")})) +
             Show(Method("t", "replace", {re("a*", "g"), Text("-")})),
         {"-b--", "--b--"}},
        // the first 100 matches only
        {Store("t", newOf("String", {Call("string_repeat", {Text("a"), Real("150")})})) +
             Store("u", Method("t", "replace", {re("a", "g"), Text("b")})) +
             Show(Call("string_count", {Text("b"), Local("u")})) +
             Show(Call("string_count", {Text("a"), Local("u")})),
         {"100", "50"}},
        // a match at the text's end leaves an empty last piece
        {Store("t", newOf("String", {Text("ab")})) + Store("p", Method("t", "split", {re("$")})) +
             Show(Method("p", "join", {Text("|")})) + Show(Member(Local("p"), "length")),
         {"ab|", "2"}},
        // the prototype has no pattern: PCRE's null error, no match
        {ShowKind(CallValue(proto, Member(proto, "exec"), {Text("x")})) +
             Show(CallValue(proto, Member(proto, "test"), {Text("x")})),
         {"PCRE_ERROR_NULL error", "null", "PCRE_ERROR_NULL error", "0"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

// Calls of ordinary values that once ended the game or held it for minutes.
TEST_F(CoreBuiltinsGame, EdgeCallsEndWithTheirResult) {
    const std::string x = Call("variable_instance_get", {Real("100006"), Text("x")});
    const std::vector<Printed> cases = {
        // an empty search is found at the end (last) and at the start (first)
        {Store("s", Call("@@new@@", {Global("String"), Text("abc")})) + Show(Method("s", "lastIndexOf", {Text("")})) +
             Show(Method("s", "indexOf", {Text("")})),
         {"3", "0"}},
        // freezing and sealing keep the texts the members hold
        {Store("o", Call("json_parse", {Text("{'a':'kept','b':'too'}")})) +
             Discard(CallValue(Global("Object"), Member(Global("Object"), "freeze"), {Local("o")})) +
             Discard(CallValue(Global("Object"), Member(Global("Object"), "seal"), {Local("o")})) +
             Show(Member(Local("o"), "a")) + Show(Member(Local("o"), "b")),
         {"kept", "too"}},
        // a code of minus 65536 is unit 0, which ends the text
        {Show(CallValue(Global("String"), Member(Global("String"), "fromCharCode"),
                        {Real("65"), Real("-65470"), Real("-65536"), Real("67")})),
         {"AB"}},
        // the last user event number names no event
        {Discard(Call("event_user", {Real("2147483647")})) + Show(Real("1")), {"1"}},
        // a contact move through free space goes at most 100000 pixels
        {Discard(Call("move_contact_all", {Real("0"), Real("1000000")})) + Show(x), {"100000"}},
        {Discard(Call("move_contact_solid", {Real("180"), Real("1e30")})) + Show(x), {"0"}},
    };
    ExpectPrints(cases, kScriptObjects);
}

TEST_F(CoreBuiltinsGame, MisuseStopsTheGameWithTheBuiltinsMessage) {
    struct Stops {
        std::string code;
        const char* message;
        uint32_t infoFlags = 0;
    };
    const std::vector<Stops> cases = {
        {Call("sqrt", {Real("-1")}), "Cannot apply sqrt to negative number."},
        {Call("arcsin", {Real("1.1")}), "Error in function arcsin()."},
        {Call("darccos", {Real("2")}), "Error in function arccos()."},
        {Call("string_set_byte_at", {Text("abc"), Real("4"), Real("65")}),
         "string_set_byte_at : index beyond end of string"},
        {Call("array_get", {ArrayOf({Real("1"), Real("2"), Real("3")}), Real("5")}),
         "array_get :: Index [5] out of range [3]"},
        {Call("array_delete", {ArrayOf({Real("1"), Real("2"), Real("3"), Real("4")}), Real("5"), Real("1")}),
         "array_delete :: index is not within the array bounds"},
        {Call("instanceof", {Real("5"), Real("6")}), "too many arguments to instanceof"},
        // a pointer the game made is no reference to an array
        {Call("array_get_2D", {Call("ptr", {Real("1")}), Real("0"), Real("0")}),
         "array_get_2D :: argument 0 is not an array"},
        {Call("array_set", {Call("ptr", {Real("64")}), Real("0"), Real("1")}), "array_set :: argument 0 is not an array"},
        {Call("weak_ref_any_alive", {Real("5")}), "first argument to weak_ref_any_alive is not an array"},
        {Call("method", {Real("99999"), Real("0")}), "Unable to find instance for id 99999"},
        {NewArrayObject({Real("1.5")}), "NoMessage", kScriptObjects},
        {NewArrayObject({Real("4294967296")}), "NoMessage", kScriptObjects},
        // a Number object's value as a time far beyond the dates' range
        {Store("n", Call("@@new@@", {Global("Number"), Real("1e300")})) +
             Store("d", Call("@@new@@", {Global("Date"), Real("0")})) +
             CallValue(Local("n"), Member(Local("d"), "toISOString")),
         "NoMessage", kScriptObjects},
        {Store("a", NewArrayObject({Real("1"), Real("2")})) + Method("a", "sort", {Call("array_pop", {ArrayOf({})})}),
         "Could not call comparison function from Array.prototype.sort", kScriptObjects},
        {Store("a", NewArrayObject({Real("1"), Real("2")})) + Method("a", "map", {Real("1")}),
         "Could not call comparison function from Array.prototype.map", kScriptObjects},
        {Store("a", NewArrayObject({Real("1"), Real("2")})) +
             Method("a", "slice", {Real("1"), Call("array_pop", {ArrayOf({})})}),
         "incorrect type (undefined) expecting a Number (KXGI32)", kScriptObjects},
    };
    for (const Stops& c : cases) {
        SCOPED_TRACE(c.message);
        const vmgame::Run run = Play(Discard(c.code), c.infoFlags);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        vmgame::ExpectOrderlyEnd(run, true);
    }
}

} // namespace
