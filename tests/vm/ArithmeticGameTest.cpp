// The arithmetic, comparison and conversion instructions as a game meets
// them: result values and kinds of each operand pair, the script-object
// modes, and the errors that stop the game or are thrown to it. Each
// program is built by the databuild tool and run by the shipped runner with
// RUNNER_BYTECODE=1.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace afs = std::filesystem;

struct ArithSnippet {
    std::string body;
    std::vector<std::string> messages;
};

class ArithmeticGame : public ::testing::Test {
protected:
    vmgame::Run Play(const std::string& program) {
        return vmgame::BuildAndRun(dir.Path(), afs::path(RUNNER_VM_GAMES) / (program + ".asm"));
    }
    // A create event of a few instructions, with a script that returns
    // undefined.
    vmgame::Run PlaySnippet(const std::string& body) {
        const afs::path file = dir.Path() / "snippet.asm";
        std::ofstream(file) << body << "    exit.i\n;; script scr_nothing\n    exit.i\n";
        return vmgame::BuildAndRun(dir.Path(), file);
    }
    static bool Contains(const vmgame::Run& run, const std::string& text) {
        return run.output.find(text) != std::string::npos;
    }
    // Each snippet ends the game with each of its messages.
    void ExpectEachStopsTheGame(const std::vector<ArithSnippet>& cases) {
        for (const ArithSnippet& c : cases) {
            SCOPED_TRACE(c.body);
            const vmgame::Run run = PlaySnippet(c.body);
            for (const std::string& message : c.messages)
                EXPECT_TRUE(Contains(run, message)) << message << "\n" << run.output;
            vmgame::ExpectOrderlyEnd(run, true);
        }
    }

    vmgame::GameDirectory dir;
};

struct ArithExpected {
    const char* program;
    std::vector<std::string> lines;
};

TEST_F(ArithmeticGame, EachOperandPairGivesItsValueAndKind) {
    // Typed results print in the text form of their slot ("%d", "%g",
    // "%lld", "true"/"false"); var results print their kind first, then
    // the value as the runtime writes it (reals with two decimals when not
    // whole, a bool as 1 or 0).
    const std::vector<ArithExpected> cases = {
        {"arith_quotients",
         {"3", "-3", "3.5", "3", "inf", "3", "-3", "number", "4", "int64", "4", "1.5", "-1", "-1", "3"}},
        {"arith_sums",
         {"3.5",
          "3",
          "abcd",
          "int64",
          "-9223372036854775808",
          "number",
          "1.50",
          "number",
          "2",
          "-2147483648",
          "string",
          "ababab",
          "xyxy",
          "string",
          "",
          "7.5",
          "false",
          "true",
          "false",
          "1",
          "6",
          "2",
          "2",
          "1099511627776",
          "-4",
          "2147483644",
          "2",
          "1",
          "9007199254740993",
          "-9223372036854775807",
          "2.5",
          "text",
          "12345678901",
          "true",
          "int64",
          "7"}},
        {"arith_unary",
         {"-5",          "number", "-2.50", "int64", "-7",   "false", "-6",    "-6",     "false",
          "true",        "false",  "2",     "12",    "true", "true",  "true",  "false",  "0.1",
          "-9000000000", "int64",  "3",     "bool",  "1",    "7",     "false", "number", "4.50"}},
        {"arith_compare", {"true",  "false", "true",  "true",  "false", "false", "true",  "true", "true",
                           "false", "true",  "false", "true",  "true",  "true",  "false", "true", "true",
                           "false", "true",  "true",  "false", "true",  "false", "false",
                           // int64 pairs whose difference leaves the int64 range
                           "true", "true", "true", "true", "false", "true", "true", "true", "false", "true"}},
        {"arith_dup", {"b", "a", "b", "string", "a", "cc", "2", "1", "3"}},
        {"arith_caught", {"could not find variable before '+' operator", "after"}},
    };
    for (const ArithExpected& c : cases) {
        SCOPED_TRACE(c.program);
        const vmgame::Run run = Play(c.program);
        vmgame::ExpectOrderlyEnd(run, false);
        vmgame::ExpectLines(run, c.lines);
    }
}

// Instructions that push an unset value, undefined, and an array.
const char* const kPushUnset = "    push.i.e -14\n    push.v stack.nothing\n";
const char* const kPushUndefined = "    call.i scr_nothing 0\n";
const char* const kPushArray = "    push.i.e 1\n    conv.i.v\n    call.i array_create 1\n";

std::string PushReal(const char* value) {
    return std::string("    push.d ") + value + "\n    conv.d.v\n";
}

TEST_F(ArithmeticGame, RepeatingTheEmptyStringEndsAtOnceWhateverTheCount) {
    // A loop over the count would run for minutes (2e9) or for ever (1e18):
    // the run is cut off long before that.
    vmgame::RunOptions options;
    options.launcher = {"/usr/bin/timeout", "-s", "KILL", "60"};
    const vmgame::Run run =
        vmgame::BuildAndRun(dir.Path(), afs::path(RUNNER_VM_GAMES) / "arith_repeat.asm", options);
    vmgame::ExpectOrderlyEnd(run, false);
    vmgame::ExpectLines(run, {"0", "0", "0", "xyzxyzxyzxyzxyzxyzxyz", "2000006", "bab"});
}

