// A collection forced while bytecode runs keeps what only the running code
// holds: values on the operand stacks of the frame that collects and of its
// callers, and the arrays in their locals.

#include "../core/support/GCTestSupport.h"
#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"

#include "vm/Interpreter.h"
#include "vm/VMCode.h"
#include "vm/VMInstall.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/gc/GCGeneration.h"
#include "core/object/Array.h"
#include "core/services/GameDataInfo.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "script/object/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<RefDynamicArrayOfRValue*> g_made;
// After each collection: how many of the arrays made so far are still in the
// collector's table (looked up by pointer, never followed).
std::vector<int> g_kept;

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

// collect(): a complete collection of every generation now.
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

// The old object keepold() stores into.
KXObjectBase* g_old = nullptr;

// keepold(a): keeps a in the old global struct, copied the generic way as a
// built-in that keeps a value does.
void F_KeepOld(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && g_old) gctest::Store(g_old, 1, args[0]);
    RValue_MakeReal(result, 0);
}

bool RememberedAnywhere(const KXObjectBase* object) {
    for (int g = 0; g < kGCGenerationCount; ++g)
        if (g_GCGenerations[g].Remembers(const_cast<KXObjectBase*>(object))) return true;
    return false;
}

class StackRoots : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Builtin_RegisterRow({"fresh", F_Fresh, 1});
        Builtin_RegisterRow({"collect", F_Collect, 0});
        Builtin_RegisterRow({"first", F_First, 1});
        Builtin_RegisterRow({"keepold", F_KeepOld, 1});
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
        g_old = m_global;
        GC_SetCurrentAllocGeneration(0);
        g_made.clear();
        g_kept.clear();
    }
    void TearDown() override {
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
        g_old = nullptr;
        RegistryFixture::TearDown();
    }
    KXObjectBase* m_global = nullptr;
};

TEST_F(StackRoots, ACollectionInTheMiddleOfAProgramKeepsWhatOnlyBytecodeHolds) {
    // keep = fresh(1) lives in the locals; fresh(2) waits on the stack while
    // the script scr_collect collects (from a callee's frame) and then this
    // frame does; fresh(3) is scr_pass's argument while it collects. The sum
    // of the first elements reads every array afterwards.
    const char* main = ".locals 1\n"
                       "push.i.e 1\nconv.i.v\ncall.i fresh 1\npop.v.v local.keep\n"
                       "push.i.e 2\nconv.i.v\ncall.i fresh 1\n"
                       "call.i scr_collect 0\npopz.v\n"
                       "call.i collect 0\npopz.v\n"
                       "call.i first 1\n"
                       "push.v local.keep\ncall.i first 1\nadd.v.v\n"
                       "push.i.e 3\nconv.i.v\ncall.i fresh 1\ncall.i scr_pass 1\ncall.i first 1\nadd.v.v\n"
                       "ret.v\n";
    const char* collects = "call.i collect 0\nret.v\n";
    // scr_pass(a): collects while a sits in its arguments, and answers it.
    const char* passes = ".arguments 1\ncall.i collect 0\npopz.v\npush.v args.argument0\nret.v\n";
    runprog::SetEntries({{"scr_collect", collects}, {"scr_pass", passes}, {"main", main}},
                        {"scr_collect", "scr_pass"});
    CCode_SetEntryReader(runprog::Reader);
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
    regtest::DataImage image;
    ASSERT_TRUE(regtest::Load(regtest::Chunk({image.Script("scr_collect", 0), image.Script("scr_pass", 1)}), image));
    ASSERT_TRUE(Script_Prepare());
    CCode entry(2, false);
    HeldValue result;
    const std::string error = regtest::ReportOf(
        [&] { VM_ExecuteCode(&entry, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr); });
    EXPECT_EQ(error, "");
    // Two arrays through each collection: the second goes once first() has
    // taken it off the stack, the third is scr_pass's argument by then.
    EXPECT_EQ(g_kept, (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(runprog::ValueText(&result.value), "6");
}

TEST_F(StackRoots, ACollectionAtTheBottomOfARecursionKeepsWhatEveryFrameAboveHolds) {
    // Each of three frames of scr_down holds an array on its operand stack
    // while it calls the next with a number, which the loop enters and
    // leaves by its lean path; the bottom one collects. main holds one in
    // its locals and one on its stack. Every frame header must lead the
    // collector to its caller's values.
    const char* main = ".locals 1\n"
                       "push.i.e 1\nconv.i.v\ncall.i fresh 1\npop.v.v local.keep\n"
                       "push.i.e 2\nconv.i.v\ncall.i fresh 1\n"
                       "push.i.e 3\nconv.i.v\ncall.i scr_down 1\n"
                       "push.v local.keep\ncall.i first 1\nadd.v.v\n"
                       "pop.v.v local.keep\ncall.i first 1\npush.v local.keep\nadd.v.v\nret.v\n";
    // scr_down(n): collects at 0, else holds fresh(10 n) over the call of
    // scr_down(n - 1) and answers first of it.
    const char* down = ".arguments 1\n"
                       "push.v args.argument0\npush.i.e 1\nconv.i.v\nset.v.v lt\nbf deeper\n"
                       "call.i collect 0\npopz.v\npush.i.e 0\nconv.i.v\nret.v\n"
                       "deeper:\n"
                       "push.v args.argument0\npush.i.e 10\nconv.i.v\nmul.v.v\ncall.i fresh 1\n"
                       "push.v args.argument0\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i scr_down 1\n"
                       "popz.v\ncall.i first 1\nret.v\n";
    runprog::SetEntries({{"scr_down", down}, {"main", main}}, {"scr_down"});
    CCode_SetEntryReader(runprog::Reader);
    GameData_Info().hasCodeEntries = true;
    GameData_Info().compiledMode = false;
    regtest::DataImage image;
    ASSERT_TRUE(regtest::Load(regtest::Chunk({image.Script("scr_down", 0)}), image));
    ASSERT_TRUE(Script_Prepare());
    CCode entry(1, false);
    HeldValue result;
    const std::string error = regtest::ReportOf(
        [&] { VM_ExecuteCode(&entry, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(g_kept, (std::vector<int>{5}));
    // 30 from the outermost frame, 1 from main's local, 2 from its stack.
    EXPECT_EQ(runprog::ValueText(&result.value), "33");
}

TEST_F(StackRoots, AnArrayReadOntoTheStackOrKeptInALocalIsNoRememberedReference) {
    // The array lives only in young places (the locals object, the stack),
    // which the collector marks itself: nothing may remember it as if an old
    // object held it. A second array, kept by the old global struct, must be
    // remembered, or the check could not tell.
    for (int g = 0; g < kGCGenerationCount; ++g)
        g_GCGenerations[g].ClearRemembered();
    const char* program = ".locals 1\n"
                          "push.i.e 7\nconv.i.v\ncall.i fresh 1\npop.v.v local.keep\n"
                          "push.v local.keep\ncall.i first 1\npopz.v\n"
                          "push.v local.keep\npush.v local.keep\ncall.i first 1\npopz.v\npopz.v\n"
                          "push.i.e 2\nconv.i.v\ncall.i fresh 1\ncall.i keepold 1\npopz.v\n"
                          "push.v local.keep\ncall.i first 1\nret.v\n";
    HeldValue result;
    const std::string error =
        regtest::ReportOf([&] { runprog::RunAssembly(program, nullptr, nullptr, nullptr, &result.value); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(runprog::ValueText(&result.value), "7");
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_FALSE(RememberedAnywhere(g_made[0]));
    EXPECT_TRUE(g_GCGenerations[0].Remembers(g_made[1]));
}

} // namespace
