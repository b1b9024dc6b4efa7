/*
 * Checks which objects a with-style target number selects, and in what order. Each target goes
 * through two routes: the WithTargets_ functions, wrapped by Table, and CWithIterator, wrapped by
 * Iterate, which also filters out destroyed and deactivated instances. For an object index the
 * candidates come from the object lists, including those of child objects, then the pending change
 * list, the pending activation list and, on request, the inactive list. Those pending lists and
 * the inactive list provider are global state, so TearDown has to reset them.
 */
#include "world/instance/InstanceTargets.h"

#include "core/gc/GarbageCollector.h"
#include "world/GlobalObjectScope.h"
#include "world/support/WorldFixture.h"

#include <vector>

namespace {

// Kept at namespace scope because the provider is a plain function without arguments and has no
// other way to reach a test's list.
CInstance* s_inactiveHead = nullptr;
CInstance* InactiveHead() {
    return s_inactiveHead;
}

class TargetsTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddObject(1, ObjectProperties{});
        AddObject(2, ObjectProperties{}, 1); // child of 1
        AddObject(3, ObjectProperties{});
        AddObject(4, ObjectProperties{}); // no instances of its own
        a = Make(1);
        b = Make(2);
        c = Make(3);
        // The order of adding matters: the "all" target is expected to give a, b, c.
        for (CInstance* i : {a, b, c})
            room.AddActive(i);
        // Only a is entered in the id table here, for the case that looks an instance up by id.
        Instance_Table().Insert(a->id, a);
        Run_SetCurrentRoom(&room);
        s_inactiveHead = nullptr;
        WithTargets_SetInactiveListProvider(InactiveHead);
    }
    void TearDown() override {
        // The lists outlive the test and hold pointers to its instances, so they are emptied
        // before the base teardown.
        Run_PendingChangeList().Clear();
        Run_PendingActivationList().Clear();
        WithTargets_SetInactiveListProvider(nullptr);
        s_inactiveHead = nullptr;
        for (CInstance* i : {a, b, c})
            room.RemoveActive(i);
        if (Instance_Table().Find(a->id) == a) Instance_Table().Delete(a->id);
        WorldFixture::TearDown();
    }
    // Everything the table yields, unfiltered.
    static std::vector<KXObjectBase*> Table(int target, bool includeDeactivated = false) {
        std::vector<KXObjectBase*> seen;
        WithTargetState state;
        WithTargets_Start(&state, target, self(), other(), includeDeactivated);
        // The limit turns an endless walk into a failed comparison instead of a hang.
        for (int guard = 0; guard < 100; ++guard) {
            KXObjectBase* current = WithTargets_Current(&state);
            if (!current) break;
            seen.push_back(current);
            WithTargets_Next(&state);
        }
        return seen;
    }
    static std::vector<KXObjectBase*> Iterate(int target, bool includeDeactivated = false) {
        std::vector<KXObjectBase*> seen;
        for (CWithIterator it(target, self(), other(), includeDeactivated); it.Current() && seen.size() < 100;
             it.Next())
            seen.push_back(it.Current());
        return seen;
    }
    // Stand-ins for the running code's self and other: any two objects.
    static KXObjectBase* self() { return reinterpret_cast<KXObjectBase*>(&s_selfTag); }
    static KXObjectBase* other() { return reinterpret_cast<KXObjectBase*>(&s_otherTag); }
    static inline long s_selfTag = 0, s_otherTag = 0;

    worldtest::GlobalObjectScope global;
    CRoom room;
    CInstance *a = nullptr, *b = nullptr, *c = nullptr;
};

using Seen = std::vector<KXObjectBase*>;

// One int serves for keywords (negative), object indexes and instance ids. Targets that match
// nothing, such as 50 or 999999, must give an empty walk and not an error.
TEST_F(TargetsTest, KeywordsIdsAndObjects) {
    const struct {
        int target;
        Seen expected;
    } cases[] = {
        {-1, {self()}},  {-2, {other()}}, {-5, {GC_GlobalObject()}},
        {-3, {a, b, c}}, {-4, {}},        {-7, {}},
        {a->id, {a}},    {999999, {}},    {1, {a, b}}, // with the child's instance
        {2, {b}},        {3, {c}},        {4, {}},
        {50, {}}, // no such object
    };
    // Inside the loop c is the case and hides the fixture's instance c, which the table above has
    // already used.
    for (const auto& c : cases) {
        EXPECT_EQ(Table(c.target), c.expected) << c.target;
        EXPECT_EQ(Iterate(c.target), c.expected) << c.target;
    }
}

