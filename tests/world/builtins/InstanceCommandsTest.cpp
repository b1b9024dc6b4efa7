// Creating, changing, destroying, finding and counting instances.

#include "GameTestSupport.h"

#include "core/code/WithIterator.h"

namespace {

using namespace gametest;
using Strings = std::vector<std::string>;

// Calls the instance commands directly, without the built-in table, and compares the events in
// Ran, the instance flags and the room's pending lists. Objects 1 and 2 are parent and child, 3 is
// unrelated, and 4 has no recording events, so its instances leave Ran untouched. No object has a
// sprite until a test gives it one. Changes and destructions show at once in the object index or
// the flags, while the instance stays linked in the room's list.
class InstanceCommands : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        AddRecordingObject(1, ObjectProperties{});
        AddRecordingObject(2, ObjectProperties{}, 1); // child of 1
        AddRecordingObject(3, ObjectProperties{});
        AddObject(4, ObjectProperties{}); // never has instances
    }
};

TEST_F(InstanceCommands, CreationRunsPreCreateThenCreateAndMarksTheInstance) {
    // The object comes first here, followed by x, y, depth and the sequence owner; a null owner
    // leaves the by-sequence flag clear.
    CInstance* i = Instance_CreateDepth(3, 5, 6, -10, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(Ran(), (Strings{N("pre", i), N("create", i)}));
    EXPECT_TRUE(i->instanceFlags & int(kInstanceFlagCreated));
    EXPECT_EQ(i->x, 5.0f);
    EXPECT_EQ(i->y, 6.0f);
    EXPECT_EQ(i->depth, -10.0f);
    EXPECT_EQ(room.activeFirst, i);
    EXPECT_FALSE(i->instanceFlags & int(kInstanceFlagBySequence));
}

TEST_F(InstanceCommands, ASequenceOwnerIsKeptAndFlagged) {
    CInstance* owner = Put(4);
    CInstance* i = Instance_CreateDepth(3, 0, 0, 0, owner);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->owningSequence, owner);
    // The mask keeps just the two sequence bits, so the created flag and others cannot disturb the
    // comparison.
    EXPECT_EQ(i->instanceFlags & int(kInstanceFlagBySequence | kInstanceFlagInSequence),
              int(kInstanceFlagBySequence | kInstanceFlagInSequence));
}

TEST_F(InstanceCommands, CreationFailures) {
    // Failures come in three kinds: a missing object or an unknown layer name raises, an unknown
    // layer number answers null, and so does a missing room.
    EXPECT_EQ(Raised([] { Instance_CreateDepth(77, 0, 0, 0, nullptr); }),
              "Creating instance for non-existing object: 77");
    EXPECT_EQ(Raised([] { Instance_CreateLayer(-1, 0, 0, 5, nullptr); }),
              "Creating instance for non-existing object: -1");
    EXPECT_EQ(Instance_CreateLayer(3, 0, 0, 12345, nullptr), nullptr); // no such layer: logged only
    EXPECT_EQ(Raised([] { Instance_CreateLayerNamed(3, 0, 0, "Foreground", nullptr); }),
              "instance_create_layer :: specified layer \"Foreground\" does not exist");
    // No failed call left a half-made instance in the room or ran an event.
    EXPECT_EQ(room.activeFirst, nullptr);
    EXPECT_TRUE(Ran().empty());
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Instance_CreateDepth(3, 0, 0, 0, nullptr), nullptr); // no room: no error either
    Room_SetCurrent(&room);
}

TEST_F(InstanceCommands, ChangeRunsTheOldEndAndTheNewStart) {
    CInstance* i = Put(3);
    // The events of the old object run before the index changes hands, then those of the new one.
    Instance_Change(i, 1, true);
    EXPECT_EQ(Ran(), (Strings{N("destroy", i), N("cleanup", i), N("pre", i), N("create", i)}));
    EXPECT_EQ(i->objectIndex, 1);
    // The change also goes on the pending list, and index 0 shows it is the first entry there.
    EXPECT_EQ(Run_PendingChangeList().IndexOf(i), 0);
    Ran().clear();
    // With false the object still changes, but no event runs on either side.
    Instance_Change(i, 3, false);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(i->objectIndex, 3);
}

