// The interpreter on small programs: the edge cases of frames, locals and
// array references, the stack-overflow guard, and with-blocks over 0 to 3
// instances against the compiled with statement. The operator tables run in
// the differential suite.

#include "../core/support/GCTestSupport.h"
#include "../core/support/ObjectTestSupport.h"
#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"
#include "core/code/CompiledCalls.h"

#include "vm/Interpreter.h"
#include "vm/VMBuffer.h"
#include "vm/VMCode.h"
#include "vm/VMHandlers.h"
#include "vm/VMInstall.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "data/misc/VMFlags.h"
#include "core/code/CCode.h"
#include "core/code/Locals.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/code/WithStatement.h"
#include "vm/VMFormat.h"
#include "core/error/RuntimeError.h"
#include "core/services/GameDataInfo.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/standard/GlobalObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Written by the overflow hook and read after the run. It is a global because the hook is handed
// over as a plain function, which has no fixture to write to. SetUp does not clear it, so a test
// that runs several overflowing programs must clear it between them.
std::string g_overflowCode;
// The name is stored before the error is reported, because the report ends the run. A test can
// then check two things: that the hook was given the right code name, and that the hook's own text
// became the run's error.
void RecordOverflow(const char* name) {
    g_overflowCode = name;
    Error_Report("Stack overflow detected - %s", name);
}

// Fixture that gives each test a working VM and a few ways into it. Run assembles a text and
// executes it directly, while LoadMainAndScript with RunEntry goes through code entries and the
// script table, which programs that call scripts need. The VM's settings are global, so TearDown
// puts back those listed there. Plain dispatch and the trace flag are not among them: a test that
// turns either on turns it off itself.
class Interpreter : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        // A row is a name, a function and an argument count. The count of -1 lets record take
        // however many arguments a program passes; the programs here use one, two and four. What
        // it records is read back through runprog::Printed().
        Builtin_RegisterRow({"record", runprog::F_Print, -1});
        Builtin_RegisterRow({"raise", runprog::F_Raise, 1});
        Builtin_RegisterRow({"@@try_hook@@", F_JS_TryHook, 2});
        Builtin_RegisterRow({"@@try_unhook@@", F_JS_TryUnhook, 0});
        Builtin_RegisterRow({"@@finish_catch@@", F_JS_FinishCatch, 0});
        VM_Install();
        // String operands of the assembled programs are looked up in this source, so it has to be
        // set before a program with a push.s runs.
        VM_SetStringSource(&runprog::StringSource());
        runprog::Printed().clear();
    }
    // Undoes the global settings a test may have changed, whether or not it did. The VM lets go of
    // the string source before the strings are cleared, and the base fixture is torn down last,
    // since SetUp built everything on top of it.
    void TearDown() override {
        JS_ResetExceptionState();
        VM_SetStringSource(nullptr);
        VM_SetBlockCap(kVMDefaultBlockCap);
        VM_SetOverflowHook(nullptr);
        // A budget of -1 means no limit. A small budget left behind would end the runs of
        // whichever test comes next.
        VM_SetStepBudget(-1);
        runprog::Strings().clear();
        CCode_SetEntryReader(nullptr);
        RegistryFixture::TearDown();
    }

    // Assembles text into a code object (self variables get ids from
    // 100000, locals and arguments their slot) and runs it on self.
    struct Result {
        // The result as text, filled in after an error too, where it reads "undefined" if nothing
        // was returned. Strings come in quotes, so "\"ab\"" and ab are told apart.
        std::string value;
        // Empty when the run ended without a report, which is how the tests tell a value from a
        // failure.
        std::string error;
    };
    // main as code entry 0 and one script as entry 1, bound and prepared.
    ::testing::AssertionResult LoadMainAndScript(const char* main, const char* name, const char* script) {
        // The second list names the entries that a call.i may refer to as scripts, so main is left
        // out of it. The chunk then holds one script record that points at code entry 1: the
        // script's place in the table is 0 while its code index is 1.
        runprog::SetEntries({{"main", main}, {name, script}}, {name});
        CCode_SetEntryReader(runprog::Reader);
        GameData_Info().hasCodeEntries = true;
        GameData_Info().compiledMode = false;
        if (!regtest::Load(regtest::Chunk({m_image.Script(name, 1)}), m_image))
            return ::testing::AssertionFailure() << "the script chunk was refused";
        if (!Script_Prepare()) return ::testing::AssertionFailure() << "the scripts were not prepared";
        return ::testing::AssertionSuccess();
    }
    // A member rather than a local of LoadMainAndScript, so that the script record built in it
    // lasts through the runs that follow the load.
    regtest::DataImage m_image;

    // Runs text without the script table, so programs that call scripts go through RunEntry
    // instead. self and locals may be null. Locals passed in are how the argument scope test
    // places a frame inside an outer one.
    Result Run(const std::string& text, KXObjectBase* self = nullptr, KXObjectBase* locals = nullptr) {
        HeldValue result;
        Result r;
        r.error = regtest::ReportOf([&] { runprog::RunAssembly(text, self, locals, nullptr, &result.value); });
        r.value = runprog::ValueText(&result.value);
        return r;
    }

    // Code entry index (main is 0) run to its end.
    static Result RunEntry(int index) {
        // The index is resolved through the entry reader, so the reader must be set first. The
        // entry runs with null self and other, which means its code must not read self variables;
        // a test that needs them calls VM_ExecuteCode itself.
        CCode entry(index, false);
        HeldValue result;
        Result r;
        r.error = regtest::ReportOf(
            [&] { VM_ExecuteCode(&entry, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr); });
        r.value = runprog::ValueText(&result.value);
        return r;
    }

    // text by the prepared loop and by plain dispatch: the same value and
    // error, and the expected one (the error when there is one).
    void ExpectAlikeByBothDispatches(const std::string& text, const std::string& expected, const std::string& label) {
        // This run counts on plain dispatch being off, the state every test leaves behind. Turning
        // it off again below keeps that true for the next case.
        const Result fast = Run(text);
        VM_SetPlainDispatch(true);
        const Result plain = Run(text);
        VM_SetPlainDispatch(false);
        // expected is compared with the error if there is one and with the value otherwise. The
        // two lines after it compare value and error separately, so a run that fails under one
        // dispatch and returns under the other is caught even when the texts look alike.
        EXPECT_EQ(fast.error.empty() ? fast.value : fast.error, expected) << label;
        EXPECT_EQ(fast.value, plain.value) << label;
        EXPECT_EQ(fast.error, plain.error) << label;
    }
};

TEST_F(Interpreter, EdgeCasesOfLocalsArraysAndReturns) {
    struct Case {
        const char* label;
        const char* text;
        const char* result;
    };
    // The index cases sit on both sides of the allowed range, 0 to 31999. The two cases that leave
    // "left" on the stack show that an operand is not a result: without a ret the value stays
    // undefined. In the last case, dup.v 1 copies the top two values as a pair, so 1 2 becomes 1 2
    // 1 2.
    const std::vector<Case> cases = {
        {"chkindex 31999 passes", "push.i 31999\nchkindex\nconv.i.v\nret.v\n", "31999"},
        {"chkindex 32000 fails", "push.i 32000\nchkindex\npopz.i\n", "Array index must be < 32000"},
        {"chkindex -1 fails", "push.i -1\nchkindex\npopz.i\n", "Array index must be positive"},
        {"a local never set, push.l", ".locals 1\npush.l.v local.x\nret.v\n",
         "local variable <unknown built-in variable>(0) not set before reading it."},
        {"delete of a local holding undefined", ".locals 1\npush.i.e -1\nconv.i.v\npop.v.v local.x\n"
                                                "push.v local.x\npopz.v\npop.v.~ local.x\nret.v\n",
         "false"},
        {"ret.d at depth 0", "push.d 2.5\nret.d\n", "2.5"},
        {"exit leaves the result alone", "push.s \"left\"\nexit.i\n", "undefined"},
        {"a string left on the stack at the end", "push.s \"left\"\n", "undefined"},
        {"dup of two vars keeps their order", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 1\n"
                                              "call.i record 4\nret.v\n",
         "undefined"},
    };
    for (const Case& c : cases) {
        // Clearing before each case leaves only the last case's output for the check after the
        // loop, so the dup case has to stay last.
        runprog::Printed().clear();
        const Result r = Run(c.text);
        EXPECT_EQ(r.error.empty() ? r.value : r.error, c.result) << c.label;
    }
    // A call takes its first argument from the top of the stack. The stack 1 2 1 2 is therefore
    // recorded from its top down, as 2 1 2 1. A dup that swapped the pair would print another
    // order.
    EXPECT_EQ(runprog::Printed(), std::vector<std::string>{"2 1 2 1"});
}

