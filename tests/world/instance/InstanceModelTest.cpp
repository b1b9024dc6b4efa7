/*
 * Tests the life of a game instance from the defaults its object gives it, through list membership
 * and setters, to copying, object change and release. The fixture registers the sprites and
 * objects, and each test makes fresh instances from them. Much of the checked state is shared
 * beyond the instance: the object's instance list, the collision update list, the collision tree,
 * the pending lists and the id table. Tests that expect a flag or list to be raised therefore
 * first flush or clear it, and some undo their links at the end.
 */
#include "world/support/WorldFixture.h"

#include <cmath>
#include <limits>

namespace {

// Object 1 carries distinctive property values, so a test can see them arrive in an instance.
// Object 2 is the plain one, used where lists, setters or the tree matter. Sprite index 99, used
// further down, is deliberately never added here.
class InstanceModelTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // The last argument is the frame count. Four frames here against two on sprite 4 let an
        // image index such as 3.5 be valid before a sprite change and past the end after it.
        AddSprite(3, 16, 16, 0, 0, false, false, 4);
        AddSprite(4, 8, 8, 0, 0, false, false, 2);
        ObjectProperties props;
        props.spriteIndex = 3;
        props.maskIndex = -1;
        props.depth = 7;
        props.solid = true;
        props.visible = false;
        props.persistent = true;
        AddObject(1, props);
        ObjectProperties plain;
        // The tree tests insert instances of this object, so it has to carry the flags for
        // entering the tree and colliding.
        plain.flags = kObjectFlagMayEnterTree | kObjectFlagCollides;
        plain.spriteIndex = 3;
        AddObject(2, plain);
    }
};

TEST_F(InstanceModelTest, NewInstanceTakesTheObjectsDefaults) {
    CInstance* i = Make(1, 5, 6);
    EXPECT_EQ(i->object, Object_FindByIndex(1));
    EXPECT_EQ(i->spriteIndex, 3);
    EXPECT_EQ(i->depth, 7.0f);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagSolid);
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagVisible);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagPersistent);
    // A new instance starts with its box marked stale, which is why the setter test flushes before
    // it looks at this flag.
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagBoxDirty);
    EXPECT_EQ(i->xstart, 5.0f);
    EXPECT_EQ(i->yprevious, 6.0f);
    EXPECT_EQ(i->gravityDirection, 270.0f);
    EXPECT_EQ(i->imageBlend, 0xFFFFFFu);
    EXPECT_EQ(i->cachedFrameCount, -1.0f);
    EXPECT_EQ(i->lastCollisionPass, -1);
    for (int a = 0; a < kInstanceAlarmCount; ++a)
        EXPECT_EQ(i->GetAlarm(a), -1);
}

TEST_F(InstanceModelTest, ObjectIndexMinusOneIsStoredAsZeroAndBindsNothing) {
    CInstance* i = Make(1);
    // Make has already linked the instance to object 1, so this call has to undo that link as well
    // as bind nothing. The stored index 0 cannot tell an unbound instance from one of object 0;
    // the null object pointer can.
    Instance_SetObjectIndex(i, -1, true);
    EXPECT_EQ(i->objectIndex, 0);
    EXPECT_EQ(i->object, nullptr);
    EXPECT_EQ(Object_FindByIndex(1)->instances, nullptr); // left the old lists
}

TEST_F(InstanceModelTest, InsertByDepthKeepsAscendingDepthAndInsertionOrderAmongEquals) {
    struct Case {
        std::vector<float> depths;
        std::vector<int> expectedOrder; // positions in depths, head first
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The orders fit a scan from the tail that stops at the first depth not above the new one. For
    // 2, -1, 2, -1 the second -1 passes both 2s and stops behind the first -1, giving 1, 3, 0, 2.
    // In the last case the NaN goes to the head, and the later 0 passes both 1 and NaN to land
    // before them.
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 2}}, {{5, 1, 3}, {1, 2, 0}},   {{2, -1, 2, -1}, {1, 3, 0, 2}},
        {{1, 2, 0}, {2, 0, 1}}, {{1, nan, 0}, {2, 1, 0}}, // NaN compares false all the way to the head
    };
    for (const Case& c : cases) {
        CInstanceList list;
        std::vector<CInstance*> made;
        for (float d : c.depths) {
            CInstance* i = Make(2);
            i->depth = d;
            list.InsertByDepth(i);
            made.push_back(i);
        }
        ASSERT_EQ(list.count, int(c.depths.size()));
        std::vector<CInstance*> order;
        for (CInstance* i = list.head; i; i = i->nextActive)
            order.push_back(i);
        // Fatal on a mismatch, because the loop below indexes expectedOrder by positions in order.
        ASSERT_EQ(order.size(), c.expectedOrder.size());
        for (size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(order[k], made[size_t(c.expectedOrder[k])]) << "position " << k;
        EXPECT_EQ(list.tail, order.back());
        // The back links mirror the forward ones.
        CInstance* back = list.tail;
        // The test runs before the decrement, so the body sees size - 1 down to 0 and the unsigned
        // counter does not wrap inside the loop.
        for (size_t k = order.size(); k-- > 0; back = back->prevActive)
            EXPECT_EQ(back, order[k]);
        // The links live in the instances while the list is local to this pass, so each instance
        // is unlinked before the list goes out of scope.
        for (CInstance* i : made)
            list.Remove(i);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.tail, nullptr);
    }
}

