// The motion built-ins of the calling instance in a running room, with
// obstacles made of real instances: solid ones and others.

#include "BuiltinCallSupport.h"
#include "GameTestSupport.h"

#include "assets/path/Path.h"
#include "core/base/Random.h"
#include "core/support/RegistryTestSupport.h"
#include "world/GlobalObjectScope.h"
#include "world/builtins/GameMotionBuiltins.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

using builtintest::Call;

// Calls the motion built-ins on instances placed in a small room and checks the position, speed or
// path state left on the instance. The fixture sets up the room and four objects, and each test
// adds the obstacles it needs with Put. Most expected stops follow from inclusive boxes: a 10 x 10
// box at x covers x to x + 9, so it is clear of a neighbour at x + 10. The random placement tests
// fix the seed and also count place tests, which shows how many positions were tried.
constexpr int kMover = 0, kWall = 1, kFence = 2, kBare = 3;

class MotionBuiltins : public gametest::GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        Path_FreeAll();
        AddSprite(0, 10, 10); // a 10 x 10 box from the origin
        ObjectProperties mover;
        mover.spriteIndex = 0;
        AddObject(kMover, mover);
        // The copy is taken before solid is set, so mover stays non-solid and can serve for the
        // fence as well.
        ObjectProperties wall = mover;
        wall.solid = true;
        AddObject(kWall, wall);
        AddObject(kFence, mover); // not solid
        // No sprite is chosen here, so random placement has no box to keep inside the room.
        AddObject(kBare, ObjectProperties{});
        // The wrap and random placement numbers below are worked out from this 100 x 80 size.
        room.width = 100;
        room.height = 80;
    }
    void TearDown() override {
        Path_FreeAll();
        GameFixture::TearDown();
    }
    // Place tests asked since the last call.
    uint64_t PlaceTests() {
        // The counter only gives a running total, so the difference from the last reading is
        // returned. Calling this and ignoring the answer starts a fresh count.
        const uint64_t now = Instance_PlaceTestCount();
        const uint64_t asked = now - m_placeTests;
        m_placeTests = now;
        return asked;
    }
    // Read when the fixture is built, so tests asked by earlier cases are not counted.
    uint64_t m_placeTests = Instance_PlaceTestCount();
};

TEST_F(MotionBuiltins, MotionSetAndAddCombineVectors) {
    CInstance* i = Put(kMover);
    EXPECT_TRUE(Call(F_MotionSet, i, {90, 4}).IsUndefined());
    EXPECT_EQ(i->direction, 90.0f);
    EXPECT_EQ(i->speed, 4.0f);
    // Direction 90 points up and y grows downwards, hence the negative vspeed.
    EXPECT_NEAR(i->hspeed, 0.0f, 1e-6);
    EXPECT_NEAR(i->vspeed, -4.0f, 1e-6);
    // (0, -4) plus (3, 0) is (3, -4): length 5, at an angle whose tangent is 4/3, which is 53.13
    // degrees.
    Call(F_MotionAdd, i, {0, 3});
    EXPECT_NEAR(i->hspeed, 3.0f, 1e-5);
    EXPECT_NEAR(i->vspeed, -4.0f, 1e-5);
    EXPECT_NEAR(i->speed, 5.0f, 1e-5);
    EXPECT_NEAR(i->direction, 53.1301f, 1e-3);
    Call(F_MotionAdd, i, {233.1301, 5}); // straight back: standing still
    EXPECT_NEAR(i->speed, 0.0f, 1e-4);
}

