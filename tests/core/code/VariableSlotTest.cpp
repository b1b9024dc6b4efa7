/*
 * Checks how variable slots are read and written, whole or by index, through Variable_ReadSlot,
 * Variable_WriteSlot, Slot_GetValue and Slot_SetValue. A test builds a slot, sets the globals the
 * call depends on, such as ArrayOwner or Error_Suppressed, makes the call, and then looks at the
 * result, the array, the reference counts and ArrayIndexErrorRecord. The later tests put a
 * property object into the slot; its accessors note their arguments in g_call, which SetUp resets
 * before each test.
 */
#include "core/support/SlotTestSupport.h"

#include "core/code/VariableSlot.h"
#include "core/object/PropertyObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace variable_slot_cases {

using namespace slottest;

namespace {

bool IsReal(const RValue& v, double d) {
    return v.Kind() == RValueKind::Real && v.real == d;
}

// Matches the whole record of a failure with one index: secondIndex stays 0 and secondLength stays
// -1. RecordIs(3, 3) stands for index 3 asked of an array of three elements.
bool RecordIs(int index, int length) {
    const ArrayIndexError& r = ArrayIndexErrorRecord;
    return r.failed == 1 && r.index == index && r.secondIndex == 0 && r.length == length &&
           r.secondLength == -1;
}

// What the last getter or setter call received.
struct AccessorCall {
    int calls = 0;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    // Starts at a count no call passes, so an accessor that never ran cannot look like one called
    // without arguments.
    int argc = -1;
    RValueKind newValueKind = RValueKind::Unset;
    double newValueReal = 0.0;
    RValueKind indexKind = RValueKind::Unset;
    int64_t index = 0;
};
AccessorCall g_call;

// Gives back 99.0, a value the tests store nowhere else, so finding it in the output proves that
// the getter produced it. The index arrives in args[0], for whole reads too.
RValue* RecordingGetter(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    ++g_call.calls;
    g_call.self = self;
    g_call.other = other;
    g_call.argc = argc;
    g_call.indexKind = args[0]->Kind();
    g_call.index = args[0]->i64;
    // The result is released before it is overwritten, because plain assignment of a new value
    // would lose a counted string still held there.
    result->Free();
    *result = Real(99.0);
    return result;
}

// The new value arrives in args[0] and the index in args[1], although the tests expect argc to be
// 1. The count therefore cannot be used to tell whether the index is there.
RValue* RecordingSetter(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    ++g_call.calls;
    g_call.self = self;
    g_call.other = other;
    g_call.argc = argc;
    g_call.newValueKind = args[0]->Kind();
    // Read without looking at the kind, so this number means something only when newValueKind is
    // Real.
    g_call.newValueReal = args[0]->real;
    g_call.indexKind = args[1]->Kind();
    g_call.index = args[1]->i64;
    result->AssignCString("scratch"); // the caller releases it
    return result;
}

// Serves the PropertySlot suite too, through the alias below, so both suites start with an empty
// g_call.
class VariableSlot : public SlotFixture {
protected:
    void SetUp() override {
        SlotFixture::SetUp();
        // g_call is a global and outlives the test; without this, call counts would run on from
        // one test to the next.
        g_call = AccessorCall();
    }
    RValue* ArraySlot(RefDynamicArrayOfRValue* array) { return Keep(ArrayValue(array)); }
    RValue* Out() { return Keep(OfKind(RValueKind::Undefined)); }
    // An element that is not a real shows up as -1.0, so a stray string or nested array makes the
    // comparison with the expected list fail instead of being read as a number.
    std::vector<double> Reals(RefDynamicArrayOfRValue* array) {
        std::vector<double> reals;
        for (int i = 0; i < array->length; ++i)
            reals.push_back(array->items[i].Kind() == RValueKind::Real ? array->items[i].real : -1.0);
        return reals;
    }
};

using PropertySlot = VariableSlot;

// --- Reads ---------------------------------------------------------------------------

TEST_F(VariableSlot, ReadPastTheEndGivesRealZeroFalseAndTheRecord) {
    RValue* slot = ArraySlot(MakeArray({1.0, 2.0, 3.0}));
    RValue* out = Out();
    // Three elements make 0 to 2 the valid indexes, so 3 is the first one that fails.
    EXPECT_FALSE(Variable_ReadSlot(out, slot, nullptr, 3, false, false));
    EXPECT_TRUE(IsReal(*out, 0.0));
    EXPECT_TRUE(RecordIs(3, 3));
}

// The output starts as a string to show that a failed read replaces the old content with real 0
// and does not leave it in place.
TEST_F(VariableSlot, FailedReadsRecordIndexAndLength) {
    struct Case {
        const char* label;
        int index;
        bool create;
        bool grow;
        int recordedLength;
    };
    const Case cases[] = {
        {"negative index", -1, false, false, 3},
        {"negative index while creating", -2, true, true, 3},
        {"beyond the end when creating without grow", 5, true, false, 3},
    };
    for (const Case& c : cases) {
        RefDynamicArrayOfRValue* array = MakeArray({1.0, 2.0, 3.0});
        RValue* slot = ArraySlot(array);
        RValue* out = Keep(objtest::String("old"));
        // Cleared for each case, so that a failed value of 1 afterwards comes from this read and
        // not from the one before.
        ArrayIndexErrorRecord.failed = 0;
        EXPECT_FALSE(Variable_ReadSlot(out, slot, nullptr, c.index, c.create, c.grow)) << c.label;
        EXPECT_TRUE(IsReal(*out, 0.0)) << c.label;
        EXPECT_TRUE(RecordIs(c.index, c.recordedLength)) << c.label;
        // Index 5 with create set but grow unset must leave the length at 3: create alone does not
        // lengthen an existing array.
        EXPECT_EQ(array->length, 3) << c.label;
    }
    // A slot of array kind without an array counts as length 0. The record still holds index 5 and
    // length 3 from the last case, so 0 and 0 can only come from this read.
    RValue* noArray = Keep(ArrayValue(nullptr));
    RValue* out = Out();
    EXPECT_FALSE(Variable_ReadSlot(out, noArray, nullptr, 0, false, false));
    EXPECT_TRUE(RecordIs(0, 0));
}

TEST_F(VariableSlot, IndexingARealReportsAndThenReadsTheWholeValue) {
    RValue* slot = Keep(Real(5.0));
    RValue* out = Out();
    EXPECT_EQ(ReportOf([&] { Variable_ReadSlot(out, slot, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    // While errors are suppressed the same call does not raise: it sets Error_Pending, ignores the
    // index and carries on as a read of the whole value.
    Error_Suppressed = true;
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, 0, false, false));
    EXPECT_TRUE(Error_Pending);
    EXPECT_TRUE(IsReal(*out, 5.0));
}

TEST_F(VariableSlot, ReadOfAnElementCopiesItAndClearsTheElementResult) {
    RefDynamicArrayOfRValue* array = MakeArray({1.0, 2.0, 3.0});
    RValue_MakeString(&array->items[1], "two");
    RValue* slot = ArraySlot(array);
    RValue* out = Out();
    // Set beforehand, so that finding null afterwards shows the read cleared it; a plain element
    // read hands out no reference into an array.
    Variable_ElementResultArray = array;
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, 1, false, false));
    ASSERT_EQ(out->Kind(), RValueKind::String);
    EXPECT_EQ(out->str, array->items[1].str); // shared record
    EXPECT_EQ(out->str->RefCount(), 2);
    EXPECT_EQ(Variable_ElementResultArray, nullptr);
}

TEST_F(VariableSlot, WholeReadSharesTheArrayAndGivesItTheRunningOwner) {
    RefDynamicArrayOfRValue* array = MakeArray({1.0});
    RValue* slot = ArraySlot(array);
    RValue* out = Keep(objtest::String("old"));
    ArrayOwner = 77;
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, kVariableNoIndex, false, false));
    ASSERT_EQ(out->Kind(), RValueKind::Array);
    EXPECT_EQ(out->array, array);
    // One count for the slot and one for the output: the array is shared, not copied.
    EXPECT_EQ(array->refcount, 2);
    EXPECT_EQ(array->owner, 77);
}