TEST_F(InstanceCommands, ChangingIntoItsOwnObjectDoesNothing) {
    CInstance* i = Put(3);
    // Events are asked for, so the empty record comes from the equal object index and not from the
    // last argument.
    Instance_Change(i, 3, true);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(Run_PendingChangeList().Count(), 0);
}

TEST_F(InstanceCommands, ChangeDuringDestroyRunsOnlyTheNewStart) {
    CInstance* i = Put(3);
    // Set by hand to stand for a change made inside the destroy event. The old object's ending is
    // already under way then, so destroy and clean-up are not run again.
    i->instanceFlags |= int(kInstanceFlagDestroying);
    Instance_Change(i, 1, true);
    EXPECT_EQ(Ran(), (Strings{N("pre", i), N("create", i)}));
}

TEST_F(InstanceCommands, ChangeAndDestroyRefuseWhatIsNoInstance) {
    KXObjectBase* s = objtest::NewStruct();
    EXPECT_EQ(Raised([&] { Instance_Change(s, 1, true); }), "not an instance");
    EXPECT_EQ(Raised([&] { Instance_Destroy(s); }), "not an instance");
    // Both the struct and object 99 are wrong here, and the object is the one reported, so it is
    // checked first.
    EXPECT_EQ(Raised([&] { Instance_Change(s, 99, true); }), "Asking to change into non-existing object: 99");
    // The struct is in no room or id table that the fixture empties, so the test disposes of it.
    objtest::DisposeNow(s);
}

TEST_F(InstanceCommands, DestroyingTwiceRunsTheEventsOnce) {
    CInstance* i = Put(3);
    Instance_Destroy(i);
    Instance_Destroy(i);
    EXPECT_EQ(Ran(), (Strings{N("destroy", i), N("cleanup", i)}));
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagDestroyed);
    // Destroying only marks: the instance is counted once for removal and the list is flagged
    // dirty, but the links stay intact for loops still walking them.
    EXPECT_EQ(Room_PendingDestroyCount(), 1);
    EXPECT_TRUE(Room_ActiveListDirty());
    EXPECT_EQ(room.activeFirst, i); // the room removes it later
}

TEST_F(InstanceCommands, DestroyingItselfInItsDestroyEventRunsOnce) {
    CInstance* i = Put(3);
    // The handler destroys its own instance again from within the event; without a guard this
    // would recurse or run clean-up twice.
    DestroyExtra() = [](KXObjectBase* self) { Instance_Destroy(self); };
    Instance_Destroy(i);
    EXPECT_EQ(Ran(), (Strings{N("destroy", i), N("cleanup", i)}));
    EXPECT_EQ(Room_PendingDestroyCount(), 1);
}

