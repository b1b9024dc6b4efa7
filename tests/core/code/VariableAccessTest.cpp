// Variable access of compiled code: built-in and script dispatch, target
// numbers over a small room of instances, the failure messages and the
// writes to every instance a number names.
#include "core/support/SlotTestSupport.h"

#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/PropertyObject.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/VMServices.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace variable_access_cases {

using namespace slottest;

namespace {

// Built-in variables of the test: x (instance, settable), ro (instance, read
// only), then the global group: room (settable) and fps (read only).
constexpr int kX = 0;
// The four indices follow the order of the Variable_BuiltIn_Add calls in SetUp: x, ro, room, fps.
// A new entry put in the middle shifts the later numbers, so both places must change together.
constexpr int kReadOnly = 1;
constexpr int kRoom = 2;
constexpr int kFps = 3;

// Stands in for a field of the instance. The map is keyed by address, so SetUp empties it: a later
// test's instance could land on an address used before and would read the old number.
std::map<const KXObjectBase*, double>& XValues() {
    static std::map<const KXObjectBase*, double> values;
    return values;
}
double s_roomValue = 0;
// Shared by both setters, so a test can tell a write that went through a setter from one that made
// an ordinary member.
int s_setterCalls = 0;

// The map's operator[] adds a zero entry for an unknown object, so an instance whose x was not set
// reads 0 rather than failing.
bool GetX(KXObjectBase* self, int, RValue* out) {
    *out = Real(XValues()[self]);
    return true;
}
bool SetX(KXObjectBase* self, int, RValue* value) {
    ++s_setterCalls;
    XValues()[self] = RValue_ToReal(value);
    return true;
}
// Ignores the object and is registered without a setter, so a write to ro has nothing to call.
bool GetSeven(KXObjectBase*, int, RValue* out) {
    *out = Real(7);
    return true;
}
bool GetRoom(KXObjectBase*, int, RValue* out) {
    *out = Real(s_roomValue);
    return true;
}
bool SetRoom(KXObjectBase*, int, RValue* value) {
    ++s_setterCalls;
    s_roomValue = RValue_ToReal(value);
    return true;
}
bool GetSixty(KXObjectBase*, int, RValue* out) {
    *out = Real(60);
    return true;
}

// What a native property's setter saw.
KXObjectBase* s_seenBarrierOwner = nullptr;
KXObjectBase* s_seenSelf = nullptr;
double s_seenValue = 0;
// Notes the top of the GC root stack while the setter runs. The writing code pops its entry before
// it returns, so a test could not see the owner afterwards.
RValue* RecordingSetter(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue** args) {
    s_seenBarrierOwner = GC_RootStackTop();
    s_seenSelf = self;
    s_seenValue = RValue_ToReal(args[0]);
    return result;
}
// Gives a fixed number, which makes a read that runs the property distinguishable from one that
// hands out the property object itself.
RValue* RecordingGetter(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    *result = Real(-1);
    return result;
}

// Null unless a test sets it. The hook below is installed only by the test that needs it, and
// TearDown removes it again.
KXObjectBase* s_runningStatic = nullptr;
KXObjectBase* RunningStatic() {
    return s_runningStatic;
}

// Each test starts with freshly registered built-ins, three objects, an empty room and reset
// global flags. The test makes its instances with Make, which records them for TearDown, so a test
// that ends early on a failed ASSERT is still cleaned up.
class VariableAccess : public SlotFixture {
protected:
    void SetUp() override {
        SlotFixture::SetUp();
        // The collector's state is global, so it is remembered here and given back in TearDown
        // after the tests' objects are gone.
        m_gcWasEnabled = GC_IsEnabled();
        GC_SetEnabled(true);
        Code_Variable_Init(0, 8, 0);
        // Registration restarts here for every test, which keeps the indices at 0 to 3 however
        // many tests ran before.
        Variable_BuiltIn_Init();
        Variable_BuiltIn_Add("x", GetX, SetX, true);
        Variable_BuiltIn_Add("ro", GetSeven, nullptr, false);
        // Entries added from here on are global: their getters and setters run for any object,
        // while x and ro above use theirs only on instances.
        Variable_BuiltIn_BeginGlobalGroup();
        Variable_BuiltIn_Add("room", GetRoom, SetRoom, true);
        Variable_BuiltIn_Add("fps", GetSixty, nullptr, false);
        // These values are statics of the file and outlive the fixture object, so they have to be
        // reset by hand.
        XValues().clear();
        s_roomValue = 0;
        s_setterCalls = 0;
        s_runningStatic = nullptr;

        Instance_RestoreDefaultResourceHooks();
        Object_ClearAll();
        // Object 6 has 5 as its parent, and -1 means no parent. An instance of 6 therefore answers
        // to the numbers 5 and 6, while 7 stands apart from both.
        Object_Add(new CObject(5, "obj_enemy", -1));
        Object_Add(new CObject(6, "obj_boss", 5));
        Object_Add(new CObject(7, "obj_empty", -1));
        Run_PendingChangeList().Clear();
        Run_PendingActivationList().Clear();
        // The current room points at a member of this fixture, so TearDown must detach it before
        // the fixture object is destroyed.
        Run_SetCurrentRoom(&m_room);
        Instance_SetNextId(kInstanceFirstId);
        Variable_InstanceNotFound = false;

        // Looked up anew for each test, after Code_Variable_Init has set up the registry, instead
        // of being kept from one test to the next.
        hp = objtest::Id("hp");
        score = objtest::Id("score");
    }

    // Undoes SetUp roughly in reverse. The pending lists are emptied before the instances are
    // disposed of, so they hold no pointers to dead instances, and the objects go only after their
    // instances.
    void TearDown() override {
        VM_SetRunningStaticHook(nullptr);
        Run_PendingChangeList().Clear();
        Run_PendingActivationList().Clear();
        for (CInstance* instance : m_instances)
            objtest::DisposeNow(instance);
        Run_SetCurrentRoom(nullptr);
        Object_ClearAll();
        Variable_BuiltIn_Free();
        GC_SetEnabled(m_gcWasEnabled);
        SlotFixture::TearDown();
    }

