// Object built-ins over objects loaded from a data file: queries of missing
// objects, ancestry, re-parenting with its refusals, flags, and objects made
// and deleted at run time.
#include "../WorldTestSupport.h"

#include "assets/builtins/ResourceTestSupport.h"
#include "world/resources/ResourceFunctions.h"

namespace worldtest {
namespace {

using restest::Invoke;
using restest::Num;
using restest::R;
using restest::Raised;
using restest::Str;

// Gives the index of the object whose handler answers the event, which tells an inherited handler
// from an own one: for object 2 the step event gives 0 after the load. A missing object and a
// missing event both give -100, a value that cannot be confused with an index or with the -1 of
// "no parent".
int OwnerOf(int object, int type, int subtype) {
    CObject* o = Object_FindByIndex(object);
    CEvent* e = o ? o->FindEvent(type, subtype) : nullptr;
    return e ? e->owner : -100;
}

// 0 "grand" (step), 1 "parent" of 0 (draw), 2 "child" of 1 (create of its
// own), 3 "other" (step and create); the load adds the internal object as 4.
class ObjectBuiltins : public WorldFixture {
protected:
    // Builds the chain 2 -> 1 -> 0 with a different event at each level, so the owner of an event
    // reveals the level it came from. The second argument of Obj is the parent's index.
    void SetUp() override {
        WorldFixture::SetUp();
        ObjectsFields f;
        ObjectFields grand = Obj("grand"), parent = Obj("parent", 0), child = Obj("child", 1),
                     other = Obj("other");
        On(grand, kEventStep, 0);
        On(parent, kEventDraw, 0);
        On(child, kEventCreate, 0);
        On(other, kEventStep, 0);
        // Object 3 has a create event as well, so that re-parenting object 2 to it can show the
        // child's own handler winning over an inherited one.
        On(other, kEventCreate, 0);
        f.objects = {grand, parent, child, other};
        ASSERT_TRUE(LoadObjects(f));
    }
};

TEST_F(ObjectBuiltins, MissingObjectsAnswerTheirDefaults) {
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        double expected;
    };
    // Index-like properties fall back to -1 and yes-or-no properties to 0. Each of the eight
    // routines is asked with a negative index and two far beyond the loaded objects.
    const Case cases[] = {
        {"exists", F_ObjectExists, 0},
        {"sprite", F_ObjectGetSprite, -1},
        {"mask", F_ObjectGetMask, -1},
        {"parent", F_ObjectGetParent, -1},
        {"solid", F_ObjectGetSolid, 0},
        {"visible", F_ObjectGetVisible, 0},
        {"persistent", F_ObjectGetPersistent, 0},
        {"physics", F_ObjectGetPhysics, 0},
    };
    for (const Case& c : cases)
        for (double index : {-1.0, 5000.0, 99999.0})
            EXPECT_EQ(Num(c.routine, {R(index)}), c.expected) << c.name << " " << index;
    // A missing object still gives a text, so scripts that print the name get a visible marker.
    EXPECT_EQ(Str(F_ObjectGetName, {R(9)}), "<undefined>");
    EXPECT_EQ(Str(F_ObjectGetName, {R(2)}), "child");
    // Object 0 exists, but with no object 9 there is no chain to walk, and the answer is plain 0
    // without an error.
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(9), R(0)}), 0);
}

TEST_F(ObjectBuiltins, AncestryCountsParentsAndFurtherButNotTheObjectItself) {
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(1)}), 1);
    // Object 0 is reached in two steps, through object 1, so the whole chain is followed and not
    // just the direct parent.
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(0)}), 1);
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(2)}), 0);
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(0), R(2)}), 0);
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(3)}), 0);
    EXPECT_EQ(Num(F_ObjectGetParent, {R(2)}), 1);
}

TEST_F(ObjectBuiltins, ReparentingReplacesTheInheritedEvents) {
    // Both events are inherited at this point: step from two levels up, draw from the direct
    // parent.
    ASSERT_EQ(OwnerOf(2, kEventStep, 0), 0);
    ASSERT_EQ(OwnerOf(2, kEventDraw, 0), 1);
    // Moving object 2 from 1 to 3 drops what the old chain gave. Step now comes from 3, draw
    // disappears because 3 has none, and create stays with 2 although 3 offers one.
    Invoke(F_ObjectSetParent, "object_set_parent", {R(2), R(3)});
    EXPECT_EQ(Num(F_ObjectGetParent, {R(2)}), 3);
    EXPECT_EQ(OwnerOf(2, kEventStep, 0), 3);
    EXPECT_EQ(OwnerOf(2, kEventDraw, 0), -100);
    EXPECT_EQ(OwnerOf(2, kEventCreate, 0), 2); // its own handler stays
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(3)}), 1);
    EXPECT_EQ(Num(F_ObjectIsAncestor, {R(2), R(0)}), 0);

    // A parent of -1 detaches the object: the inherited step handler goes, its own create handler
    // remains.
    Invoke(F_ObjectSetParent, "object_set_parent", {R(2), R(-1)});
    EXPECT_EQ(Num(F_ObjectGetParent, {R(2)}), -1);
    EXPECT_EQ(OwnerOf(2, kEventStep, 0), -100);
    EXPECT_EQ(OwnerOf(2, kEventCreate, 0), 2);
    // The parent is held as a pointer besides the index the built-in reports, and both have to be
    // cleared.
    EXPECT_EQ(Object_FindByIndex(2)->parent, nullptr);
}