// The fast and fused handlers against plain dispatch by opcode (which has
// neither) on the sequences they take over, with values of every kind they
// must hand back to the general handlers.
TEST_F(Interpreter, FastAndFusedHandlersMatchPlainDispatch) {
    struct Case {
        const char* label;
        const char* text;
        const char* result;
    };
    // Counts local.i from its start to 10 in steps of one; stores the count
    // into local.n.
    const std::string count = "push.v local.i\npush.i 10\nconv.i.v\nset.v.v lt\nbf done\n"
                              "push.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.n\n"
                              "push.v local.n\npop.v.v local.i\nb loop\ndone:\npush.v local.n\nret.v\n";
    // Puts a start value into local.i and -1 into local.n before the shared loop. The -1 survives
    // only if the loop body never runs, so it marks a loop left at its first test.
    auto counting = [&](const char* start) { return std::string(".locals 2\n") + start + "pop.v.v local.i\n" +
                                                    "push.i.e -1\nconv.i.v\npop.v.v local.n\nloop:\n" + count; };
    // These strings are named because Case keeps bare pointers into them; a temporary's c_str()
    // would dangle by the time the loop reads it.
    const std::string real = counting("push.i.e 3\nconv.i.v\n");
    const std::string int64 = counting("push.l 3\nconv.l.v\n");
    const std::string boolean = counting("push.b true\nconv.b.v\n");
    const std::string text = counting("push.s \"3\"\nconv.s.v\n");
    // The gap to 10 is 0.000001, which the comparison treats as equal. "lt" is then false at once,
    // the body is skipped and local.n is still -1. A plain floating-point less-than would enter
    // the loop and give 10.999999.
    const std::string nearTen = counting("push.d 9.999999\nconv.d.v\n");
    // Traces for the less plain cases. The branch to mid arrives with 7 on the stack, so 7 - 2
    // gives 5; a fused handler that wrongly read local.i would give 5 - 2 = 3. The filled array is
    // 0 1 2 3, and elements 3 and 2 add up to 5. Infinities need a case of their own because inf -
    // inf is NaN, so a test on the difference alone would call them unequal.
    const std::vector<Case> cases = {
        {"a real counter", real.c_str(), "10"},
        {"an int64 counter", int64.c_str(), "10"},
        {"a bool counter", boolean.c_str(), "10"},
        {"a string counter", text.c_str(), "DoAdd :: Execution Error"},
        {"within epsilon of the bound", nearTen.c_str(), "-1"},
        {"a local never set", ".locals 1\npush.v local.x\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v\n",
         "Variable local.<unknown built-in variable>(0, -2147483648) not set before reading it."},
        {"an argument left undefined", ".arguments 1\npush.v args.argument0\npush.i.e 1\nconv.i.v\nsub.v.v\nret.v\n",
         "DoSub :2: undefined value"},
        {"the sum replaces a string local",
         ".locals 2\npush.s \"s\"\nconv.s.v\npop.v.v local.j\npush.i.e 4\nconv.i.v\npop.v.v local.i\n"
         "push.v local.i\npush.i.e 2\nconv.i.v\nsub.v.v\npop.v.v local.j\npush.v local.j\nret.v\n",
         "2"},
        {"a branch into the middle of a fused sequence",
         ".locals 1\npush.i.e 5\nconv.i.v\npop.v.v local.i\npush.d 7\nconv.d.v\nb mid\n"
         "push.v local.i\nmid:\npush.i.e 2\nconv.i.v\nsub.v.v\nret.v\n",
         "5"},
        {"NaN compares false", "push.d nan\nconv.d.v\npush.d 1\nconv.d.v\nset.v.v lt\nconv.b.v\nret.v\n", "false"},
        {"infinities compare equal", "push.d inf\nconv.d.v\npush.d inf\nconv.d.v\nset.v.v eq\nconv.b.v\nret.v\n",
         "true"},
        {"a string times a real", "push.i.e 2\nconv.i.v\npush.s \"ab\"\nconv.s.v\nmul.v.v\nret.v\n",
         "\"abab\""},
        {"strings joined", "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v\nret.v\n", "\"ab\""},
        {"an array filled by appending and summed",
         ".locals 3\npush.i.e 0\nconv.i.v\npop.v.v local.i\nfill:\npush.v local.i\npush.i.e 4\nconv.i.v\n"
         "set.v.v lt\nbf filled\npush.v local.i\npush.v local.i\nconv.v.i\npop.v.v local.a[]\n"
         "push.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.i\nb fill\nfilled:\n"
         "push.i.e 0\nconv.i.v\npop.v.v local.s\n"
         "push.v local.s\npush.i.e 3\npush.v local.a[]\nadd.v.v\npush.i.e 2\npush.v local.a[]\nadd.v.v\n"
         "pop.v.v local.s\npush.v local.s\nret.v\n",
         "5"},
        {"an element past the end", ".locals 1\npush.i.e 7\nconv.i.v\npush.i.e 0\npop.v.v local.a[]\n"
                                    "push.i.e 1\npush.v local.a[]\nret.v\n",
         "Push :: Execution Error - Variable Index [1] out of range [1] - -7.<unknown built-in variable>(0,1)"},
        {"a store leaving a gap", ".locals 1\npush.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v local.a[]\n"
                                  "push.i.e 0\npush.v local.a[]\nret.v\n",
         "0"},
        {"a string stored into an element and read back",
         ".locals 1\npush.s \"e\"\nconv.s.v\npush.i.e 0\npop.v.v local.a[]\npush.s \"f\"\nconv.s.v\n"
         "push.i.e 0\npop.v.v local.a[]\npush.i.e 0\npush.v local.a[]\nret.v\n",
         "\"f\""},
        {"a real read as an index", "push.d 2.9\nconv.d.v\nconv.v.i\nconv.i.v\nret.v\n", "2"},
        {"a string read as an index", "push.s \"4\"\nconv.s.v\nconv.v.i\nconv.i.v\nret.v\n", "4"},
        {"a string pushed twice from a local",
         ".locals 1\npush.s \"x\"\nconv.s.v\npop.v.v local.s\npush.v local.s\npush.v local.s\nadd.v.v\nret.v\n",
         "\"xx\""},
    };
    for (const Case& c : cases)
        ExpectAlikeByBothDispatches(c.text, c.result, c.label);
}

// The fused forms of a slot and an int constant, with the constant short
// (push.i.e) and wide (push.i): a value, a store, a loop's step with its
// jump back, and a test with each branch sense.
TEST_F(Interpreter, FusedConstantsOfBothWidthsMatchPlainDispatch) {
    struct Width {
        const char* push;
        int step, bound;
    };
    // The second row's numbers do not fit in 16 bits, so they need the wide push. Both rows are
    // chosen so that the bound is not a multiple of the step and the loop ends past it.
    const Width widths[] = {{"push.i.e", 7, 20}, {"push.i", 70000, 200000}};
    for (const Width& w : widths) {
        const std::string push = w.push;
        const std::string step = std::to_string(w.step), bound = std::to_string(w.bound);
        // Gives 5 - 7 = -2 for the short constant and 5 - 70000 = -69995 for the wide one.
        // Subtraction also shows a swap of the two operands, which an addition would hide.
        const std::string value =
            ".locals 1\npush.i.e 5\nconv.i.v\npop.v.v local.x\npush.v local.x\n" + push + " " + step +
            "\nconv.i.v\nsub.v.v\nret.v\n";
        // The sum goes to local.y while local.x is the one read, so a handler that mixed up its
        // source and its target slot would return the wrong number.
        const std::string store = ".locals 2\npush.i.e 5\nconv.i.v\npop.v.v local.x\npush.v local.x\n" + push +
                                  " " + step + "\nconv.i.v\nadd.v.v\npop.v.v local.y\npush.v local.y\nret.v\n";
        // test holds the comparison and the branch opcode, and " done" is added as the branch's
        // target. bf with lt and bt with ge leave the loop at the same count, so both senses share
        // one expected result.
        auto loop = [&](const char* test) {
            return ".locals 1\npush.i.e 0\nconv.i.v\npop.v.v local.i\nloop:\npush.v local.i\n" + push + " " + bound +
                   "\nconv.i.v\n" + test + " done\npush.v local.i\n" + push + " " + step +
                   "\nconv.i.v\nadd.v.v\npop.v.v local.i\nb loop\ndone:\npush.v local.i\nret.v\n";
        };
        // Rounds bound / step up. With 20 and 7 it is 26 / 7 = 3 passes, ending at 21; with 200000
        // and 70000 it is 269999 / 70000 = 3, ending at 210000.
        const int passes = (w.bound + w.step - 1) / w.step;
        const struct {
            std::string label, text, result;
        } cases[] = {
            {"a value", value, std::to_string(5 - w.step)},
            {"a store", store, std::to_string(5 + w.step)},
            {"a loop left by bf", loop("set.v.v lt\nbf"), std::to_string(passes * w.step)},
            {"a loop left by bt", loop("set.v.v ge\nbt"), std::to_string(passes * w.step)},
        };
        for (const auto& c : cases)
            ExpectAlikeByBothDispatches(c.text, c.result, std::string(w.push) + ": " + c.label);
    }
}

