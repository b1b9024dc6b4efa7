// Script calls the prepared loop makes from a frame that has run only its
// inline forms leave part of the caller's state out of the frame header
// until something else could read it. Every shape of call below first goes
// four such frames deep, then does one thing at the bottom that reads or
// unwinds the headers (a collection, a throw caught further out, an
// uncaught error, a new locals object, a frame left the general way), and
// each frame above calls a built-in that checks its self on the way back.
// The run must agree with plain opcode dispatch, which writes every header
// whole, in result, printed lines, error text and what survived collection.

#include "../core/support/GCTestSupport.h"
#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"
#include "support/ScriptsRun.h"

#include "vm/Interpreter.h"
#include "vm/VMInstall.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/GameDataInfo.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Named: the area's tests build as one unit, where other files have
// built-ins of the same names.
namespace leanframes {
namespace {

std::vector<RefDynamicArrayOfRValue*> g_made;
std::vector<int> g_kept;
const void* g_self = nullptr;

// fresh(n): a new array [n], held by nothing but the caller.
void F_Fresh(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    array->Grow(1);
    RValue_MakeReal(array->ElementAt(0), argc > 0 ? RValue_ToReal(&args[0]) : 0);
    result->flags = 0;
    result->kind = uint32_t(RValueKind::Array);
    result->array = array;
    g_made.push_back(array);
}

// collect(): a complete collection now; how many arrays made so far are
// still in the collector's table.
void F_Collect(RValue*, CInstance*, CInstance*, int, RValue*) {
    GC_CollectAll();
    int kept = 0;
    for (RefDynamicArrayOfRValue* array : g_made)
        kept += gctest::InTable(array) ? 1 : 0;
    g_kept.push_back(kept);
}

// first(a): element 0 of a kept array, -1 for anything else.
void F_First(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool array = argc > 0 && args[0].Kind() == RValueKind::Array && gctest::InTable(args[0].array);
    RValue_MakeReal(result, array && args[0].array->length > 0 ? RValue_ToReal(args[0].array->ElementAt(0)) : -1);
}

// whoami(): 0 on the run's own self, 1000 on anything else.
void F_WhoAmI(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    RValue_MakeReal(result, static_cast<const void*>(self) == g_self ? 0 : 1000);
}

void F_Fail(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Error_Report("fail: %s", argc > 0 ? RValue_GetCString(&args[0]) : "");
}

// scr_down(n): n + scr_down(n - 1) + whoami() through inline forms only on
// the way down, n held on the stack over the call; the case's bottom below 1.
std::string Down(const std::string& bottom) {
    return ".arguments 1\n"
           "push.v args.argument0\npush.i.e 1\nconv.i.v\nset.v.v lt\nbf deeper\n" +
           bottom +
           "deeper:\n"
           "push.v args.argument0\n"
           "push.v args.argument0\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i scr_down 1\n"
           "add.v.v\ncall.i whoami 0\nadd.v.v\nret.v\n";
}

// scr_echo(a): a, taken and returned by inline forms; scr_second(a, b): b.
const char* const kEcho = ".arguments 1\npush.v args.argument0\nret.v\n";
const char* const kSecond = ".arguments 2\npush.v args.argument1\nret.v\n";

// main: an array in its locals, then print(scr_down(4)) inside a try block
// whose catch prints the exception, then first() of the array. The catch
// is at byte 88.
const char* const kMain = ".locals 1\n"
                          "push.i.e 1\nconv.i.v\ncall.i fresh 1\npop.v.v local.keep\n"              // 0..24
                          "push.i.e -1\nconv.i.v\npush.i.e 88\nconv.i.v\ncall.i @@try_hook@@ 2\n" // 24..48
                          "popz.v\n"                                                              // 48
                          "push.i 4\nconv.i.v\ncall.i scr_down 1\n"                               // 52..72
                          "call.i print 1\npopz.v\n"                                              // 72..84
                          "b done\n"                                                              // 84
                          "catch:\n"
                          "call.i print 1\npopz.v\n"
                          "call.i @@try_unhook@@ 0\npopz.v\n"
                          "call.i @@finish_catch@@ 0\npopz.v\n"
                          "done:\n"
                          "push.v local.keep\ncall.i first 1\nret.v\n";

struct Outcome {
    std::string result;
    std::vector<std::string> printed;
    std::string error;
    std::vector<int> kept;
};

class LeanFrames : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Builtin_RegisterRow({"fresh", F_Fresh, 1});
        Builtin_RegisterRow({"collect", F_Collect, 0});
        Builtin_RegisterRow({"first", F_First, 1});
        Builtin_RegisterRow({"whoami", F_WhoAmI, 0});
        Builtin_RegisterRow({"fail", F_Fail, -1});
        Builtin_RegisterRow({"print", runprog::F_Print, -1});
        Builtin_RegisterRow({"throw", runprog::F_Raise, -1});
        Builtin_RegisterRow({"@@try_hook@@", F_JS_TryHook, 2});
        Builtin_RegisterRow({"@@try_unhook@@", F_JS_TryUnhook, 0});
        Builtin_RegisterRow({"@@finish_catch@@", F_JS_FinishCatch, 0});
        VM_Install();
        VM_SetStringSource(&runprog::StringSource());
        GC_SetEnabled(true);
        GC_SetAutomatic(true);
        GC_SetThreadEnabled(false);
        GC_SetDisposeEnabled(false);
        GC_Reset();
        GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
        m_global = gctest::NewStruct();
        GC_SetGlobalObject(m_global);
        m_self = gctest::NewStruct();
        gctest::Store(m_global, 1, gctest::ObjectValue(m_self));
        GC_SetCurrentAllocGeneration(0);
        g_self = m_self;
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
        g_made.clear();
        g_kept.clear();
        g_self = nullptr;
        RegistryFixture::TearDown();
    }

