// The instance group: position and motion, identity and flags, depth,
// layer, the bounding box, sprite and image settings, path and timeline.

#include "world/variables/VariableFixture.h"

#include "core/code/VariableAccess.h"
#include "world/services/Layers.h"
#include "world/support/FakeLayers.h"

#include <cmath>

namespace {

// Checks the built-in variables of a single instance by writing and reading them by name and then
// looking at what the write did besides storing the value. Those side effects are the box-dirty
// flag, the collision update list and tree, the list of pending depth changes, the simple-draw
// flag and the path and timeline record made on demand. The four objects added in SetUp differ in
// what collision needs from them: 0 is solid, 1 is plain, 2 has a collision event with itself and
// 3 is tracked. Tests pick the object whose rule they need and often clear a flag or flush a list
// first, so that creating the instance does not count.
class InstanceVariables : public VariableFixture {
protected:
    void SetUp() override {
        VariableFixture::SetUp();
        ObjectProperties solid;
        solid.solid = true;
        AddObject(0, solid);
        AddObject(1, ObjectProperties{});
        AddObject(2, ObjectProperties{});
        // An instance with a collision event has to stay in the tree even when it is not solid;
        // the test of switching solid off relies on this object.
        Object_AddCollisionEvent(2, 2);
        // An object a query over all of its instances made the tree keep.
        AddObject(3, ObjectProperties{});
        Object_FindByIndex(3)->flags |= kObjectFlagTracked;
    }
    void TearDown() override {
        fakelayers::Clear();
        // The pending list holds instances, so it is emptied before the base class takes them
        // down.
        Run_PendingDepthList().Clear();
        VariableFixture::TearDown();
    }
    // The flag says that the stored bounding box is out of date. Reading a bbox variable
    // recomputes the box and clears the flag.
    static bool BoxDirty(const CInstance* i) { return (i->instanceFlags & kInstanceFlagBoxDirty) != 0; }
    static void ClearBoxDirty(CInstance* i) { i->instanceFlags &= ~int(kInstanceFlagBoxDirty); }
};

TEST_F(InstanceVariables, XMovesThroughSetPositionAndAnUnchangedValueDoesNothing) {
    CInstance* self = Make(0, 5, 7);
    // Flushing the list and clearing the flag removes what creation left behind, so that changes
    // seen below come from the writes.
    Collision_FlushUpdates();
    ClearBoxDirty(self);
    const int queued = Collision_UpdateListCount();
    // The instance already stands at 5, so the write is accepted without marking the box or
    // queueing a tree update.
    ASSERT_TRUE(Set(self, "x", 5.0));
    EXPECT_FALSE(BoxDirty(self));
    EXPECT_EQ(Collision_UpdateListCount(), queued);

    ASSERT_TRUE(Set(self, "x", 0.1));
    EXPECT_EQ(Real(self, "x"), 0.10000000149011612); // single precision widened
    // Moving along x goes through a position setter that takes both coordinates, so y must come
    // through unchanged. The write to y below checks the same for x.
    EXPECT_EQ(self->y, 7.0f);
    EXPECT_TRUE(BoxDirty(self));
    EXPECT_EQ(Collision_UpdateListCount(), queued + 1);

    // Cleared again so that the write to y has to set the flag itself.
    ClearBoxDirty(self);
    ASSERT_TRUE(Set(self, "y", -3.0));
    EXPECT_EQ(Real(self, "y"), -3.0);
    EXPECT_FLOAT_EQ(self->x, 0.1f);
    EXPECT_TRUE(BoxDirty(self));
}

TEST_F(InstanceVariables, StoredFieldsNeitherMoveNorMarkTheBox) {
    const char* names[] = {"xprevious", "yprevious", "xstart",           "ystart",
                           "friction",  "gravity",   "gravity_direction"};
    CInstance* self = Make(0, 5, 7);
    for (const char* name : names) {
        ClearBoxDirty(self);
        // 2.25 is exact in single precision, so the value read back can be compared for equality.
        ASSERT_TRUE(Set(self, name, 2.25)) << name;
        EXPECT_EQ(Real(self, name), 2.25) << name;
        EXPECT_FALSE(BoxDirty(self)) << name;
    }
    EXPECT_EQ(self->x, 5.0f);
    EXPECT_EQ(self->y, 7.0f);
}

TEST_F(InstanceVariables, CreationValuesOfTheMotionFields) {
    CInstance* self = Make(0, 5, 7);
    // Start and previous position both begin at the creation point. Gravity points to 270, which
    // is down the screen, since y grows downwards.
    struct {
        const char* name;
        double value;
    } cases[] = {{"x", 5},         {"y", 7},     {"xstart", 5}, {"ystart", 7},    {"xprevious", 5},
                 {"yprevious", 7}, {"speed", 0}, {"hspeed", 0}, {"direction", 0}, {"gravity_direction", 270}};
    for (const auto& c : cases)
        EXPECT_EQ(Real(self, c.name), c.value) << c.name;
}

TEST_F(InstanceVariables, DirectionIsKeptWithinAFullTurn) {
    // Whole turns are added or taken away until the angle lies from 0 up to, but not including,
    // 360: -90 + 360 = 270 and 450 - 360 = 90. Two full turns either way come to 0.
    struct {
        double written, stored;
    } cases[] = {{-90, 270}, {450, 90}, {720, 0}, {359.5, 359.5}, {-720, 0}};
    CInstance* self = Make(0);
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(self, "direction", c.written));
        EXPECT_EQ(Real(self, "direction"), c.stored) << c.written;
    }
}