TEST_F(VariableSlot, ReadForWriteOfAnUndefinedSlotMakesTheArrayAndHandsOutTheElement) {
    RValue* slot = Keep(OfKind(RValueKind::Undefined));
    RValue* out = Out();
    // Index 2 of an undefined slot needs length 3, so elements 0 and 1 are filled with real 0.
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, 2, true, true));
    RefDynamicArrayOfRValue* array = ArrayOf(slot);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->length, 3);
    EXPECT_TRUE(IsReal(array->items[0], 0.0));
    EXPECT_TRUE(IsReal(array->items[1], 0.0));
    // The element handed out for writing becomes an array (the next level).
    ASSERT_EQ(array->items[2].Kind(), RValueKind::Array);
    Track(array->items[2].array);
    EXPECT_EQ(out->Kind(), RValueKind::Pointer);
    // Pins a departure: the reference is marked as one (flags 0 otherwise).
    EXPECT_EQ(out->flags, kRValueFlagReference);
    // The output points at the element itself and not at a copy, so a write through it lands in
    // the array.
    EXPECT_EQ(out->ptr, &array->items[2]);
    EXPECT_EQ(Variable_ElementResultArray, array);
}

TEST_F(VariableSlot, ReadForWriteOfASharedForeignArrayClonesIt) {
    // The array starts with count 2 and owner 5, one count for each of the two slots below.
    RefDynamicArrayOfRValue* shared = MakeArray({1.0, 2.0}, 2, 5);
    RValue* mine = ArraySlot(shared);
    RValue* theirs = ArraySlot(shared);
    RValue* out = Out();
    ArrayOwner = 9;
    // The running owner 9 differs from owner 5 and the array is shared, so this slot gets its own
    // clone before anything changes. Index 4 then lengthens the clone from 2 to 5, while the
    // original keeps length 2 and drops to count 1.
    EXPECT_TRUE(Variable_ReadSlot(out, mine, nullptr, 4, true, true));
    RefDynamicArrayOfRValue* clone = ArrayOf(mine);
    Track(clone->items[4].array);
    EXPECT_NE(clone, shared);
    EXPECT_EQ(clone->owner, 9);
    EXPECT_EQ(clone->length, 5);
    EXPECT_EQ(theirs->array, shared);
    EXPECT_EQ(shared->length, 2);
    EXPECT_EQ(shared->refcount, 1);
}