    // An instance of the object, in the object lists and the id table, and
    // in the room's active list when active.
    CInstance* Make(int objectIndex, bool active = true) {
        // The test gets a plain pointer and must not delete it: m_instances keeps it for TearDown
        // to dispose of.
        auto* instance = new CInstance(objectIndex);
        // An instance made with active false still enters the object lists and the id table. A
        // test that wants it only on a pending list has to take it out of the object lists itself.
        Object_AddInstance(instance);
        Instance_Table().Insert(instance->id, instance);
        if (active) m_room.AddActive(instance);
        m_instances.push_back(instance);
        return instance;
    }

    // Frees the slot first, because the assignment that follows overwrites the value in place and
    // a string or array held there would keep its count.
    static void SetReal(KXObjectBase* object, int id, double value) {
        RValue* slot = object->GetOrAllocSlot(id);
        slot->Free();
        *slot = Real(value);
    }
    // A missing slot or a value of another kind counts as a mismatch, so one check covers both
    // whether the variable exists and what it holds.
    static bool HasReal(KXObjectBase* object, int id, double value) {
        RValue* slot = object->GetSlot(id);
        return slot && slot->Kind() == RValueKind::Real && slot->real == value;
    }
    // Starts as Undefined so that the Unset left by a failed read can be told from an out value
    // that was not touched.
    RValue* Out() { return Keep(OfKind(RValueKind::Undefined)); }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
    int hp = 0;
    int score = 0;

private:
    bool m_gcWasEnabled = false;
};

// The exact comparison is sound here: the tests' numbers are stored and read back without
// arithmetic in between.
bool IsReal(const RValue* v, double d) {
    return v->Kind() == RValueKind::Real && v->real == d;
}

// The attribute makes the compiler check the arguments against the format, where 1 is the format's
// position and 2 that of the first argument.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    // vsnprintf cuts a longer text at 511 characters plus the terminator. An expected message
    // beyond that would fail its comparison, not overrun the buffer.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

} // namespace

// --- Built-in and script dispatch -------------------------------------------