TEST_F(InstanceVariables, SpeedAndDirectionRecomputeTheComponents) {
    CInstance* self = Make(0);
    // The direction is still 0, so all of the speed is horizontal.
    ASSERT_TRUE(Set(self, "speed", 4));
    EXPECT_EQ(Real(self, "hspeed"), 4.0);
    EXPECT_EQ(Real(self, "vspeed"), 0.0);
    // 90 degrees is up, and y grows downwards, so a speed of 4 gives a vspeed of -4. The hspeed is
    // compared with a tolerance because the cosine of 90 degrees need not come out as exactly 0.
    ASSERT_TRUE(Set(self, "direction", 90));
    EXPECT_NEAR(Real(self, "hspeed"), 0.0, 1e-6);
    EXPECT_EQ(Real(self, "vspeed"), -4.0);
    // Unlike speed, a direction written unchanged still recomputes: stale
    // components are replaced.
    self->hspeed = 7.0f;
    // Set in the struct directly, past the setters, so the components no longer match speed and
    // direction.
    self->vspeed = 7.0f;
    ASSERT_TRUE(Set(self, "direction", 90));
    EXPECT_NEAR(Real(self, "hspeed"), 0.0, 1e-6);
    EXPECT_EQ(Real(self, "vspeed"), -4.0);
}

TEST_F(InstanceVariables, WritingTheSameComponentTwiceRecomputesOnlyOnce) {
    CInstance* self = Make(0);
    ASSERT_TRUE(Set(self, "hspeed", 3));
    EXPECT_EQ(Real(self, "speed"), 3.0);
    EXPECT_EQ(Real(self, "direction"), 0.0);
    // A stale speed stays when the written value is the one held.
    self->speed = 99.0f;
    ASSERT_TRUE(Set(self, "hspeed", 3));
    EXPECT_EQ(Real(self, "speed"), 99.0);
    // The comparison is in single precision: 3 + 1e-9 is 3.
    ASSERT_TRUE(Set(self, "hspeed", 3.000000001));
    EXPECT_EQ(Real(self, "speed"), 99.0);
    // The other way round: 5.0000000001 becomes 5 in single precision, which is the speed already
    // held, so hspeed stays 3 and is not recomputed to 5.
    self->speed = 5.0f;
    ASSERT_TRUE(Set(self, "speed", 5.0000000001));
    EXPECT_EQ(Real(self, "hspeed"), 3.0);
}

TEST_F(InstanceVariables, AValueThatIsNoNumberRaisesAndLeavesTheField) {
    CInstance* self = Make(0, 5, 7);
    RValue text;
    RValue_InitUnset(&text);
    RValue_MakeString(&text, "not a number");
    // The conversion raises its error before anything is stored, so x keeps its old value.
    EXPECT_FALSE(ErrorOf([&] { SetValue(self, "x", &text); }).empty());
    text.Free();
    EXPECT_EQ(self->x, 5.0f);
}

TEST_F(InstanceVariables, InstanceVariablesOfAStructReadNothingAndRefuseWrites) {
    KXObjectBase* s = objtest::NewStruct();
    const char* names[] = {"x", "speed", "visible", "depth", "image_index", "path_speed", "timeline_running"};
    for (const char* name : names) {
        // Reading an instance variable from a struct is no error and gives an unset value; writing
        // one raises an error.
        EXPECT_EQ(Get(s, name).Kind(), RValueKind::Unset) << name;
        EXPECT_NE(ErrorOf([&] { Set(s, name, 1); }).find("unable to set built in variable"),
                  std::string::npos)
            << name;
    }
    objtest::DisposeNow(s);
}