TEST_F(ArithmeticGame, ErrorsOfTheTypedPathsStopTheGame) {
    const std::vector<ArithSnippet> cases = {
        {"    push.i 1\n    push.i 0\n    div.i.i\n", {"DoDiv :: Divide by zero"}},
        {"    push.l 1\n    push.i 0\n    div.i.l\n", {"DoDiv :: Divide by zero"}},
        {"    push.d 5\n    push.d 0.5\n    rem.d.d\n", {"DoRem :: Divide by zero"}},
        {"    push.d 5\n    push.d 0.00000000001\n    mod.d.d\n", {"DoMod :: Divide by zero"}},
        {"    push.i 5\n    push.i 0\n    mod.i.i\n", {"DoMod :: Divide by zero"}},
        {std::string(kPushUndefined) + PushReal("1") + "    add.v.v\n", {"DoAdd :2: undefined value"}},
        {PushReal("1") + kPushUndefined + "    sub.v.v\n", {"DoSub :1: undefined value"}},
        {PushReal("1") + kPushArray + "    div.v.v\n", {"DoDiv :1: illegal array use"}},
        {std::string(kPushArray) + PushReal("1") + "    xor.v.v\n", {"DoXor :2: illegal array use"}},
        {PushReal("1") + kPushArray + "    shl.v.v\n", {"DoShl :: illegal array use"}},
        {PushReal("1") + kPushArray + "    mul.v.v\n", {"illegal array use"}},
        {PushReal("1") + kPushUndefined + "    mul.v.v\n", {"undefined value"}},
        {"    push.s \"a\"\n    push.i 1\n    add.i.s\n", {"DoAdd :: Execution Error"}},
        // a typed bool has no pair but another bool, or a double under and, or
        {"    push.b true\n    push.i 2\n    add.i.b\n", {"DoAdd :: Execution Error"}},
        {"    push.d 2\n    push.b true\n    sub.b.d\n", {"DoSub:: Execution Error"}},
        {"    push.i 2\n    push.b true\n    and.b.i\n", {"DoAnd :: Execution Error"}},
        {"    push.d 2\n    push.b true\n    xor.b.d\n", {"DoXor :: Execution Error"}},
        // The failed string conversion is reported first, and the report
        // ends the game before the instruction's own message.
        {"    push.i 1\n    push.s \"abc\"\n    conv.s.v\n    div.v.i\n",
         {"unable to convert string \"abc\" to float"}},
        {"    push.d 1\n    push.s \"x1\"\n    sub.s.d\n", {"unable to convert string \"x1\" to float"}},
        {"    push.s \"abc\"\n    neg.s\n", {"unable to convert string \"abc\" to float"}},
        {std::string(kPushArray) + "    neg.v\n", {"DoNeg :1: illegal array use"}},
        {std::string(kPushArray) + "    not.v\n", {"DoNot :: illegal array use"}},
        {std::string(kPushUndefined) + "    not.v\n", {"DoNot :: Malformed variable"}},
        {std::string(kPushUndefined) + "    conv.v.d\n", {"DoConv :1: illegal undefined/null use"}},
        {std::string(kPushArray) + "    conv.v.i\n", {"DoConv :1: illegal array use"}},
        // to a string or a var as to every other type
        {std::string(kPushUnset) + "    conv.v.s\n", {"DoConv :1: Could not find variable"}},
        {std::string(kPushUndefined) + "    conv.v.s\n", {"DoConv :1: illegal undefined/null use"}},
        {std::string(kPushArray) + "    conv.v.s\n", {"DoConv :1: illegal array use"}},
        {std::string(kPushUnset) + "    conv.v.v\n", {"DoConv :1: Could not find variable"}},
        {std::string(kPushUndefined) + "    conv.v.v\n", {"DoConv :1: illegal undefined/null use"}},
        {"    push.s \"maybe\"\n    conv.s.b\n", {"unable to convert string \"maybe\" to bool"}},
        {std::string(kPushArray) + kPushArray + "    set.v.v lt\n", {"illegal array use"}},
    };
    ExpectEachStopsTheGame(cases);
}

// What drops the result a case's last instruction leaves: a comparison or
// a logical not leaves a bool, the rest a value.
std::string Drop(const std::string& body) {
    const bool truth =
        body.find("not.v mode 1\n") != std::string::npos || body.find("set.v.v ") != std::string::npos;
    return truth ? "    popz.b\n" : "    popz.v\n";
}