TEST_F(InstanceCommands, PositionDestroyAndChangeTakeTheInstancesAtThePoint) {
    AddSprite(0, 10, 10);
    Object_FindByIndex(3)->spriteIndex = 0;
    CInstance* hit = Put(3, 0, 0);
    CInstance* miss = Put(3, 50, 0);
    CInstance* hit2 = Put(1, 0, 0); // no sprite: never at a point
    // The point (5, 5) lies in the box 0..9 of hit, while miss covers x 50..59.
    Instance_PositionDestroy(5, 5);
    EXPECT_TRUE(hit->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(miss->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(hit2->instanceFlags & kInstanceFlagDestroyed);
    // The point (55, 5) reaches miss, which takes object 1 without events.
    Instance_PositionChange(55, 5, 1, false);
    EXPECT_EQ(miss->objectIndex, 1);
    EXPECT_EQ(hit->objectIndex, 3); // destroyed instances are not changed
    EXPECT_EQ(Raised([] { Instance_PositionChange(55, 5, 40, false); }),
              "Asking to change into non-existing object: 40");
}

TEST_F(InstanceCommands, NearestAndFurthest) {
    CInstance* a = Put(1, 10, 0);
    CInstance* b = Put(2, -10, 0); // same distance from the origin, later in the list
    CInstance* c = Put(3, 0, 30);
    CInstance* gone = Put(1, 1, 0);
    // At distance 1 from the origin this one would win every nearest search that included it, so
    // the cases also show that deactivated instances are skipped.
    gone->instanceFlags |= kInstanceFlagDeactivated;
    struct Case {
        const char* name;
        float x, y;
        int target;
        CInstance* nearest;
        CInstance* furthest;
    };
    // From the origin a and b are both 10 away and c is 30 away. On a tie nearest and furthest
    // both keep the earlier instance, so object 1 with its child gives a for both. From (0, 29) c
    // is 1 away, a and b about 30.7, and a is again the furthest by order.
    const Case cases[] = {
        {"tie goes to the first in the list", 0, 0, -3, a, c},
        {"object with its child", 0, 0, 1, a, a},
        {"child only", 3, 3, 2, b, b},
        {"object without instances", 0, 0, 4, nullptr, nullptr},
        {"missing object", 0, 0, 40, nullptr, nullptr},
        {"an id finds nothing", 0, 0, 100000, nullptr, nullptr},
        {"negative", 0, 0, -1, nullptr, nullptr},
        {"towards the third", 0, 29, -3, c, a},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(Instance_Nearest(t.x, t.y, t.target), t.nearest) << t.name;
        EXPECT_EQ(Instance_Furthest(t.x, t.y, t.target), t.furthest) << t.name;
    }
}

TEST_F(InstanceCommands, FurthestOfOneInstanceAtThePointIsThatInstance) {
    CInstance* a = Put(3, 4, 4);
    // The distance is exactly 0, so the search must accept its first candidate even when that is
    // no greater than zero.
    EXPECT_EQ(Instance_Furthest(4, 4, 3), a);
}

TEST_F(InstanceCommands, NumberCountsLiveInstancesPerTarget) {
    CInstance* a = Put(1);
    CInstance* b = Put(2);
    Put(3);
    CInstance* off = Put(3);
    off->instanceFlags |= kInstanceFlagDeactivated;
    CInstance* dead = Put(2);
    dead->instanceFlags |= kInstanceFlagDestroyed;
    struct Case {
        int target;
        int expected;
    };
    // Three instances are live, one each of objects 1, 2 and 3. Object 1 counts 2 through its
    // child, an id counts 1 or 0, and -1 counts 0 because this call is given no self.
    const Case cases[] = {{-3, 3}, {1, 2},     {2, 1},       {3, 1},        {4, 0},     {40, 0},
                          {-1, 0}, {a->id, 1}, {off->id, 0}, {dead->id, 0}, {123456, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Instance_Number(c.target), c.expected) << c.target;
    (void)b;
    Room_SetCurrent(nullptr);
    // Without a current room even the target for all instances counts 0 and raises nothing.
    EXPECT_EQ(Instance_Number(-3), 0);
    Room_SetCurrent(&room);
}

TEST_F(InstanceCommands, NumberFollowsAChangeMadeInTheSameStep) {
    CInstance* i = Put(3);
    Put(3);
    Instance_Change(i, 4, false);
    // The count follows the new object at once, although the change is still on the pending list.
    EXPECT_EQ(Instance_Number(4), 1);
    EXPECT_EQ(Instance_Number(3), 1);
}

TEST_F(InstanceCommands, NumberAndWithSeeSelfOnceAfterDeactivatingAllButSelf) {
    CInstance* self = Put(3);
    CInstance* other = Put(3);
    Instance_DeactivateAll(self, true);
    EXPECT_EQ(Run_PendingActivationList().Count(), 2); // each instance once
    EXPECT_EQ(Instance_Number(3), 1);
    EXPECT_EQ(Instance_Number(-3), 1);
    std::vector<KXObjectBase*> seen;
    // Self is both in the room's list and on the pending list, so a walk that took it from each
    // would collect it twice.
    for (CWithIterator it(3, self, self, false); it.Current(); it.Next())
        seen.push_back(it.Current());
    EXPECT_EQ(seen, std::vector<KXObjectBase*>{self});
    EXPECT_TRUE(other->instanceFlags & kInstanceFlagDeactivated);
    EXPECT_FALSE(self->instanceFlags & kInstanceFlagDeactivated);
}

} // namespace