    Outcome Run(const std::string& bottom, bool plain) {
        g_made.clear();
        g_kept.clear();
        const runprog::ScriptsOutcome run = runprog::RunScriptsAndMain(
            {{{"scr_down", Down(bottom)}, {"scr_echo", kEcho}, {"scr_second", kSecond}}}, kMain, m_self, plain);
        return Outcome{run.result, run.printed, run.error, g_kept};
    }

    KXObjectBase* m_global = nullptr;
    KXObjectBase* m_self = nullptr;
};

TEST_F(LeanFrames, EveryShapeOfCallAgreesWithPlainDispatch) {
    struct Case {
        const char* name;
        const char* bottom; // scr_down's code below 1
        const char* printed;
        std::vector<int> kept;
    };
    // 1 + 2 + 3 + 4 with the bottom's value; 1000 more for every frame that
    // came back to another self.
    const std::vector<Case> cases = {
        {"nothing but inline forms", "push.i.e 0\nconv.i.v\nret.v\n", "10", {}},
        {"a collection at the bottom", "call.i collect 0\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n", "10", {1}},
        {"a throw caught in main", "push.s \"deep\"\nconv.s.v\ncall.i throw 1\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n",
         "\"deep\"", {}},
        {"an error caught in main", "push.s \"bottom\"\nconv.s.v\ncall.i fail 1\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n",
         "", {}},
        {"a local written at the bottom", "push.i.e 5\nconv.i.v\npop.v.v local.x\npush.v local.x\nret.v\n", "15", {}},
        // An error: the frame's locals object is made for the read.
        {"an unset local read at the bottom", "push.v local.x\npopz.v\npush.i.e 7\nconv.i.v\nret.v\n", "", {}},
        {"a string through a lean call", "push.s \"s\"\nconv.s.v\ncall.i scr_echo 1\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n",
         "10", {}},
        {"two strings through a lean call",
         "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\ncall.i scr_second 2\ncall.i print 1\npopz.v\n"
         "push.i.e 0\nconv.i.v\nret.v\n",
         "", {}},
        {"a collection with the bottom's locals",
         "push.i.e 9\nconv.i.v\ncall.i fresh 1\npop.v.v local.a\ncall.i collect 0\npopz.v\n"
         "push.v local.a\ncall.i first 1\nret.v\n",
         "19", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome lean = Run(c.bottom, false);
        const Outcome plain = Run(c.bottom, true);
        EXPECT_EQ(lean.result, plain.result);
        EXPECT_EQ(lean.printed, plain.printed);
        EXPECT_EQ(lean.error, plain.error);
        EXPECT_EQ(lean.kept, plain.kept);
        // main answers first() of the array in its locals: it survived.
        EXPECT_EQ(lean.result, "1");
        if (*c.printed) {
            EXPECT_EQ(lean.printed, std::vector<std::string>{c.printed});
        }
        EXPECT_EQ(lean.kept, c.kept);
    }
}

} // namespace
} // namespace leanframes