// A loop's step whose jump back lands on a test of the local it stores
// decides the test on the value stored: loops where that holds and where it
// must not (the test reads another value, the jump lands elsewhere), each
// against plain dispatch, with how many steps preparing linked.
TEST_F(Interpreter, LoopStepsThatDecideTheirTestMatchPlainDispatch) {
    // name: local.counter while test holds, the body then the step.
    auto loop = [](const std::string& name, const std::string& counter, const std::string& test,
                   const std::string& body, const std::string& step) {
        // The jump back lands on the push of the counter that starts the test, the shape that
        // linking looks for. name prefixes both labels, so nested loops need different names. test
        // must end in a branch opcode, since the exit label is appended to it.
        return name + ":\npush.v local." + counter + "\n" + test + " " + name + "Out\n" + body + step + "b " + name +
               "\n" + name + "Out:\n";
    };
    // Stores from + constant in to. Separate names let a case store one local while it reads
    // another.
    auto add = [](const std::string& to, const std::string& from, const std::string& push) {
        return "push.v local." + from + "\n" + push + "\nconv.i.v\nadd.v.v\npop.v.v local." + to + "\n";
    };
    const std::string i1 = add("i", "i", "push.i.e 1");
    auto set = [](const std::string& local, const std::string& push) { return push + "\npop.v.v local." + local + "\n"; };
    const std::string i0 = set("i", "push.i.e 0\nconv.i.v"), s0 = set("s", "push.i.e 0\nconv.i.v");
    const std::string below100 = "push.i.e 100\nconv.i.v\nset.v.v lt\nbf";
    const std::string below10 = "push.i.e 10\nconv.i.v\nset.v.v lt\nbf";
    const std::string sumI = "push.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\n";
    // linked is the number of loop steps that preparing the code joined to their test. It is
    // checked apart from the outcome because a loop that was not linked still gives the right
    // answer and would hide a lost optimisation.
    struct Case {
        const char* label;
        std::string text;
        int linked;
        const char* outcome; // the value, or the error, then what was printed
    };
    // Some of the arithmetic: from 5000 down by 3 takes 1667 passes and ends at -1. Steps of 70000
    // pass 1000000 after 15, at 1050000. Starting at 0.9999999, the counter reaches 9.9999999
    // after nine passes, which counts as equal to 10, so s is 9 and not 10. Linking goes by the
    // shape of the code alone, so the loop whose body makes the counter a string is still linked
    // and must then fail as plain dispatch does. The last two cases must stay unlinked.
    const std::vector<Case> cases = {
        {"an empty body, a wide bound, past the message pump",
         ".locals 2\n" + i0 + loop("a", "i", "push.i 10000\nconv.i.v\nset.v.v lt\nbf", "", i1) + "push.v local.i\nret.v\n",
         1, "10000"},
        {"a body summing the counter", ".locals 2\n" + s0 + i0 + loop("a", "i", below100, sumI, i1) +
                                           "push.v local.s\nret.v\n",
         1, "4950"},
        {"counting down, left by bt",
         ".locals 2\n" + s0 + set("i", "push.i.e 10\nconv.i.v") +
             loop("a", "i", "push.i.e 0\nconv.i.v\nset.v.v le\nbt", sumI,
                  "push.v local.i\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v local.i\n") +
             "push.v local.s\nret.v\n",
         1, "55"},
        {"an empty body counting down, left by bt",
         ".locals 1\n" + set("i", "push.i 5000\nconv.i.v") +
             loop("a", "i", "push.i.e 0\nconv.i.v\nset.v.v le\nbt", "",
                  "push.v local.i\npush.i.e 3\nconv.i.v\nsub.v.v\npop.v.v local.i\n") +
             "push.v local.i\nret.v\n",
         1, "-1"},
        {"an empty body whose step reads another local",
         ".locals 2\n" + set("j", "push.i.e 5\nconv.i.v") + i0 +
             loop("a", "i", "push.i.e 8\nconv.i.v\nset.v.v lt\nbf", "", add("i", "j", "push.i.e 3")) +
             "push.v local.i\nret.v\n",
         1, "8"},
        {"a wide step", ".locals 1\n" + i0 + loop("a", "i", "push.i 1000000\nconv.i.v\nset.v.v lt\nbf", "",
                                                   add("i", "i", "push.i 70000")) +
                            "push.v local.i\nret.v\n",
         1, "1050000"},
        {"a counter that ends within the epsilon band of the bound",
         ".locals 2\n" + set("i", "push.d 0.9999999\nconv.d.v") + s0 +
             loop("a", "i", below10, add("s", "s", "push.i.e 1"), i1) + "push.v local.s\nret.v\n",
         1, "9"},
        {"a step that stores another local than it reads",
         ".locals 2\n" + i0 + loop("a", "i", "push.i.e 20\nconv.i.v\nset.v.v lt\nbf", "push.v local.i\npop.v.v local.j\n",
                                   add("i", "j", "push.i.e 3")) +
             "push.v local.i\nret.v\n",
         1, "21"},
        {"nested loops",
         ".locals 3\n" + s0 + i0 +
             loop("a", "i", below10,
                  set("j", "push.i.e 0\nconv.i.v") + loop("c", "j", below10, add("s", "s", "push.i.e 1"),
                                                          add("j", "j", "push.i.e 1")),
                  i1) +
             "push.v local.s\nret.v\n",
         2, "100"},
        {"a body that calls a built-in",
         ".locals 1\n" + i0 + loop("a", "i", "push.i.e 3\nconv.i.v\nset.v.v lt\nbf",
                                   "push.v local.i\ncall.i record 1\npopz.v\n", i1) +
             "push.v local.i\nret.v\n",
         1, "3 | 0 | 1 | 2"},
        {"a loop left at its first test",
         ".locals 1\n" + set("i", "push.i.e 5\nconv.i.v") +
             loop("a", "i", "push.i.e 5\nconv.i.v\nset.v.v lt\nbf", "", i1) + "push.v local.i\nret.v\n",
         1, "5"},
        {"a body that makes the counter a string",
         ".locals 1\n" + i0 + loop("a", "i", below10, "push.s \"x\"\nconv.s.v\npop.v.v local.i\n", i1) +
             "push.v local.i\nret.v\n",
         1, "DoAdd :: Execution Error"},
        {"a test of another local", ".locals 2\n" + i0 + set("j", "push.i.e 0\nconv.i.v") +
                                        loop("a", "j", below10, "push.v local.i\npop.v.v local.j\n", i1) +
                                        "push.v local.i\nret.v\n",
         0, "11"},
        {"a jump back to an instruction before the test",
         ".locals 1\n" + i0 + "a:\npush.i.e 0\nconv.i.v\npopz.v\npush.v local.i\n" + below10 + " out\n" + i1 +
             "b a\nout:\npush.v local.i\nret.v\n",
         0, "10"},
    };
    // Joins the value or error with everything recorded, so one comparison covers both. The loop
    // calling record gives "3 | 0 | 1 | 2": the final counter, then the three passes in order.
    auto outcome = [&](const Case& c) {
        runprog::Printed().clear();
        const Result r = Run(c.text);
        std::string out = r.error.empty() ? r.value : r.error;
        for (const std::string& line : runprog::Printed())
            out += " | " + line;
        return out;
    };
    for (const Case& c : cases) {
        // This copy of the program is prepared just to count its linked steps and is not run.
        // outcome assembles the text again through Run.
        vmasm::Assembled assembled = vmasm::Assemble(c.text, "program");
        const std::vector<uint8_t> bytes = runprog::Link(assembled, {});
        CCode code(-1, false);
        code.SetBytecode(bytes.data(), int(bytes.size()));
        code.name = "program";
        // Set by hand because this code object is built without the runner. Eight is more than any
        // case declares; the largest uses three.
        code.localsCount = 8;
        // An assertion rather than an expectation, because the next line dereferences the buffer
        // that a successful preparation provides. A failure here ends the whole test, not just
        // this case.
        ASSERT_TRUE(VM_PrepareCode(&code)) << c.label;
        EXPECT_EQ(VM_LinkedLoopSteps(*code.buffer), c.linked) << c.label;
        // Runs with plain dispatch off, so this is the outcome with the linked steps in use.
        const std::string linked = outcome(c);
        VM_SetPlainDispatch(true);
        const std::string plain = outcome(c);
        VM_SetPlainDispatch(false);
        EXPECT_EQ(linked, c.outcome) << c.label;
        EXPECT_EQ(linked, plain) << c.label;
    }
}