// --- Writes --------------------------------------------------------------------------

TEST_F(VariableSlot, WritingIndexTwoOfUndefinedMakesZeroZeroValue) {
    RValue* slot = Keep(OfKind(RValueKind::Undefined));
    RValue* value = Keep(objtest::String("v"));
    ArrayOwner = 12;
    Variable_WriteSlot(slot, value, nullptr, 2);
    RefDynamicArrayOfRValue* array = ArrayOf(slot);
    ASSERT_EQ(array->length, 3);
    EXPECT_TRUE(IsReal(array->items[0], 0.0));
    EXPECT_TRUE(IsReal(array->items[1], 0.0));
    ASSERT_EQ(array->items[2].Kind(), RValueKind::String);
    EXPECT_STREQ(array->items[2].str->Text(), "v");
    // The string is shared between the caller's value and element 2, not duplicated.
    EXPECT_EQ(value->str->RefCount(), 2);
    EXPECT_EQ(array->refcount, 1);
    EXPECT_EQ(array->owner, 12);
}

TEST_F(VariableSlot, WritingASharedArrayFromAnotherOwnerGivesAPrivateCopy) {
    RefDynamicArrayOfRValue* shared = MakeArray({1.0, 2.0, 3.0}, 2, 5);
    RValue* mine = ArraySlot(shared);
    RValue* theirs = ArraySlot(shared);
    ArrayOwner = 9;
    RValue value = Real(8.0);
    Variable_WriteSlot(mine, &value, nullptr, 5); // grows too
    RefDynamicArrayOfRValue* clone = ArrayOf(mine);
    EXPECT_NE(clone, shared);
    EXPECT_EQ(clone->owner, 9);
    // The clone keeps 1, 2, 3, gets zeros at the skipped indexes 3 and 4, and takes 8 at index 5.
    EXPECT_EQ(Reals(clone), (std::vector<double>{1, 2, 3, 0, 0, 8}));
    EXPECT_EQ(theirs->array, shared);
    EXPECT_EQ(Reals(shared), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(shared->refcount, 1);
}

TEST_F(VariableSlot, WritingFromTheOwningContextChangesTheSharedArray) {
    RefDynamicArrayOfRValue* shared = MakeArray({1.0, 2.0}, 2, 5);
    RValue* mine = ArraySlot(shared);
    RValue* theirs = ArraySlot(shared);
    // Same sharing as in the test above, but the running owner is the array's owner 5, so no clone
    // is made and the write shows through the other slot as well.
    ArrayOwner = 5;
    RValue value = Real(4.0);
    Variable_WriteSlot(mine, &value, nullptr, 0);
    EXPECT_EQ(mine->array, shared);
    EXPECT_EQ(Reals(theirs->array), (std::vector<double>{4, 2}));
}

TEST_F(VariableSlot, NegativeIndexWriteRecordsAndStoresNothing) {
    RefDynamicArrayOfRValue* array = MakeArray({1.0});
    RValue* slot = ArraySlot(array);
    RValue value = Real(4.0);
    Variable_WriteSlot(slot, &value, nullptr, -3);
    EXPECT_TRUE(RecordIs(-3, 1));
    EXPECT_EQ(Reals(array), (std::vector<double>{1}));
}

TEST_F(VariableSlot, WholeWriteOverAnArrayTakesTheNewArrayAndGivesItAnOwner) {
    // Count 2 with only one slot holding it: the spare count keeps the old array alive after the
    // slot lets go, so that its count can still be read.
    RefDynamicArrayOfRValue* old = MakeArray({1.0}, 2, 3);
    RefDynamicArrayOfRValue* fresh = MakeArray({2.0}, 1, 0);
    RValue* slot = ArraySlot(old);
    RValue* value = ArraySlot(fresh);
    ArrayOwner = 21;
    Variable_WriteSlot(slot, value, nullptr, kVariableNoIndex);
    EXPECT_EQ(slot->array, fresh);
    EXPECT_EQ(fresh->owner, 21);
    // The slot and the value each hold the new array, whose owner went from 0 to the running 21.
    EXPECT_EQ(fresh->refcount, 2);
    EXPECT_EQ(old->refcount, 1);
}

TEST_F(VariableSlot, WholeWritesAssignAndASlotWrittenWithItselfIsUnchanged) {
    RValue* slot = Keep(Real(1.0));
    RValue* text = Keep(objtest::String("kept"));
    Variable_WriteSlot(slot, text, nullptr, kVariableNoIndex);
    ASSERT_EQ(slot->Kind(), RValueKind::String);
    EXPECT_EQ(text->str->RefCount(), 2);
    // Value and destination are the same object here. Releasing the destination without first
    // taking the value would lose the string or upset its count, which must stay at 2 through both
    // entry points.
    Variable_WriteSlot(slot, slot, nullptr, kVariableNoIndex);
    Slot_SetValue(slot, slot, nullptr, kVariableNoIndex);
    EXPECT_EQ(slot->str, text->str);
    EXPECT_EQ(text->str->RefCount(), 2);
    RValue* out = Keep(objtest::String("replaced"));
    Slot_GetValue(out, slot, nullptr, kVariableNoIndex);
    EXPECT_EQ(out->str, text->str);
    EXPECT_EQ(text->str->RefCount(), 3);
}

TEST_F(VariableSlot, WritingAVariableIntoItsOwnElementStoresItsOldValue) {
    RValue* slot = Keep(Real(5.0));
    // The slot turns into an array while it is also the source of the value. The real 5 has to be
    // taken first, or the element would receive the new array instead of the old number.
    Variable_WriteSlot(slot, slot, nullptr, 0);
    RefDynamicArrayOfRValue* array = ArrayOf(slot);
    EXPECT_EQ(Reals(array), (std::vector<double>{5}));
}

// The new value lives inside the object the slot owns: it must be copied
// before the slot's release deletes that object.
struct StringHolder : RValueOwnedObject {
    RValue text;
    StringHolder() {
        RValue_InitUnset(&text);
        RValue_MakeString(&text, "inside the owned object");
    }
    ~StringHolder() override { text.Free(); }
};

TEST_F(VariableSlot, AssignmentCopiesTheNewValueBeforeReleasingTheOld) {
    auto* holder = new StringHolder();
    RValue* slot = Keep(OfKind(RValueKind::Pointer));
    slot->owned = holder;
    // The flag marks the pointer as owned, so that releasing the slot deletes the holder.
    slot->flags = kRValueFlagOwnedPointer;
    Slot_SetValue(slot, &holder->text, nullptr, kVariableNoIndex);
    ASSERT_EQ(slot->Kind(), RValueKind::String);
    EXPECT_STREQ(slot->str->Text(), "inside the owned object");
    // A count of 1 shows that the holder is gone along with its reference, and that only the
    // slot's copy keeps the string.
    EXPECT_EQ(slot->str->RefCount(), 1);
}

// --- Property objects --------------------------------------------------------------

TEST_F(PropertySlot, ReadOnlyPropertyRefusesAssignmentAndReadsWithTheNoIndexValue) {
    KXObjectBase* owner = NewStruct();
    RValue* slot = Keep(ObjectValue(TrackObject(Property_Create(owner, RecordingGetter, nullptr))));
    RValue value = Real(1.0);
    EXPECT_EQ(ReportOf([&] { Variable_WriteSlot(slot, &value, nullptr, kVariableNoIndex); }),
              "Unable to set property");
    // The refused write must not reach the getter either.
    EXPECT_EQ(g_call.calls, 0);
    RValue* out = Out();
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, kVariableNoIndex, false, false));
    EXPECT_TRUE(IsReal(*out, 99.0));
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.self, owner);
    EXPECT_EQ(g_call.other, owner);
    EXPECT_EQ(g_call.argc, 1);
    EXPECT_EQ(g_call.indexKind, RValueKind::Int64);
    // A whole read still passes an index argument: the no-index value, which is the smallest
    // 32-bit integer, widened to Int64.
    EXPECT_EQ(g_call.index, -2147483648LL);
}

