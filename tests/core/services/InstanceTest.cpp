/*
 * Tests the life of an instance, from the id and fields it gets at construction, through the lists
 * it joins, to what PreFree and delete take away again. Each test starts with objects 40 and 41 in
 * the object table and mostly gets its instances from the fixture, which disposes them afterwards.
 * The object table, id counter, With list, pending lists, resource hooks and current room are
 * shared by the whole process. A test that fills or changes one the fixture does not reset
 * therefore has to empty or restore it itself.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/gc/GCObjectTable.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"

#include <gtest/gtest.h>

#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace instance_cases {

using namespace objtest;

namespace {

// Objects 40 (parent) and 41 (child of 40) in the object table for a test.
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty table, so indexes 39 and 42 are certain to be missing whatever ran
        // before.
        Object_ClearAll();
        Object_Add(new CObject(40, "obj_parent", -1));
        Object_Add(new CObject(41, "obj_child", 40));
        Instance_RestoreDefaultResourceHooks();
    }
    void TearDown() override {
        // Instances go before the object table is cleared, because each holds a pointer to its
        // CObject.
        for (CInstance* instance : m_made)
            DisposeNow(instance);
        Object_ClearAll();
        Run_SetCurrentRoom(nullptr);
        Instance_RestoreDefaultResourceHooks();
    }
    // The fixture owns the result: a test that disposes it itself must call Forget first, or
    // TearDown disposes it a second time.
    CInstance* Make(int objectIndex) {
        auto* instance = new CInstance(objectIndex);
        m_made.push_back(instance);
        return instance;
    }
    // The instance leaves the list of those TearDown disposes.
    void Forget(CInstance* instance) { std::erase(m_made, instance); }

private:
    std::vector<CInstance*> m_made;
};

// Copies the object's instance list in link order. An unknown index gives an empty vector, just
// like an object without instances.
std::vector<CInstance*> ObjectList(int objectIndex) {
    std::vector<CInstance*> out;
    CObject* object = Object_FindByIndex(objectIndex);
    for (CObjectInstanceNode* node = object ? object->instances : nullptr; node && node->instance;
         node = node->next)
        out.push_back(node->instance);
    return out;
}

// The counting hooks are lambdas without captures, so their counts live here; the test that
// installs them resets both first.
int s_physicsCalls = 0;
int s_collisionCalls = 0;

} // namespace

TEST_F(InstanceFixture, InstancesTakeConsecutiveIdsFrom100000) {
    // The counter is global, so it is set back here; otherwise the ids would depend on how many
    // instances earlier tests made.
    Instance_SetNextId(kInstanceFirstId);
    CInstance* a = Make(40);
    CInstance* b = Make(41);
    EXPECT_EQ(a->id, 100000);
    EXPECT_EQ(b->id, 100001);
    // An id passed to the constructor is used as it is. This instance is not in the fixture's
    // list, so the test disposes it.
    CInstance* fixed = new CInstance(40, 123456);
    EXPECT_EQ(fixed->id, 123456);
    DisposeNow(fixed);
}

TEST_F(InstanceFixture, NewInstanceIsKindOneWithTheSharedInstancePrototype) {
    // The constructor reads this global count into fixedSlotCount; it goes back to 0 at the end so
    // later tests are not affected.
    Instance_SetVariableCount(7);
    CInstance* a = Make(40);
    CInstance* b = Make(41);
    EXPECT_EQ(a->objectKind, kObjectKindInstance);
    EXPECT_EQ(a->fixedSlotCount, 7);
    // Seven slots are announced, but no storage for them exists yet.
    EXPECT_EQ(a->fixedSlots, nullptr);
    EXPECT_EQ(a->defaultSlotKind, RValueKind::Unset);
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->className, "[[Instance]]");
    EXPECT_GE(a->tableIndex, 0);
    EXPECT_EQ(a->object, Object_FindByIndex(40));
    EXPECT_EQ(a->objectIndex, 40);
    EXPECT_EQ(a->instanceFlags, 0);
    Instance_SetVariableCount(0);
}

TEST_F(InstanceFixture, AlarmsOutsideZeroToElevenReadMinusOneAndIgnoreWrites) {
    CInstance* a = Make(40);
    struct Case {
        int n;
        int written;
        int read;
    };
    // Slots 0 and 11 are the ends of the valid range, -1 and 12 the first indexes outside it.
    // Writing 3 to slot 12 changes nothing, so it still reads -1.
    const Case cases[] = {{0, 5, 5}, {11, 9, 9}, {-1, 3, -1}, {12, 3, -1}, {1000, 3, -1}};
    for (const Case& c : cases) {
        a->SetAlarm(c.n, c.written);
        EXPECT_EQ(a->GetAlarm(c.n), c.read) << c.n;
    }
    EXPECT_EQ(a->GetAlarm(5), -1); // never set
}

TEST_F(InstanceFixture, InstanceTableFindsById) {
    CInstance* a = Make(40);
    Instance_Table().Insert(a->id, a);
    EXPECT_EQ(Instance_FindById(a->id), a);
    EXPECT_EQ(Instance_FindById(a->id + 1000), nullptr);
}

TEST_F(InstanceFixture, ObjectTableAnswersExistenceAndNames) {
    struct Case {
        int index;
        bool exists;
        const char* name;
    };
    // 39 and 42 sit right beside the used indexes. A missing object still yields a printable name,
    // not null.
    const Case cases[] = {{40, true, "obj_parent"},   {41, true, "obj_child"},
                          {39, false, "<undefined>"}, {42, false, "<undefined>"},
                          {-1, false, "<undefined>"}, {100000, false, "<undefined>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Object_Exists(c.index), c.exists) << c.index;
        EXPECT_STREQ(Object_GetName(c.index), c.name) << c.index;
    }
    EXPECT_EQ(Object_FindByIndex(41)->parentIndex, 40);
}

TEST_F(InstanceFixture, ParentListIncludesTheChildrensInstances) {
    CInstance* parent = Make(40);
    CInstance* child = Make(41);
    // One call per instance is enough: the child goes into the list of 41 and also into that of
    // its parent 40.
    Object_AddInstance(parent);
    Object_AddInstance(child);
    EXPECT_EQ(ObjectList(40), (std::vector<CInstance*>{parent, child}));
    EXPECT_EQ(ObjectList(41), (std::vector<CInstance*>{child}));
}

TEST_F(InstanceFixture, ObjectListKeepsOrderWhenItsLastInstanceLeaves) {
    CInstance* a = Make(40);
    CInstance* b = Make(40);
    CInstance* c = Make(40);
    CInstance* d = Make(40);
    CObject* object = Object_FindByIndex(40);
    object->AddInstance(a);
    object->AddInstance(b);
    object->AddInstance(c);
    // With c gone, b is the tail and d must be linked behind it. If the list still took c for its
    // tail, d would not be reached from a and b.
    object->RemoveInstance(c); // the tail leaves
    object->AddInstance(d);
    EXPECT_EQ(ObjectList(40), (std::vector<CInstance*>{a, b, d}));
    object->RemoveInstance(a);
    object->RemoveInstance(b);
    object->RemoveInstance(d); // empty again
    object->AddInstance(c);
    EXPECT_EQ(ObjectList(40), (std::vector<CInstance*>{c}));
    object->ClearInstances();
    object->AddInstance(b);
    EXPECT_EQ(ObjectList(40), (std::vector<CInstance*>{b}));
    object->ClearInstances();
}

TEST_F(InstanceFixture, WithListAppendMovesToTheEndAndDrainEmptiesInOrder) {
    CInstance* a = Make(40);
    CInstance* b = Make(40);
    CInstance* c = Make(40);
    CInstance* d = Make(40);
    // The order goes from a, b, c to b, c, a when a is appended again, and then to b, c, a, d.
    With_ListAppend(a);
    With_ListAppend(b);
    With_ListAppend(c);
    EXPECT_TRUE(With_ListAppendCheck(a));  // was listed: moves to the end
    EXPECT_FALSE(With_ListAppendCheck(d)); // new
    ASSERT_EQ(With_ListCount(), 4);
    CInstance* out[4] = {};
    // The returned pointer is one past the last entry written, so the number drained is end - out.
    CInstance** end = With_ListDrain(out, 4);
    EXPECT_EQ(end, out + 4);
    EXPECT_EQ(out[0], b);
    EXPECT_EQ(out[1], c);
    EXPECT_EQ(out[2], a);
    EXPECT_EQ(out[3], d);
    EXPECT_EQ(With_ListCount(), 0);
    EXPECT_EQ(With_List().first, nullptr);
    EXPECT_EQ(With_List().last, nullptr);
    EXPECT_FALSE(With_ListAppendCheck(a)); // drained: no longer listed
    // The check above listed a again; draining it leaves the global list empty for the next test.
    With_ListDrain(out, 4);
}

TEST_F(InstanceFixture, WithListDrainStopsAtTheCapacity) {
    CInstance* a = Make(40);
    CInstance* b = Make(40);
    CInstance* c = Make(40);
    With_ListAppend(a);
    With_ListAppend(b);
    With_ListAppend(c);
    CInstance* out[2] = {};
    // A capacity of 2 takes a and b from the front, and c stays behind as the new first entry.
    EXPECT_EQ(With_ListDrain(out, 2), out + 2);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_EQ(With_List().first, c);
    CInstance* rest[1] = {};
    EXPECT_EQ(With_ListDrain(rest, 1), rest + 1);
    EXPECT_EQ(rest[0], c);
}

TEST_F(InstanceFixture, PreFreeReleasesEveryMembershipAndClearsWeakReferences) {
    CRoom room;
    Run_SetCurrentRoom(&room);
    s_physicsCalls = s_collisionCalls = 0;
    // These hooks only count. The null physicsObject checked below is therefore the work of
    // PreFree, not of the hook.
    Instance_ResourceHooks().destroyPhysicsObject = [](CInstance*) { ++s_physicsCalls; };
    Instance_ResourceHooks().removeFromCollisionTree = [](CInstance*) { ++s_collisionCalls; };

    CInstance* other = Make(41);
    CInstance* dying = Make(41);
    int body = 0;
    // Any non-null address will do, since the counting hook never looks at it.
    dying->physicsObject = &body;
    // Both instances join the same lists, so the checks show that PreFree removes the dying one
    // and leaves its neighbour in place.
    for (CInstance* instance : {other, dying}) {
        Instance_Table().Insert(instance->id, instance);
        Object_AddInstance(instance);
        room.AddActive(instance);
        Run_PendingChangeList().Add(instance);
        Run_PendingActivationList().Add(instance);
    }
    With_ListAppend(dying);
    CWeakRef* ref = WeakRef_Create(dying);

    // PreFree gives up the memberships but not the memory, so the fields of dying can still be
    // read below.
    dying->PreFree();
    EXPECT_EQ(s_physicsCalls, 1);
    EXPECT_EQ(s_collisionCalls, 1);
    EXPECT_EQ(dying->physicsObject, nullptr);
    EXPECT_EQ(Instance_FindById(dying->id), nullptr);
    EXPECT_EQ(Instance_FindById(other->id), other);
    EXPECT_EQ(ObjectList(40), (std::vector<CInstance*>{other}));
    EXPECT_EQ(ObjectList(41), (std::vector<CInstance*>{other}));
    EXPECT_EQ(room.activeFirst, other);
    EXPECT_EQ(room.activeCount, 1);
    EXPECT_FALSE(Run_PendingChangeList().Contains(dying));
    EXPECT_FALSE(Run_PendingActivationList().Contains(dying));
    EXPECT_TRUE(Run_PendingChangeList().Contains(other));
    EXPECT_EQ(With_ListCount(), 0);
    EXPECT_EQ(ref->target, nullptr);
    EXPECT_EQ(dying->weakCount, 0);

    dying->PreFree(); // resources go once
    EXPECT_EQ(s_collisionCalls, 1);
    // The other instance is still in both pending lists and would dangle there once TearDown
    // disposes it.
    Run_PendingChangeList().Clear();
    Run_PendingActivationList().Clear();
    Run_SetCurrentRoom(nullptr); // the room lives on this stack frame only
    DisposeNow(ref);
}

TEST_F(InstanceFixture, DirectDeleteOnTheMainThreadReleasesResourcesAndTheIndex) {
    // Not made through Make, because the test deletes it itself.
    CInstance* instance = new CInstance(40);
    Object_AddInstance(instance);
    Instance_Table().Insert(instance->id, instance);
    // The index and id are copied now, since the instance cannot be read after the delete.
    const int index = instance->tableIndex;
    ASSERT_GE(index, 0);
    ASSERT_EQ(g_GCObjectTable.At(index), instance);
    const int id = instance->id;
    delete instance;
    EXPECT_EQ(g_GCObjectTable.At(index), nullptr);
    EXPECT_EQ(Instance_FindById(id), nullptr);
    EXPECT_TRUE(ObjectList(40).empty());
}

} // namespace instance_cases