// Loops whose step reads and stores the local their test reads, run with a
// body between: every comparison and sense, counting up and down, and
// counters the body turns into NaN, infinity, an int64 or a bool, each
// against plain dispatch. The result is i * 1000 + s, s summing i in the
// body.
TEST_F(Interpreter, LoopsWithBodiesAgreeWithPlainDispatchOnEveryTest) {
    // extra sits between the summing and the step, so a counter it changes has already been added
    // to s in that pass. The final i * 1000 + s packs both numbers into one result: 10020 reads as
    // i = 10 and s = 20. A loop that runs one pass too many or too few changes it.
    auto program = [](const std::string& start, const std::string& test, const std::string& extra,
                      const std::string& step) {
        return ".locals 2\n" + start + "\npop.v.v local.i\npush.i.e 0\nconv.i.v\npop.v.v local.s\nloop:\n"
               "push.v local.i\n" + test + " out\npush.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\n" + extra +
               "push.v local.i\n" + step + "\npop.v.v local.i\nb loop\n"
               "out:\npush.v local.i\npush.i 1000\nconv.i.v\nmul.v.v\npush.v local.s\nadd.v.v\nret.v\n";
    };
    const std::string zero = "push.i.e 0\nconv.i.v", ten = "push.i.e 10\nconv.i.v";
    const std::string up = "push.i.e 2\nconv.i.v\nadd.v.v", down = "push.i.e 2\nconv.i.v\nsub.v.v";
    auto against = [](const char* bound, const char* kind, const char* branch) {
        return std::string("push.i.e ") + bound + "\nconv.i.v\nset.v.v " + kind + "\n" + branch;
    };
    // Sets i to value once i reaches 4.
    auto atFour = [](const std::string& value) {
        // Acts in one pass only, because after the change the counter does not come back to 4: the
        // int64 goes on as 7 9 11 and the bool as 3 5 7 9 11.
        return "push.v local.i\npush.i.e 4\nconv.i.v\nset.v.v eq\nbf keep\n" + value + "\npop.v.v local.i\nkeep:\n";
    };
    struct Case {
        std::string label, text, result;
    };
    // Up while lt sums 0 2 4 6 8 to 20 and stops at i = 10. With le, the 10 is added too, so s =
    // 30 and i = 12. For the int64, s is 6 when i becomes 5; the step makes it 7, then 7 and 9
    // bring s to 22 with i = 11, hence 11022. The bool counts as 1, steps to 3, and 3 5 7 9 bring
    // s to 30. NaN fails lt, so that loop ends on the next test.
    const std::vector<Case> cases = {
        {"up while lt, bf", program(zero, against("10", "lt", "bf"), "", up), "10020"},
        {"up while le, bf", program(zero, against("10", "le", "bf"), "", up), "12030"},
        {"up while ne, bf", program(zero, against("10", "ne", "bf"), "", up), "10020"},
        {"up until ge, bt", program(zero, against("10", "ge", "bt"), "", up), "10020"},
        {"up until gt, bt", program(zero, against("10", "gt", "bt"), "", up), "12030"},
        {"up until eq, bt", program(zero, against("10", "eq", "bt"), "", up), "10020"},
        {"down while gt, bf", program(ten, against("0", "gt", "bf"), "", down), "30"},
        {"down while ge, bf", program(ten, against("0", "ge", "bf"), "", down), "-2000+30"},
        {"down until lt, bt", program(ten, against("0", "lt", "bt"), "", down), "-2000+30"},
        {"down until le, bt", program(ten, against("0", "le", "bt"), "", down), "30"},
        {"a wide bound", program(zero, "push.i 100000\nconv.i.v\nset.v.v lt\nbf", "", up), "2499950000+100000000"},
        {"a counter made NaN", program(zero, against("10", "lt", "bf"), atFour("push.d nan\nconv.d.v"), up), "nan"},
        {"a counter made infinite", program(zero, against("10", "lt", "bf"), atFour("push.d inf\nconv.d.v"), up),
         "inf"},
        {"a counter made an int64", program(zero, against("10", "lt", "bf"), atFour("push.l 5\nconv.l.v"), up),
         "11022"},
        {"a counter made a bool", program(zero, against("10", "lt", "bf"), atFour("push.b true\nconv.b.v"), up),
         "11030"},
        {"an int64 counter from the start", program("push.l 0\nconv.l.v", against("10", "lt", "bf"), "", up),
         "10020"},
        {"a counter made a string", program(zero, against("10", "lt", "bf"), atFour("push.s \"x\"\nconv.s.v"), up),
         "DoAdd :: Execution Error"},
    };
    for (const Case& c : cases) {
        // Sums written as a + b are worked out here.
        std::string want = c.result;
        // Results without a plus sign, the error text and "nan" among them, are compared as
        // written. "-2000+30" splits at the plus into -2000 and 30 and becomes "-1970", the -2 *
        // 1000 + 30 of a loop that ran one step below zero.
        if (const size_t plus = want.find('+'); plus != std::string::npos)
            want = std::to_string(std::stoll(want.substr(0, plus)) + std::stoll(want.substr(plus + 1)));
        const Result fast = Run(c.text);
        VM_SetPlainDispatch(true);
        const Result plain = Run(c.text);
        VM_SetPlainDispatch(false);
        EXPECT_EQ(fast.error.empty() ? fast.value : fast.error, want) << c.label;
        EXPECT_EQ(fast.value, plain.value) << c.label;
        EXPECT_EQ(fast.error, plain.error) << c.label;
    }
}

// An argument with the id of the local a step stores is another value: the
// step's jump back to a test of it stays apart.
TEST_F(Interpreter, ALoopTestOfAnArgumentIsNotTheStepsLocal) {
    // The step runs first, then the test of argument0 (5 < 3 fails).
    const std::string text = ".arguments 1\n.locals 1\npush.i.e 0\nconv.i.v\npop.v.v local.i\nb step\n"
                             "top:\npush.v args.argument0\npush.i.e 3\nconv.i.v\nset.v.v lt\nbf out\n"
                             "step:\npush.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.i\nb top\n"
                             "out:\npush.v local.i\nret.v\n";
    // Under either dispatch the step makes local.i 1, then the test reads the argument, 5 < 3
    // fails and the loop is left with 1. A test decided on the stored local would see 1 < 3 and
    // keep looping until i is 3.
    for (const bool plain : {false, true}) {
        VM_SetPlainDispatch(plain);
        // Made afresh for each dispatch, so nothing the first run does to its arguments can reach
        // the second.
        std::vector<RValue> arguments(1);
        RValue_MakeReal(&arguments[0], 5);
        HeldValue result;
        const std::string error =
            regtest::ReportOf([&] { runprog::RunAssembly(text, nullptr, nullptr, &arguments, &result.value); });
        EXPECT_EQ(error, "") << "plain " << plain;
        EXPECT_EQ(runprog::ValueText(&result.value), "1") << "plain " << plain;
    }
    VM_SetPlainDispatch(false);
}

