/*
 * Checks how script globals are stored as slots on the global object and read back by numeric id,
 * as a whole or by element. Tests write with Variable_SetGlobal, read with Variable_GetGlobal, and
 * use SlotOf to inspect the slot behind the value. The rest covers the separate flag table indexed
 * by id and what happens once CoreBootstrap_Shutdown has removed the global object.
 */
#include "core/support/GlobalsTestSupport.h"

#include <climits>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace global_variable_cases {

using namespace globalstest;

namespace {

// Global ids start at 100000, so this one maps to entry 0 of the flag table.
constexpr int kScore = 100000;
constexpr int kLives = 100001;

class GlobalVariable : public GlobalsFixture {};

TEST_F(GlobalVariable, NewGlobalGetsFlags7AndOverwriteKeepsTheFlags) {
    RValue five = objtest::Real(5);
    Variable_SetGlobal(kScore, kVariableNoIndex, &five);
    RValue* slot = SlotOf(Global(), kScore);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Kind(), RValueKind::Real);
    EXPECT_EQ(slot->real, 5.0);
    EXPECT_EQ(slot->flags, 7u);

    // The second write goes through the same slot pointer: an overwrite changes the value in place
    // and must not reset the flags to 7.
    slot->flags = kRValueFlagWritable; // e.g. made non-configurable by the object model
    RValue six = objtest::Real(6);
    Variable_SetGlobal(kScore, kVariableNoIndex, &six);
    EXPECT_EQ(slot->real, 6.0);
    EXPECT_EQ(slot->flags, kRValueFlagWritable);
}

TEST_F(GlobalVariable, WritingAnElementMakesTheGlobalAnArrayAndKeepsItsFlags) {
    RValue nine = objtest::Real(9);
    Variable_SetGlobal(kLives, 2, &nine); // unset before: flags 7
    RValue* slot = SlotOf(Global(), kLives);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->Kind(), RValueKind::Array);
    // Writing index 2 gives length 3; the skipped elements read as 0.
    ASSERT_EQ(slot->array->length, 3);
    EXPECT_EQ(slot->array->items[0].real, 0.0);
    EXPECT_EQ(slot->array->items[2].real, 9.0);
    EXPECT_EQ(slot->flags, 7u);

    RValue* out = Out();
    EXPECT_TRUE(Variable_GetGlobal(kLives, 2, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Real);
    EXPECT_EQ(out->real, 9.0);
}