TEST_F(TargetsTest, GlobalIsTheGlobalObjectAlone) {
    WithTargetState state;
    WithTargets_Start(&state, -5, self(), other(), false);
    // Null also marks the end of a walk, so without this check a missing global object would pass
    // the next line.
    ASSERT_NE(GC_GlobalObject(), nullptr);
    EXPECT_EQ(WithTargets_Current(&state), GC_GlobalObject());
    WithTargets_Next(&state);
    EXPECT_EQ(WithTargets_Current(&state), nullptr);
}

TEST_F(TargetsTest, AllWithoutARoomYieldsNothing) {
    Run_SetCurrentRoom(nullptr);
    EXPECT_EQ(Table(-3), Seen{});
    // Object targets walk the object lists and do not need a room.
    EXPECT_EQ(Table(1), (Seen{a, b}));
}

TEST_F(TargetsTest, PendingChangesAndActivationsFollowTheObjectLists) {
    CInstance* waiting = Make(4, 0, 0, false); // not in the object lists yet
    Run_PendingActivationList().Add(waiting);
    EXPECT_EQ(Table(4), Seen{waiting});

    // c changes to 4: still listed under 3, found under 4 through the change
    // list; the activation entry after it is still found.
    Run_PendingChangeList().Add(a); // of another index: skipped
    c->objectIndex = 4;
    Run_PendingChangeList().Add(c);
    EXPECT_EQ(Table(4), (Seen{c, waiting}));
    // Object 3's list still holds c, and the walk does not compare its objectIndex, which is now
    // 4.
    EXPECT_EQ(Table(3), Seen{c});
    EXPECT_EQ(Iterate(4), (Seen{c, waiting}));
}

TEST_F(TargetsTest, AnInstanceOnTheActivationListIsGivenOnce) {
    // a was deactivated and activated again in this step: still in its
    // object's list, and waiting on the activation list. c changes to 1 and
    // also waits there.
    Run_PendingActivationList().Add(a);
    c->objectIndex = 1;
    Run_PendingChangeList().Add(c);
    Run_PendingActivationList().Add(c);
    // a and b come from the object lists and c from the change list; the activation entries for a
    // and c are then passed over as already given.
    EXPECT_EQ(Table(1), (Seen{a, b, c}));
    EXPECT_EQ(Iterate(1), (Seen{a, b, c}));
    // A pending deactivation comes only when deactivated instances are asked
    // for, and then once.
    a->instanceFlags |= kInstanceFlagDeactivated;
    // a still comes first, from its object's list, because the table does not check the
    // deactivated flag there.
    EXPECT_EQ(Table(1), (Seen{a, b, c}));
    EXPECT_EQ(Table(1, true), (Seen{a, b, c}));
    a->instanceFlags &= ~kInstanceFlagDeactivated;
    c->objectIndex = 3;
}

TEST_F(TargetsTest, DeactivatedInstancesOfDescendantsOnlyWhenAsked) {
    CInstance* off = Make(2, 0, 0, false);
    off->instanceFlags |= kInstanceFlagDeactivated;
    CInstance* otherOff = Make(3, 0, 0, false);
    otherOff->instanceFlags |= kInstanceFlagDeactivated;
    // The inactive list is linked through nextActive. The instance of object 3 is placed in front,
    // so a walk for object 1 has to step over a non-match to reach off.
    otherOff->nextActive = off;
    s_inactiveHead = otherOff;
    EXPECT_EQ(Table(1, true), (Seen{a, b, off}));
    EXPECT_EQ(Table(1, false), (Seen{a, b}));
    EXPECT_EQ(Iterate(1, true), (Seen{a, b, off}));
    // off is left out here, since object 2 descends from 1 and not from 3.
    EXPECT_EQ(Iterate(3, true), (Seen{c, otherOff}));
    otherOff->nextActive = nullptr;
}

TEST_F(TargetsTest, TheTableKeepsDestroyedInstancesAndTheIteratorLeavesThemOut) {
    b->instanceFlags |= kInstanceFlagDestroyed;
    EXPECT_EQ(Table(1), (Seen{a, b}));
    EXPECT_EQ(Table(-3), (Seen{a, b, c}));
    EXPECT_EQ(Iterate(1), Seen{a});
    EXPECT_EQ(Iterate(-3), (Seen{a, c}));
    b->instanceFlags |= kInstanceFlagDeactivated;
    // b is now deactivated only, which separates the two filters: a destroyed instance was dropped
    // above, while a deactivated one returns when asked for.
    b->instanceFlags &= ~kInstanceFlagDestroyed;
    EXPECT_EQ(Iterate(1), Seen{a});
    EXPECT_EQ(Iterate(1, true), (Seen{a, b}));
    b->instanceFlags &= ~kInstanceFlagDeactivated;
}

} // namespace