// Each comparison kind against 1 for a left value below, inside and above
// the epsilon's band, and NaN, by the general handler and by the fused
// compare-and-branch, and by plain dispatch: all agree with the table.
TEST_F(Interpreter, ComparisonsHoldByTheEpsilonBand) {
    // holds has one letter per comparison, in the order of kinds below: T where "left kind 1" is
    // true. The two arrays must stay in step, since the column is picked by index.
    struct Row {
        const char* left;
        const char* holds; // lt le eq ne ge gt
    };
    // The values a trillionth away from 1 share the row of 1 itself: eq, le and ge hold, while lt,
    // gt and ne do not. NaN fails all six, ne included, so ne cannot be worked out here as the
    // opposite of eq.
    const Row rows[] = {
        {"0.5", "TTFTFF"},
        {"0.999999999999", "FTTFTF"},
        {"1", "FTTFTF"},
        {"1.000000000001", "FTTFTF"},
        {"1.5", "FFFTTT"},
        {"nan", "FFFFFF"},
        {"-inf", "TTFTFF"},
        {"inf", "FFFTTT"},
    };
    const char* const kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    for (const Row& row : rows) {
        for (int k = 0; k < 6; ++k) {
            const std::string want = row.holds[k] == 'T' ? "true" : "false";
            const std::string label = std::string(row.left) + " " + kinds[k] + " 1";
            // Both operands are pushed as constants and the answer is converted to a value. With
            // no local to read and no branch after the comparison, the fused compare-and-branch
            // has nothing to take over.
            const std::string general = std::string("push.d ") + row.left + "\nconv.d.v\npush.d 1\nconv.d.v\nset.v.v " +
                                        kinds[k] + "\nconv.b.v\nret.v\n";
            // The fused test and branch, branching when the comparison fails
            // and when it holds.
            const std::string test = std::string(".locals 1\npush.d ") + row.left +
                                     "\nconv.d.v\npop.v.v local.x\npush.v local.x\npush.i.e 1\nconv.i.v\nset.v.v " +
                                     kinds[k];
            // Returns false through the taken branch and true by falling through. The bt program
            // below swaps the two ways, so for each comparison both a taken and an untaken branch
            // are run.
            const std::string ifFalse =
                test + "\nbf no\npush.b true\nconv.b.v\nret.v\nno:\npush.b false\nconv.b.v\nret.v\n";
            const std::string ifTrue =
                test + "\nbt yes\npush.b false\nconv.b.v\nret.v\nyes:\npush.b true\nconv.b.v\nret.v\n";
            for (const bool plain : {false, true}) {
                VM_SetPlainDispatch(plain);
                const Result g = Run(general);
                const Result f = Run(ifFalse);
                const Result t = Run(ifTrue);
                // A good run has an empty error, so the sum is just the value. If the run failed,
                // the error text comes first and the mismatch shows it in the failure message.
                EXPECT_EQ(g.error + g.value, want) << label << " plain " << plain;
                EXPECT_EQ(f.error + f.value, want) << label << " fused bf, plain " << plain;
                EXPECT_EQ(t.error + t.value, want) << label << " fused bt, plain " << plain;
            }
            VM_SetPlainDispatch(false);
        }
    }
}

std::string g_debugText;
// The sink is called for other consoles too, so text meant for them is dropped. It appends,
// because one trace line may arrive in several pieces.
void CaptureDebug(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) g_debugText += text;
}
// Turns the trace on from inside a running program, which a test cannot do between two
// instructions. The result is left as the caller set it up, and the program pops it unread.
void F_TraceOn(RValue*, CInstance*, CInstance*, int, RValue*) {
    VM_TraceFlag() = true;
}

// A trace names each script call as it is made, also when a built-in turns
// it on between two calls of one script that the loop already entered
// without a trace.
TEST_F(Interpreter, ATraceTurnedOnMidRunNamesTheCallsAfterIt) {
    Builtin_RegisterRow({"trace_on", F_TraceOn, 0});
    // scr_one is called once before trace_on and once after. Both calls go to the same script, so
    // anything the loop remembered from entering it untraced the first time is put to use in the
    // second.
    const char* const main = "push.i.e 1\nconv.i.v\ncall.i scr_one 1\npopz.v\ncall.i trace_on 0\npopz.v\n"
                             "push.i.e 2\nconv.i.v\ncall.i scr_one 1\nret.v\n";
    const char* const one = ".arguments 1\npush.v args.argument0\nret.v\n";
    ASSERT_TRUE(LoadMainAndScript(main, "scr_one", one));
    Console_SetSink(CaptureDebug, nullptr);
    for (const bool plain : {false, true}) {
        VM_SetPlainDispatch(plain);
        // The program leaves the flag on, so the second round must reset it. Otherwise its first
        // call would be traced too and the output would hold two lines.
        VM_TraceFlag() = false;
        g_debugText.clear();
        const Result run = RunEntry(0);
        EXPECT_EQ(run.error, "") << plain;
        EXPECT_EQ(run.value, "2") << plain;
        // Just one line: the first call came before the trace was on, and the call to the built-in
        // trace_on is not named.
        EXPECT_EQ(g_debugText, "script call = scr_one\n") << plain;
    }
    // The fixture's TearDown resets neither the trace flag nor the console sink, so both are put
    // back here for the tests that follow.
    VM_TraceFlag() = false;
    VM_SetPlainDispatch(false);
    Console_SetSink(nullptr, nullptr);
}

// A called script's locals share ids with its caller's and each call's
// locals object may take the address of the last one freed: neither may
// show through the other's slots, by the fast paths or by plain dispatch.
TEST_F(Interpreter, LocalsOfCallerAndCalleeStayApartAcrossCalls) {
    // local.s is already on the operand stack when scr_step is called, and local.i is read again
    // straight after. Since the callee writes its own first two slots in between, a stale slot
    // pointer would show up as a wrong sum or a wrong count.
    const char* const main = ".locals 2\n"
                             "push.i.e 0\nconv.i.v\npop.v.v local.i\npush.i.e 0\nconv.i.v\npop.v.v local.s\n"
                             "loop:\npush.v local.i\npush.i.e 5\nconv.i.v\nset.v.v lt\nbf done\n"
                             "push.v local.s\npush.v local.i\ncall.i scr_step 1\nadd.v.v\npop.v.v local.s\n"
                             "push.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.i\nb loop\n"
                             "done:\npush.v local.s\npush.v local.i\ncall.i record 2\npopz.v\npush.v local.s\nret.v\n";
    // step(n) = 10 n + 1 through two locals of its own; a third, made
    // only on odd calls, changes the locals map between calls.
    const char* const step = ".arguments 1\n.locals 3\n"
                             "push.v args.argument0\npush.i.e 10\nconv.i.v\nmul.v.v\npop.v.v local.a\n"
                             "push.v local.a\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.b\n"
                             "push.v args.argument0\npush.i.e 2\nconv.i.v\nmod.v.v\nconv.v.b\nbf even\n"
                             "push.v local.b\npop.v.v local.c\n"
                             "even:\npush.v local.b\nret.v\n";
    ASSERT_TRUE(LoadMainAndScript(main, "scr_step", step));
    for (const bool plain : {false, true}) {
        VM_SetPlainDispatch(plain);
        runprog::Printed().clear();
        const Result run = RunEntry(0);
        EXPECT_EQ(run.error, "") << plain;
        // The calls return 1, 11, 21, 31 and 41 for i from 0 to 4, which add up to 105. The
        // recorded "5 105" shows in addition that the caller's counter came through untouched.
        EXPECT_EQ(run.value, "105") << plain;
        EXPECT_EQ(runprog::Printed(), std::vector<std::string>{"5 105"}) << plain;
    }
    VM_SetPlainDispatch(false);
}