TEST_F(PropertySlot, IndexedReadOfAPropertyPassesTheIndexWithoutAReport) {
    KXObjectBase* owner = NewStruct();
    RValue* slot = Keep(ObjectValue(TrackObject(Property_Create(owner, RecordingGetter, nullptr))));
    RValue* out = Out();
    // Indexing a plain real is reported as an error, but for a property the index is simply handed
    // to the getter, which decides what it means.
    EXPECT_TRUE(Variable_ReadSlot(out, slot, nullptr, 4, false, false));
    EXPECT_EQ(g_call.index, 4);
    EXPECT_TRUE(IsReal(*out, 99.0));
}

TEST_F(PropertySlot, SetterGetsTheValueAndTheIndexUnderACountOfOne) {
    KXObjectBase* owner = NewStruct();
    KXObjectBase* property = TrackObject(Property_Create(owner, RecordingGetter, RecordingSetter));
    RValue* slot = Keep(ObjectValue(property));
    RValue value = Real(6.5);
    Variable_WriteSlot(slot, &value, nullptr, 3);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.self, owner);
    EXPECT_EQ(g_call.argc, 1);
    EXPECT_EQ(g_call.newValueKind, RValueKind::Real);
    EXPECT_EQ(g_call.newValueReal, 6.5);
    EXPECT_EQ(g_call.indexKind, RValueKind::Int64);
    EXPECT_EQ(g_call.index, 3);
    // The slot still holds the property: no array was made.
    EXPECT_EQ(slot->obj, property);
}