TEST_F(InstanceModelTest, SettersReturnEarlyWhenTheValueDoesNotChange) {
    // The lambdas capture nothing, so they convert to plain function pointers. One call writes the
    // value already held, the other a different one.
    struct Case {
        const char* name;
        void (*same)(CInstance*);
        void (*changed)(CInstance*);
    };
    const Case cases[] = {
        {"position", [](CInstance* i) { Instance_SetPosition(i, i->x, i->y); },
         [](CInstance* i) { Instance_SetPosition(i, i->x + 1, i->y); }},
        {"angle", [](CInstance* i) { Instance_SetImageAngle(i, 0); },
         [](CInstance* i) { Instance_SetImageAngle(i, 30); }},
        {"xscale", [](CInstance* i) { Instance_SetImageXScale(i, 1); },
         [](CInstance* i) { Instance_SetImageXScale(i, -1); }},
        {"yscale", [](CInstance* i) { Instance_SetImageYScale(i, 1); },
         [](CInstance* i) { Instance_SetImageYScale(i, 2); }},
        {"mask", [](CInstance* i) { Instance_SetMaskIndex(i, i->maskIndex); },
         [](CInstance* i) { Instance_SetMaskIndex(i, 4); }},
        {"sprite", [](CInstance* i) { Instance_SetSpriteIndex(i, i->spriteIndex); },
         [](CInstance* i) { Instance_SetSpriteIndex(i, 4); }},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(2, 10, 10);
        // Creation leaves the box dirty. Flushing clears the flag and empties the update list, so
        // whatever appears afterwards comes from the setter under test.
        Collision_FlushUpdates();
        ASSERT_FALSE(i->instanceFlags & kInstanceFlagBoxDirty) << c.name;
        ASSERT_EQ(Collision_UpdateListCount(), 0);
        c.same(i);
        EXPECT_FALSE(i->instanceFlags & kInstanceFlagBoxDirty) << c.name;
        EXPECT_EQ(Collision_UpdateListCount(), 0) << c.name;
        c.changed(i);
        EXPECT_TRUE(i->instanceFlags & kInstanceFlagBoxDirty) << c.name;
        EXPECT_EQ(Collision_UpdateListCount(), 1) << c.name;
        Collision_FlushUpdates();
    }
    // An instance with skeleton state is marked at its own position too:
    // its box comes from the skeleton, not from the position alone.
    CInstance* i = Make(2, 10, 10);
    Collision_FlushUpdates();
    // The int only supplies a non-null address. The pointer is cleared again before the flush, so
    // nothing later takes this local for real skeleton data.
    int state = 0;
    i->skeletonState = &state;
    Instance_SetPosition(i, i->x, i->y);
    i->skeletonState = nullptr;
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagBoxDirty);
    EXPECT_EQ(Collision_UpdateListCount(), 1);
    Collision_FlushUpdates();
}

TEST_F(InstanceModelTest, ScalesAndAngleKeepTheSimpleDrawFlag) {
    CInstance* i = Make(2);
    Instance_UpdateSimpleDrawFlag(i);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagSimpleDraw);
    Instance_SetImageXScale(i, 2);
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagSimpleDraw);
    // Going back to scale 1 must raise the flag again: the setter recomputes it rather than just
    // clearing it.
    Instance_SetImageXScale(i, 1);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagSimpleDraw);
    Instance_SetImageAngle(i, 90);
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagSimpleDraw);
}

TEST_F(InstanceModelTest, SpriteChangeResetsImageIndexOnlyWhenPastTheLastFrame) {
    struct Case {
        float imageIndex;
        int newSprite;
        float expected;
    };
    // The index is truncated toward zero and then compared with the new frame count; it becomes 0
    // unless it is below. So -3 stays on a two-frame sprite, being below 2, while -0.5 with no
    // sprite becomes 0, which is not below 0.
    const Case cases[] = {
        {3.5f, 4, 0.0f},   // 3 is not below 2 frames
        {1.9f, 4, 1.9f},   // 1 is below 2
        {-3.0f, 4, -3.0f}, // negative indexes are kept
        {0.5f, 99, 0.0f},  // no sprite: 0 frames, 0 is not below 0
        {-0.5f, 99, 0.0f}, // truncates to 0: not below 0 frames

        {2.0f, 99, 0.0f},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(2);
        i->imageIndex = c.imageIndex;
        Instance_SetSpriteIndex(i, c.newSprite);
        EXPECT_EQ(i->imageIndex, c.expected) << c.imageIndex << " -> sprite " << c.newSprite;
        EXPECT_EQ(i->cachedFrameCount, -1.0f);
    }
}