// A callee whose first store makes its locals object (a fused step the
// prepared loop runs inline) leaves no object behind, however its frame
// was entered and left.
TEST_F(Interpreter, ALocalsObjectMadeInlineGoesWithItsFrame) {
    // The callee is entered twice, so the second entry can meet whatever the first one left
    // behind. The results are 4 + 1 and 5 + 1, together 11.
    const char* const main = "push.i.e 4\nconv.i.v\ncall.i scr_local 1\n"
                             "push.i.e 5\nconv.i.v\ncall.i scr_local 1\nadd.v.v\nret.v\n";
    const char* const local = ".arguments 1\n.locals 1\npush.v args.argument0\npush.i.e 1\nconv.i.v\nadd.v.v\n"
                              "pop.v.v local.t\npush.v local.t\nret.v\n";
    ASSERT_TRUE(LoadMainAndScript(main, "scr_local", local));
    for (const bool plain : {false, true}) {
        VM_SetPlainDispatch(plain);
        // Taken anew in each round, after the scripts are loaded, so that only objects made by the
        // run itself can make a difference. The result is a plain number and keeps no object
        // alive.
        const auto before = gctest::TableContents();
        const Result run = RunEntry(0);
        EXPECT_EQ(run.error, "") << plain;
        EXPECT_EQ(run.value, "11") << plain;
        EXPECT_EQ(gctest::TableContents(), before) << plain;
    }
    VM_SetPlainDispatch(false);
}

// Script calls and returns by every way a frame can end, by the prepared
// loop (which enters and leaves the frames of prepared scripts itself) and
// by plain dispatch: values, references and missing arguments come back
// the same.
TEST_F(Interpreter, ScriptCallsReturnAlikeByEveryWayOut) {
    // A script's position here is both its place in the script table and its code entry index,
    // because the entries and the chunk below are built in this order.
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"scr_fib", ".arguments 1\npush.v args.argument0\npush.i.e 2\nconv.i.v\nset.v.v lt\nbf recurse\n"
                    "push.v args.argument0\nret.v\nrecurse:\n"
                    "push.v args.argument0\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i scr_fib 1\n"
                    "push.v args.argument0\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i scr_fib 1\nadd.v.v\nret.v\n"},
        {"scr_echo", ".arguments 1\npush.v args.argument0\nret.v\n"},
        // Its value sits above an operand of its own, which goes with it.
        {"scr_left", ".arguments 1\npush.s \"below\"\nconv.s.v\npush.v args.argument0\nret.v\n"},
        {"scr_off_end", ".arguments 1\npush.v args.argument0\npopz.v\n"},
        {"scr_exit", "exit.i\n"},
        {"scr_second", ".arguments 2\npush.v args.argument1\nret.v\n"},
        {"scr_local", ".arguments 1\n.locals 1\npush.v args.argument0\npush.i.e 1\nconv.i.v\nadd.v.v\n"
                      "pop.v.v local.t\npush.v local.t\nret.v\n"},
        {"scr_raise", ".arguments 1\npush.v args.argument0\ncall.i raise 1\nret.v\n"},
    };
    struct Case {
        const char* label;
        const char* text;
        const char* result;
    };
    // Arguments are taken from the top of the stack, so after pushing 1, 2 and 3, argument1 is 2.
    // scr_local gets 4 and returns 5; the caller's own local.t must still be 4 for the sum to be
    // 9, although both use the same slot. The case with a raw int below the call checks that
    // operands of other widths stay in place while a frame comes and goes.
    const std::vector<Case> cases = {
        {"recursion", "push.i.e 15\nconv.i.v\ncall.i scr_fib 1\nret.v\n", "610"},
        {"a string through a call keeps its reference",
         "push.s \"ab\"\nconv.s.v\ncall.i scr_echo 1\npush.s \"c\"\nconv.s.v\nadd.v.v\nret.v\n", "\"abc\""},
        {"a value above the callee's operands", "push.i.e 3\nconv.i.v\ncall.i scr_left 1\nret.v\n", "3"},
        {"running off the end gives 0", "push.s \"x\"\nconv.s.v\ncall.i scr_off_end 1\nret.v\n", "0"},
        {"exit gives undefined", "call.i scr_exit 0\nret.v\n", "undefined"},
        {"a missing argument reads undefined", "push.i.e 1\nconv.i.v\ncall.i scr_second 1\nret.v\n", "undefined"},
        {"an extra argument is released with the frame",
         "push.s \"extra\"\nconv.s.v\npush.i.e 8\nconv.i.v\ncall.i scr_echo 2\nret.v\n", "8"},
        {"extra number arguments",
         "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i scr_second 3\nret.v\n",
         "2"},
        {"a callee's locals", ".locals 1\npush.i.e 4\nconv.i.v\npop.v.v local.t\n"
                              "push.v local.t\ncall.i scr_local 1\npush.v local.t\nadd.v.v\nret.v\n",
         "9"},
        {"calls on an operand stack of ints",
         "push.i.e 7\npush.i.e 2\nconv.i.v\ncall.i scr_echo 1\npopz.v\nconv.i.v\nret.v\n", "7"},
        {"an error inside a callee", "push.s \"inner\"\nconv.s.v\ncall.i scr_raise 1\nret.v\n",
         "Unable to find a handler for exception inner\nNO CALLSTACK\n"},
    };
    // Scripts come first and the case programs after them, so case i is code entry scripts.size()
    // + i.
    std::vector<std::pair<std::string, std::string>> entries = scripts;
    std::vector<std::string> names;
    // Case programs are left out of the names: they are run as entries and are not callable as
    // scripts.
    for (const auto& script : scripts)
        names.push_back(script.first);
    for (const Case& c : cases)
        entries.push_back({c.label, c.text});
    runprog::SetEntries(entries, names);
    CCode_SetEntryReader(runprog::Reader);
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
    regtest::DataImage image;
    // The script chunk is written by hand: a count, then one word per script for its record in the
    // image. The count must match the words that follow.
    std::vector<uint8_t> chunk;
    regtest::Word(chunk, uint32_t(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i)
        regtest::Word(chunk, image.Script(scripts[i].first.c_str(), uint32_t(i)));
    ASSERT_TRUE(regtest::Load(chunk, image));
    ASSERT_TRUE(Script_Prepare());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Indexed by the dispatch flag: 0 is the prepared loop and 1 is plain dispatch.
        std::string seen[2];
        for (const bool plain : {false, true}) {
            VM_SetPlainDispatch(plain);
            const Result run = RunEntry(int(scripts.size() + i));
            seen[plain] = run.error.empty() ? run.value : run.error;
        }
        VM_SetPlainDispatch(false);
        EXPECT_EQ(seen[0], cases[i].result) << cases[i].label;
        EXPECT_EQ(seen[0], seen[1]) << cases[i].label;
    }
}

TEST_F(Interpreter, UnboundedRecursionEndsInTheStackOverflowError) {
    // A script that calls itself through an indirect call of its own code
    // object cannot be written without the script table: recursion through
    // a code object bound as script 0 is, so the table gets one entry.
    VM_SetOverflowHook(RecordOverflow);
    // A cap well below the default, so that the overflow comes after few calls. TearDown restores
    // the default.
    VM_SetBlockCap(256 * 1024);
    // Static because the entry reader below is a lambda without captures and can reach the bytes
    // no other way. The code entry points into this storage, so it must not be resized while the
    // test runs.
    static std::vector<uint8_t> body;
    // The argument and the call are enough: each level calls the next before it can reach its ret,
    // so the frames pile up until the cap.
    vmasm::Assembled a = vmasm::Assemble("push.i.e 1\nconv.i.v\ncall.i scr_self 1\nret.v\n", "scr_self");
    // The call is linked by hand to the one script in the table. The offset is in bytes, so
    // dividing by 4 gives the word of the call instruction, and the word after it holds the
    // function to call. This must happen before the words are copied into body.
    a.words[a.functions[0].offset / 4 + 1] = 100000;
    body.resize(a.words.size() * 4);
    std::memcpy(body.data(), a.words.data(), body.size());
    // Knows entry 0 alone and returns false for all others. The same entry is both the program
    // that RunEntry starts and the script that it calls.
    CCode_SetEntryReader([](int index, CodeEntryBytes* out) {
        if (index != 0) return false;
        out->bytes = body.data();
        out->size = uint32_t(body.size());
        out->name = "scr_self";
        return true;
    });
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
    regtest::DataImage image;
    ASSERT_TRUE(regtest::Load(regtest::Chunk({image.Script("scr_self", 0)}), image));
    ASSERT_TRUE(Script_Prepare());
    const Result run = RunEntry(0);
    // The name shows that the hook ran for the code that overflowed, and the error below that the
    // hook's report, not some other failure, ended the run.
    EXPECT_EQ(g_overflowCode, "scr_self");
    EXPECT_EQ(run.error, "Stack overflow detected - scr_self");
}