TEST_F(ArithmeticGame, ScriptObjectModesThrowTheirOwnErrors) {
    const std::vector<ArithSnippet> cases = {
        {std::string(kPushUnset) + PushReal("1") + "    add.v.v mode 1\n",
         {"could not find variable before '+' operator"}},
        {PushReal("1") + kPushUnset + "    add.v.v mode 1\n", {"could not find variable after '+' operator"}},
        {PushReal("1") + kPushUnset + "    add.v.v mode 2\n", {"could not find variable after '+'"}},
        {PushReal("1") + kPushUnset + "    sub.v.v mode 1\n", {"could not find variable after '-'"}},
        {PushReal("1") + kPushUnset + "    mul.v.v mode 1\n", {"could not find lhs variable on multiply"}},
        {std::string(kPushUnset) + PushReal("1") + "    div.v.v mode 1\n",
         {"could not find lhs variable on div"}},
        {PushReal("1") + kPushUnset + "    mod.v.v mode 1\n", {"could not find lhs variable on mod"}},
        {std::string(kPushUnset) + PushReal("1") + "    and.v.v mode 3\n",
         {"could not find variable before '&'"}},
        {PushReal("1") + kPushUnset + "    or.v.v mode 1\n", {"could not find variable after '|'"}},
        {std::string(kPushUnset) + PushReal("1") + "    xor.v.v mode 1\n",
         {"could not find variable before '^'"}},
        {std::string(kPushUnset) + PushReal("1") + "    shl.v.v mode 1\n",
         {"could not find variable before '<<'"}},
        {PushReal("1") + kPushUnset + "    shr.v.v mode 1\n", {"could not find variable after '>>'"}},
        {std::string(kPushUnset) + "    neg.v mode 1\n", {"could not find lhs variable in unary-"}},
        {std::string(kPushUnset) + "    neg.v mode 2\n", {"could not find lhs variable in unary - #2"}},
        {std::string(kPushUnset) + "    not.v mode 1\n", {"could not find lhs variable in logical not"}},
        {std::string(kPushUnset) + "    not.v mode 2\n", {"could not find lhs variable in binary not"}},
        {std::string(kPushUnset) + "    conv.v.v mode 2\n", {"could not find lhs variable on conv"}},
        {std::string(kPushUnset) + PushReal("1") + "    set.v.v 7\n",
         {"could not find lhs variable on assignment"}},
        {std::string(kPushUnset) + PushReal("1") + "    set.v.v 12\n",
         {"could not find variable before comparison"}},
        {PushReal("1") + kPushUnset + "    set.v.v 15\n", {"could not find variable after '==='/'!=='"}},
        {PushReal("1") + PushReal("2") + "    set.v.v 11\n",
         {"right-hand side of in operator must be an object"}},
    };
    // Each throws to the game: one run catches each in a try block of its
    // own and shows the message; a case that threw nothing would say so.
    std::string body;
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        body += "    push.i.e -1\n    conv.i.v\n    push.i.e @catch" + n + "\n    conv.i.v\n" +
                "    call.i @@try_hook@@ 2\n    popz.v\n" + cases[i].body + Drop(cases[i].body) +
                "    call.i @@try_unhook@@ 0\n    popz.v\n    push.s \"no throw " + n + "\"\n    conv.s.v\n" +
                "    call.i show_debug_message 1\n    popz.v\n    b next" + n + "\ncatch" + n + ":\n" +
                "    pop.v.v local.e\n    push.v local.e\n    push.i.e -9\n    push.v stack.message\n" +
                "    call.i show_debug_message 1\n    popz.v\nnext" + n + ":\n";
        expected.insert(expected.end(), cases[i].messages.begin(), cases[i].messages.end());
    }
    const vmgame::Run run = PlaySnippet(body);
    vmgame::ExpectOrderlyEnd(run, false);
    vmgame::ExpectLines(run, expected);
}

TEST_F(ArithmeticGame, ScriptObjectModesComputeOnConvertedValues) {
    const std::vector<ArithSnippet> cases = {
        // mode 1 add: a string on either side joins the texts
        {"    push.s \"ab\"\n    conv.s.v\n" + PushReal("1") + "    add.v.v mode 1\n", {"ab1"}},
        // mode 2 add: numbers only
        {"    push.s \"2\"\n    conv.s.v\n" + PushReal("3") + "    add.v.v mode 2\n", {"5"}},
        {"    push.s \"7\"\n    conv.s.v\n    push.s \"2\"\n    conv.s.v\n    mul.v.v mode 1\n", {"14"}},
        // ToUint32 of -8, shifted right logically
        {PushReal("-8") + PushReal("1") + "    shr.v.v mode 1 unsigned\n", {"2147483644"}},
        {PushReal("-8") + PushReal("1") + "    shr.v.v mode 1\n", {"-4"}},
        // mode 2 neg: ToNumber without negation
        {"    push.s \"7\"\n    conv.s.v\n    neg.v mode 2\n", {"7"}},
        {"    push.s \"5\"\n    conv.s.v\n    not.v mode 2\n", {"-6"}},
    };
    // None ends the game: one run shows each value in turn.
    std::string body;
    std::vector<std::string> expected;
    for (const ArithSnippet& c : cases) {
        body += c.body + "    call.i show_debug_message 1\n    popz.v\n";
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    }
    const vmgame::Run run = PlaySnippet(body);
    vmgame::ExpectOrderlyEnd(run, false);
    vmgame::ExpectLines(run, expected);
}

} // namespace