TEST_F(InstanceVariables, FlagWritesRoundTheWayTheFlagRuleSays) {
    // The results match rounding to the nearest whole number, halves to even, and then testing for
    // nonzero. So 0.5 and -0.5 come to 0 and read as off, while -1 reads as on.
    struct {
        double written;
        double read;
    } cases[] = {{0.5, 0}, {-1, 1}, {0.6, 1}, {0, 0}, {1.5, 1}, {-0.5, 0}};
    CInstance* self = Make(1);
    for (const char* name : {"visible", "persistent"})
        for (const auto& c : cases) {
            ASSERT_TRUE(Set(self, name, c.written));
            EXPECT_EQ(Real(self, name), c.read) << name << " = " << c.written;
        }
}

TEST_F(InstanceVariables, SolidOnQueuesATreeUpdate) {
    // Object 1 is not solid, so the write below is a real change.
    CInstance* self = Make(1);
    Collision_FlushUpdates();
    ClearBoxDirty(self);
    const int queued = Collision_UpdateListCount();
    ASSERT_TRUE(Set(self, "solid", 1));
    EXPECT_EQ(Real(self, "solid"), 1.0);
    EXPECT_TRUE(BoxDirty(self));
    EXPECT_EQ(Collision_UpdateListCount(), queued + 1);
}

TEST_F(InstanceVariables, SolidOffLeavesTheTreeUnlessTheObjectCollides) {
    // An instance that stops being solid leaves the tree unless something else needs it there: a
    // collision event (object 2), tracking (object 3) or the mark that keeps all instances. Object
    // 0 has none of these of its own, so it leaves in the first row and stays in the last, where
    // the mark is on.
    struct {
        int object;
        bool allMark;
        bool staysInTree;
    } cases[] = {{0, false, false}, {2, false, true}, {3, false, true}, {0, true, true}};
    for (const auto& c : cases) {
        // The mark is off while the instance is made and inserted, and takes the row's value just
        // before the write under test.
        Collision_AllInstancesMark() = false;
        CInstance* self = Make(c.object);
        Collision_InsertInstance(self);
        ASSERT_EQ(Real(self, "in_collision_tree"), 1.0) << c.object;
        Collision_AllInstancesMark() = c.allMark;
        ASSERT_TRUE(Set(self, "solid", 0));
        EXPECT_EQ(Real(self, "solid"), 0.0);
        EXPECT_EQ(Real(self, "in_collision_tree"), c.staysInTree ? 1.0 : 0.0) << c.object << " " << c.allMark;
        // In three of the rows the instance is still in the tree, so it is taken out before the
        // next one is made.
        Collision_RemoveFromTree(self);
    }
    Collision_AllInstancesMark() = false;
}

TEST_F(InstanceVariables, DepthChangesWaitInThePendingListOnce) {
    CInstance* self = Make(0);
    // Starts from an empty list, whatever creating the instance may have put there.
    Run_PendingDepthList().Clear();
    // The depth is already 0, so nothing is queued.
    ASSERT_TRUE(Set(self, "depth", 0));
    EXPECT_EQ(Run_PendingDepthList().Count(), 0);
    ASSERT_TRUE(Set(self, "depth", 10));
    // A second change before the list is worked off adds no second entry, and the read below
    // already gives this newest value.
    ASSERT_TRUE(Set(self, "depth", -5.5));
    EXPECT_EQ(Run_PendingDepthList().Count(), 1);
    EXPECT_TRUE(Run_PendingDepthList().Contains(self));
    EXPECT_EQ(Real(self, "depth"), -5.5);
}

TEST_F(InstanceVariables, TheBoxIsComputedWhenReadAfterAChange) {
    AddSprite(0, 16, 8);
    ObjectProperties withSprite;
    withSprite.spriteIndex = 0;
    // Defines object 3 again, this time with the sprite, so that its instances have a box with a
    // size.
    AddObject(3, withSprite);
    CInstance* self = Make(3, 10, 20);
    ASSERT_TRUE(Set(self, "x", 30));
    ASSERT_TRUE(BoxDirty(self));
    EXPECT_EQ(Real(self, "bbox_left"), 30.0);
    EXPECT_FALSE(BoxDirty(self));
    // The right and bottom edges are inclusive: 30 + 16 - 1 = 45 and 20 + 8 - 1 = 27.
    EXPECT_EQ(Real(self, "bbox_right"), 45.0);
    EXPECT_EQ(Real(self, "bbox_top"), 20.0);
    EXPECT_EQ(Real(self, "bbox_bottom"), 27.0);
}