// At the default cap: deep recursion that ends gives its sum, one that never
// ends reaches the overflow error (the stack grows by doubling, so both
// finish quickly even at a depth of hundreds of thousands).
TEST_F(Interpreter, DeepRecursionAtTheDefaultCapSumsOrOverflows) {
    VM_SetOverflowHook(RecordOverflow);
    // scr_sum(n) = n == 0 ? 0 : n + scr_sum(n - 1); a negative n never ends.
    const char* const main = "push.v self.n\ncall.i scr_sum 1\nret.v\n";
    // The argument is pushed twice: one copy is counted down and passed on, while the other waits
    // on the stack for the add after the call returns. Each level thus holds an operand as well as
    // a frame while the recursion goes deeper.
    const char* const sum = ".arguments 1\npush.v args.argument0\npush.i.e 0\nconv.i.v\nset.v.v eq\nbf recurse\n"
                            "push.i.e 0\nconv.i.v\nret.v\nrecurse:\npush.v args.argument0\npush.v args.argument0\n"
                            "push.i.e 1\nconv.i.v\nsub.v.v\ncall.i scr_sum 1\nadd.v.v\nret.v\n";
    ASSERT_TRUE(LoadMainAndScript(main, "scr_sum", sum));
    struct Case {
        const char* label;
        double n;
        const char* value;
        const char* error;
    };
    // 200000 * 200001 / 2 is 20000100000. Starting from -1 the argument moves away from 0, so the
    // eq test never ends the recursion and the cap has to.
    const Case cases[] = {
        {"200,000 deep", 200000, "20000100000", ""},
        {"unbounded", -1, "undefined", "Stack overflow detected - scr_sum"},
    };
    for (const Case& c : cases)
        for (const bool plain : {false, true}) {
            KXObjectBase* self = objtest::NewStruct();
            RValue n;
            RValue_MakeReal(&n, c.n);
            // 100000 is the id the assembler gives to the first self variable of a program, which
            // in main is n.
            Variable_SetValueOnObject(self, 100000, kVariableNoIndex, &n);
            VM_SetPlainDispatch(plain);
            g_overflowCode.clear();
            HeldValue result;
            // Executed directly instead of through RunEntry, which passes a null self and would
            // leave main's self.n without an object to read.
            CCode entry(0, false);
            const std::string error = regtest::ReportOf(
                [&] { VM_ExecuteCode(&entry, self, self, &result.value, nullptr, 0, nullptr, 0, nullptr); });
            objtest::DisposeNow(self);
            EXPECT_EQ(error, c.error) << c.label << " plain " << plain;
            EXPECT_EQ(runprog::ValueText(&result.value), c.value) << c.label << " plain " << plain;
        }
    VM_SetPlainDispatch(false);
}

TEST_F(Interpreter, AStepBudgetEndsTheRunEvenInsideATryBlock) {
    // Counts local.i to 100000 (about a million steps), then records 7. The
    // try's catch (at byte 32) records what it caught and goes on to the end.
    const std::string count = "push.i.e 0\nconv.i.v\npop.v.v local.i\nloop:\npush.v local.i\n"
                              "push.i 100000\nconv.i.v\nset.v.v lt\nbf done\npush.v local.i\npush.i.e 1\n"
                              "conv.i.v\nadd.v.v\npop.v.v local.i\nb loop\ndone:\n";
    const std::string record = "push.i.e 7\nconv.i.v\ncall.i record 1\npopz.v\n";
    // The catch address pushed before @@try_hook@@ is a byte offset and is not worked out from the
    // label. The six instructions of the hook call take 28 bytes and the branch 4, which puts
    // catch at 32. Adding or removing an instruction ahead of the label means changing the number.
    const std::string inTry = ".locals 1\npush.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                              "b body\ncatch:\ncall.i record 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n"
                              "call.i @@finish_catch@@ 0\npopz.v\nb after\nbody:\n" +
                              count + "call.i @@try_unhook@@ 0\npopz.v\nafter:\n" + record + "exit.i\n";
    // The same counting and recording without the try. It shows that the budget ends a run by
    // itself, so the try cases differ from it only in having a handler that might swallow the
    // error.
    const std::string plain = ".locals 1\n" + count + record + "exit.i\n";
    struct Case {
        const char* label;
        const std::string* program;
        int64_t budget;
        bool finishes; // records 7 with no error; else the budget's error and nothing recorded
    };
    // One pass of the loop is 11 instructions, so the whole count takes about 1100000 steps.
    // 2000000 is enough for that, 1000 stops it within the first hundred passes, and 100000
    // roughly a tenth of the way through.
    const std::vector<Case> cases = {
        {"no try, small budget", &plain, 1000, false},
        {"try, small budget", &inTry, 1000, false},
        {"try, budget spent mid-loop", &inTry, 100000, false},
        {"try, budget enough", &inTry, 2000000, true},
        {"try, no budget", &inTry, -1, true},
    };
    for (const Case& c : cases) {
        runprog::Printed().clear();
        VM_SetStepBudget(c.budget);
        const Result r = Run(*c.program);
        if (c.finishes) {
            EXPECT_EQ(r.error, "") << c.label;
            EXPECT_EQ(runprog::Printed(), std::vector<std::string>{"7"}) << c.label;
        } else {
            // The error must reach the caller, and nothing may have been recorded. A catch that
            // got hold of it would have recorded what it caught, and a run that went on would have
            // recorded 7.
            EXPECT_NE(r.error.find("step budget of the run exhausted"), std::string::npos) << c.label << ": " << r.error;
            EXPECT_TRUE(runprog::Printed().empty()) << c.label;
        }
    }
    // A later run without a budget still has its try blocks catch errors.
    VM_SetStepBudget(-1);
    // Emptied so that the final check sees the output of the next run alone.
    runprog::Printed().clear();
    const Result caught = Run("push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                              "b body\ncatch:\ncall.i record 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n"
                              "call.i @@finish_catch@@ 0\npopz.v\nexit.i\nbody:\npush.i.e 5\nconv.i.v\n"
                              "call.i raise 1\npopz.v\nexit.i\n");
    EXPECT_EQ(caught.error, "");
    // The raised 5 arrived in the catch as the value on top of the stack, which is what record
    // takes there.
    EXPECT_EQ(runprog::Printed(), std::vector<std::string>{"5"});
}

// Objects 60 (three instances made per case) for the with-blocks.
class InterpreterWith : public Interpreter {
protected:
    // The base comes first, so the VM and built-ins exist before the objects do. The tables are
    // emptied before the two objects are added, so that their indices 60 and 61 are free whatever
    // ran earlier.
    void SetUp() override {
        Interpreter::SetUp();
        Object_ClearAll();
        Object_Add(new CObject(60, "obj_many", -1));
        Object_Add(new CObject(61, "obj_none", -1));
        Instance_RestoreDefaultResourceHooks();
        Run_SetCurrentRoom(&m_room);
    }
    // Takes things down in the reverse direction: instances go while their objects and room still
    // exist, then the objects, then the current room, which must not keep pointing at a member of
    // a fixture about to be destroyed.
    void TearDown() override {
        for (CInstance* instance : m_made)
            objtest::DisposeNow(instance);
        Object_ClearAll();
        Run_SetCurrentRoom(nullptr);
        Instance_RestoreDefaultResourceHooks();
        Interpreter::TearDown();
    }
    // Enters the instance in the object's list, the id table and the room's active list, as a live
    // instance would be. n is stored under id 100000, the id that self.n gets in a program whose
    // first self variable it is.
    CInstance* Make(int objectIndex, double n) {
        auto* instance = new CInstance(objectIndex);
        m_made.push_back(instance);
        Object_AddInstance(instance);
        Instance_Table().Insert(instance->id, instance);
        m_room.AddActive(instance);
        RValue value;
        RValue_MakeReal(&value, n);
        Variable_SetValueOnObject(instance, 100000, kVariableNoIndex, &value);
        return instance;
    }
    // The n of every instance the compiled with statement visits, in order.
    std::vector<std::string> CompiledVisits(int objectIndex) {
        // Walks the same instances with the compiled statement as a reference for the bytecode
        // blocks. self and other start null and are moved by the With_ calls, so self may be read
        // only between a successful With_Begin and With_End.
        std::vector<std::string> seen;
        KXObjectBase* self = nullptr;
        KXObjectBase* other = nullptr;
        RValue target;
        RValue_MakeReal(&target, objectIndex);
        WithState state;
        // The body runs before With_Next, so an object without instances must be kept out of the
        // loop here; otherwise self would still be null when n is read.
        if (With_Begin(&state, &self, &other, &target) > 0) {
            do {
                HeldValue n;
                Variable_GetValueFromObject(self, 100000, kVariableNoIndex, &n.value, false, false);
                seen.push_back(runprog::ValueText(&n.value));
            } while (With_Next(&state, &self, &other));
        }
        // Called for an empty target as well, so every With_Begin has its With_End.
        With_End(&state, &self, &other);
        return seen;
    }
    CRoom m_room;
    // Every instance made by Make, kept so that TearDown can dispose of them.
    std::vector<CInstance*> m_made;
};

