// An instance's skeleton state: setting and mixing animations, the image
// index turned into animation time, animation events raised to the
// instance, skins, slots, bones, copying and the collision tests.
#include "SkeletonSpriteFixture.h"

#include "core/value/ValueConversion.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/support/EventLogFixture.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <cmath>
#include <map>

namespace {

using namespace skelglue;
using eventlog::Raised;

constexpr int kEvAnimationUpdate = 58, kEvAnimationEvent = 59;

// Reads a number from a map, or gives -12345 when the map or the key is missing, a value the tests
// never store. The lock is held until the node's value has been converted, because the node
// belongs to the map. The temporary key is released as soon as the search is over.
double MapReal(int map, const char* key) {
    const DsLockScope lock;
    CDS_Map* m = DS_FindMap(map);
    if (!m) return -12345;
    RValue k;
    RValue_MakeUndefined(&k);
    RValue_MakeString(&k, key);
    const DsMapNode* node = m->Find(&k);
    k.Free();
    return node ? RValue_ToReal(&node->value) : -12345;
}

// Gives each test a freshly loaded sprite and one state built on it. Tests that hand the state to
// an instance do so with release(), which leaves the member null for the teardown.
class SkeletonState : public eventlog::EventLogFixture {
protected:
    void SetUp() override {
        EventLogFixture::SetUp();
        // At 30 frames per second one step of the image index is 1/30 s, so the one-second sway
        // animation is 30 frames long.
        m_room.speed = 30;
        sprite = LoadSkeleton();
        ASSERT_TRUE(sprite && sprite->IsLoaded());
        state = std::make_unique<SkeletonInstance>(sprite.get());
    }
    void TearDown() override {
        // The state goes before the sprite it was built from, and the sprite goes last, after the
        // base teardown, since an instance may have been given a state that refers to it.
        state.reset();
        EventLogFixture::TearDown();
        sprite.reset();
    }
    float ArmRotation() { return state->GetSkeleton()->FindBone("arm")->rotation; }
    // Needs an animation on the track. The time is not wrapped to the animation's length: a case
    // below expects 43 frames on a 30-frame animation.
    float TrackSeconds(int track = 0) { return state->State()->GetCurrent(track)->trackTime; }