TEST_F(InstanceVariables, ReadOnlyIdentityVariablesRaiseTheError) {
    CInstance* self = Make(0);
    RValue v = objtest::Real(1);
    for (const char* name :
         {"id", "object_index", "bbox_left", "in_sequence", "image_number", "path_index"}) {
        const std::string message = ErrorOf([&] {
            Variable_SetValueOnObject(self, Variable_BuiltIn_Find(name), kBuiltinVariableNoIndex, &v);
        });
        // The message has to name the variable that was refused, so a script author can see which
        // write caused it.
        EXPECT_NE(message.find(std::string("unable to set built in variable ") + name), std::string::npos)
            << message;
    }
    EXPECT_EQ(Real(self, "id"), double(self->id));
    EXPECT_EQ(Real(self, "object_index"), 0.0);
}

TEST_F(InstanceVariables, WithoutASequenceTheSequenceVariablesReadNone) {
    CInstance* self = Make(0);
    EXPECT_EQ(Get(self, "sequence_instance").Kind(), RValueKind::Undefined);
    EXPECT_EQ(Real(self, "in_sequence"), 0.0);
    KXObjectBase* sequence = objtest::NewStruct();
    // Linked by hand, as no sequence runs here. in_sequence reads the flag and sequence_instance
    // the pointer, so both are set.
    self->owningSequence = sequence;
    self->instanceFlags |= int(kInstanceFlagInSequence);
    const RValue read = Get(self, "sequence_instance");
    EXPECT_EQ(read.Kind(), RValueKind::Object);
    EXPECT_EQ(read.obj, sequence);
    EXPECT_EQ(Real(self, "in_sequence"), 1.0);
    // The link is dropped before the struct is disposed, so the instance does not keep a pointer
    // to it.
    self->owningSequence = nullptr;
    objtest::DisposeNow(sequence);
}

TEST_F(InstanceVariables, LayerReadsOnlyARoomLayerThatIsNotDynamic) {
    // Layer 7 is an ordinary layer and layer 8 a dynamic one. The second can hold the instance,
    // but its id is not shown to scripts.
    fakelayers::Declare(&m_room, 7, false);
    fakelayers::Declare(&m_room, 8, true);
    CInstance* self = Make(0);
    EXPECT_EQ(Real(self, "layer"), -1.0);
    ASSERT_TRUE(Set(self, "layer", 7.9)); // truncated
    EXPECT_EQ(self->layer, 7);
    EXPECT_EQ(Real(self, "layer"), 7.0);
    // A depth placement layer reads as none.
    ASSERT_TRUE(Set(self, "layer", 8));
    EXPECT_EQ(Real(self, "layer"), -1.0);
    // An unknown id: off every layer, the id kept.
    ASSERT_TRUE(Set(self, "layer", 42));
    EXPECT_EQ(self->layer, 42);
    // The field keeps 42, but the on-layer flag is off, so the variable reads -1.
    EXPECT_EQ(self->instanceFlags & int(kInstanceFlagOnLayer), 0);
    EXPECT_EQ(Real(self, "layer"), -1.0);
}

TEST_F(InstanceVariables, SpriteIndexResetsTheFrameOnlyWhenItIsOutOfRange) {
    AddSprite(0, 16, 16, 0, 0, false, false, 4);
    AddSprite(1, 16, 16, 0, 0, false, false, 4);
    CInstance* self = Make(0);
    ASSERT_EQ(self->spriteIndex, -1);
    // 5.5 lies beyond the four frames of both sprites, so a frame check would reset it.
    self->imageIndex = 5.5f;
    // The index it already has: nothing happens, not even the frame check.
    ASSERT_TRUE(Set(self, "sprite_index", -1.0));
    EXPECT_EQ(Real(self, "image_index"), 5.5);
    // This is a real change from -1 to 0, so the frame is checked: 5.5 is out of range for four
    // frames and goes back to 0.
    ASSERT_TRUE(Set(self, "sprite_index", 0.7)); // truncated to 0
    EXPECT_EQ(Real(self, "sprite_index"), 0.0);
    EXPECT_EQ(Real(self, "image_index"), 0.0);
    // 3.9 is still below the frame count of 4, so the change to the other sprite keeps it.
    self->imageIndex = 3.9f;
    ASSERT_TRUE(Set(self, "sprite_index", 1));
    EXPECT_FLOAT_EQ(float(Real(self, "image_index")), 3.9f);
    EXPECT_EQ(Real(self, "image_number"), 4.0);
}