TEST_F(PropertySlot, UnboundPropertyWorksOnTheAccessingObjectAndNeedsOne) {
    KXObjectBase* self = NewStruct();
    // Created without an owner, so the accessors run on the object given with each access.
    RValue* slot = Keep(ObjectValue(TrackObject(Property_Create(nullptr, RecordingGetter, RecordingSetter))));
    RValue* out = Out();
    Slot_GetValue(out, slot, self, kVariableNoIndex);
    EXPECT_EQ(g_call.self, self);
    EXPECT_EQ(ReportOf([&] { Slot_GetValue(out, slot, nullptr, kVariableNoIndex); }),
              "Dynamically bound property called with NULL self");
    RValue value = Real(1.0);
    EXPECT_EQ(ReportOf([&] { Slot_SetValue(slot, &value, nullptr, kVariableNoIndex); }),
              "Dynamically bound property called with NULL self");
    Error_Suppressed = true;
    // The getter call above already counted 1, so the count is cleared to show that the setter is
    // not run once the suppressed report returns.
    g_call.calls = 0;
    Slot_SetValue(slot, &value, nullptr, kVariableNoIndex);
    EXPECT_EQ(g_call.calls, 0); // nothing to call the setter on
}

TEST_F(PropertySlot, PropertyWithoutGetterReportsOnRead) {
    RValue* slot = Keep(ObjectValue(TrackObject(Property_Create(NewStruct(), nullptr, RecordingSetter))));
    RValue* out = Out();
    EXPECT_EQ(ReportOf([&] { Slot_GetValue(out, slot, nullptr, kVariableNoIndex); }),
              "Unable to get property");
}

TEST_F(PropertySlot, ArrayElementHoldingAPropertyDispatchesWithTheElementIndex) {
    KXObjectBase* self = NewStruct();
    RefDynamicArrayOfRValue* array = MakeArray({1.0, 0.0});
    // Put in place directly and not through a write. The real it replaces holds no reference, so
    // nothing has to be freed first.
    array->items[1] = ObjectValue(TrackObject(Property_Create(nullptr, RecordingGetter, RecordingSetter)));
    RValue* slot = ArraySlot(array);
    RValue* out = Out();
    EXPECT_TRUE(Variable_ReadSlot(out, slot, self, 1, false, false));
    EXPECT_TRUE(IsReal(*out, 99.0));
    EXPECT_EQ(g_call.self, self);
    EXPECT_EQ(g_call.index, 1);
    RValue value = Real(2.0);
    Variable_WriteSlot(slot, &value, self, 1);
    // One getter call and one setter call; the write went to the property in element 1 and did not
    // replace it.
    EXPECT_EQ(g_call.calls, 2);
    EXPECT_EQ(g_call.newValueReal, 2.0);
    EXPECT_EQ(g_call.index, 1);
    EXPECT_EQ(array->items[1].Kind(), RValueKind::Object); // still the property
}

} // namespace

} // namespace variable_slot_cases
