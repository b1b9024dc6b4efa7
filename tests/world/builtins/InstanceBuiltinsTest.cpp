// The instance built-ins: creation and copies, destruction, lookup and
// counting, deactivation and reactivation.

#include "GameTestSupport.h"

#include "assets/header/GameHeader.h"
#include "world/instance/InstanceTargets.h"
#include "world/support/FakeLayers.h"

namespace {

using namespace gametest;
using Strings = std::vector<std::string>;

// Calls the instance built-ins by name, as compiled code would, and checks the answered ids, the
// instance flags and the events collected in Ran. Deactivating only sets a flag and lists the
// instance as pending; it stays in the room's active list until a test calls
// MoveDeactivatedToInactiveList. That helper builds the inactive list starting at this head, and
// the provider installed in SetUp shows it to the code that looks up targets. Tests that
// reactivate after such a move therefore depend on the provider, while the others find everything
// in the active list.
CInstance* s_inactiveHead = nullptr;
// Installed as a plain function, which cannot carry a fixture pointer, so the head lives at file
// level. It is read at the time of the call, and lists built after SetUp are seen too.
CInstance* InactiveHead() {
    return s_inactiveHead;
}

// Objects 1 and 2 share a 10 by 10 sprite and so have a box: an instance at x 20 covers 20..29.
// Object 3 has no sprite, so region tests can only use its position.
class InstanceBuiltins : public GameFixture {
protected:
    void SetUp() override {
        // Comes first because it prepares the world the objects are added to, clears the event
        // record and makes the test's room current.
        GameFixture::SetUp();
        AddSprite(0, 10, 10);
        ObjectProperties boxed;
        boxed.spriteIndex = 0;
        AddRecordingObject(1, boxed);
        AddRecordingObject(2, boxed, 1);           // child of 1
        AddRecordingObject(3, ObjectProperties{}); // no sprite
        s_inactiveHead = nullptr;
        WithTargets_SetInactiveListProvider(InactiveHead);
    }
    void TearDown() override {
        // The inactive list is chained through nextActive, the same link the active list uses.
        // Each link is cut before the base class deletes the instances, and next is read before
        // the cut.
        for (CInstance* i = s_inactiveHead; i;) {
            CInstance* next = i->nextActive;
            i->nextActive = nullptr;
            i = next;
        }
        s_inactiveHead = nullptr;
        // The provider and the header flags outlive the fixture, so both are put back for the
        // tests that follow.
        WithTargets_SetInactiveListProvider(nullptr);
        Game_Header().infoFlags = 0;
        GameFixture::TearDown();
    }
    // What the room does after the phase: deactivated instances move to the
    // inactive list, and the pending list empties.
    void MoveDeactivatedToInactiveList() {
        // Points at the link that ends the list, not at an instance, so appending works alike for
        // an empty list and for one left by an earlier call.
        CInstance** tail = &s_inactiveHead;
        while (*tail)
            tail = &(*tail)->nextActive;
        for (CInstance* i = room.activeFirst; i;) {
            // Taken before the instance is moved, since removal and relinking may rewrite its
            // nextActive.
            CInstance* next = i->nextActive;
            if (i->instanceFlags & kInstanceFlagDeactivated) {
                room.RemoveActive(i);
                // The deactivated flag stays set beside this one, so Off still answers true after
                // the move.
                i->instanceFlags |= int(kInstanceFlagInactiveList);
                *tail = i;
                tail = &i->nextActive;
            }
            i = next;
        }
        // Later counts then cover only changes made after the move, such as the single entry
        // expected when one child is reactivated.
        Run_PendingActivationList().Clear();
        // The lists were changed here directly, not through the activation calls, so whatever
        // those remember about them no longer holds.
        Instance_MarkActivationCachesStale();
    }
    static bool Off(const CInstance* i) { return (i->instanceFlags & kInstanceFlagDeactivated) != 0; }
    static double Id(const CInstance* i) { return double(i->id); }
};

TEST_F(InstanceBuiltins, CreateDepthAnswersTheIdOrMinusOne) {
    // The built-in takes x, y, depth and then the object, unlike Instance_CreateDepth, which takes
    // the object first.
    const double id = CallReal("instance_create_depth", {Real(3), Real(4), Real(-7), Real(1)});
    CInstance* made = Instance_FindById(int(id));
    ASSERT_EQ(room.activeFirst != nullptr, true);
    CInstance* first = room.activeFirst;
    EXPECT_EQ(id, Id(first));
    EXPECT_EQ(first->objectIndex, 1);
    EXPECT_EQ(Ran(), (Strings{N("pre", first), N("create", first)}));
    (void)made;
    const bool saved = Error_Suppressed;
    // Without this, creating from the missing object 50 raises an error instead of answering a
    // value. The old setting is restored right after the two calls.
    Error_Suppressed = true;
    // The two creators differ in their failure value for the same missing object: -1 by depth, -4
    // by layer.
    EXPECT_EQ(CallReal("instance_create_depth", {Real(0), Real(0), Real(0), Real(50)}), -1.0);
    EXPECT_EQ(CallReal("instance_create_layer", {Real(0), Real(0), Real(3), Real(50)}), kNoone);
    Error_Suppressed = saved;
    Error_Pending = false;
    EXPECT_EQ(CallReal("instance_create_layer", {Real(0), Real(0), Real(3), Real(1)}), kNoone); // no layer 3
}

TEST_F(InstanceBuiltins, CreateLayerByNameAsksTheLayers) {
    // The room does have a layer, only under another name, so the error comes from comparing names
    // and not from an empty set of layers.
    fakelayers::Declare(&room, 7, false, "Instances");
    RValue name;
    RValue_MakeUndefined(&name);
    RValue_MakeString(&name, "Nowhere");
    const std::string text = Raised([&] {
        CallGame("instance_create_layer", {Real(0), Real(0), name, Real(1)});
    });
    // Freed outside the lambda, so the string is released even though the call leaves by an
    // exception.
    name.Free();
    EXPECT_EQ(text, "instance_create_layer :: specified layer \"Nowhere\" does not exist");
    fakelayers::Clear();
}

TEST_F(InstanceBuiltins, CreationUnderTheScriptObjectFlagAnswersTheInstance) {
    // With this flag the built-ins answer object references instead of numeric ids.
    Game_Header().infoFlags |= kHeaderScriptObjects;
    RValue r = CallGame("instance_create_depth", {Real(0), Real(0), Real(0), Real(1)});
    EXPECT_EQ(r.Kind(), RValueKind::Object);
    EXPECT_EQ(r.obj, room.activeFirst);
    // Only one instance of object 1 exists, so position 3 is out of range; under the flag the
    // answer is a null object and not -4.
    r = CallGame("instance_find", {Real(1), Real(3)});
    EXPECT_EQ(r.Kind(), RValueKind::Object);
    EXPECT_EQ(r.obj, nullptr);
}

TEST_F(InstanceBuiltins, DestroyWithoutArgumentsTakesSelfWithItsEvent) {
    CInstance* self = Put(1);
    CInstance* other = Put(1);
    // Both instances are of object 1, so this also shows that leaving out the argument means self
    // alone and not every instance of its object.
    CallGame("instance_destroy", {}, self, other);
    EXPECT_EQ(Ran(), (Strings{N("destroy", self), N("cleanup", self)}));
    EXPECT_TRUE(self->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(other->instanceFlags & kInstanceFlagDestroyed);
}

TEST_F(InstanceBuiltins, DestroyWithoutEventRunsOnlyTheCleanUp) {
    CInstance* self = Put(3);
    CInstance* target = Put(1);
    // The second argument 0 skips the destroy event but not the clean-up event. The target is
    // another instance than self, which stays untouched.
    CallGame("instance_destroy", {Real(target->id), Real(0)}, self);
    EXPECT_EQ(Ran(), (Strings{N("cleanup", target)}));
    EXPECT_TRUE(target->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_EQ(Room_PendingDestroyCount(), 1);
    Ran().clear();
    Instance_Destroy(target); // already destroyed: nothing runs again
    EXPECT_TRUE(Ran().empty());
}

TEST_F(InstanceBuiltins, DestroyAnObjectTakesItsChildrenToo) {
    CInstance* a = Put(1);
    CInstance* b = Put(2);
    CInstance* c = Put(3);
    CallGame("instance_destroy", {Real(1)});
    EXPECT_TRUE(a->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_TRUE(b->instanceFlags & kInstanceFlagDestroyed);
    EXPECT_FALSE(c->instanceFlags & kInstanceFlagDestroyed);
    // Each instance finishes both of its events before the next one starts, in room order.
    EXPECT_EQ(Ran(), (Strings{N("destroy", a), N("cleanup", a), N("destroy", b), N("cleanup", b)}));
}

TEST_F(InstanceBuiltins, FindExistsAndNumber) {
    CInstance* dead = Put(1);
    dead->instanceFlags |= kInstanceFlagDestroyed;
    CInstance* off = Put(1);
    off->instanceFlags |= kInstanceFlagDeactivated;
    CInstance* first = Put(1);
    CInstance* child = Put(2);
    struct Case {
        int obj, n;
        double expected;
    };
    // Destroyed and deactivated instances are not counted: dead and off come first in the room,
    // yet position 0 of object 1 is first and position 1 its child. The target -3 means all
    // instances, and a negative position finds nothing.
    const Case finds[] = {{1, 0, Id(first)}, {1, 1, Id(child)},  {1, 2, kNoone}, {2, 0, Id(child)},
                          {3, 0, kNoone},    {-3, 0, Id(first)}, {1, -1, kNoone}};
    for (const Case& c : finds)
        EXPECT_EQ(CallReal("instance_find", {Real(c.obj), Real(c.n)}), c.expected) << c.obj << " " << c.n;
    struct Count {
        int obj;
        double exists, number;
    };
    // Object 1 counts 2 because its child's instance is included. The target -1 is the self passed
    // in, and -2 is other, which is null here and so gives 0.
    const Count counts[] = {{1, 1, 2},       {2, 1, 1},         {3, 0, 0},  {dead->id, 0, 0},
                            {off->id, 0, 0}, {first->id, 1, 1}, {-1, 1, 1}, {-2, 0, 0}};
    for (const Count& c : counts) {
        EXPECT_EQ(CallReal("instance_exists", {Real(c.obj)}, first), c.exists) << c.obj;
        EXPECT_EQ(CallReal("instance_number", {Real(c.obj)}, first), c.number) << c.obj;
    }
    EXPECT_EQ(Instance_ExistsDirect(first, nullptr, -2), 0);
    // The direct call answers the count, 2, where the built-in above answers 1 for the same
    // object.
    EXPECT_EQ(Instance_ExistsDirect(first, nullptr, 1), 2);
}

TEST_F(InstanceBuiltins, IdGetCountsEveryListedInstance) {
    CInstance* dead = Put(1);
    dead->instanceFlags |= kInstanceFlagDestroyed;
    CInstance* live = Put(1);
    struct Case {
        int n;
        double expected;
    };
    // Unlike instance_find, this walks the list without skipping destroyed instances, so dead
    // keeps position 0 and live has position 1.
    const Case cases[] = {{0, Id(dead)}, {1, Id(live)}, {2, kNoone}, {-1, kNoone}};
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("instance_id_get", {Real(c.n)}), c.expected) << c.n;
}

TEST_F(InstanceBuiltins, NearestAndFurthestAnswerIdsOrNoone) {
    CInstance* a = Put(1, 0, 0);
    CInstance* b = Put(3, 100, 0);
    // Measured from x 90, b at 100 is 10 away and a at 0 is 90 away.
    EXPECT_EQ(CallReal("instance_nearest", {Real(90), Real(0), Real(-3)}), Id(b));
    EXPECT_EQ(CallReal("instance_furthest", {Real(90), Real(0), Real(-3)}), Id(a));
    // Object 2 exists but has no instance, which gives -4 and no error.
    EXPECT_EQ(CallReal("instance_nearest", {Real(90), Real(0), Real(2)}), kNoone);
    // An instance id names that instance, as its object would when it is
    // the object's only one; a destroyed one is no instance.
    EXPECT_EQ(CallReal("instance_nearest", {Real(90), Real(0), Real(a->id)}), Id(a));
    EXPECT_EQ(CallReal("instance_furthest", {Real(90), Real(0), Real(a->id)}), Id(a));
    a->instanceFlags |= kInstanceFlagDestroyed;
    EXPECT_EQ(CallReal("instance_nearest", {Real(90), Real(0), Real(a->id)}), kNoone);
}

TEST_F(InstanceBuiltins, CopyTakesANewIdAndRunsCreationWhenAsked) {
    CInstance* self = Put(1, 12, 34);
    self->imageAngle = 30;
    const double id = CallReal("instance_copy", {Real(1)}, self);
    ASSERT_NE(id, Id(self));
    // The copy is expected directly behind its source in the active list.
    CInstance* copy = self->nextActive;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Id(copy), id);
    EXPECT_EQ(copy->objectIndex, 1);
    EXPECT_EQ(copy->x, 12.0f);
    EXPECT_EQ(copy->y, 34.0f);
    EXPECT_EQ(copy->imageAngle, 30.0f);
    EXPECT_EQ(Ran(), (Strings{N("pre", copy), N("create", copy)}));
    Ran().clear();
    // Argument 0 still makes a copy but runs neither pre-create nor create.
    CallGame("instance_copy", {Real(0)}, self);
    EXPECT_TRUE(Ran().empty());
    Room_SetCurrent(nullptr);
    // Without a current room no copy can be placed, and the answer is -1, not -4.
    EXPECT_EQ(CallReal("instance_copy", {Real(1)}, self), -1.0);
    Room_SetCurrent(&room);
}

TEST_F(InstanceBuiltins, ChangeAndPositionChange) {
    CInstance* self = Put(3);
    // The second argument 0 changes the object without running events, so the record compared
    // below holds only those of boxed.
    CallGame("instance_change", {Real(1), Real(0)}, self);
    EXPECT_EQ(self->objectIndex, 1);
    CInstance* boxed = Put(1, 50, 50);
    // The point (55, 55) lies in the box 50..59 of boxed and outside that of self at the origin.
    CallGame("position_change", {Real(55), Real(55), Real(2), Real(1)});
    EXPECT_EQ(boxed->objectIndex, 2);
    EXPECT_EQ(Ran(),
              (Strings{N("destroy", boxed), N("cleanup", boxed), N("pre", boxed), N("create", boxed)}));
    // Object 2 uses the same sprite, so the box is still 50..59 after the change and the point
    // hits it.
    CallGame("position_destroy", {Real(51), Real(51)});
    EXPECT_TRUE(boxed->instanceFlags & kInstanceFlagDestroyed);
}

TEST_F(InstanceBuiltins, DeactivateAllButSelfListsEachInstanceOnce) {
    CInstance* self = Put(1);
    CInstance* a = Put(2);
    CInstance* b = Put(3);
    CallGame("instance_deactivate_all", {Real(1)}, self);
    EXPECT_FALSE(Off(self));
    EXPECT_TRUE(Off(a));
    EXPECT_TRUE(Off(b));
    const List<CInstance>& changes = Run_PendingActivationList();
    // Self is listed as well although it ends up active, so three entries for three instances
    // means none is listed twice.
    ASSERT_EQ(changes.Count(), 3);
    EXPECT_EQ(changes.Get(0), self);
    EXPECT_EQ(changes.Get(1), a);
    EXPECT_EQ(changes.Get(2), b);
    CallGame("instance_activate_all", {});
    EXPECT_FALSE(Off(a));
    EXPECT_FALSE(Off(b));
    // Reactivating instances that are already pending adds no second entry.
    EXPECT_EQ(changes.Count(), 3);
}

TEST_F(InstanceBuiltins, DeactivateAllSeesInstancesMadeSinceTheLastCall) {
    // The first call finds an empty room and changes no flag; the instance
    // made afterwards is still seen by the second.
    CallGame("instance_deactivate_all", {Real(0)});
    CInstance* later = Put(1);
    CallGame("instance_deactivate_all", {Real(0)});
    EXPECT_TRUE(Off(later));
    CallGame("instance_activate_all", {});
    EXPECT_FALSE(Off(later));
    CInstance* again = Put(1);
    // Both instances are active at this point, so nothing moves; the call empties the pending list
    // and drops the caches before the next deactivation.
    MoveDeactivatedToInactiveList();
    CallGame("instance_deactivate_all", {Real(0)});
    EXPECT_TRUE(Off(later));
    EXPECT_TRUE(Off(again));
}

TEST_F(InstanceBuiltins, DeactivateAndActivateByObjectAndId) {
    CInstance* parent = Put(1);
    CInstance* child = Put(2);
    CInstance* loner = Put(3);
    CallGame("instance_deactivate_object", {Real(1)});
    EXPECT_TRUE(Off(parent));
    EXPECT_TRUE(Off(child));
    EXPECT_FALSE(Off(loner));
    // Parent and child now sit in the inactive list, so the activations below have to find them
    // there.
    MoveDeactivatedToInactiveList();
    CallGame("instance_activate_object", {Real(child->id)});
    EXPECT_FALSE(Off(child));
    EXPECT_TRUE(Off(parent));
    EXPECT_EQ(Run_PendingActivationList().Count(), 1);
    CallGame("instance_activate_object", {Real(1)});
    EXPECT_FALSE(Off(parent));
    // The target -1 means self. No move follows, so loner is switched back on while still in the
    // active list.
    CallGame("instance_deactivate_object", {Real(-1)}, loner);
    EXPECT_TRUE(Off(loner));
    CallGame("instance_activate_object", {Real(-1)}, loner);
    EXPECT_FALSE(Off(loner));
}

TEST_F(InstanceBuiltins, DeactivateRegionInsideAndOutside) {
    CInstance* self = Put(1, 0, 0);      // box 0..9
    CInstance* touching = Put(1, 20, 0); // box 20..29: touches a region ending at 20
    CInstance* far = Put(1, 100, 0);
    // The arguments are left, top, width, height, inside and notme, so the region spans x 5..20.
    // The box 20..29 shares just the edge, and that is enough to count as inside.
    CallGame("instance_deactivate_region", {Real(5), Real(0), Real(15), Real(10), Real(1), Real(1)}, self);
    EXPECT_FALSE(Off(self)); // inside, but spared by notme
    EXPECT_TRUE(Off(touching));
    EXPECT_FALSE(Off(far));
    CallGame("instance_activate_all", {});
    // With inside 0 the instances outside the region go off. Self stays on without notme because
    // its box 0..9 reaches into 5..20.
    CallGame("instance_deactivate_region", {Real(5), Real(0), Real(15), Real(10), Real(0), Real(0)}, self);
    EXPECT_FALSE(Off(self));
    EXPECT_FALSE(Off(touching));
    EXPECT_TRUE(Off(far));
}

TEST_F(InstanceBuiltins, RegionAfterActivateAllListsEachInstanceOnce) {
    CInstance* near = Put(1, 0, 0); // box 0..9
    CInstance* far = Put(1, 100, 0);
    CallGame("instance_deactivate_all", {Real(0)});
    MoveDeactivatedToInactiveList();
    // Clears the flags of instances that still hang in the inactive list and lists both as
    // pending.
    CallGame("instance_activate_all", {});
    CallGame("instance_deactivate_region", {Real(0), Real(0), Real(50), Real(50), Real(0), Real(0)});
    EXPECT_FALSE(Off(near));
    EXPECT_TRUE(Off(far));
    const List<CInstance>& changes = Run_PendingActivationList();
    // The second call switches far off again after the first had already listed it, and the list
    // still holds it once.
    ASSERT_EQ(changes.Count(), 2);
    EXPECT_EQ(changes.Get(0), near);
    EXPECT_EQ(changes.Get(1), far);
}

TEST_F(InstanceBuiltins, ActivateRegionUsesThePositionOfAnInstanceWithoutSprite) {
    CInstance* bare = Put(3, 50, 50);  // no sprite: its position decides
    CInstance* boxed = Put(1, 38, 38); // box 38..47 reaches into the region
    CInstance* outside = Put(3, 70, 70);
    CallGame("instance_deactivate_all", {Real(0)});
    MoveDeactivatedToInactiveList();
    // Makes sure the activation below can find its instances only through the inactive list.
    ASSERT_EQ(room.activeFirst, nullptr);
    // The region spans 45..55 both ways: it holds the point (50, 50), overlaps the box 38..47 and
    // misses (70, 70).
    CallGame("instance_activate_region", {Real(45), Real(45), Real(10), Real(10), Real(1)});
    EXPECT_FALSE(Off(bare));
    EXPECT_FALSE(Off(boxed));
    EXPECT_TRUE(Off(outside));
    // The instance that stays off is not listed, so only real changes are recorded.
    EXPECT_EQ(Run_PendingActivationList().Count(), 2);
}

} // namespace