// A read has a side effect: it succeeds and leaves an unset slot behind, so the slot's existence
// does not prove an assignment.
TEST_F(GlobalVariable, ReadingAMissingGlobalCreatesTheSlotUnset) {
    const int id = objtest::Id("never_assigned_global");
    ASSERT_EQ(SlotOf(Global(), id), nullptr);
    RValue* out = Out();
    EXPECT_TRUE(Variable_GetGlobal(id, kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
    RValue* slot = SlotOf(Global(), id);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Kind(), RValueKind::Unset);
}

TEST_F(GlobalVariable, ElementPastTheEndFailsWithTheIndexRecord) {
    RValue one = objtest::Real(1);
    Variable_SetGlobal(kScore, 2, &one); // length 3
    RValue* out = Out();
    // Index 3 is one past the last element. The call fails, yet out is set to a real 0 and the
    // error record keeps both index and length.
    EXPECT_FALSE(Variable_GetGlobal(kScore, 3, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Real);
    EXPECT_EQ(out->real, 0.0);
    EXPECT_EQ(ArrayIndexErrorRecord.failed, 1);
    EXPECT_EQ(ArrayIndexErrorRecord.index, 3);
    EXPECT_EQ(ArrayIndexErrorRecord.length, 3);
}

TEST_F(GlobalVariable, MakeArrayTurnsAScalarIntoAnArrayAndHandsOutTheElement) {
    RValue seven = objtest::Real(7);
    Variable_SetGlobal(kScore, kVariableNoIndex, &seven);
    RValue* out = Out();
    // For write: the element slot is made to exist and handed out by pointer.
    ASSERT_TRUE(Variable_GetGlobal(kScore, 1, out, true, true));
    ASSERT_EQ(out->Kind(), RValueKind::Pointer);
    RValue* slot = SlotOf(Global(), kScore);
    ASSERT_EQ(slot->Kind(), RValueKind::Array);
    ASSERT_EQ(slot->array->length, 2);
    // The pointer leads to the array's own element, not to a copy, so the caller can write through
    // it.
    EXPECT_EQ(out->ptr, &slot->array->items[1]);
    EXPECT_EQ(slot->flags, 7u); // the scalar's flags stay with the slot
}

// An unset global falls back to the builtin of the same name, wrapped as a callable object.
TEST_F(GlobalVariable, UnsetGlobalNamedLikeABuiltinReadsAsAMethodCallingIt) {
    const int id = objtest::Id(kProbeBuiltin);
    RValue* out = Out();
    ASSERT_TRUE(Variable_GetGlobal(id, kVariableNoIndex, out, false, false));
    ASSERT_EQ(out->Kind(), RValueKind::Object);
    ASSERT_NE(out->obj, nullptr);
    ASSERT_EQ(out->obj->objectKind, kObjectKindScriptRef);

    RValue* result = Out();
    KXObjectBase* self = objtest::NewStruct();
    EXPECT_EQ(JS_CallMethod(self, result, out, 0, nullptr), 0);
    EXPECT_EQ(g_probe.calls, 1);
    // Calling the wrapper passes the given self on to the builtin.
    EXPECT_EQ(static_cast<KXObjectBase*>(g_probe.self), self);
    EXPECT_EQ(result->Kind(), RValueKind::Real);
    EXPECT_EQ(result->real, 42.0);

    // Once assigned, the global reads as its value.
    RValue three = objtest::Real(3);
    // An assigned value takes precedence over the builtin's name.
    Variable_SetGlobal(id, kVariableNoIndex, &three);
    ASSERT_TRUE(Variable_GetGlobal(id, kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Real);
    EXPECT_EQ(out->real, 3.0);
}

TEST_F(GlobalVariable, UnsetGlobalWithAnOrdinaryNameStaysUnset) {
    RValue* out = Out();
    EXPECT_TRUE(
        Variable_GetGlobal(objtest::Id("no_builtin_has_this_name"), kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
}

TEST_F(GlobalVariable, FlagOfIdsOutsideTheTableIsZero) {
    cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    // Must hold before the writes below, which touch the first and last entries.
    ASSERT_EQ(flags.Length(), kGlobalFlagTableSize);
    flags[0] = 3;
    flags[kGlobalFlagTableSize - 1] = 4;
    struct Case {
        const char* what;
        int id;
        int expected;
    };
    // Both sides of each end are tried. INT_MIN matters because subtracting 100000 from it
    // overflows an int, so the range has to be checked without relying on that result.
    const Case cases[] = {
        {"first global", 100000, 3},
        {"last entry", 100000 + kGlobalFlagTableSize - 1, 4},
        {"an unflagged global", 100001, 0},
        {"built-in range 99999", 99999, 0},
        {"at the table's end", 100000 + kGlobalFlagTableSize, 0},
        {"far beyond", INT_MAX, 0},
        {"negative", INT_MIN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Variable_Global_GetFlag(c.id), c.expected) << c.what;
}

TEST_F(GlobalVariable, InitFlagsClearsTheTable) {
    // Entry 5 belongs to id 100005, the one read back below.
    Variable_GlobalFlags()[5] = 1;
    Variable_Global_InitFlags();
    EXPECT_EQ(Variable_GlobalFlags().Length(), kGlobalFlagTableSize);
    EXPECT_EQ(Variable_Global_GetFlag(100005), 0);
}

// The fixture has already loaded a game, so the head is set on entry; shutdown must clear it
// rather than leave it pointing at the old object.
TEST_F(GlobalVariable, LoadingAGameStartsTheLocalsChainAtTheGlobalObject) {
    EXPECT_EQ(Locals_Head, Global());
    CoreBootstrap_Shutdown();
    EXPECT_EQ(Locals_Head, nullptr);
}

// Unlike an element past the end, this failed read leaves out untouched, still unset.
TEST_F(GlobalVariable, WithoutAGlobalObjectReadsFailAndWritesDoNothing) {
    CoreBootstrap_Shutdown();
    ASSERT_EQ(GC_GlobalObject(), nullptr);
    RValue* out = Out();
    EXPECT_FALSE(Variable_GetGlobal(kScore, kVariableNoIndex, out, false, false));
    RValue one = objtest::Real(1);
    Variable_SetGlobal(kScore, kVariableNoIndex, &one); // must not crash
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
}

} // namespace

} // namespace global_variable_cases
