/*
 * Tests the global container that keeps objects alive for the collector, and the hash set inside
 * it. One fixture installs an empty container and checks adding, removing, shrinking and the
 * physics clean-up of instances. The other hangs a container off a fresh global object and runs
 * real collections, using weak references to see which objects were collected. Each fixture puts
 * the saved globals back afterwards, since the add and remove calls find the container through a
 * global pointer.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/gc/GCObjectTable.h"
#include "core/object/ObjectContainer.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"

#include <gtest/gtest.h>

#include <vector>

using namespace objtest;

namespace {

// Installs a fresh container as the global one for a test.
class ObjectContainerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = ObjectContainer_Global();
        container = new GCObjectContainer();
        ObjectContainer_SetGlobal(container);
    }
    void TearDown() override {
        // The global pointer is restored first, so that it never names a disposed container.
        ObjectContainer_SetGlobal(m_saved);
        DisposeNow(container);
    }

    GCObjectContainer* container = nullptr;

private:
    GCObjectContainer* m_saved = nullptr;
};

// File-level because the hook is a plain function and cannot carry a test's local; the test resets
// it before use.
int s_physicsDestroyed = 0;

void CountPhysicsDestroy(CInstance*) {
    ++s_physicsDestroyed;
}

} // namespace

TEST_F(ObjectContainerFixture, NewContainerHasKindSevenAndAnEmptySetOfEight) {
    EXPECT_EQ(container->objectKind, kObjectKindContainer);
    EXPECT_EQ(container->objects.Capacity(), 8);
    EXPECT_EQ(container->objects.Count(), 0);
    EXPECT_GE(container->tableIndex, 0);
    EXPECT_EQ(container->fixedSlotCount, Instance_VariableCount());
}

TEST_F(ObjectContainerFixture, AddKeepsTheObjectAndRemoveLetsItGo) {
    KXObjectBase* object = NewStruct();
    ObjectContainer_Add(object);
    ObjectContainer_Add(object); // twice: still one entry
    EXPECT_TRUE(container->objects.Contains(object));
    EXPECT_EQ(container->objects.Count(), 1);
    ObjectContainer_Remove(object);
    EXPECT_FALSE(container->objects.Contains(object));
    ObjectContainer_Remove(object); // absent: nothing happens
    EXPECT_EQ(container->objects.Count(), 0);
    DisposeNow(object);
}

TEST_F(ObjectContainerFixture, RemovingTheLastObjectsShrinksTheSetDownToEightNeverBelow) {
    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 40; ++i) {
        objects.push_back(NewStruct());
        ObjectContainer_Add(objects.back());
    }
    // 8 -> 16 -> 32 -> 64 -> 128 as the count passes 4, 9, 19 and 38.
    ASSERT_EQ(container->objects.Capacity(), 128);
    // Expected capacity after the removal that leaves `count` entries:
    // count * 4 < capacity shrinks to the power of two >= 8 and >= count * 5 / 3.
    struct Step {
        int count;
        int capacity;
    };
    // Leaving 32 keeps 128, since 32 * 4 is not below 128. Leaving 31 shrinks: 124 < 128, and 31 *
    // 5 / 3 = 51 rounds up to 64. Likewise 15 gives 25 and so 32, 7 gives 11 and so 16, and 3
    // gives 5 and so 8.
    const Step steps[] = {{32, 128}, {31, 64}, {16, 64}, {15, 32}, {8, 32},
                          {7, 16},   {4, 16},  {3, 8},   {1, 8},   {0, 8}};
    int removed = 0;
    for (const Step& step : steps) {
        while (40 - removed > step.count)
            ObjectContainer_Remove(objects[removed++]);
        EXPECT_EQ(container->objects.Capacity(), step.capacity) << "count " << step.count;
    }
    for (KXObjectBase* object : objects)
        DisposeNow(object);
}

TEST_F(ObjectContainerFixture, EveryRemainingObjectIsStillFoundAfterShrinking) {
    std::vector<KXObjectBase*> objects;
    for (int i = 0; i < 20; ++i) {
        objects.push_back(NewStruct());
        ObjectContainer_Add(objects.back());
    }
    // Twenty objects need a capacity of 64. Going down to 3 shrinks it to 32, 16 and 8 on the way,
    // and the last three must be found again after each move.
    for (int i = 0; i < 17; ++i)
        ObjectContainer_Remove(objects[i]);
    for (int i = 17; i < 20; ++i)
        EXPECT_TRUE(container->objects.Contains(objects[i])) << i;
    for (KXObjectBase* object : objects)
        DisposeNow(object);
}

TEST_F(ObjectContainerFixture, RemovingAnInstanceDestroysItsPhysicsObject) {
    // A copy of the whole hook table, assigned back at the end so that the counting hook does not
    // leak into other tests.
    InstanceResourceHooks saved = Instance_ResourceHooks();
    Instance_ResourceHooks().destroyPhysicsObject = CountPhysicsDestroy;
    s_physicsDestroyed = 0;
    auto* instance = new CInstance(-1);
    // Only its address is used, as a non-null physics object; the counting hook never looks at it.
    int body = 0;
    instance->physicsObject = &body;
    ObjectContainer_Add(instance);
    ObjectContainer_Remove(instance);
    EXPECT_EQ(s_physicsDestroyed, 1);
    EXPECT_EQ(instance->physicsObject, nullptr);
    // Without a container the physics object still goes.
    ObjectContainer_SetGlobal(nullptr);
    instance->physicsObject = &body;
    ObjectContainer_Remove(instance);
    EXPECT_EQ(s_physicsDestroyed, 2);
    ObjectContainer_SetGlobal(container);
    Instance_ResourceHooks() = saved;
    DisposeNow(instance);
}

// The loader's arrangement for collection tests: a fresh global object with
// a container hanging off it; the old global and container come back after.
class ObjectContainerCollection : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedGlobal = GC_GlobalObject();
        m_savedContainer = ObjectContainer_Global();
        global = NewStruct();
        GC_SetGlobalObject(global);
        container = new GCObjectContainer();
        // The collector reaches the container through this variable of the global object, and from
        // there the objects added to it.
        global->AddObject("ObjectContainer", container, 0);
        ObjectContainer_SetGlobal(container);
    }
    void TearDown() override {
        ObjectContainer_SetGlobal(m_savedContainer);
        GC_SetGlobalObject(m_savedGlobal);
    }

    KXObjectBase* global = nullptr;
    GCObjectContainer* container = nullptr;

private:
    KXObjectBase* m_savedGlobal = nullptr;
    GCObjectContainer* m_savedContainer = nullptr;
};

TEST_F(ObjectContainerCollection, WithoutAGlobalContainerAddKeepsNothingAlive) {
    // The container exists but is not the global one (before loading, after GC_FreeAll).
    ObjectContainer_SetGlobal(nullptr);
    KXObjectBase* object = NewStruct();
    CWeakRef* watch = WeakRef_Create(object);
    // Stored on the global object so that the watcher survives the collection and can be read
    // afterwards.
    global->AddObject("oc_watch", watch, 0);
    ObjectContainer_Add(object);
    ObjectContainer_Add(nullptr);
    EXPECT_EQ(container->objects.Count(), 0);
    ObjectContainer_Remove(object);
    ObjectContainer_Remove(nullptr);
    EXPECT_EQ(ObjectContainer_Global(), nullptr);

    GC_CollectAll();
    EXPECT_EQ(watch->target, nullptr) << "nothing held the object";
}

TEST_F(ObjectContainerCollection, ObjectHeldOnlyByTheContainerSurvivesUntilRemoved) {
    KXObjectBase* kept = NewStruct();
    ObjectContainer_Add(kept);
    CWeakRef* watch = WeakRef_Create(kept);
    ObjectContainer_Add(watch); // the watcher must outlive kept
    KXObjectBase* unheld = NewStruct();
    CWeakRef* watchUnheld = WeakRef_Create(unheld);
    ObjectContainer_Add(watchUnheld);

    for (int round = 0; round < 3; ++round) {
        GC_CollectAll();
        ASSERT_EQ(watch->target, kept) << round;
        // The index is checked before it is used to look into the table.
        ASSERT_GE(kept->tableIndex, 0);
        EXPECT_EQ(g_GCObjectTable.At(kept->tableIndex), kept) << round;
        EXPECT_EQ(watchUnheld->target, nullptr) << round; // collected at the first one
    }
    // Collects generation 0, then 1 and so on, as the object must survive partial collections too.
    for (int n = 0; n < kGCGenerationCount; ++n) {
        GC_Collect(n);
        EXPECT_EQ(watch->target, kept) << "generations 0.." << n;
    }

    ObjectContainer_Remove(kept);
    GC_CollectAll();
    // The watcher was added separately and is still held, so it can be read after its target is
    // gone.
    EXPECT_EQ(watch->target, nullptr);
}