TEST_F(InstanceVariables, ImageIndexIsStoredWithoutWrapping) {
    AddSprite(0, 16, 16, 0, 0, false, false, 4);
    CInstance* self = Make(0);
    self->spriteIndex = 0;
    // The sprite has four frames, yet 99 is stored and read as written; the setter does not bring
    // it into range.
    ASSERT_TRUE(Set(self, "image_index", 99));
    EXPECT_EQ(Real(self, "image_index"), 99.0);
}

TEST_F(InstanceVariables, ImageSingleIsAViewOfSpeedAndFrame) {
    CInstance* self = Make(0);
    // image_single gives the frame while image_speed is 0 and -1 otherwise; there is no field of
    // its own behind it.
    EXPECT_EQ(Real(self, "image_single"), -1.0);
    ASSERT_TRUE(Set(self, "image_single", 2));
    EXPECT_EQ(Real(self, "image_single"), 2.0);
    EXPECT_EQ(Real(self, "image_speed"), 0.0);
    EXPECT_EQ(Real(self, "image_index"), 2.0);
    // A negative value starts the animation again at speed 1 and leaves the frame at 2.
    ASSERT_TRUE(Set(self, "image_single", -3));
    EXPECT_EQ(Real(self, "image_speed"), 1.0);
    EXPECT_EQ(Real(self, "image_single"), -1.0);
    EXPECT_EQ(Real(self, "image_index"), 2.0);
}

TEST_F(InstanceVariables, SpriteSizeAndOriginFollowTheScale) {
    AddSprite(0, 16, 10, 4, 3);
    CInstance* self = Make(1);
    EXPECT_EQ(Real(self, "sprite_width"), 0.0); // no sprite
    EXPECT_EQ(Real(self, "image_number"), 0.0);
    self->spriteIndex = 0;
    // Size and origin are multiplied by the scale and keep its sign: 16 * -2 = -32 and 4 * -2 = -8
    // across, 10 * 0.5 = 5 and 3 * 0.5 = 1.5 down.
    ASSERT_TRUE(Set(self, "image_xscale", -2));
    ASSERT_TRUE(Set(self, "image_yscale", 0.5));
    EXPECT_EQ(Real(self, "sprite_width"), -32.0);
    EXPECT_EQ(Real(self, "sprite_xoffset"), -8.0);
    EXPECT_EQ(Real(self, "sprite_height"), 5.0);
    EXPECT_EQ(Real(self, "sprite_yoffset"), 1.5);
    // The product is taken in single precision.
    ASSERT_TRUE(Set(self, "image_xscale", 0.1));
    EXPECT_EQ(Real(self, "sprite_width"), double(16.0f * 0.1f));
}

TEST_F(InstanceVariables, TheSimpleDrawFlagFollowsScaleAngleBlendAndAlpha) {
    CInstance* self = Make(1);
    // Works the flag out once from the values the instance was created with, so the test begins
    // from a known state.
    Instance_UpdateSimpleDrawFlag(self);
    auto simple = [&] { return (self->instanceFlags & int(kInstanceFlagSimpleDraw)) != 0; };
    ASSERT_TRUE(simple());
    ClearBoxDirty(self);
    ASSERT_TRUE(Set(self, "image_alpha", 0.5));
    EXPECT_FALSE(simple());
    EXPECT_FALSE(BoxDirty(self)); // alpha does not touch the box
    ASSERT_TRUE(Set(self, "image_alpha", 1));
    // Going back to the default value turns the flag on again, so the setter works it out anew on
    // each change and does not just clear it.
    EXPECT_TRUE(simple());
    ASSERT_TRUE(Set(self, "image_blend", 0xFF00FF));
    EXPECT_EQ(Real(self, "image_blend"), 16711935.0);
    EXPECT_FALSE(simple());
    ASSERT_TRUE(Set(self, "image_blend", 0xFFFFFF));
    EXPECT_TRUE(simple());
    ASSERT_TRUE(Set(self, "image_angle", 45));
    EXPECT_FALSE(simple());
    // Turning the image changes the area it covers, so the box has to be computed again.
    EXPECT_TRUE(BoxDirty(self));
    ASSERT_TRUE(Set(self, "image_angle", 0));
    EXPECT_TRUE(simple());
}