    std::unique_ptr<SkeletonSprite> sprite;
    std::unique_ptr<SkeletonInstance> state;
};

TEST_F(SkeletonState, StartsOnTheFirstAnimationWithTheDefaultSkin) {
    EXPECT_STREQ(state->GetAnimationName(0), "sway");
    EXPECT_STREQ(state->GetSkinName(), "default");
    EXPECT_FLOAT_EQ(state->GetAnimationFrameCount(-1, 0), 30);
}

TEST_F(SkeletonState, SettingAnimationsResetsWithoutAMixAndKeepsTheFrameWithOne) {
    // Moves off frame 0 first, so that the zeros checked after the restart prove a reset.
    state->UpdatePose(PoseAt(10), nullptr, -1);
    ASSERT_GT(TrackSeconds(), 0);
    // The same animation again, unmixed: a restart from the first frame.
    EXPECT_FALSE(state->SetAnimation("sway"));
    EXPECT_FLOAT_EQ(state->GetLastFrame(), 0);
    EXPECT_FLOAT_EQ(TrackSeconds(), 0);

    state->UpdatePose(PoseAt(12), nullptr, -1);
    // The mix names the animation being left and then the one being entered, and has to be set
    // before the switch that uses it.
    state->SetMix("sway", "wave", 0.25f);
    // True tells of a switch with a mix, not of success in general: the unmixed restart above took
    // effect and still returned false.
    EXPECT_TRUE(state->SetAnimation("wave"));
    EXPECT_FLOAT_EQ(state->GetLastFrame(), 12);
    EXPECT_STREQ(state->GetAnimationName(0), "wave");
    // Unknown names change nothing.
    EXPECT_FALSE(state->SetAnimation("nope"));
    EXPECT_STREQ(state->GetAnimationName(0), "wave");
}

TEST_F(SkeletonState, ImageIndexStepsBecomeAnimationTime) {
    // sway is 30 frames long at 30 frames per second; each case poses at
    // the frames in turn from a fresh start and reads track 0's time.
    struct Case {
        const char* name;
        std::vector<float> frames;
        float expectedFrames;
    };
    // Steps shorter than half the frame count set a direction, which decides how a later step is
    // read. In {1, 14, 13} the steps of 1 and 13 are forward, so going to 13 is taken as forward
    // too: 13 + 30 = 43. In {15, 14} the first step is exactly half of 30 and sets none, so the
    // time simply falls to 14. Large frames reduce by whole cycles: 3000001 is 100000 x 30 + 1 and
    // acts as 31 does after 29.
    const Case cases[] = {
        {"29 to 31 going forward advances 2 frames", {28, 29, 31}, 31},
        {"29 to 31 after a jump moves back 28 frames", {29, 31}, 1},
        {"29.5 to 30 advances half a frame", {29.5f, 30}, 30},
        {"a step of half the frame count stores no direction", {15, 14}, 14},
        {"a step back after steps forward wraps forward", {1, 14, 13}, 43},
        {"frames far from zero wrap as near ones", {2999998, 2999999, 3000001}, 31},
        {"half frames far from zero too", {999989.5f, 999990}, 30},
        // The wrap of each pose starts from the last pose's count of cycles.
        {"steps of one across the wrap", {27, 28, 29, 30, 31, 32}, 32},
        {"steps of one far from zero onto the wrap", {2999998, 2999999, 3000000, 3000001}, 31},
        {"a jump of more than a cycle", {5, 70, 71}, 11},
        {"a step back over the wrap", {31, 29}, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last frame and the direction live in the state, so each case needs a new one to keep
        // the previous case from steering its first step.
        state = std::make_unique<SkeletonInstance>(sprite.get());
        for (float f : c.frames)
            state->UpdatePose(PoseAt(f), nullptr, -1);
        // Seconds times the rate of 30 gives frames again, with a tolerance for the float
        // division.
        EXPECT_NEAR(TrackSeconds() * 30, c.expectedFrames, 1e-3f);
    }
}

TEST_F(SkeletonState, SetAnimationFrameForcesTheNextPose) {
    state->UpdatePose(PoseAt(3), nullptr, -1);
    const float before = ArmRotation();
    // The unchanged pose takes the shortcut and applies nothing.
    state->GetSkeleton()->FindBone("arm")->rotation = 77;
    state->UpdatePose(PoseAt(3), nullptr, -1);
    EXPECT_FLOAT_EQ(ArmRotation(), 77);
    // 3000015.5 is 100000 cycles of 30 plus 15.5. A float of this size still holds the half
    // exactly, so the wrapped frame can be compared without a tolerance.
    state->SetAnimationFrame(0, 3000015.5f);
    EXPECT_FLOAT_EQ(state->GetAnimationFrame(0), 15.5f);
    state->SetAnimationFrame(0, 15);
    EXPECT_FLOAT_EQ(state->GetAnimationFrame(0), 15);
    // The same pose that took the shortcut above is now applied, and with the forced frame 15 in
    // place of its own frame 3, so the 77 is overwritten.
    state->UpdatePose(PoseAt(3), nullptr, -1);
    EXPECT_NEAR(ArmRotation(), 30, 1e-3f); // sway peaks at frame 15
    EXPECT_NE(ArmRotation(), before);
}

TEST_F(SkeletonState, FramesAndDurationsFollowTheRate) {
    struct Case {
        const char* name;
        int fps;
        int frames;
        float duration;
    };
    // Frames are the duration times the room speed: 1.5 s gives 45 at 30 and 90 at 60, while the
    // duration itself stays put. An unknown name gives 0 for both.
    const Case cases[] = {
        {"wave", 30, 45, 1.5f}, {"wave", 60, 90, 1.5f}, {"sway", 30, 30, 1}, {"nope", 30, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.fps));
        // The last case leaves the speed at 30, which the event frames below depend on: the step
        // event at 0.5 s falls on frame 15.
        m_room.speed = c.fps;
        EXPECT_EQ(state->GetAnimationFrames(c.name), c.frames);
        EXPECT_FLOAT_EQ(state->GetAnimationDuration(c.name), c.duration);
    }
    std::vector<float> frames;
    state->GetEventFrames("wave", "step", &frames);
    EXPECT_EQ(frames, std::vector<float>{15});
    // The vector still holds the 15 from the call before, so finding it empty shows that old
    // contents are cleared even when nothing matches.
    state->GetEventFrames("wave", "jump", &frames);
    EXPECT_TRUE(frames.empty());
    state->GetEventFrames("sway", "step", &frames);
    EXPECT_TRUE(frames.empty());
}

TEST_F(SkeletonState, AnEventOnTrackOneReachesTheInstanceWithItsMap) {
    AddRecordingObject(0, {{kEventOther, kEvAnimationEvent}, {kEventOther, kEvAnimationUpdate}});
    CInstance* instance = Make(0);
    std::map<std::string, double> seen;
    int seenMap = -1;
    // The event's map lives only while the event is being raised, so its values are copied out
    // here. The map's index is kept to check afterwards that it is gone.
    eventlog::TheLog().onRaise = [&](CInstance*) {
        // The update event goes through this callback too and would overwrite the index of the
        // map.
        if (Event_Context().eventNumber != kEvAnimationEvent) return;
        seenMap = Variable_DisplayState().eventDataMap;
        for (const char* key : {"track", "integer", "float"})
            seen[key] = MapReal(seenMap, key);
    };
    state->SetAnimationOnTrack("wave", 1);
    {
        // Animation events go to the current instance set by this scope; passing the instance to
        // UpdatePose is not what delivers them.
        const SkeletonCurrentInstanceScope scope(instance);
        for (float f : {0.0f, 10.0f, 20.0f}) // 0.67 s: past the event at 0.5 s
            state->UpdatePose(PoseAt(f), instance, -1);
    }
    // Each of the three poses raises one update. The third goes from 0.33 s to 0.67 s and passes
    // the event, which is raised before that pose's own update.
    const std::vector<Raised> events = {{kEventOther, kEvAnimationUpdate, instance->id},
                                        {kEventOther, kEvAnimationUpdate, instance->id},
                                        {kEventOther, kEvAnimationEvent, instance->id},
                                        {kEventOther, kEvAnimationUpdate, instance->id}};
    EXPECT_EQ(Raised_(), events);
    EXPECT_EQ(seen["track"], 1);
    EXPECT_EQ(seen["integer"], 7);
    EXPECT_FLOAT_EQ(float(seen["float"]), 0.5f);
    EXPECT_EQ(Variable_DisplayState().eventDataMap, -1);
    EXPECT_EQ(MapReal(seenMap, "track"), -12345) << "the event's map is destroyed after the event";
}

TEST_F(SkeletonState, EventsWithoutACurrentInstanceRaiseNothing) {
    AddRecordingObject(0, {{kEventOther, kEvAnimationEvent}});
    state->SetAnimationOnTrack("wave", 1);
    // The same three steps raise the event in the test above, so the empty log comes from the lack
    // of a current instance and not from the timing.
    for (float f : {0.0f, 10.0f, 20.0f})
        state->UpdatePose(PoseAt(f), nullptr, -1);
    EXPECT_TRUE(Raised_().empty());
}

TEST_F(SkeletonState, TwoDrawsOfOnePosePoseOnceButRaiseTheUpdateTwice) {
    AddRecordingObject(0, {{kEventOther, kEvAnimationUpdate}});
    CInstance* instance = Make(0);
    instance->spriteIndex = -1;
    // The instance takes over the state here; own below is a plain pointer to it for the checks.
    instance->skeletonState = state.release();
    auto* own = static_cast<SkeletonInstance*>(instance->skeletonState);
    const SkeletonCurrentInstanceScope scope(instance);
    // The state answers for this sprite only when it is the instance's.
    SkeletonRuntimeHooks hooks;
    // Lets the sprite's Draw find the state held by the instance, so that both draws work on the
    // same skeleton.
    hooks.instanceState = [](CInstance* i) { return static_cast<CSkeletonInstance*>(i->skeletonState); };
    SkeletonRuntime_Install(hooks);
    sprite->Draw(4, 50, 60, 1, 1, 0, 0xFFFFFF, 1);
    // A marker value: applying the pose a second time would replace it with the animated rotation.
    own->GetSkeleton()->FindBone("arm")->rotation = 77;
    sprite->Draw(4, 50, 60, 1, 1, 0, 0xFFFFFF, 1);
    // Hooks are global, so they are emptied before the checks and do not carry over into later
    // tests.
    SkeletonRuntime_Install({});
    EXPECT_FLOAT_EQ(own->GetSkeleton()->FindBone("arm")->rotation, 77) << "the second draw applied a pose";
    EXPECT_EQ(Raised_().size(), 2u);
    EXPECT_FLOAT_EQ(own->GetSkeleton()->x, 50);
}

// --- Skins, slots, bones and copies -----------------------------------------------

TEST_F(SkeletonState, SlotColoursAlphasAndSkins) {
    struct Case {
        const char* slot;
        uint32_t set;
        uint32_t expected;
    };
    // The colour is set without an alpha byte and read back with FF on top. An unknown slot
    // ignores the set and reads as opaque white. The three bytes of 0x336699 differ, so a swapped
    // channel would show.
    const Case cases[] = {
        {"body", 0x0000FF, 0xFF0000FFu}, {"arm", 0x336699, 0xFF336699u}, {"nope", 0x0000FF, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        state->SetSlotColour(c.slot, c.set);
        EXPECT_EQ(state->GetSlotColour(c.slot), c.expected);
    }
    // Alpha is limited to 1, so 2.0 reads back as 1.0.
    state->SetSlotAlpha("body", 2.0f);
    EXPECT_FLOAT_EQ(state->GetSlotAlpha("body"), 1.0f);
    state->SetSlotAlpha("body", 0.25f);
    EXPECT_FLOAT_EQ(state->GetSlotAlpha("body"), 0.25f);
    // The top byte stays FF although the alpha is now 0.25; the slot's alpha has to be read
    // through GetSlotAlpha.
    EXPECT_EQ(state->GetSlotColour("body"), 0xFF0000FFu) << "alpha leaves the colour";
    EXPECT_FLOAT_EQ(state->GetSlotAlpha("nope"), 1.0f);

    state->SetSkin("blue");
    EXPECT_STREQ(state->GetSkinName(), "blue");
    // A skin name that matches none keeps the skin but still puts the
    // slots back in their setup pose: attachment and colour.
    state->SetAttachment("arm", nullptr);
    // Changes the colour as well as the attachment, so that both parts of the reset can be seen.
    state->SetSlotColour("body", 0x0000FF);
    state->SetSkin("nope");
    EXPECT_STREQ(state->GetSkinName(), "blue");
    EXPECT_STREQ(state->GetAttachmentName("arm"), "arm");
    EXPECT_EQ(state->GetSlotColour("body"), 0xFFFFFFFFu);
    const auto* body =
        static_cast<const skeleton::RegionAttachment*>(state->GetSkeleton()->FindSlot("body")->attachment);
    ASSERT_TRUE(body);
    EXPECT_FLOAT_EQ(body->width, 4);
}

TEST_F(SkeletonState, AttachmentsComeFromAnySkinAndEmptyTheSlotWithNone) {
    state->SetAttachment("arm", nullptr);
    EXPECT_STREQ(state->GetAttachmentName("arm"), "");
    state->SetAttachment("arm", "arm");
    EXPECT_STREQ(state->GetAttachmentName("arm"), "arm");
    // Lookup goes by slot and name together: body is found for its own slot and not for the arm.
    EXPECT_TRUE(state->FindAttachment("body", "body"));
    EXPECT_FALSE(state->FindAttachment("arm", "body"));
    state->SetAttachment("arm", "nope");
    EXPECT_STREQ(state->GetAttachmentName("arm"), "arm") << "an unknown name keeps the attachment";
    // Created only: a null name empties the slot, and skins are never
    // looked at, so a skin's attachment name changes nothing.
    state->SetAttachment("body", nullptr, true);
    EXPECT_STREQ(state->GetAttachmentName("body"), "");
    state->SetAttachment("body", "body", true);
    EXPECT_STREQ(state->GetAttachmentName("body"), "");
    // With the last argument false the skins are searched again, so the same name that did nothing
    // above now fills the slot.
    state->SetAttachment("body", "body", false);
    EXPECT_STREQ(state->GetAttachmentName("body"), "body");
}

TEST_F(SkeletonState, BoneSetupDataIsSharedByEveryInstanceOfTheSprite) {
    // A second state on the same sprite tells shared data from a state's own: whatever it sees of
    // the changes below must have gone through the sprite.
    SkeletonInstance other(sprite.get());
    const int map = DS_CreateMap();
    {
        const DsLockScope lock;
        DS_FindMap(map)->AddRealOrString("angle", 45, nullptr);
    }
    EXPECT_TRUE(state->SetBoneData("arm", map));
    EXPECT_FALSE(state->SetBoneData("nope", map));
    // No map has this index, and the call fails without touching the bone.
    EXPECT_FALSE(state->SetBoneData("arm", map + 1000));
    const int out = DS_CreateMap();
    ASSERT_TRUE(other.GetBoneData("arm", out));
    EXPECT_EQ(MapReal(out, "angle"), 45);
    // The map held just the angle, so the bone's x keeps its 10: keys that are absent leave their
    // values alone.
    EXPECT_EQ(MapReal(out, "x"), 10);
    // Bone state is the instance's own.
    {
        const DsLockScope lock;
        // Removes the angle, so that the next call changes nothing but x.
        DS_FindMap(map)->Clear();
        DS_FindMap(map)->AddRealOrString("x", 3, nullptr);
    }
    EXPECT_TRUE(state->SetBoneState("arm", map));
    ASSERT_TRUE(other.GetBoneState("arm", out));
    EXPECT_EQ(MapReal(out, "x"), 10);
    ASSERT_TRUE(state->GetBoneState("arm", out));
    EXPECT_EQ(MapReal(out, "x"), 3);
    // Maps are global and outlive the test unless they are destroyed here.
    DS_MapDestroy(map);
    DS_MapDestroy(out);
}

TEST_F(SkeletonState, CopyTakesAnimationSkinAttachmentsMixesAndPose) {
    state->SetAnimation("wave");
    state->SetSkin("blue");
    state->SetAttachment("arm", nullptr);
    // The copy will be playing wave, so the mix leads from wave to sway; the final switch returns
    // true only if this mix was copied.
    state->SetMix("wave", "sway", 0.5f);
    state->drawCollision = true;
    state->UpdatePose(PoseAt(7, 20, 30), nullptr, -1);
    SkeletonInstance copy(sprite.get());
    copy.CopyFrom(state.get());
    EXPECT_STREQ(copy.GetAnimationName(0), "wave");
    EXPECT_STREQ(copy.GetSkinName(), "blue");
    // Slots the source emptied keep their setup attachment in the copy.
    EXPECT_STREQ(copy.GetAttachmentName("arm"), "arm");
    EXPECT_TRUE(copy.drawCollision);
    // The copy has had no pose of its own, so this frame and the position below can only have come
    // from the source.
    EXPECT_FLOAT_EQ(copy.GetLastFrame(), 7);
    EXPECT_FLOAT_EQ(copy.GetSkeleton()->x, 20);
    EXPECT_FLOAT_EQ(copy.GetSkeleton()->y, 30);
    EXPECT_TRUE(copy.SetAnimation("sway")) << "the mix came along";
}

// --- Sprite data freed under a state -------------------------------------------------

// A state kept after its sprite's data is freed (the instance's sprite was
// deleted) holds nothing of it: it answers as a state of no skeleton.
TEST_F(SkeletonState, AStateKeptPastItsSpriteHoldsNothingOfIt) {
    // Posing first gives the state a skeleton, bounds and a last frame to let go of, which a fresh
    // state would not fully have.
    state->UpdatePose(PoseAt(3, 100, 100), nullptr, -1);
    SkeletonInstance copy(sprite.get());
    copy.CopyFrom(state.get());
    sprite.reset();
    // The copy is checked as well, since what CopyFrom brings over must also be dropped along with
    // the sprite's data.
    for (SkeletonInstance* s : {state.get(), &copy}) {
        EXPECT_EQ(s->Sprite(), nullptr);
        EXPECT_EQ(s->GetSkeleton(), nullptr);
        EXPECT_STREQ(s->GetAnimationName(0), "");
        EXPECT_FALSE(s->SetAnimation("wave"));
        int box[4];
        EXPECT_FALSE(s->GetBoundingBox(box, PoseAt(4, 100, 100)));
        EXPECT_FALSE(s->CollisionPoint(PoseAt(4, 100, 100), 100, 100));
        // Has to do nothing now: there is no skeleton left to pose.
        s->UpdatePose(PoseAt(5), nullptr, -1);
    }
}

// Freed while skeleton work is under way (from an event its pose update
// raised), a state and a sprite's data stay whole until the outermost work
// ends; then both go (the leak check at exit holds the state's part).
TEST_F(SkeletonState, WhatIsFreedDuringSkeletonWorkWaitsForItsEnd) {
    // Allocated with plain new because Skeleton_FreeState takes it over below.
    auto* dropped = new SkeletonInstance(sprite.get());
    {
        const SkeletonWorkScope outer;
        {
            const SkeletonWorkScope inner;
            Skeleton_FreeState(dropped);
            // Gives up ownership, so the fixture's teardown finds an empty pointer and does not
            // free the data again.
            Skeleton_Free(sprite.release());
        }
        // The inner scope has closed but the outer one is still open, so the dropped state must
        // remain usable. Had the inner end freed it, this call would touch released memory.
        dropped->UpdatePose(PoseAt(6), nullptr, -1);
        EXPECT_NE(dropped->GetSkeleton(), nullptr);
        EXPECT_NE(state->Sprite(), nullptr);
        state->UpdatePose(PoseAt(6), nullptr, -1);
        // One polygon after a new pose shows that the sprite's data is still whole and not merely
        // still pointed to.
        EXPECT_EQ(state->GetBoundsCount(), 1);
    }
    // Closing the outer scope freed the sprite's data and detached this state. The dropped state
    // went with it and must not be used from here on.
    EXPECT_EQ(state->Sprite(), nullptr);
    EXPECT_EQ(state->GetSkeleton(), nullptr);
}

// --- Bounds and collisions -----------------------------------------------------------

TEST_F(SkeletonState, PointsOnAnEdgeAreOutsideAndRectanglesNeedEdgeContact) {
    const SkeletonPose at = PoseAt(0, 100, 100); // the box spans 90..110
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        bool point, rectangle;
    };
    // A rectangle counts when it meets an edge, so the one wholly inside misses although its first
    // corner is a hit as a point. In the last case (105, 95) is inside, and the rectangle from
    // there to x = 115 cuts the right edge at 110.
    const Case cases[] = {
        {"inside", 100, 100, 101, 101, true, false},
        {"across the left edge", 85, 100, 95, 101, false, true},
        {"outside", 120, 100, 125, 101, false, false},
        {"crossing an edge", 105, 95, 115, 105, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state->CollisionPoint(at, c.x1, c.y1), c.point);
        EXPECT_EQ(state->CollisionRectangle(at, c.x1, c.y1, c.x2, c.y2), c.rectangle);
    }
    EXPECT_FALSE(state->CollisionPoint(at, 90, 100)) << "a point on an edge is outside";
    EXPECT_FALSE(state->CollisionPoint(at, 100, 110));
    EXPECT_TRUE(state->CollisionLine(at, 80, 100, 120, 100));
    // Unlike a rectangle, an ellipse that lies wholly inside the box and touches no edge is a hit.
    EXPECT_TRUE(state->CollisionEllipse(at, 95, 95, 105, 105));
    // Starts at 111 on both axes, just past the box's corner at 110.
    EXPECT_FALSE(state->CollisionEllipse(at, 111, 111, 121, 121));
    SkeletonInstance other(sprite.get());
    // The other box spans 105..125 by 95..115 and shares the strip 105..110 with this one. Moved
    // to 150 it spans 140..160, which leaves a gap of 30.
    EXPECT_TRUE(state->CollisionSkeleton(at, &other, PoseAt(0, 115, 105)));
    EXPECT_FALSE(state->CollisionSkeleton(at, &other, PoseAt(0, 150, 100)));
}

TEST_F(SkeletonState, AnInstanceTakesItsBoxFromItsPose) {
    AddSprite(0, 4, 4, 0, 0, false, true);
    ObjectProperties properties;
    properties.spriteIndex = 0;
    AddRecordingObject(0, {}, properties);
    CInstance* instance = Make(0, 40, 50);
    // From here the instance holds the state, and the box functions reach it through this field.
    instance->skeletonState = state.release();
    auto* own = static_cast<SkeletonInstance*>(instance->skeletonState);
    // No polygons before the first pose: the box is the sprite's.
    EXPECT_FALSE(Instance_TakeSkeletonBox(instance));
    // The first pose of a fresh state is applied even at frame 0 and the origin.
    own->UpdatePose(PoseAt(0), nullptr, -1);
    EXPECT_EQ(own->GetBoundsCount(), 1);
    // Set after the pose, which was made unscaled at the origin, so the box must come from the
    // instance's own position and scale. Across, 40 - 2 x 10 = 20 and 40 + 2 x 10 = 60; down, 50 -
    // 10 = 40 and 50 + 10 = 60.
    instance->imageXScale = 2;
    ASSERT_TRUE(Instance_TakeSkeletonBox(instance));
    EXPECT_EQ(instance->bboxLeft, 20);
    EXPECT_EQ(instance->bboxRight, 60);
    EXPECT_EQ(instance->bboxTop, 40);
    EXPECT_EQ(instance->bboxBottom, 60);
    EXPECT_TRUE(instance->instanceFlags & kInstanceFlagPreciseBox);
    // x = 55 is inside only because of the doubled width; unscaled, the box would end at 50.
    EXPECT_TRUE(Instance_CollisionPoint(instance, 55, 50, true));
    EXPECT_FALSE(Instance_CollisionPoint(instance, 70, 50, true));
}

} // namespace