TEST_F(InstanceModelTest, PathTimelineRecordIsMadeOnFirstUseWithItsDefaults) {
    CInstance* i = Make(2);
    EXPECT_EQ(i->pathTimeline, nullptr);
    InstancePathTimelineState* state = Instance_PathTimeline(i);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->pathIndex, -1);
    EXPECT_EQ(state->timelineIndex, -1);
    EXPECT_EQ(state->timelineSpeed, 1.0f);
    EXPECT_EQ(state->pathSpeed, 0.0f);
    // A second call returns the same record, so values written through one call are still there
    // for the next. The copy test relies on this.
    EXPECT_EQ(Instance_PathTimeline(i), state);
}

TEST_F(InstanceModelTest, ChangeObjectTakesTheNewDefaultsButStaysListedUntilRelinked) {
    CInstance* i = Make(2);
    // The change has two phases. Object pointer and defaults switch at once, but the instance
    // stays in the old object's list, and previousObject remembers which list that is until the
    // relink.
    Instance_ChangeObject(i, 1);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagObjectChangePending);
    EXPECT_EQ(i->previousObject, Object_FindByIndex(2));
    EXPECT_EQ(i->object, Object_FindByIndex(1));
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagSolid);
    EXPECT_GE(Run_PendingChangeList().IndexOf(i), 0);
    EXPECT_EQ(Object_FindByIndex(2)->instances->instance, i);
    EXPECT_EQ(Object_FindByIndex(1)->instances, nullptr);
    CInstanceList list;
    list.InsertByDepth(i);
    // The relink moves the instance from object 2's list to object 1's and clears previousObject,
    // which ends the pending state of the link.
    Instance_RelinkAfterChange(i, &list);
    EXPECT_EQ(Object_FindByIndex(2)->instances, nullptr);
    ASSERT_NE(Object_FindByIndex(1)->instances, nullptr);
    EXPECT_EQ(Object_FindByIndex(1)->instances->instance, i);
    EXPECT_EQ(list.head, i);
    EXPECT_EQ(i->previousObject, nullptr);
    list.Remove(i);
    Run_RemoveFromPendingLists(i);
    // The loop condition does the work: it removes one entry at a time until none is left, so
    // repeated entries for the instance go too.
    while (Run_PendingDepthList().Remove(i)) {
    }
}

TEST_F(InstanceModelTest, ReleasingTwiceLeavesTreeAndListsOnce) {
    CInstance* a = Make(2, 10, 10);
    CInstance* b = Make(2, 12, 12);
    Collision_InsertInstance(a);
    Collision_InsertInstance(b);
    ASSERT_TRUE(a->instanceFlags & kInstanceFlagInTree);
    a->ReleaseResources();
    // The second release must find nothing left to undo and must leave b's list link and tree
    // entry alone.
    a->ReleaseResources();
    EXPECT_FALSE(a->instanceFlags & kInstanceFlagInTree);
    EXPECT_EQ(Object_FindByIndex(2)->instances->instance, b);
    InstanceTree::Rect all{{-1000, -1000}, {1000, 1000}};
    std::vector<CInstance*> found;
    Collision_Tree()->Search(
        all,
        [](CInstance* i, void* user) {
            // The callback captures nothing, so the result vector travels through the user
            // pointer.
            static_cast<std::vector<CInstance*>*>(user)->push_back(i);
            return true;
        },
        &found);
    EXPECT_EQ(found, std::vector<CInstance*>{b});
}