TEST_F(InterpreterWith, BlocksVisitTwoInTheOrderFoundAndMoreFromTheLastFound) {
    // pushenv jumps to end when there is nothing to visit, and popenv goes back to body while
    // instances remain. Each visit records the n of its instance, so the printed lines are the
    // order of visits.
    const char* program = "push.i.e 60\npushenv end\nbody:\npush.v self.n\ncall.i record 1\npopz.v\n"
                          "popenv body\nend:\nexit.i\n";
    // Instances made with n = 10, 20, 30 are found in that order. Two go
    // first to second, unlike the compiled statement; three or more from
    // the last found to the first, as it does.
    const std::vector<std::vector<std::string>> visits = {
        {}, {"10"}, {"10", "20"}, {"30", "20", "10"}};
    // Each round adds one instance to those already there, so the counts 0 to 3 must be run in
    // this order, and count is also the index into visits.
    for (int count = 0; count <= 3; ++count) {
        if (count > 0) Make(60, count * 10);
        runprog::Printed().clear();
        const Result r = Run(program);
        EXPECT_EQ(r.error, "") << count;
        EXPECT_EQ(runprog::Printed(), visits[size_t(count)]) << count;
        // With two instances the block goes 10 then 20 while the compiled statement goes 20 then
        // 10, so for that count only the table above is checked.
        if (count != 2) {
            EXPECT_EQ(runprog::Printed(), CompiledVisits(60)) << count;
        }
    }
}

TEST_F(InterpreterWith, AThrowOutOfABlockIsCaughtWithSelfRestored) {
    for (int i = 1; i <= 3; ++i)
        Make(60, i);
    // The object the program starts on, separate from the instances, so that the block really
    // switches self away from it before the throw.
    KXObjectBase* self = objtest::NewStruct();
    // try { with (60) raise(n); } catch (e) record(e, self.n)
    const char* program = "push.i.e -1\nconv.i.v\npush.i.e 64\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                          "push.i.e 60\npushenv end\nbody:\npush.v self.n\ncall.i raise 1\npopz.v\n"
                          "popenv body\nend:\nb done\n"
                          "catch:\ncall.i record 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n"
                          "call.i @@finish_catch@@ 0\npopz.v\ndone:\nexit.i\n";
    RValue mark;
    RValue_MakeReal(&mark, 99);
    Variable_SetValueOnObject(self, 100000, kVariableNoIndex, &mark);
    const Result r = Run(program, self);
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(runprog::Printed().size(), 1u);
    // The first instance visited raises its n and the block is left at once, so there is one line.
    // With three instances the visit starts from the last found, which has n = 3. The compiled
    // statement supplies the expected value, as the two agree for three.
    EXPECT_EQ(runprog::Printed()[0], CompiledVisits(60).front());
    objtest::DisposeNow(self);
}

// Argument access through outer locals objects (scope -13 with hops).

TEST_F(Interpreter, ArgumentScopeReachesTheArgumentsOfOuterLocals) {
    // inner -> outer: the outer locals object keeps the arguments (10, 20)
    // in its slot 0; argumentN with N = 256 * hops + index.
    KXObjectBase* outer = VM_CreateLocals(2);
    KXObjectBase* inner = VM_CreateLocals(2);
    ASSERT_TRUE(outer && inner);
    // secondLink is the step from a locals object to the one around it. Each hop in the argument
    // number follows it once, so this chain allows one hop and no more.
    inner->secondLink = outer;
    RValue values[2];
    RValue_MakeReal(&values[0], 10);
    RValue_MakeReal(&values[1], 20);
    HeldValue arguments;
    JS_CreateArgumentsObject(&arguments.value, nullptr, 2, values, true);
    ASSERT_EQ(arguments.value.Kind(), RValueKind::Object);
    // Slot 0 of a locals object is where the lookup finds that frame's arguments. inner has
    // nothing there, which is why only numbers that hop outward succeed.
    outer->GetOrAllocSlot(0)->Assign(&arguments.value);

    struct Case {
        const char* label;
        const char* text;
        const char* result; // the value, or the error text
    };
    // 257 is 256 + 1: one hop, argument 1. 258 asks for a third argument of two, which reads as
    // not set. 512 is two hops, but outer has no link of its own. 3 stays in the running frame,
    // which was given no arguments. The objects are shared by all cases, so the 7 written by the
    // second one remains for the check after the loop.
    const std::vector<Case> cases = {
        {"one hop reads argument 1", "push.v args.argument257\nret.v\n", "20"},
        {"one hop writes argument 0", "push.d 7\nconv.d.v\npop.v.v args.argument256\npush.v args.argument256\nret.v\n",
         "7"},
        {"past the arguments is not set", "push.v args.argument258\nret.v\n", "not set before reading it"},
        {"two hops: the chain is too short",
         "push.d 1\nconv.d.v\npop.v.v args.argument512\nexit.i\n",
         "Unable to find any instance for argument scope '512 / 0'"},
        {"no hop: the frame's own (absent) argument",
         "push.d 1\nconv.d.v\npop.v.v args.argument3\nexit.i\n",
         "Unable to find any instance for argument scope '3 / 0'"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.text, nullptr, inner);
        const std::string got = r.error.empty() ? r.value : r.error;
        // Searches for the expected text instead of comparing, since some of the expected errors
        // are given only in part.
        EXPECT_NE(got.find(c.result), std::string::npos) << c.label << ": " << got;
    }
    // The write went into the arguments object itself.
    HeldValue first;
    JS_Arguments_GetOwnProperty(arguments.value.obj, &first.value, "0");
    EXPECT_EQ(runprog::ValueText(&first.value), "7");
    // The value read above shares the slot's contents without owning them. Unsetting it keeps
    // HeldValue's destructor from releasing what still belongs to the arguments object.
    RValue_InitUnset(&first.value); // a raw view of the slot
    // inner goes first because its secondLink points at outer.
    objtest::DisposeNow(inner);
    objtest::DisposeNow(outer);
}

}  // namespace

namespace {

// A method value with no body: the object library makes none for a game,
// so a built-in of the test hands one over.
void F_Bodiless(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Makes the result a method value without attaching any script to it, which is the case the
    // call has to refuse.
    RValue_SetNewScriptRef(result);
}

TEST_F(Interpreter, ACallOfAMethodValueWithNoBodyIsATypeError) {
    Builtin_RegisterRow({"bodiless", F_Bodiless, 0});
    // Uncaught: the report; caught: the error object reaches the catch.
    const Result uncaught = Run("push.i.e -1\nconv.i.v\ncall.i bodiless 0\ncall.v 0\npopz.v\nexit.i\n");
    EXPECT_NE(uncaught.error.find("Invalid callv target #1"), std::string::npos) << uncaught.error;
    // The hook call has the same length as in the step budget test, so catch is again at byte 32.
    // On entry the error object lies on the stack. The handler pushes "caught" above it and
    // records just that, then the two popz drop record's result and the error object.
    const Result caught = Run("push.i.e -1\nconv.i.v\npush.i.e 32\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                              "b body\ncatch:\npush.s \"caught\"\nconv.s.v\ncall.i record 1\npopz.v\npopz.v\n"
                              "call.i @@try_unhook@@ 0\npopz.v\nexit.i\n"
                              "body:\npush.i.e -1\nconv.i.v\ncall.i bodiless 0\ncall.v 0\npopz.v\nexit.i\n");
    EXPECT_EQ(caught.error, "");
    // The earlier, uncaught run recorded nothing, so this is the handler's line alone. The quotes
    // are there because a recorded string is printed with them.
    EXPECT_EQ(runprog::Printed(), std::vector<std::string>{"\"caught\""});
}

} // namespace