TEST_F(MotionBuiltins, PathStartAndEnd) {
    const int p = Path_Add();
    Path_Get(p)->SetClosed(false);
    Path_Get(p)->AddPoint(10, 20, 100);
    Path_Get(p)->AddPoint(50, 20, 100);
    CInstance* absolute = Put(kMover, 3, 4);
    // After the path come the speed, the end action and the absolute flag. With the flag set, the
    // instance jumps to the first path point.
    Call(F_PathStart, absolute, {double(p), 2, 1, 1});
    EXPECT_EQ(absolute->x, 10.0f);
    EXPECT_EQ(absolute->y, 20.0f);
    ASSERT_NE(absolute->pathTimeline, nullptr);
    EXPECT_EQ(absolute->pathTimeline->pathIndex, p);
    EXPECT_EQ(absolute->pathTimeline->pathSpeed, 2.0f);
    EXPECT_EQ(absolute->pathTimeline->pathScale, 1.0f);
    EXPECT_EQ(absolute->pathTimeline->pathOrientation, 0.0f);
    EXPECT_EQ(absolute->pathTimeline->pathEndAction, 1);

    CInstance* relative = Put(kMover, 3, 4);
    // Without the absolute flag the instance stays at (3, 4), and that place becomes the start of
    // the path.
    Call(F_PathStart, relative, {double(p), 5, 0, 0});
    EXPECT_EQ(relative->x, 3.0f);
    EXPECT_EQ(relative->pathTimeline->pathXStart, 3.0f);
    EXPECT_EQ(relative->pathTimeline->pathYStart, 4.0f);

    EXPECT_TRUE(Call(F_PathEnd, absolute, {}).IsUndefined());
    EXPECT_EQ(absolute->pathTimeline->pathIndex, -1);
    EXPECT_EQ(absolute->x, 10.0f);
    EXPECT_EQ(absolute->y, 20.0f);
}

TEST_F(MotionBuiltins, MoveWrapOnlyPastTheMargin) {
    struct Case {
        float x, y;
        bool h, v;
        float margin, ex, ey;
    };
    // A wrap shifts by the room size plus twice the margin: with margin 10, -11 + 100 + 20 = 109
    // and 111 - 120 = -9. At exactly -10 the margin is not yet passed, so nothing moves.
    const Case cases[] = {
        {0, 0, true, true, 0, 0, 0},
        {100, 80, true, true, 0, 100, 80}, // the edges stay
        {-1, 5, true, true, 0, 99, 5},
        {101, 5, true, true, 0, 1, 5},
        {5, -1, true, true, 0, 5, 79},
        {5, 81, true, true, 0, 5, 1},
        {-11, 5, true, false, 10, 109, 5},
        {111, -50, true, false, 10, -9, -50},
        {-10, 5, true, true, 10, -10, 5},
        {-1, -1, false, true, 0, -1, 79},
        {-300, 200, false, false, 0, -300, 200},
    };
    for (const Case& c : cases) {
        CInstance* i = Put(kMover, c.x, c.y);
        Call(F_MoveWrap, i, {double(c.h), double(c.v), c.margin});
        EXPECT_EQ(i->x, c.ex) << c.x << "," << c.y << " margin " << c.margin;
        EXPECT_EQ(i->y, c.ey) << c.x << "," << c.y << " margin " << c.margin;
    }
    // With no current room there is no size to wrap by, so the instance must stay where it is.
    Room_SetCurrent(nullptr);
    CInstance* i = Put(kMover, -5, -5);
    Call(F_MoveWrap, i, {1, 1, 0});
    EXPECT_EQ(i->x, -5.0f);
}

TEST_F(MotionBuiltins, ContactStopsAtSolidsOrAtAnything) {
    Put(kWall, 50, 0);
    Put(kFence, 30, 0);
    // One mover, put back at the start each time: a second one would be in
    // the way of the all forms.
    CInstance* mover = Put(kMover, 0, 0);
    Call(F_MoveContactSolid, mover, {0, 0});
    EXPECT_EQ(mover->x, 40.0f); // box 40..49 touches the wall at 50
    Instance_SetPosition(mover, 0, 0);
    Call(F_MoveContactAll, mover, {0, 0});
    // The fence is not solid, so only the all form stops here, with box 20..29 against the fence
    // at 30.
    EXPECT_EQ(mover->x, 20.0f);
    Instance_SetPosition(mover, 0, 0);
    // The distance caps the move at 7, well before the wall.
    Call(F_MoveContactSolid, mover, {0, 7});
    EXPECT_EQ(mover->x, 7.0f);
    // Down is open: 1000 steps when the distance is 0.
    Instance_SetPosition(mover, 0, 0);
    Call(F_MoveContactSolid, mover, {270, 0});
    // The room is only 80 high, so its edge does not end the move.
    EXPECT_EQ(mover->y, 1000.0f);
    EXPECT_NEAR(mover->x, 0.0f, 1e-4); // the cosine's residue of 270 degrees, 1000 times
}