TEST_F(InstanceModelTest, CopyClearsTransientFlagsAndEntersTheTreeAsNew) {
    CInstance* original = Make(2, 10, 10);
    Collision_InsertInstance(original);
    original->instanceFlags |=
        kInstanceFlagDestroying | kInstanceFlagObjectChangePending | kInstanceFlagInSequence;
    // Written straight to the field, past the clamping setter, so the out-of-range 1.5 reaches the
    // copy routine, which has to bring it down to 1.
    Instance_PathTimeline(original)->pathPosition = 1.5f;
    Instance_PathTimeline(original)->pathXStart = 7.0f;
    Instance_PathTimeline(original)->pathYStart = 8.0f;
    RValue text;
    RValue_MakeString(&text, "kept");
    original->FindOrAllocSlot(900)->Assign(&text);
    text.Free();
    original->alarms[3] = 9;
    CInstance* copy = Make(2, 0, 0, false);
    Instance_PathTimeline(copy)->pathXStart = 3.0f;
    Instance_PathTimeline(copy)->pathYStart = 4.0f;
    // The copy overwrites the id, so the new one is saved here and put back afterwards; otherwise
    // two instances would share one id.
    const int newId = copy->id;
    Instance_CopyFrom(copy, original, true);
    EXPECT_EQ(copy->id, original->id); // the copy takes the id; the caller restores its own
    copy->id = newId;
    // The original is in the tree but the copy has no entry of its own yet. An inherited flag
    // would claim one that does not exist.
    EXPECT_FALSE(copy->instanceFlags & kInstanceFlagInTree);
    EXPECT_FALSE(copy->instanceFlags & kInstanceFlagDestroying);
    EXPECT_FALSE(copy->instanceFlags & kInstanceFlagObjectChangePending);
    EXPECT_FALSE(copy->instanceFlags & kInstanceFlagInSequence);
    EXPECT_EQ(copy->x, 10.0f);
    EXPECT_EQ(copy->alarms[3], 9);
    ASSERT_NE(copy->FindSlot(900), nullptr);
    EXPECT_NE(copy->FindSlot(900), original->FindSlot(900));           // its own slot
    EXPECT_EQ(copy->FindSlot(900)->str, original->FindSlot(900)->str); // the same shared text
    ASSERT_NE(copy->pathTimeline, nullptr);
    EXPECT_EQ(copy->pathTimeline->pathPosition, 1.0f); // clamped
    // The path start is the copy's own.
    EXPECT_EQ(copy->pathTimeline->pathXStart, 3.0f);
    EXPECT_EQ(copy->pathTimeline->pathYStart, 4.0f);
    Collision_InsertInstance(copy);
    EXPECT_TRUE(copy->instanceFlags & kInstanceFlagInTree);
    InstanceTree::Rect at{{10, 10}, {10, 10}};
    // With no callback the search just returns the number of hits. Both boxes start at (10, 10),
    // so this single point touches both, and each release then takes away exactly one.
    EXPECT_EQ(Collision_Tree()->Search(at, nullptr, nullptr), 2);
    copy->ReleaseResources();
    EXPECT_EQ(Collision_Tree()->Search(at, nullptr, nullptr), 1);
    original->ReleaseResources();
    EXPECT_EQ(Collision_Tree()->Search(at, nullptr, nullptr), 0);
}

TEST_F(InstanceModelTest, DeactivationRaisesTheListMarksOnlyOnChange) {
    CInstance* i = Make(2);
    // The accessor returns a reference, so the mark can be lowered here. The instance is already
    // active, so the next call changes nothing and must leave it down.
    Room_ActiveListDirty() = false;
    Instance_SetDeactivated(i, false);
    EXPECT_FALSE(Room_ActiveListDirty());
    Instance_SetDeactivated(i, true);
    EXPECT_TRUE(Room_ActiveListDirty());
    EXPECT_TRUE(Room_InactiveListDirty());
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagDeactivated);
    Instance_SetDeactivated(i, false);
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagDeactivated);
}

} // namespace

namespace {

TEST_F(InstanceModelTest, DeleteAllEmptiesTheIdTable) {
    for (int k = 0; k < 3; ++k) {
        // The ids 200000, 200512 and 201024 all leave remainder 320 when divided by 512, so
        // deletion has to walk a whole chain and not just its first entry.
        CInstance* i = Instance_Create(0, 0, 200000 + k * 512, 2, true); // one bucket, a chain of three
        Instance_Table().Insert(i->id, i);
    }
    ASSERT_EQ(Instance_Table().Count(), 3);
    Instance_DeleteAll();
    EXPECT_EQ(Instance_Table().Count(), 0);
    EXPECT_EQ(Instance_FindById(200000), nullptr);
    EXPECT_EQ(Object_FindByIndex(2)->instances, nullptr);
}

TEST_F(InstanceModelTest, ImageIndexReadsZeroForObjectsThatAreNotInstances) {
    CInstance* i = Make(2);
    i->imageIndex = 2.5f;
    EXPECT_EQ(Instance_GetImageIndex(i), 2.5f);
    // The prototype is an object but not an instance, so it reads as 0 just like null, while a
    // real instance returns its index with the fraction kept.
    EXPECT_EQ(Instance_GetImageIndex(Instance_Prototype()), 0.0f);
    EXPECT_EQ(Instance_GetImageIndex(nullptr), 0.0f);
}

} // namespace