TEST_F(ObjectBuiltins, ACycleOrAMissingParentIsRefusedAndChangesNothing) {
    // Object 2 already descends from 0 through 1, so this would close a loop of three objects; the
    // next call tries the loop of two. Following such a chain upwards would never end.
    EXPECT_EQ(Raised(F_ObjectSetParent, "object_set_parent", {R(0), R(2)}),
              "Creating a cycle in the parent relation.");
    EXPECT_EQ(Raised(F_ObjectSetParent, "object_set_parent", {R(1), R(2)}),
              "Creating a cycle in the parent relation.");
    // The refusal comes before any change: the old parent is still set and the inherited step
    // handler still belongs to 0.
    EXPECT_EQ(Num(F_ObjectGetParent, {R(1)}), 0);
    EXPECT_EQ(OwnerOf(1, kEventStep, 0), 0);
    // Unlike -1, which means no parent, an index with no object behind it is an error.
    EXPECT_EQ(Raised(F_ObjectSetParent, "object_set_parent", {R(2), R(50)}),
              "Setting a non-existing parent.");
    EXPECT_EQ(Num(F_ObjectGetParent, {R(2)}), 1);
    EXPECT_EQ(OwnerOf(2, kEventDraw, 0), 1);
    // To itself, or for a missing object: nothing, and no error.
    EXPECT_EQ(Raised(F_ObjectSetParent, "object_set_parent", {R(2), R(2)}), "");
    EXPECT_EQ(Raised(F_ObjectSetParent, "object_set_parent", {R(40), R(2)}), "");
    EXPECT_EQ(Num(F_ObjectGetParent, {R(2)}), 1);
}

TEST_F(ObjectBuiltins, SettersChangeTheirFieldAndFlagBitOnly) {
    Invoke(F_ObjectSetSprite, "object_set_sprite", {R(3), R(12)});
    Invoke(F_ObjectSetMask, "object_set_mask", {R(3), R(7)});
    Invoke(F_ObjectSetSolid, "object_set_solid", {R(3), R(1)});
    Invoke(F_ObjectSetPersistent, "object_set_persistent", {R(3), R(1)});
    Invoke(F_ObjectSetVisible, "object_set_visible", {R(3), R(0)});
    EXPECT_EQ(Num(F_ObjectGetSprite, {R(3)}), 12);
    EXPECT_EQ(Num(F_ObjectGetMask, {R(3)}), 7);
    EXPECT_EQ(Num(F_ObjectGetSolid, {R(3)}), 1);
    EXPECT_EQ(Num(F_ObjectGetPersistent, {R(3)}), 1);
    EXPECT_EQ(Num(F_ObjectGetVisible, {R(3)}), 0);
    // None of the setters above addresses this bit. It is still set, so they change their own bit
    // and do not rewrite the whole flags word.
    EXPECT_EQ(Object_FindByIndex(3)->flags & kObjectFlagMayEnterTree, kObjectFlagMayEnterTree);
    // A real of 0.4 switches the flag off, so being non-zero is not enough to count as true.
    Invoke(F_ObjectSetSolid, "object_set_solid", {R(3), R(0.4)});
    EXPECT_EQ(Num(F_ObjectGetSolid, {R(3)}), 0);
    // Object 2 was never given a sprite; the change to object 3 has not leaked into it.
    EXPECT_EQ(Num(F_ObjectGetSprite, {R(2)}), -1);
    EXPECT_EQ(Raised(F_ObjectSetSprite, "object_set_sprite", {R(70), R(1)}), "");
}

TEST_F(ObjectBuiltins, ObjectsMadeAtRunTimeAreNamedByIndexAndDeletable) {
    // Read before the call, because the new object's index equals the count at that time, and the
    // generated name ends in the same number.
    const int next = Object_Count();
    EXPECT_EQ(Num(F_ObjectAdd, {}), next);
    EXPECT_EQ(Str(F_ObjectGetName, {R(next)}), "__KXInternalObject__" + std::to_string(next));
    EXPECT_EQ(Num(F_ObjectExists, {R(next)}), 1);
    EXPECT_EQ(Num(F_ObjectDelete, {R(next)}), 1);
    EXPECT_EQ(Num(F_ObjectExists, {R(next)}), 0);
    // The slot number was valid a moment ago, yet deleting it twice raises the same error as an
    // index that never existed.
    EXPECT_EQ(Raised(F_ObjectDelete, "object_delete", {R(next)}), "Trying to delete non-existing object.");
    EXPECT_EQ(Raised(F_ObjectDelete, "object_delete", {R(5000)}), "Trying to delete non-existing object.");
}

TEST_F(ObjectBuiltins, EventAddOnlyPrintsAndEventClearKeepsTheHandler) {
    // Has to be alive before the call, since it collects what is printed from here on.
    restest::LogCapture log;
    RValue r = Invoke(F_ObjectEventAdd, "object_event_add", {R(3), R(0), R(0), R(1)});
    EXPECT_EQ(r.Kind(), RValueKind::Undefined);
    // The whole text is compared, so any further output from the call would fail the check.
    EXPECT_EQ(restest::LogCapture::Text(), "object_event_add :: deprecated function\n");
    Invoke(F_ObjectEventClear, "object_event_clear", {R(3), R(kEventStep), R(0)});
    // Object 3 defined this step handler itself, and it is still found with its owner unchanged
    // after the clear call.
    EXPECT_EQ(OwnerOf(3, kEventStep, 0), 3);
}

} // namespace
} // namespace worldtest
