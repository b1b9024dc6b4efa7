/*
 * Checks reads, writes and unsets of local variables along a chain of locals objects that ends at
 * the global object. PushLocals adds a new innermost object, Put plants a value with chosen flags
 * in one holder, and SlotOf looks at one holder by itself. A test plants values at different
 * depths, goes through Variable_GetLocal, Variable_SetLocal or Variable_UnsetLocal, and then
 * checks which holder answered or changed.
 */
#include "core/support/GlobalsTestSupport.h"

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace local_variable_cases {

using namespace globalstest;

namespace {

class LocalVariable : public GlobalsFixture {
protected:
    void SetUp() override {
        GlobalsFixture::SetUp();
        x = objtest::Id("local_x");
    }
    // Reads through the chain, so the result shows which holder won. A failed check is recorded
    // and the test runs on.
    double ReadReal(int id) {
        RValue* out = Out();
        EXPECT_TRUE(Variable_GetLocal(id, kVariableNoIndex, out));
        EXPECT_EQ(out->Kind(), RValueKind::Real);
        return out->real;
    }
    int x = -1;
};

TEST_F(LocalVariable, CreatedLocalsAreEmptyStructsOutsideAnyChain) {
    // Made directly and not through PushLocals, so the object is linked to nothing and secondLink
    // stays null.
    KXObjectBase* locals = VM_CreateLocals(5);
    ASSERT_NE(locals, nullptr);
    EXPECT_EQ(locals->objectKind, kObjectKindStruct);
    EXPECT_STREQ(locals->className, "Locals");
    EXPECT_EQ(locals->fixedSlotCount, 5);
    // The count of 5 is recorded, but the slot storage does not exist yet.
    EXPECT_EQ(locals->fixedSlots, nullptr);
    EXPECT_EQ(locals->defaultSlotKind, RValueKind::Unset);
    EXPECT_EQ(locals->secondLink, nullptr);
}

TEST_F(LocalVariable, ReadTakesTheInnermostLocalsObjectThatHoldsTheVariable) {
    // The first push ends up outermost. Values are then planted from the far end inwards, so each
    // new one must hide the one before: 1, then 2, then 3.
    KXObjectBase* outer = PushLocals(4);
    KXObjectBase* inner = PushLocals(4);
    Put(Global(), x, objtest::Real(1), 7);
    EXPECT_EQ(ReadReal(x), 1.0); // only the global object has it
    Put(outer, x, objtest::Real(2), 7);
    EXPECT_EQ(ReadReal(x), 2.0);
    Put(inner, x, objtest::Real(3), 7);
    EXPECT_EQ(ReadReal(x), 3.0);
}

TEST_F(LocalVariable, LocalsObjectsWithoutSlotsAreSkipped) {
    KXObjectBase* outer = PushLocals(2);
    // Created with zero slots. Although 9 is put into this nearest object, the read must pass it
    // over and answer 2 from the outer one.
    KXObjectBase* empty = PushLocals(0);
    Put(empty, x, objtest::Real(9), 7); // never looked at
    Put(outer, x, objtest::Real(2), 7);
    EXPECT_EQ(ReadReal(x), 2.0);
}

TEST_F(LocalVariable, WriteGoesToTheFirstHolderElseTheInnermost) {
    KXObjectBase* outer = PushLocals(4);
    KXObjectBase* inner = PushLocals(4);
    // Planted with the writable flag alone, so that an overwrite (flags kept) can be told from a
    // newly made slot, which gets 7 as checked below.
    Put(outer, x, objtest::Real(2), kRValueFlagWritable);

    RValue five = objtest::Real(5);
    Variable_SetLocal(x, kVariableNoIndex, &five);
    EXPECT_EQ(SlotOf(outer, x)->real, 5.0);
    EXPECT_EQ(SlotOf(outer, x)->flags, kRValueFlagWritable); // overwrite keeps the flags
    RValue* innerSlot = SlotOf(inner, x);
    // A slot may exist or not; either way it must hold no value, because the write belonged to the
    // outer holder.
    EXPECT_TRUE(innerSlot == nullptr || innerSlot->Kind() == RValueKind::Unset);

    // No object on the chain holds this name, so the write falls to the innermost one.
    const int fresh = objtest::Id("local_fresh");
    RValue six = objtest::Real(6);
    Variable_SetLocal(fresh, kVariableNoIndex, &six);
    ASSERT_NE(SlotOf(inner, fresh), nullptr);
    EXPECT_EQ(SlotOf(inner, fresh)->real, 6.0);
    EXPECT_EQ(SlotOf(inner, fresh)->flags, 7u);
    RValue* outerFresh = SlotOf(outer, fresh);
    EXPECT_TRUE(outerFresh == nullptr || outerFresh->Kind() == RValueKind::Unset);
}

TEST_F(LocalVariable, WritingAnElementOfAnOuterLocal) {
    KXObjectBase* outer = PushLocals(4);
    PushLocals(4);
    Put(outer, x, objtest::Real(0), 7);
    RValue four = objtest::Real(4);
    // Index 1 on a variable holding the real 0: the slot becomes an array of length 2, with the
    // value in its last item. The empty inner object takes no part.
    Variable_SetLocal(x, 1, &four);
    RValue* slot = SlotOf(outer, x);
    ASSERT_EQ(slot->Kind(), RValueKind::Array);
    ASSERT_EQ(slot->array->length, 2);
    EXPECT_EQ(slot->array->items[1].real, 4.0);
}

TEST_F(LocalVariable, UnsetOfANonConfigurableLocalFailsAndLeavesIt) {
    KXObjectBase* outer = PushLocals(4);
    KXObjectBase* inner = PushLocals(4);
    Put(outer, x, objtest::Real(1), 7);
    // Leaves out the configurable flag, which makes the unset fail. The 7 used elsewhere includes
    // it.
    Put(inner, x, objtest::Real(2), kRValueFlagEnumerable | kRValueFlagWritable);
    EXPECT_FALSE(Variable_UnsetLocal(x, kVariableNoIndex));
    EXPECT_EQ(SlotOf(inner, x)->Kind(), RValueKind::Real);
    EXPECT_EQ(ReadReal(x), 2.0);

    // A configurable one goes, and the outer variable shows through again.
    SlotOf(inner, x)->flags = 7;
    EXPECT_TRUE(Variable_UnsetLocal(x, kVariableNoIndex));
    // The slot itself stays, marked Unset. Reads treat such a slot as not holding the variable,
    // which is why the outer 1 appears next.
    EXPECT_EQ(SlotOf(inner, x)->Kind(), RValueKind::Unset);
    EXPECT_EQ(ReadReal(x), 1.0);
}

TEST_F(LocalVariable, UnsetOfAVariableNothingOnTheChainHoldsSucceedsAndMakesNoSlot) {
    KXObjectBase* outer = PushLocals(4);
    KXObjectBase* inner = PushLocals(4);
    // With nothing to remove, the unset still reports success.
    const int id = objtest::Id("local_nobody");
    EXPECT_TRUE(Variable_UnsetLocal(id, kVariableNoIndex));
    // The global object ends the chain, so it is searched too.
    for (KXObjectBase* holder : {inner, outer, Global()}) {
        RValue* slot = SlotOf(holder, id);
        EXPECT_TRUE(slot == nullptr || slot->Kind() == RValueKind::Unset) << "no slot made by the unset";
    }
    Put(Global(), id, objtest::Real(1), 7);
    EXPECT_TRUE(Variable_UnsetLocal(id, kVariableNoIndex));
    EXPECT_EQ(SlotOf(Global(), id)->Kind(), RValueKind::Unset)
        << "a configurable global at the chain's end goes";
}

TEST_F(LocalVariable, AccessorPairRunsItsGetterAndSetterOnTheHolder) {
    KXObjectBase* outer = PushLocals(4);
    PushLocals(4);
    KXObjectBase* pair = NewAccessorPair();
    Put(outer, x, objtest::Object(pair), 7);
    // The getter answers from this shared record, so 11 shows that the getter ran, since the slot
    // itself holds the pair object.
    g_accessor.stored = 11.0;

    EXPECT_EQ(ReadReal(x), 11.0);
    EXPECT_EQ(g_accessor.getterCalls, 1);
    // The accessor runs on the object holding the pair, not on the innermost locals object.
    EXPECT_EQ(g_accessor.self, outer);

    RValue twelve = objtest::Real(12);
    Variable_SetLocal(x, kVariableNoIndex, &twelve);
    EXPECT_EQ(g_accessor.setterCalls, 1);
    EXPECT_EQ(g_accessor.stored, 12.0);
    // The pair stays where it was: the setter took the value.
    ASSERT_EQ(SlotOf(outer, x)->Kind(), RValueKind::Object);
    EXPECT_EQ(SlotOf(outer, x)->obj, pair);
    EXPECT_EQ(ReadReal(x), 12.0);
}

TEST_F(LocalVariable, UnsetLocalNamedLikeABuiltinReadsAsAMethodCallingIt) {
    PushLocals(4);
    RValue* out = Out();
    ASSERT_TRUE(Variable_GetLocal(objtest::Id(kProbeBuiltin), kVariableNoIndex, out));
    ASSERT_EQ(out->Kind(), RValueKind::Object);
    ASSERT_EQ(out->obj->objectKind, kObjectKindScriptRef);
    RValue* result = Out();
    // Calling the value that was read proves it wraps the builtin: the probe counts one call and
    // answers 42.
    EXPECT_EQ(JS_CallMethod(Global(), result, out, 0, nullptr), 0);
    EXPECT_EQ(g_probe.calls, 1);
    EXPECT_EQ(result->real, 42.0);
}

TEST_F(LocalVariable, GlobalsAreTheOutermostLocals) {
    // With only the global object in the chain, locals are globals.
    RValue eight = objtest::Real(8);
    Variable_SetLocal(100001, kVariableNoIndex, &eight);
    RValue* out = Out();
    ASSERT_TRUE(Variable_GetGlobal(100001, kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->real, 8.0);
    // The write made a new slot on the global object, with the same flags 7 that a new local gets.
    EXPECT_EQ(SlotOf(Global(), 100001)->flags, 7u);
}

} // namespace

} // namespace local_variable_cases