TEST_F(VariableAccess, InstanceBuiltinReadsTheGetterOnInstancesAndAMemberOnStructs) {
    CInstance* a = Make(5);
    // Written straight into the getter's map, so that a result of 12 can only have come through
    // GetX.
    XValues()[a] = 12;
    KXObjectBase* withX = NewStruct();
    *withX->FindOrAllocSlotByName("x") = Real(3);
    KXObjectBase* withoutX = NewStruct();
    // Has no member x of its own and reaches one only through its prototype.
    KXObjectBase* child = NewStruct();
    child->prototype = withX;

    RValue* out = Out();
    EXPECT_TRUE(Variable_GetValueFromObject(a, kX, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 12));
    EXPECT_TRUE(Variable_GetValueFromObject(withX, kX, kVariableNoIndex, out, false, false));
    // The getter would give 0 here, since the map has no entry for this struct. Reading 3 shows
    // that the member was used.
    EXPECT_TRUE(IsReal(out, 3));
    // "x" is a registered name by now; reading it must not add the member.
    EXPECT_FALSE(Variable_GetValueFromObject(withoutX, kX, kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
    EXPECT_FALSE(withoutX->HasVariable("x"));
    // The variable table may not exist at all on an untouched struct, and a null table counts as
    // empty.
    EXPECT_EQ(withoutX->variables ? withoutX->variables->Count() : 0, 0);
    // One level up the prototype.
    EXPECT_TRUE(Variable_GetValueFromObject(child, kX, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 3));
    // Global built-ins read the getter whatever the object.
    s_roomValue = 4;
    // The struct has no member called room, so the 4 can only come from the getter.
    EXPECT_TRUE(Variable_GetValueFromObject(withoutX, kRoom, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 4));
    // A built-in index that names no entry reads nothing.
    EXPECT_FALSE(Variable_GetValueFromObject(a, 9999, kVariableNoIndex, out, false, false));
}

TEST_F(VariableAccess, ScriptVariablesLookOneLevelUpThePrototype) {
    // The chain is o, parent, grand. hp sits one level up and is found; score sits two levels up
    // and must be missed, which fixes the depth of the search at one.
    KXObjectBase* grand = NewStruct();
    KXObjectBase* parent = NewStruct();
    KXObjectBase* o = NewStruct();
    parent->prototype = grand;
    o->prototype = parent;
    SetReal(grand, score, 1);
    SetReal(parent, hp, 2);
    RValue* out = Out();
    EXPECT_TRUE(Variable_GetValueFromObject(o, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 2));
    EXPECT_FALSE(Variable_GetValueFromObject(o, score, kVariableNoIndex, out, false, false));
    // The failed read must not leave a slot behind, or the next read would find a variable nobody
    // wrote.
    EXPECT_EQ(o->FindSlot(score), nullptr);
    // Own slots win over the prototype's.
    SetReal(o, hp, 9);
    EXPECT_TRUE(Variable_GetValueFromObject(o, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 9));
}

TEST_F(VariableAccess, RunningBytecodeStaticStructIsTheLastPlaceLooked) {
    KXObjectBase* statics = NewStruct();
    SetReal(statics, score, 5);
    KXObjectBase* o = NewStruct();
    RValue* out = Out();
    // Read once before the hook is installed, to show that score is found neither on the struct
    // nor on a prototype. The later success then has only the static struct as its source.
    EXPECT_FALSE(Variable_GetValueFromObject(o, score, kVariableNoIndex, out, false, false));
    s_runningStatic = statics;
    VM_SetRunningStaticHook(RunningStatic);
    EXPECT_TRUE(Variable_GetValueFromObject(o, score, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 5));
}

TEST_F(VariableAccess, MissingVariableBecomesAnEmptyArrayWhenAsked) {
    KXObjectBase* o = NewStruct();
    CInstance* a = Make(5);
    RValue* out = Out();
    EXPECT_FALSE(Variable_GetValueFromObject(o, hp, kVariableNoIndex, out, false, false));
    // With the first flag false the miss leaves the object as it was. The same read with the flag
    // true, next, makes the variable.
    EXPECT_EQ(o->FindSlot(hp), nullptr);

    EXPECT_TRUE(Variable_GetValueFromObject(o, hp, kVariableNoIndex, out, true, false));
    RValue* slot = o->FindSlot(hp);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->Kind(), RValueKind::Array);
    EXPECT_EQ(slot->array->length, 0);
    ASSERT_EQ(out->Kind(), RValueKind::Array);
    // Both point at the same array, not at a copy, so an element stored through the out value
    // shows up in the object.
    EXPECT_EQ(out->array, slot->array);

    // The instance reads by id and by object index make one too.
    EXPECT_TRUE(Variable_GetValueFromInstanceId(a->id, score, kVariableNoIndex, out, true, false));
    ASSERT_NE(a->FindSlot(score), nullptr);
    EXPECT_EQ(a->FindSlot(score)->Kind(), RValueKind::Array);
    // The only instance of object 5 is the one made above, so its hp is the slot that must have
    // been created.
    EXPECT_TRUE(Variable_GetValueFromObjectIndex(5, hp, kVariableNoIndex, out, true, false));
    ASSERT_NE(a->FindSlot(hp), nullptr);
    EXPECT_EQ(a->FindSlot(hp)->Kind(), RValueKind::Array);
}

// --- Reads by target number ---------------------------------------------------

TEST_F(VariableAccess, AllTargetGivesTheLastLiveInstanceThatHasTheVariable) {
    // The active list runs 1, no hp, 3, 4 (destroyed), 5 (deactivated). The read by id passes over
    // the last two and ends with 3; counting either of them would give 4 or 5.
    CInstance* a = Make(5);
    Make(6); // no hp
    CInstance* c = Make(5);
    CInstance* dead = Make(5);
    CInstance* asleep = Make(6);
    SetReal(a, hp, 1);
    SetReal(c, hp, 3);
    SetReal(dead, hp, 4);
    SetReal(asleep, hp, 5);
    // The flags are set while the instances stay in every list, so the read has to skip them by
    // flag and not by absence.
    dead->instanceFlags |= kInstanceFlagDestroyed;
    asleep->instanceFlags |= kInstanceFlagDeactivated;

    RValue* out = Out();
    EXPECT_TRUE(Variable_GetValueFromId(-3, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 3));
    // By target id -3 is the first live instance of the active list.
    EXPECT_TRUE(Variable_GetValueFromTargetId(-3, hp, kVariableNoIndex, out, false, false));
    // The same number gives 1 here and 3 above: this read stops at the first live instance, while
    // the other goes on to the last one with the variable.
    EXPECT_TRUE(IsReal(out, 1));
}

// Every instance that has the variable is read in turn: a string or an
// array an earlier instance gave is released before the next one's read,
// also when that one holds a plain number (copied over the out value), so
// only the last instance's value is left in the out value.
TEST_F(VariableAccess, AllTargetReleasesTheValuesEarlierInstancesGave) {
    CInstance* a = Make(5);
    CInstance* b = Make(5);
    CInstance* c = Make(5);
    CInstance* d = Make(5);
    // A second holder of the string outside the instances. It keeps the string alive and lets the
    // test read its count after the slots and the out value are done with it.
    RValue text;
    RValue_MakeUndefined(&text);
    RValue_MakeString(&text, "first");
    a->GetOrAllocSlot(hp)->CopyFrom(&text);
    SetReal(b, hp, 1);
    RefDynamicArrayOfRValue* array = MakeArray({1, 2}, 0);
    // The slot is filled by hand with kind, flags and pointer, so the count it owes the array has
    // to be added by hand too.
    RValue* cSlot = c->GetOrAllocSlot(hp);
    cSlot->kind = static_cast<uint32_t>(RValueKind::Array);
    cSlot->flags = 0;
    cSlot->array = array;
    array->IncRef();
    SetReal(d, hp, 3);
    // The starting counts: 2 for the string, held by the local value and the first slot, and 1 for
    // the array, held by its slot. One count not given back by the read would show as 3 or 2.
    ASSERT_EQ(text.str->RefCount(), 2);
    ASSERT_EQ(array->refcount, 1);

    RValue* out = Out();
    EXPECT_TRUE(Variable_GetValueFromId(-3, hp, kVariableNoIndex, out, false, false));
    // The instances give a string, 1, an array and 3 in turn. Ending with 3 shows that the loop
    // ran past both counted values.
    EXPECT_TRUE(IsReal(out, 3));
    EXPECT_EQ(text.str->RefCount(), 2) << "the first instance's string kept a count of the read";
    EXPECT_EQ(array->refcount, 1) << "the third instance's array kept a count of the read";
    *c->GetSlot(hp) = Real(0); // the fixture deletes the array it made
    // Gives back the test's own count. The one in the first instance's slot remains and goes with
    // the instance.
    text.Free();
}

// Pins a listed departure: a read releases the string the out value held,
// and a targeted read that finds no instance leaves the out value unset
// rather than as the caller handed it in.
TEST_F(VariableAccess, AReadReleasesWhatTheOutValueHeldAndAFailedTargetedReadLeavesItUnset) {
    CInstance* a = Make(5);
    SetReal(a, hp, 4);
    RValue keeper;
    RValue_MakeUndefined(&keeper);
    RValue_MakeString(&keeper, "held");
    RValue* out = Out();
    out->CopyFrom(&keeper);
    // One count is the keeper's and one the out value's, so a drop to 1 after the read means the
    // out value let go.
    ASSERT_EQ(keeper.str->RefCount(), 2);
    EXPECT_TRUE(Variable_GetValueFromObject(a, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 4));
    EXPECT_EQ(keeper.str->RefCount(), 1) << "the out value's count was given back";

    // Filled again so that the failing read below also has something to release.
    out->CopyFrom(&keeper);
    // Number 77 names nothing and the checked read reports that. Suppression lets the call return
    // false so its effect on the out value can be examined.
    Error_Suppressed = true;
    EXPECT_FALSE(Variable_GetValueFromTargetIdChecked(77, hp, kVariableNoIndex, out));
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
    // The count is back at 1 although the read failed: the release does not depend on finding an
    // instance.
    EXPECT_EQ(keeper.str->RefCount(), 1);
    keeper.Free();
}

TEST_F(VariableAccess, NooneReadsUndefinedAndOtherNegativesNothing) {
    Make(5);
    // Starts as a number, so Undefined afterwards shows that the read for -4 wrote the out value
    // and did not merely succeed.
    RValue* out = Keep(Real(8));
    EXPECT_TRUE(Variable_GetValueFromId(-4, hp, kVariableNoIndex, out, false, false));
    EXPECT_EQ(out->Kind(), RValueKind::Undefined);
    Error_Suppressed = true;
    // -3 and -4 are left out because they have meanings of their own. For the numbers here the
    // read by id raises an error, while the read by target id only sets the not-found flag.
    for (int target : {-1, -2, -5, -100}) {
        // Both flags are cleared on every turn, or one left from the previous number would satisfy
        // the check for this one.
        Error_Pending = false;
        EXPECT_FALSE(Variable_GetValueFromId(target, hp, kVariableNoIndex, out, false, false)) << target;
        EXPECT_TRUE(Error_Pending) << target;
        Variable_InstanceNotFound = false;
        EXPECT_FALSE(Variable_GetValueFromTargetId(target, hp, kVariableNoIndex, out, false, false))
            << target;
        EXPECT_TRUE(Variable_InstanceNotFound) << target;
    }
}

TEST_F(VariableAccess, ObjectIndexFindsChildrenAndPendingInstances) {
    // The only instance at first. It belongs to object 6 and is asked for under 5, its parent's
    // number.
    CInstance* boss = Make(6);
    SetReal(boss, hp, 60);
    RValue* out = Out();
    // A child's instance is in its parent's list.
    EXPECT_TRUE(Variable_GetValueFromTargetId(5, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 60));
    EXPECT_TRUE(Variable_GetValueFromObjectIndex(5, hp, kVariableNoIndex, out, false, false));

    // An instance only on the pending-change list: found through its
    // ancestor by the target read, by exact index only by the index read.
    CInstance* pending = Make(6, false);
    for (int i : {5, 6})
        Object_FindByIndex(i)->RemoveInstance(pending);
    SetReal(pending, hp, 61);
    // With boss out of the running, the object lists hold no live instance and the search has to
    // move on to the pending lists. Otherwise it would stop at 60.
    boss->instanceFlags |= kInstanceFlagDeactivated;
    Run_PendingChangeList().Add(pending);
    EXPECT_TRUE(Variable_GetValueFromTargetId(5, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 61));
    // The pending instance's own index is 6, so the exact comparison fails for 5 even though 5 is
    // its parent.
    EXPECT_FALSE(Variable_GetValueFromObjectIndex(5, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(Variable_GetValueFromObjectIndex(6, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 61));

    // Then the pending-activation list.
    Run_PendingChangeList().Clear();
    // The change list was emptied just before, so a hit can now come only from the activation
    // list.
    Run_PendingActivationList().Add(pending);
    EXPECT_TRUE(Variable_GetValueFromTargetId(5, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 61));
    EXPECT_TRUE(Variable_GetValueFromObjectIndex(6, hp, kVariableNoIndex, out, false, false));
}

TEST_F(VariableAccess, InstanceIdReadsRefuseOnlyDestroyedInstances) {
    CInstance* a = Make(5);
    SetReal(a, hp, 1);
    RValue* out = Out();
    // Assigned, not or-ed, so that exactly one flag is in force. The later assignment of the
    // destroyed flag likewise removes this one.
    a->instanceFlags = kInstanceFlagDeactivated;
    EXPECT_TRUE(Variable_GetValueFromTargetId(a->id, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(Variable_GetValueFromInstanceId(a->id, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 1));
    // An object-index read wants a live instance.
    EXPECT_FALSE(Variable_GetValueFromObjectIndex(5, hp, kVariableNoIndex, out, false, false));
    a->instanceFlags = kInstanceFlagDestroyed;
    EXPECT_FALSE(Variable_GetValueFromTargetId(a->id, hp, kVariableNoIndex, out, false, false));
    EXPECT_FALSE(Variable_GetValueFromInstanceId(a->id, hp, kVariableNoIndex, out, false, false));
    EXPECT_FALSE(Variable_GetValueFromInstanceId(123456, hp, kVariableNoIndex, out, false, false));
}

TEST_F(VariableAccess, InstanceNotFoundIsSetOnAMissAndClearedOnTheNextSearch) {
    CInstance* a = Make(5);
    SetReal(a, hp, 1);
    RValue* out = Out();
    // Object 7 exists but has no instances, which counts as a missing instance just like an
    // unknown number.
    EXPECT_FALSE(Variable_GetValueFromTargetId(7, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(Variable_InstanceNotFound);
    EXPECT_TRUE(Variable_GetValueFromTargetId(5, hp, kVariableNoIndex, out, false, false));
    EXPECT_FALSE(Variable_InstanceNotFound);
    // Found but without the variable: not a missing instance.
    EXPECT_FALSE(Variable_GetValueFromTargetId(5, score, kVariableNoIndex, out, false, false));
    EXPECT_FALSE(Variable_InstanceNotFound);
    // Without a room, -3 finds nothing.
    Run_SetCurrentRoom(nullptr);
    // The instance still exists and is in its object's list, but -3 goes through the current room,
    // and there is none.
    EXPECT_FALSE(Variable_GetValueFromTargetId(-3, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(Variable_InstanceNotFound);
    Error_Suppressed = true;
    EXPECT_FALSE(Variable_GetValueFromId(-3, hp, kVariableNoIndex, out, false, false));
}

TEST_F(VariableAccess, ObjectAndOtherTargetValues) {
    CInstance* a = Make(5);
    SetReal(a, hp, 1);
    KXObjectBase* s = NewStruct();
    SetReal(s, hp, 2);
    RValue* out = Out();
    // A number value works as a target number, in this case an instance id.
    RValue target = Real(a->id);
    Variable_GetValueFromTarget(&target, hp, kVariableNoIndex, out);
    EXPECT_TRUE(IsReal(out, 1));
    target = ObjectValue(s);
    Variable_GetValueFromTarget(&target, hp, kVariableNoIndex, out);
    EXPECT_TRUE(IsReal(out, 2));
    EXPECT_TRUE(Variable_GetValueFromTargetChecked(&target, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 2));
    // An object value that lacks the variable reads nothing and says nothing
    // through the unchecked form; other kinds read nothing at all.
    target = ObjectValue(s);
    Variable_GetValueFromTarget(&target, score, kVariableNoIndex, out);
    // The out value held 2 from the read before, so the failed read on an object value has cleared
    // it.
    EXPECT_EQ(out->Kind(), RValueKind::Unset);
    RValue undefined = OfKind(RValueKind::Undefined);
    *out = Real(3);
    Variable_GetValueFromTarget(&undefined, hp, kVariableNoIndex, out);
    // An undefined target leaves the out value alone at 3, unlike the failed read above, which
    // turned it into Unset.
    EXPECT_TRUE(IsReal(out, 3));
    // An integer target counts as a number too: 5 is taken as the object index and leads to the
    // instance whose hp is 1.
    RValue int64Target = OfKind(RValueKind::Int64, 5);
    EXPECT_TRUE(Variable_GetValueFromTargetChecked(&int64Target, hp, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 1));
}

// --- Failure messages -------------------------------------------------------

TEST_F(VariableAccess, CheckedReadsReportWithTheirNumbers) {
    CInstance* a = Make(5);
    KXObjectBase* s = NewStruct();
    RValue* element = Keep(Real(1));
    // Writing element 1 of a missing variable creates an array of length 2, elements 0 and 1. That
    // is the 2 shown in the range messages below.
    ASSERT_TRUE(Variable_SetValueOnObject(a, hp, 1, element)); // hp: array of 2
    ASSERT_TRUE(Variable_SetValueOnObject(s, hp, 1, element));
    RValue* out = Out();
    const char* hpName = Code_Variable_GetName(nullptr, 0, hp);
    // The struct message prints the variable's name, so the test first makes sure that names
    // resolve from ids at all.
    ASSERT_STREQ(hpName, "hp");
    RValue structTarget = ObjectValue(s);
    RValue instanceTarget = ObjectValue(a);
    // 42 is neither an object of the test nor an instance id.
    RValue numberTarget = Real(42);

    struct Case {
        const char* what;
        std::function<void()> read;
        std::string expected;
    };
    // The number before the dot depends on the route: the instance id for a read by target id, the
    // object index for a read by id, -1 for a struct value, and the object index 5 for an instance
    // passed as a value.
    const std::vector<Case> cases = {
        {"object without live instance", [&] { Variable_GetValueFromTargetIdChecked(7, hp, 0, out); },
         "Unable to find any instance for object index '7' name 'obj_empty'"},
        {"unknown object", [&] { Variable_GetValueFromTargetIdChecked(42, hp, 0, out); },
         "Unable to find any instance for object index '42' name '<undefined>'"},
        {"missing variable by target id",
         [&] { Variable_GetValueFromTargetIdChecked(a->id, score, kVariableNoIndex, out); },
         Text("Variable Get %d (%d, %d)", a->id, score, kVariableNoIndex)},
        {"element out of range by target id",
         [&] { Variable_GetValueFromTargetIdChecked(a->id, hp, 5, out); },
         Text("Variable Index [5] out of range [2] - %d.%d(%d,%d)", a->id, hp, hp, 5)},
        {"element out of range by object index",
         [&] { Variable_GetValueFromId(5, hp, 3, out, false, false); },
         Text("Variable Index [3] out of range [2] - 5.%d(%d,3)", hp, hp)},
        {"missing variable by id", [&] { Variable_GetValueFromId(5, score, 0, out, false, false); },
         Text("Variable Get 5 (%d, 0)", score)},
        {"self by id", [&] { Variable_GetValueFromId(-1, hp, 0, out, false, false); },
         Text("Variable Get -1 (%d, 0)", hp)},
        {"struct value without the variable",
         [&] {
             Variable_GetValueFromTargetChecked(&structTarget, score, kVariableNoIndex, out, false, false);
         },
         Text("Unable to get variable score from object %p\n", static_cast<void*>(s))},
        {"struct value element out of range",
         [&] { Variable_GetValueFromTargetChecked(&structTarget, hp, 4, out, false, false); },
         Text("Variable Index [4] out of range [2] - -1.%d(%d,4)", hp, hp)},
        {"instance value element out of range",
         [&] { Variable_GetValueFromTargetChecked(&instanceTarget, hp, 4, out, false, false); },
         Text("Variable Index [4] out of range [2] - 5.%d(%d,4)", hp, hp)},
        {"number value naming nothing",
         [&] { Variable_GetValueFromTargetChecked(&numberTarget, hp, 0, out, false, false); },
         Text("Variable Get 42 (%d, 0)", hp)},
    };
    for (const Case& c : cases) {
        // The flag is global and the preceding case may have set it, so each case begins from a
        // clear one.
        Variable_InstanceNotFound = false;
        ArrayIndexErrorRecord.failed = 1; // a stale failure must not be reported
        // ReportOf runs the read and hands back the message it raised, so the whole text is
        // compared, line ends included.
        EXPECT_EQ(ReportOf(c.read), c.expected) << c.what;
        // The reporting path must clear the owner as well, or it would still point at this case's
        // object when the next access begins.
        EXPECT_EQ(Variable_CurrentSlotOwner, nullptr) << c.what;
    }
}

TEST_F(VariableAccess, WriteFailuresReportWithTheirNumbers) {
    CInstance* dead = Make(5);
    // The one instance of object 5 stays in the room and in the object's list, so the writes below
    // do find it and must turn it down for its flag.
    dead->instanceFlags = kInstanceFlagDestroyed;
    KXObjectBase* s = NewStruct();
    RValue* value = Keep(Real(1));

    struct Case {
        const char* what;
        std::function<void()> write;
        std::string expected;
    };
    // A write to an unknown object names it '(null)', where a checked read says '<undefined>'. The
    // name is also left out for -3 and for an instance id, so the texts are pinned separately.
    const std::vector<Case> cases = {
        {"read-only global built-in", [&] { Variable_SetValueOnObject(s, kFps, kVariableNoIndex, value); },
         "unable to set built in variable fps\n"},
        {"read-only instance built-in",
         [&] { Variable_SetValueOnObject(dead, kReadOnly, kVariableNoIndex, value); },
         "unable to set built in variable ro\n"},
        {"all without live instance", [&] { Variable_SetValueOnId(-3, hp, kVariableNoIndex, value); },
         "Unable to find any instance for object index '-3'"},
        {"unknown instance id", [&] { Variable_SetValueOnId(123456, hp, kVariableNoIndex, value); },
         "Unable to find any instance for object index '123456'"},
        {"object whose instances are destroyed",
         [&] { Variable_SetValueOnId(5, hp, kVariableNoIndex, value); },
         "Unable to find any instance for object index '5' name 'obj_enemy'"},
        {"unknown object", [&] { Variable_SetValueOnId(42, hp, kVariableNoIndex, value); },
         "Unable to find any instance for object index '42' name '(null)'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportOf(c.write), c.expected) << c.what;
    // None of the failed writes above may have stored anything in the destroyed instance on the
    // way to its report.
    EXPECT_EQ(dead->FindSlot(hp), nullptr);

    // Under suppression the stated results follow.
    Error_Suppressed = true;
    EXPECT_FALSE(Variable_SetValueOnObject(s, kFps, kVariableNoIndex, value));
    EXPECT_FALSE(Variable_SetValueOnId(5, hp, kVariableNoIndex, value));
    // A destroyed instance by id is dropped without a report.
    Error_Pending = false;
    // By object number the same instance leads to an error, but by its own id the write only
    // returns false.
    EXPECT_FALSE(Variable_SetValueOnId(dead->id, hp, kVariableNoIndex, value));
    EXPECT_FALSE(Error_Pending);
    EXPECT_EQ(dead->FindSlot(hp), nullptr);
}

TEST_F(VariableAccess, CurrentSlotOwnerIsClearedOnEveryReturn) {
    CInstance* a = Make(5);
    KXObjectBase* s = NewStruct();
    SetReal(s, hp, 1);
    RValue* value = Keep(Real(2));
    RValue* out = Out();
    RValue target = ObjectValue(s);
    // Any non-null pointer would do as the leftover owner; a live object keeps it valid should
    // something look at it.
    KXObjectBase* stale = s;
    // The order matters. The read that makes arrays gives the instance's hp an empty one, the
    // write at 3 lengthens it, and index 99 at the end then lies outside it and takes the
    // reporting path.
    const std::vector<std::function<void()>> operations = {
        [&] { Variable_GetValueFromObject(s, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromObject(s, score, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromObject(s, score, kVariableNoIndex, out, true, false); },
        [&] { Variable_GetValueFromObject(nullptr, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromTargetId(5, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromTargetId(7, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromInstanceId(a->id, hp, kVariableNoIndex, out, true, false); },
        [&] { Variable_GetValueFromObjectIndex(5, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromId(-3, hp, kVariableNoIndex, out, false, false); },
        [&] { Variable_GetValueFromTarget(&target, hp, kVariableNoIndex, out); },
        [&] { Variable_SetValueOnObject(s, hp, kVariableNoIndex, value); },
        [&] { Variable_SetValueOnObject(a, kX, kVariableNoIndex, value); },
        [&] { Variable_SetValueOnId(5, hp, 3, value); },
        [&] { Variable_GetValueFromTargetIdChecked(a->id, hp, 99, out); }, // reports
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        // Planted before each operation, so a null afterwards must have been written by that
        // operation and not left by the one before.
        Variable_CurrentSlotOwner = stale;
        // Used here to run the operation and catch a possible report; the text itself is not
        // looked at.
        ReportOf(operations[i]);
        EXPECT_EQ(Variable_CurrentSlotOwner, nullptr) << "operation " << i;
    }
}

// --- Writes -----------------------------------------------------------------

TEST_F(VariableAccess, BuiltinWritesGoToSettersOnInstancesAndMembersOnStructs) {
    CInstance* a = Make(5);
    KXObjectBase* s = NewStruct();
    RValue* value = Keep(Real(7));
    EXPECT_TRUE(Variable_SetValueOnObject(a, kX, kVariableNoIndex, value));
    // The write is checked in the setter's own storage, so it does not rely on the read path being
    // right.
    EXPECT_EQ(XValues()[a], 7);
    EXPECT_EQ(s_setterCalls, 1);
    // A struct gets an ordinary member; the getter is not involved.
    EXPECT_TRUE(Variable_SetValueOnObject(s, kX, kVariableNoIndex, value));
    // Still 1 from the instance write. The struct's value went into a member without running the
    // setter.
    EXPECT_EQ(s_setterCalls, 1);
    RValue* out = Out();
    EXPECT_TRUE(Variable_GetValueFromObject(s, kX, kVariableNoIndex, out, false, false));
    EXPECT_TRUE(IsReal(out, 7));
    // A member made by name is the one written.
    KXObjectBase* named = NewStruct();
    *named->FindOrAllocSlotByName("x") = Real(1);
    // The write goes by built-in index while the member was made by name. Both must reach the same
    // slot, or the object would carry two variables called x.
    EXPECT_TRUE(Variable_SetValueOnObject(named, kX, kVariableNoIndex, value));
    EXPECT_TRUE(IsReal(named->FindSlotByName("x"), 7));
    // Global built-ins use the setter on any object.
    EXPECT_TRUE(Variable_SetValueOnObject(s, kRoom, kVariableNoIndex, value));
    // The target is the same struct that got a member for x, so it is the global group and not the
    // kind of object that sends this write to the setter.
    EXPECT_EQ(s_roomValue, 7);
}

TEST_F(VariableAccess, ScriptWritesShadowThePrototypeUnlessItHoldsANativeProperty) {
    KXObjectBase* parent = NewStruct();
    KXObjectBase* o = NewStruct();
    o->prototype = parent;
    SetReal(parent, hp, 1);
    RValue* value = Keep(Real(5));
    EXPECT_TRUE(Variable_SetValueOnObject(o, hp, kVariableNoIndex, value));
    EXPECT_TRUE(HasReal(o, hp, 5));
    // The write made a slot on the child and left the prototype's 1 alone, since other objects may
    // share that prototype.
    EXPECT_TRUE(HasReal(parent, hp, 1));

    // Sits on the prototype only. A write through the child has to find it there before it decides
    // to make a slot of its own.
    KXObjectBase* property = TrackObject(Property_Create(nullptr, RecordingGetter, RecordingSetter));
    *parent->GetOrAllocSlot(score) = ObjectValue(property);
    // The static may hold a pointer from an earlier test, so it is cleared to make sure the value
    // checked below comes from this call.
    s_seenBarrierOwner = nullptr;
    EXPECT_TRUE(Variable_SetValueOnObject(o, score, kVariableNoIndex, value));
    // No slot of its own means that the value was handed to the property's setter instead of
    // shadowing it.
    EXPECT_EQ(o->FindSlot(score), nullptr);
    EXPECT_EQ(s_seenValue, 5);
    // The setter gets the object that was written to, not the prototype on which the property
    // lives.
    EXPECT_EQ(s_seenSelf, o);
    // During the call the written object is also on top of the GC root stack, and the stack must
    // be empty again once the write returns.
    EXPECT_EQ(s_seenBarrierOwner, o);
    EXPECT_EQ(GC_RootStackTop(), nullptr);
}

TEST_F(VariableAccess, WritesByNumberReachEveryInstanceTheNumberNames) {
    CInstance* enemy = Make(5);
    CInstance* boss = Make(6);
    CInstance* asleep = Make(5);
    // Stays in the lists of object 5 and the room, so the writes by object and by -3 meet it and
    // have to pass it over.
    asleep->instanceFlags = kInstanceFlagDeactivated;
    CInstance* other = Make(7);
    // This instance and the activating one are taken out of both object lists, so only the pending
    // lists lead to them.
    CInstance* pendingBoss = Make(6, false);
    for (int i : {5, 6})
        Object_FindByIndex(i)->RemoveInstance(pendingBoss);
    CInstance* activating = Make(6, false);
    for (int i : {5, 6})
        Object_FindByIndex(i)->RemoveInstance(activating);
    Run_PendingChangeList().Add(pendingBoss);
    Run_PendingActivationList().Add(activating);
    RValue* value = Keep(Real(3));

    // Object 5: its list (the child's instances included) and both pending
    // lists by ancestor.
    EXPECT_TRUE(Variable_SetValueOnId(5, hp, kVariableNoIndex, value));
    for (CInstance* written : {enemy, boss, pendingBoss, activating})
        EXPECT_TRUE(HasReal(written, hp, 3)) << written->id;
    EXPECT_EQ(asleep->FindSlot(hp), nullptr);
    // An instance of 7, which is not a child of 5, so it is the check that the write does not
    // spread too far.
    EXPECT_EQ(other->FindSlot(hp), nullptr);

    // -3: every live instance of the active list.
    RValue* four = Keep(Real(4));
    EXPECT_TRUE(Variable_SetValueOnId(-3, hp, kVariableNoIndex, four));
    for (CInstance* written : {enemy, boss, other})
        EXPECT_TRUE(HasReal(written, hp, 4)) << written->id;
    EXPECT_EQ(asleep->FindSlot(hp), nullptr);
    // The pending instance was not added to the room's active list, so the write of 4 passes it by
    // and the 3 from before remains.
    EXPECT_TRUE(HasReal(pendingBoss, hp, 3));

    // An instance id, deactivated or not.
    RValue* five = Keep(Real(5));
    // Named by its id, the deactivated instance is written for the first time, though both group
    // writes skipped it.
    EXPECT_TRUE(Variable_SetValueOnId(asleep->id, hp, kVariableNoIndex, five));
    EXPECT_TRUE(HasReal(asleep, hp, 5));
    RValue target = Real(other->id);
    EXPECT_TRUE(Variable_SetValueOnTarget(&target, hp, kVariableNoIndex, five));
    EXPECT_TRUE(HasReal(other, hp, 5));
    target = ObjectValue(enemy);
    EXPECT_TRUE(Variable_SetValueOnTarget(&target, hp, kVariableNoIndex, five));
    EXPECT_TRUE(HasReal(enemy, hp, 5));
    RValue undefined = OfKind(RValueKind::Undefined);
    EXPECT_FALSE(Variable_SetValueOnTarget(&undefined, hp, kVariableNoIndex, five));
    // The number for self means nothing to this function, so the write is refused, as the read by
    // id refuses it above.
    EXPECT_FALSE(Variable_SetValueOnId(-1, hp, kVariableNoIndex, five));

    // Without a room, -3 writes nothing.
    Run_SetCurrentRoom(nullptr);
    EXPECT_FALSE(Variable_SetValueOnId(-3, hp, kVariableNoIndex, value));
    // Checked after successful and refused writes alike: each one must leave the GC root stack as
    // it found it.
    EXPECT_EQ(GC_RootStackTop(), nullptr);
}

// --- The inline access of compiled code --------------------------------------

namespace {

// Compares kind, flags and the payload as one 64-bit integer instead of the numeric value. For an
// Int32 that includes the upper half, which a comparison of the number would ignore.
bool SameValue(const RValue& a, const RValue& b) {
    return a.kind == b.kind && a.flags == b.flags && a.i64 == b.i64;
}

// The inline read, as game code tries it before the general one.
bool InlineRead(KXObjectBase* object, int id, RValue* out) {
    // The built-in attempt runs only when the own-slot attempt declines. A false result from both
    // means the caller must use the general read.
    return Variable_TryGetOwnPlain(object, id, out) || Variable_TryGetBuiltinOfInstance(object, id, out);
}

} // namespace

TEST_F(VariableAccess, InlineReadsGiveWhatTheGeneralReadGivesOrDecline) {
    CInstance* a = Make(5);
    XValues()[a] = 12;
    s_roomValue = 4;
    KXObjectBase* parent = NewStruct();
    KXObjectBase* child = NewStruct();
    child->prototype = parent;
    SetReal(parent, hp, 3);
    KXObjectBase* property = TrackObject(Property_Create(nullptr, RecordingGetter, RecordingSetter));

    // The number is 7 in the low word. The filled high word shows whether the inline copy carries
    // the whole payload, as the general read does.
    const RValue int32 = OfKind(RValueKind::Int32, int64_t(0x5A5A5A5A00000007)); // high word is noise
    // Several rows share one instance and one slot, and each stored value replaces that of the row
    // before. Rows without a stored value use ids or objects that those rows do not change.
    const struct {
        const char* what;
        KXObjectBase* object;
        int id;
        const RValue* stored; // into the object's own slot first; none: left as it is
        bool inlined;
    } cases[] = {
        {"real", a, hp, Keep(Real(2.5)), true},
        {"int32", a, hp, Keep(int32), true},
        {"int64", a, hp, Keep(OfKind(RValueKind::Int64, -9)), true},
        {"bool", a, hp, Keep(OfKind(RValueKind::Bool, 0)), true},
        {"undefined", a, hp, Keep(OfKind(RValueKind::Undefined)), true},
        {"string", a, hp, KeepString("text"), false},
        {"property", a, hp, Keep(ObjectValue(property)), false},
        {"real on a struct", NewStruct(), hp, Keep(Real(-1)), true},
        {"prototype's only", child, hp, nullptr, false},
        {"nowhere", a, score, nullptr, false},
        {"instance built-in", a, kX, nullptr, true},
        {"read-only built-in", a, kReadOnly, nullptr, true},
        {"global built-in", a, kRoom, nullptr, true},
        {"built-in on a struct", child, kX, nullptr, false},
        {"no such built-in", a, 9999, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assign replaces what the previous row left there, which may be a counted string.
        if (c.stored) c.object->GetOrAllocSlot(c.id)->Assign(c.stored);
        // Both start from the same value, so a difference after the two reads comes from the
        // reads.
        RValue general = OfKind(RValueKind::Undefined), inlined = OfKind(RValueKind::Undefined);
        Variable_GetValueFromObject(c.object, c.id, kVariableNoIndex, &general, false, false);
        EXPECT_EQ(InlineRead(c.object, c.id, &inlined), c.inlined);
        // After a declined read the out value carries no promise, so only the refusal itself is
        // checked.
        if (c.inlined) {
            EXPECT_TRUE(SameValue(inlined, general));
        }
        double real = 0;
        const bool isReal = general.Kind() == RValueKind::Real;
        // The id test leaves out the built-ins. Reading x gives the real 12 inline, but it comes
        // from a getter and not from an own slot, so the real-only read must decline it.
        const bool ownReal = c.inlined && isReal && c.id == hp;
        EXPECT_EQ(Variable_TryGetOwnReal(c.object, c.id, &real), ownReal);
        if (ownReal) {
            EXPECT_EQ(real, general.real);
        }
        // The general read of the string row leaves a counted value here, which has to be given
        // back on every turn.
        general.Free();
        inlined.Free();
    }
    EXPECT_EQ(Variable_CurrentSlotOwner, nullptr);
}

TEST_F(VariableAccess, InlineWritesLeaveWhatTheGeneralWriteLeavesOrDecline) {
    const RValue int32 = OfKind(RValueKind::Int32, int64_t(0x5A5A5A5A00000007));
    // The null entry stands for a struct without the slot. The inline write must decline it and
    // leave making the slot to the general write.
    const RValue* olds[] = {Keep(Real(1)), Keep(int32), Keep(OfKind(RValueKind::Bool, 0)), KeepString("old"),
                            nullptr};
    const RValue* news[] = {Keep(Real(2)), Keep(int32), Keep(OfKind(RValueKind::Undefined)), KeepString("new")};
    // Both sides must be plain: an old string would need its count released and a new one its
    // count raised. Of the 20 pairs, three old and three new plain kinds give 9 that go inline.
    auto plain = [](const RValue* v) { return v && v->Kind() != RValueKind::String; };
    for (const RValue* old : olds) {
        for (const RValue* value : news) {
            SCOPED_TRACE(std::string(old ? RValue_KindName(old) : "no slot") + " <- " + RValue_KindName(value));
            // Fresh structs for each pair, so no slot or kind from an earlier pair can influence
            // the result.
            KXObjectBase* inlined = NewStruct();
            KXObjectBase* general = NewStruct();
            if (old) {
                inlined->GetOrAllocSlot(hp)->Assign(old);
                general->GetOrAllocSlot(hp)->Assign(old);
            }
            const bool expected = plain(old) && plain(value);
            // A refusal here is as much a result as a success: the caller relies on false to go on
            // to the general write.
            EXPECT_EQ(Variable_TrySetOwnPlain(inlined, hp, value), expected);
            if (!expected) continue;
            // The general write takes a non-const pointer, while the table holds its values as
            // const because they are reused for every old value.
            Variable_SetValueOnObject(general, hp, kVariableNoIndex, const_cast<RValue*>(value));
            // The comparison covers the raw payload, so the Int32 pair also shows that its high
            // word is stored alike on both ways.
            EXPECT_TRUE(SameValue(*inlined->GetSlot(hp), *general->GetSlot(hp)));
        }
    }

    // Built-ins of an instance go to the setter; a read-only one and a
    // struct's member are the general write's.
    CInstance* a = Make(5);
    RValue* seven = Keep(Real(7));
    EXPECT_TRUE(Variable_TrySetBuiltinOfInstance(a, kX, seven));
    EXPECT_EQ(XValues()[a], 7);
    EXPECT_TRUE(Variable_TrySetBuiltinOfInstance(a, kRoom, seven));
    EXPECT_EQ(s_roomValue, 7);
    // One call for x and one for room, so each inline write ran its setter exactly once.
    EXPECT_EQ(s_setterCalls, 2);
    // Declined quietly with false. The general write is the one that reports a read-only variable.
    EXPECT_FALSE(Variable_TrySetBuiltinOfInstance(a, kReadOnly, seven));
    EXPECT_FALSE(Variable_TrySetBuiltinOfInstance(NewStruct(), kX, seven));
    // hp is a script variable and not a built-in, so this path declines it even though the target
    // is an instance.
    EXPECT_FALSE(Variable_TrySetBuiltinOfInstance(a, hp, seven));
    // The count has not moved, so none of the three refusals ran a setter before giving up.
    EXPECT_EQ(s_setterCalls, 2);
    EXPECT_EQ(Variable_CurrentSlotOwner, nullptr);
}

} // namespace variable_access_cases