TEST_F(InstanceVariables, MaskIndexRoundsHalvesToEvenAndMarksTheBox) {
    CInstance* self = Make(1);
    ClearBoxDirty(self);
    // Both halves are tried because they round in opposite directions: 2.5 goes down to 2 and 3.5
    // goes up to 4. The mask shapes the bounding box, hence the mark.
    ASSERT_TRUE(Set(self, "mask_index", 2.5));
    EXPECT_EQ(Real(self, "mask_index"), 2.0);
    EXPECT_TRUE(BoxDirty(self));
    ASSERT_TRUE(Set(self, "mask_index", 3.5));
    EXPECT_EQ(Real(self, "mask_index"), 4.0);
}

TEST_F(InstanceVariables, PathAndTimelineReadTheirNoneValuesUntilTheRecordExists) {
    CInstance* self = Make(0);
    ASSERT_EQ(self->pathTimeline, nullptr);
    // none is what a read gives while the instance has no record, and fresh is what it gives once
    // the write below has made one. Most agree, but timeline_position goes from -1 to 0 and
    // timeline_speed from -1 to 1, although the write concerned the path. The 2 for path_speed is
    // the value written.
    struct {
        const char* name;
        double none;
        double fresh;
    } cases[] = {{"path_index", -1, -1},    {"path_position", 0, 0},    {"path_positionprevious", 0, 0},
                 {"path_speed", 0, 2},      {"path_scale", 0, 0},       {"path_orientation", 0, 0},
                 {"path_endaction", 0, 0},  {"timeline_index", -1, -1}, {"timeline_position", -1, 0},
                 {"timeline_speed", -1, 1}, {"timeline_running", 0, 0}, {"timeline_loop", 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Real(self, c.name), c.none) << c.name;
    EXPECT_EQ(self->pathTimeline, nullptr); // reads make nothing
    ASSERT_TRUE(Set(self, "path_speed", 2));
    ASSERT_NE(self->pathTimeline, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(Real(self, c.name), c.fresh) << c.name;
}

TEST_F(InstanceVariables, PathAndTimelineWritesConvertByTheirRules) {
    // Both path positions are kept within 0 to 1, so 1.5 and 2 give 1 and -0.2 gives 0, while
    // path_scale keeps its sign. The end action and the timeline index round halves to even.
    // timeline_loop reads -1 as off, unlike visible and persistent, where -1 is on.
    struct {
        const char* name;
        double written;
        double read;
    } cases[] = {{"path_position", 1.5, 1},
                 {"path_position", -0.2, 0},
                 {"path_positionprevious", 2, 1},
                 {"path_positionprevious", 0.25, 0.25},
                 {"path_scale", -3, -3},
                 {"path_orientation", 90.5, 90.5},
                 {"path_endaction", 2.5, 2},
                 {"path_endaction", 3.5, 4},
                 // Made single first: these are the halves 2.5 and 3.5, where
                 // rounding the double would give 3 and 3.
                 {"path_endaction", 2.50000001, 2},
                 {"path_endaction", 3.49999999, 4},
                 {"timeline_index", 2.5, 2},
                 {"timeline_index", 3.5, 4},
                 {"timeline_index", 2.50000001, 2},
                 {"timeline_index", 3.49999999, 4},
                 {"timeline_position", 12.25, 12.25},
                 {"timeline_speed", -0.5, -0.5},
                 {"timeline_running", 0.5, 0},
                 {"timeline_running", 0.6, 1},
                 {"timeline_loop", 1.5, 1},
                 {"timeline_loop", -1, 0}};
    CInstance* self = Make(0);
    for (const auto& c : cases) {
        ASSERT_TRUE(Set(self, c.name, c.written)) << c.name;
        EXPECT_EQ(Real(self, c.name), c.read) << c.name << " = " << c.written;
    }
    // Writing the timeline leaves its running and loop flags alone.
    ASSERT_TRUE(Set(self, "timeline_running", 1));
    ASSERT_TRUE(Set(self, "timeline_index", 5));
    EXPECT_EQ(Real(self, "timeline_running"), 1.0);
}

} // namespace