TEST_F(MotionBuiltins, OutsideLeavesSolidsOrEverything) {
    Put(kWall, 50, 0);
    Put(kFence, 30, 0);
    // Box 35..44 overlaps the fence at 30..39 but not the wall at 50..59, so the solid form has
    // nothing to leave.
    CInstance* mover = Put(kMover, 35, 0); // inside the fence only
    Call(F_MoveOutsideSolid, mover, {180, 0});
    EXPECT_EQ(mover->x, 35.0f);
    Call(F_MoveOutsideAll, mover, {180, 0});
    EXPECT_EQ(mover->x, 20.0f);
    Instance_SetPosition(mover, 52, 0); // inside the wall
    Call(F_MoveOutsideSolid, mover, {0, 0});
    // The wall ends at 59, so 60 is the first clear position to the right.
    EXPECT_EQ(mover->x, 60.0f);
}

TEST_F(MotionBuiltins, BounceTurnsOnlyAtWhatItIsToldToMeet) {
    Put(kFence, 55, 0);
    // Box 42..51 is clear of the fence at 55, but one step of 5 makes it 47..56, which is not.
    CInstance* i = Put(kMover, 42, 0);
    i->hspeed = 5;
    i->vspeed = 0;
    // Writing hspeed and vspeed directly does not touch speed and direction, so they are brought
    // in line before the call.
    Instance_RecomputeSpeedDirection(i);
    Call(F_MoveBounceSolid, i, {0});
    EXPECT_EQ(i->hspeed, 5.0f);
    Call(F_MoveBounceAll, i, {0});
    EXPECT_EQ(i->hspeed, -5.0f);
}

TEST_F(MotionBuiltins, SnapAndTowardsPoint) {
    CInstance* i = Put(kMover, 23, 9);
    Call(F_MoveSnap, i, {16, 16});
    // Snapping goes to the nearest multiple, not the lower one: 23 / 16 is about 1.44 and gives
    // 16, 9 / 16 is about 0.56 and also gives 16.
    EXPECT_EQ(i->x, 16.0f);
    EXPECT_EQ(i->y, 16.0f);
    Call(F_MoveTowardsPoint, i, {19, 20, 10});
    // From (16, 16) to (19, 20) is (3, 4), length 5; at speed 10 that doubles to (6, 8).
    EXPECT_NEAR(i->hspeed, 6.0f, 1e-5);
    EXPECT_NEAR(i->vspeed, 8.0f, 1e-5);
}

TEST_F(MotionBuiltins, MoveCommandsReportASelfThatIsNoInstance) {
    worldtest::GlobalObjectScope global;
    KXObjectBase* notInstance = objtest::NewStruct();
    // The pointer is really a struct, so each handler has to check the kind of self before it uses
    // any instance field.
    for (builtintest::Handler h : {F_MoveContactSolid, F_MoveOutsideAll, F_MoveBounceAll, F_MoveSnap}) {
        EXPECT_EQ(regtest::ReportOf([&] {
                      Call(h, reinterpret_cast<CInstance*>(notInstance), {1, 1});
                  }),
                  "current self is not an instance");
    }
    objtest::DisposeNow(notInstance);
}

TEST_F(MotionBuiltins, RandomPlaceWithoutSpriteUsesTheWholeRoomAndSnaps) {
    CInstance* i = Put(kBare, 500, 500);
    Random_SetSeed(7);
    for (int k = 0; k < 50; ++k) {
        PlaceTests();
        Call(F_MoveRandom, i, {8, 5});
        // Nothing else is in the room, so the first position tried is free.
        ASSERT_EQ(PlaceTests(), 1u);
        EXPECT_GE(i->x, 0.0f);
        EXPECT_LT(i->x, 100.0f);
        EXPECT_GE(i->y, 0.0f);
        EXPECT_LT(i->y, 80.0f);
        EXPECT_EQ(std::fmod(i->x, 8.0f), 0.0f) << i->x;
        EXPECT_EQ(std::fmod(i->y, 5.0f), 0.0f) << i->y;
    }
}

