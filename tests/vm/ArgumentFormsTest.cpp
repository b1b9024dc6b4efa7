// The prepared loop reads an argument of the running frame (args.argumentN,
// N under 256) straight from the frame's argument array when it pushes it,
// takes a constant from it or compares it with one. Every read below runs
// from several callers (a call with the arguments the script declares, a
// call with fewer, one through a built-in that performs the script, a call
// from another script that reads its own arguments afterwards, a call
// inside a with-block) and must agree with plain opcode dispatch in result,
// printed lines and error text, alongside what the argument built-ins
// (argument_count, argument[N]) see.

#include "../core/support/GCTestSupport.h"
#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"
#include "support/ScriptsRun.h"

#include "vm/Interpreter.h"
#include "vm/VMBuffer.h"
#include "vm/VMHandlers.h"
#include "vm/VMInstall.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Named: the area's tests build as one unit, where other files have
// built-ins of the same names.
namespace argumentforms {
namespace {

// count(): the argument count built-ins see, as argument_count reads it.
void F_Count(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, Script_ArgumentCount);
}

// arg(n): argument n as argument[n] reads it; undefined past the count.
void F_Arg(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int n = argc > 0 ? int(RValue_ToReal(&args[0])) : -1;
    RValue_MakeUndefined(result);
    if (n >= 0 && n < Script_ArgumentCount && Script_ArgumentArray)
        result->CopyFrom(&Script_ArgumentArray[n]);
}

// execute(id, ...): the script performed with the rest as its arguments,
// copies of them, as script_execute does it.
void F_Execute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    std::vector<RValue> copies(size_t(argc > 1 ? argc - 1 : 0));
    for (size_t i = 0; i < copies.size(); ++i) {
        RValue_MakeUndefined(&copies[i]);
        copies[i].CopyFrom(&args[i + 1]);
    }
    RValue* const savedArray = Script_ArgumentArray;
    const int savedCount = Script_ArgumentCount;
    Script_ArgumentArray = copies.empty() ? nullptr : copies.data();
    Script_ArgumentCount = int(copies.size());
    ScriptArguments list{Script_ArgumentArray, Script_ArgumentCount};
    HeldValue fresh;
    Script_Perform(int(RValue_ToReal(&args[0])), self, other, int(copies.size()), &fresh.value, &list);
    Script_ArgumentArray = savedArray;
    Script_ArgumentCount = savedCount;
    for (RValue& v : copies)
        v.Free();
    RValue_MakeUndefined(result);
    result->CopyFrom(&fresh.value);
}

// print(v) of what a script gives, then the argument count back in main.
const char* const kPrintThenCount = "call.i print 1\npopz.v\ncall.i count 0\nret.v\n";

// The callers of scr_probe, the arguments 5 and 9 (argument0 first) unless
// the case gives its own pushes of argument1 then argument0.
struct Caller {
    const char* name;
    std::string (*main)(const std::string& pushes);
};
const Caller kCallers[] = {
    {"a call with both arguments",
     [](const std::string& p) { return p + "call.i scr_probe 2\n" + kPrintThenCount; }},
    // The script declares two: the call is left to the general way.
    {"a call with one argument",
     [](const std::string& p) { return p + "popz.v\n" + "call.i scr_probe 1\n" + kPrintThenCount; }},
    // Then called again straight after.
    {"a call through execute",
     [](const std::string& p) {
         return p + "push.i 100000\nconv.i.v\ncall.i execute 3\ncall.i print 1\npopz.v\n" + p +
                "call.i scr_probe 2\n" + kPrintThenCount;
     }},
    // scr_mid(a, b) prints scr_probe(a, b), then gives its own a + 1.
    {"a call from another script",
     [](const std::string& p) { return p + "call.i scr_mid 2\n" + kPrintThenCount; }},
    {"a call inside a with-block",
     [](const std::string& p) {
         return "push.i.e -1\npushenv done\nbody:\n" + p + "call.i scr_probe 2\ncall.i print 1\npopz.v\n" +
                "popenv body\ndone:\ncall.i count 0\nret.v\n";
     }},
};

const char* const kMid =
    ".arguments 2\n"
    "push.v args.argument1\npush.v args.argument0\ncall.i scr_probe 2\ncall.i print 1\npopz.v\n"
    "push.v args.argument0\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v\n";
const char* const kEcho = ".arguments 1\npush.v args.argument0\nret.v\n";

struct Outcome {
    std::string result;
    std::vector<std::string> printed;
    std::string error;
    int argumentReads = -1;
};

class ArgumentForms : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Builtin_RegisterRow({"count", F_Count, 0});
        Builtin_RegisterRow({"arg", F_Arg, 1});
        Builtin_RegisterRow({"execute", F_Execute, -1});
        Builtin_RegisterRow({"print", runprog::F_Print, -1});
        VM_Install();
        VM_SetStringSource(&runprog::StringSource());
        GC_SetEnabled(true);
        GC_SetThreadEnabled(false);
        GC_Reset();
        m_global = gctest::NewStruct();
        GC_SetGlobalObject(m_global);
        m_self = gctest::NewStruct();
        gctest::Store(m_global, 1, gctest::ObjectValue(m_self));
    }
    void TearDown() override {
        VM_SetPlainDispatch(false);
        JS_ResetExceptionState();
        VM_SetStringSource(nullptr);
        CCode_SetEntryReader(nullptr);
        runprog::Entries().clear();
        runprog::Strings().clear();
        GC_FreeAll();
        GC_CollectAll();
        GC_Reset();
        GC_SetThreadEnabled(true);
        RegistryFixture::TearDown();
    }

    Outcome Run(const std::string& probe, const std::string& main, bool plain) {
        const runprog::ScriptsOutcome run = runprog::RunScriptsAndMain(
            {{{"scr_probe", ".arguments 2\n" + probe}, {"scr_echo", kEcho}, {"scr_mid", kMid}}}, main, m_self, plain);
        Outcome o{run.result, run.printed, run.error};
        const CCode* code = Script_Get(0) ? Script_Get(0)->GetCode() : nullptr;
        if (code && code->buffer) o.argumentReads = VM_ArgumentReads(*code->buffer);
        return o;
    }

    KXObjectBase* m_global = nullptr;
    KXObjectBase* m_self = nullptr;
};