TEST_F(MotionBuiltins, RandomPlaceKeepsTheBoxInsideTheRoom) {
    CInstance* i = Put(kMover, 0, 0);
    Random_SetSeed(3);
    for (int k = 0; k < 200; ++k) {
        // Each try starts from the last landing place, yet the range does not drift, because x
        // cancels out of the upper bound. For y the bound is 80 - 9 = 71.
        Call(F_MoveRandom, i, {0, 0});
        EXPECT_GE(i->x, 0.0f);
        EXPECT_LT(i->x, 91.0f); // box x .. x + 9 and x2 = 100 + x - (x + 9)
        EXPECT_LT(i->y, 71.0f);
    }
}

TEST_F(MotionBuiltins, RandomPlaceGivesUpAfterAHundredTries) {
    // One solid instance stretched over the room.
    CInstance* wall = Put(kWall, 0, 0);
    // A 10 pixel box scaled by 20 spans 200 pixels, more than the room in both directions.
    Instance_SetImageXScale(wall, 20);
    Instance_SetImageYScale(wall, 20);
    CInstance* i = Put(kMover, 33, 44);
    PlaceTests();
    Call(F_MoveRandom, i, {0, 0});
    EXPECT_EQ(PlaceTests(), 100u);
    EXPECT_EQ(i->x, 33.0f);
    EXPECT_EQ(i->y, 44.0f);
    Room_SetCurrent(nullptr);
    // Without a room the call returns before it tries any position.
    Call(F_MoveRandom, i, {0, 0});
    EXPECT_EQ(PlaceTests(), 0u);
}

TEST_F(MotionBuiltins, RandomPlaceLandsOnlyWhereNoSolidIs) {
    // A solid block over the left half of the room (x 0..49); a fence over
    // the right half does not count.
    CInstance* wall = Put(kWall, 0, 0);
    Instance_SetImageXScale(wall, 5);
    Instance_SetImageYScale(wall, 8);
    Put(kFence, 60, 0);
    // Landings keep x below 91 and y below 71, so (95, 75) can never be one. Finding the mover
    // still there means that it gave up.
    CInstance* i = Put(kMover, 95, 75);
    Random_SetSeed(5);
    int landed = 0;
    for (int k = 0; k < 100; ++k) {
        Call(F_MoveRandom, i, {0, 0});
        if (i->x == 95.0f && i->y == 75.0f) continue; // a hundred misses: stayed
        ++landed;
        EXPECT_GE(i->x, 50.0f) << k;
        EXPECT_LT(i->x, 91.0f) << k;
        // Positions are whole pixels even when no snapping is asked for.
        EXPECT_EQ(i->x, std::floor(i->x)) << k;
        Instance_SetPosition(i, 95, 75);
    }
    EXPECT_EQ(landed, 100); // half the room is free: a hundred misses in a row do not happen
}

TEST_F(MotionBuiltins, RandomPlaceWithAnEmptyRangeUsesItsLowerBound) {
    // Wider and higher than the room: the ranges are reversed, not just empty.
    AddSprite(1, 120, 90);
    ObjectProperties wide;
    wide.spriteIndex = 1;
    AddObject(4, wide);
    // The upper bounds are 100 - 119 = -19 and 80 - 89 = -9, both below 0. Starting away from (0,
    // 0) shows that the call really moved the instance.
    CInstance* i = Put(4, 7, 9);
    Random_SetSeed(11);
    for (int k = 0; k < 5; ++k) {
        Call(F_MoveRandom, i, {0, 0});
        EXPECT_EQ(i->x, 0.0f);
        EXPECT_EQ(i->y, 0.0f);
    }
}

} // namespace