TEST_F(ArgumentForms, EveryArgumentReadAgreesWithPlainDispatch) {
    struct Case {
        const char* name;
        const char* probe;       // scr_probe's code
        int reads;               // its instructions that read an argument straight
        const char* printed;     // what the call with both arguments prints; "" for an error
        const char* pushes = ""; // argument1 then argument0; 9 and 5 when empty
    };
    const std::vector<Case> cases = {
        {"argument0 pushed", "push.v args.argument0\nret.v\n", 1, "5"},
        {"argument1 less a constant", "push.v args.argument1\npush.i.e 1\nconv.i.v\nsub.v.v\nret.v\n", 1,
         "8"},
        // A wide constant keeps the slot form.
        {"argument0 and a wide constant", "push.v args.argument0\npush.i 100000\nconv.i.v\nadd.v.v\nret.v\n",
         0, "100005"},
        {"argument0 tested, branch if false",
         "push.v args.argument0\npush.i.e 6\nconv.i.v\nset.v.v lt\nbf big\npush.i.e 1\nconv.i.v\nret.v\n"
         "big:\npush.i.e 2\nconv.i.v\nret.v\n",
         1, "1"},
        {"argument1 tested against a wide constant, branch if true",
         "push.v args.argument1\npush.i 70000\nconv.i.v\nset.v.v lt\nbt small\npush.i.e 1\nconv.i.v\nret.v\n"
         "small:\npush.i.e 2\nconv.i.v\nret.v\n",
         0, "2"},
        {"argument1 tested, branch if true",
         "push.v args.argument1\npush.i.e 7\nconv.i.v\nset.v.v gt\nbt large\npush.i.e 1\nconv.i.v\nret.v\n"
         "large:\npush.i.e 2\nconv.i.v\nret.v\n",
         1, "2"},
        // Past the arguments given: the general read decides.
        {"argument2, never given", "push.v args.argument2\nret.v\n", 1, ""},
        {"argument2 less a constant, never given",
         "push.v args.argument2\npush.i.e 1\nconv.i.v\nsub.v.v\nret.v\n", 1, ""},
        {"argument2 tested, never given",
         "push.v args.argument2\npush.i.e 1\nconv.i.v\nset.v.v lt\nbf big\npush.i.e 1\nconv.i.v\nret.v\n"
         "big:\npush.i.e 2\nconv.i.v\nret.v\n",
         1, ""},
        // Ids from 256 name a frame further out: never read straight.
        {"an argument one locals object out", "push.v args.argument256\nret.v\n", 0, ""},
        {"argument_count and argument[N] after reads",
         "push.v args.argument0\npush.v args.argument1\nadd.v.v\npopz.v\n"
         "call.i count 0\npush.i.e 1\nconv.i.v\ncall.i arg 1\nadd.v.v\ncall.i print 1\npopz.v\n"
         "push.i.e 2\nconv.i.v\ncall.i arg 1\nret.v\n",
         2, "11 | undefined"},
        {"arguments through a nested call",
         "push.v args.argument1\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i scr_echo 1\npush.v args.argument0\n"
         "add.v.v\npush.v args.argument0\npush.i.e 1\nconv.i.v\nadd.v.v\nadd.v.v\nret.v\n",
         3, "19"},
        {"arguments inside a with-block",
         "push.i.e -1\npushenv done\nbody:\npush.v args.argument1\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i "
         "print 1\n"
         "popz.v\npopenv body\ndone:\npush.v args.argument0\nret.v\n",
         2, "7 | 5"},
        // Not a number: the general forms report it or take it.
        {"a string argument less a constant", "push.v args.argument0\npush.i.e 1\nconv.i.v\nsub.v.v\nret.v\n",
         1, "", "push.i.e 9\nconv.i.v\npush.s \"five\"\nconv.s.v\n"},
        {"a string argument pushed", "push.v args.argument0\nret.v\n", 1, "\"five\"",
         "push.i.e 9\nconv.i.v\npush.s \"five\"\nconv.s.v\n"},
    };
    const std::string numbers = "push.i.e 9\nconv.i.v\npush.i.e 5\nconv.i.v\n";
    for (const Case& c : cases) {
        for (const Caller& caller : kCallers) {
            SCOPED_TRACE(std::string(c.name) + ", " + caller.name);
            const std::string main = caller.main(*c.pushes ? c.pushes : numbers);
            const Outcome straight = Run(c.probe, main, false);
            const Outcome plain = Run(c.probe, main, true);
            EXPECT_EQ(straight.result, plain.result);
            EXPECT_EQ(straight.printed, plain.printed);
            EXPECT_EQ(straight.error, plain.error);
            EXPECT_EQ(straight.argumentReads, c.reads);
            // main's own count comes back whatever the call did.
            if (straight.error.empty()) {
                EXPECT_EQ(straight.result, "0");
            }
        }
        SCOPED_TRACE(c.name);
        const Outcome both = Run(c.probe, kCallers[0].main(*c.pushes ? c.pushes : numbers), false);
        std::string printed;
        for (const std::string& line : both.printed)
            printed += (printed.empty() ? "" : " | ") + line;
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(both.error.empty(), *c.printed != 0) << both.error;
    }
}

} // namespace
} // namespace argumentforms
