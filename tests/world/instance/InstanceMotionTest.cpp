#include "world/instance/InstanceMotion.h"

#include "assets/path/Path.h"
#include "core/code/CCode.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"
#include "world/GlobalObjectScope.h"
#include "world/builtins/GameTestSupport.h"
#include "world/support/WorldFixture.h"

#include <cmath>

namespace {

class MotionTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Path_FreeAll();
        AddObject(1, ObjectProperties{});
    }
    void TearDown() override {
        Path_FreeAll();
        WorldFixture::TearDown();
    }
    // An open path through the points, each at normal speed.
    static int AddPath(std::initializer_list<std::pair<float, float>> points, int kind = kPathStraight) {
        int index = Path_Add();
        CPath* path = Path_Get(index);
        path->SetClosed(false);
        path->SetKind(kind);
        for (auto [x, y] : points)
            path->AddPoint(x, y, 100.0f);
        return index;
    }
};

TEST_F(MotionTest, SpeedAndDirectionFollowHspeedAndVspeed) {
    struct Case {
        float h, v, direction, speed;
    };
    const Case cases[] = {
        {0, 3, 270, 3},
        {0, -2, 90, 2},
        {0, 0, 0, 0},
        {-1, 0, 180, 1},
        {3, -3, 45, 4.2426405f},
        {3, 4, 306.86990f, 5},
        {1, 0.00001f, 359.99943f, 1}, // 0.0006 off a whole degree: kept
        {1, 0.000001f, 0, 1},         // 359.99994 snaps to 360, which wraps to 0
    };
    for (const Case& c : cases) {
        CInstance* i = Make(1);
        i->hspeed = c.h;
        i->vspeed = c.v;
        Instance_RecomputeSpeedDirection(i);
        EXPECT_NEAR(i->direction, c.direction, 1e-3) << c.h << "," << c.v;
        EXPECT_NEAR(i->speed, c.speed, 1e-5) << c.h << "," << c.v;
        EXPECT_TRUE(i->instanceFlags & kInstanceFlagBoxDirty);
    }
}

TEST_F(MotionTest, HspeedAndVspeedSnapToWholeNumbersWithinATenThousandth) {
    struct Case {
        float direction, speed, h, v;
    };
    const Case cases[] = {
        {90, 5, 0, -5}, {180, 2, -2, 0}, {270, 7, 0, 7}, {45, 1.4142135f, 1, -1}, {30, 2, 1.7320508f, -1},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(1);
        i->direction = c.direction;
        i->speed = c.speed;
        Instance_RecomputeHVSpeed(i);
        // Snapped values are exact; only the irrational one is compared loosely.
        if (c.h == std::nearbyint(c.h))
            EXPECT_EQ(i->hspeed, c.h) << c.direction;
        else
            EXPECT_NEAR(i->hspeed, c.h, 1e-5) << c.direction;
        EXPECT_EQ(i->vspeed, c.v) << c.direction;
    }
}

TEST_F(MotionTest, SetDirectionWrapsIntoOneTurn) {
    CInstance* i = Make(1);
    i->speed = 2;
    Instance_SetDirection(i, -90);
    EXPECT_EQ(i->direction, 270.0f);
    EXPECT_EQ(i->vspeed, 2.0f);
    Instance_SetDirection(i, 720);
    EXPECT_EQ(i->direction, 0.0f);
    EXPECT_EQ(i->hspeed, 2.0f);
    EXPECT_EQ(i->vspeed, 0.0f);
}

TEST_F(MotionTest, AddMotionCombinesVectors) {
    CInstance* i = Make(1);
    Instance_AddMotion(i, 0, 3);
    Instance_AddMotion(i, 90, 4);
    EXPECT_EQ(i->speed, 5.0f);
    EXPECT_NEAR(i->direction, 53.130102f, 1e-3);
}

TEST_F(MotionTest, FrictionSlowsButNeverReverses) {
    struct Case {
        float speed, friction, expected;
    };
    const Case cases[] = {
        {0.5f, 1, 0}, {-0.5f, 1, 0}, {3, 1, 2}, {-3, 1, -2}, {2, -1, 3}, {0, 1, 0}, {1, 1, 0},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(1);
        i->direction = 0;
        i->speed = c.speed;
        i->hspeed = c.speed;
        i->friction = c.friction;
        Instance_ApplyFrictionAndGravity(i);
        EXPECT_EQ(i->speed, c.expected) << c.speed << " friction " << c.friction;
        EXPECT_EQ(i->hspeed, c.expected) << c.speed << " friction " << c.friction;
    }
}

TEST_F(MotionTest, GravityPullsAlongItsDirection) {
    struct Case {
        float gravityDirection, h, v, direction;
    };
    const Case cases[] = {{270, 0, 3, 270}, {90, 0, -3, 90}, {0, 3, 0, 0}, {180, -3, 0, 180}};
    for (const Case& c : cases) {
        CInstance* i = Make(1);
        i->gravity = 1;
        i->gravityDirection = c.gravityDirection;
        for (int step = 0; step < 3; ++step)
            Instance_ApplyFrictionAndGravity(i);
        EXPECT_NEAR(i->hspeed, c.h, 1e-6) << c.gravityDirection;
        EXPECT_NEAR(i->vspeed, c.v, 1e-6) << c.gravityDirection;
        EXPECT_EQ(i->direction, c.direction) << c.gravityDirection;
        EXPECT_EQ(i->speed, 3.0f) << c.gravityDirection;
    }
}

TEST_F(MotionTest, PathAdvancesAtItsSpeedOverItsScale) {
    int path = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1, 10, 20);
    Instance_StartPath(i, path, 4, 2, 0, true, kPathActionStop);
    EXPECT_FALSE(Instance_UpdatePath(i));
    EXPECT_NEAR(i->pathTimeline->pathPosition, 0.02f, 1e-6); // 2 path pixels of 100
    EXPECT_NEAR(i->x, 14.0f, 1e-4);                          // 4 room pixels
    EXPECT_EQ(i->y, 20.0f);
    EXPECT_EQ(i->speed, 0.0f);
    EXPECT_EQ(i->hspeed, 0.0f);
    EXPECT_EQ(i->direction, 0.0f); // pointed along the motion
}

TEST_F(MotionTest, PathEndActions) {
    struct Case {
        int action;
        float speed;    // 60 reaches the far end on the second step
        float position; // after the second step
        int index;      // path index afterwards (-1 ended)
        float x;        // instance x afterwards (start at 0)
        float pathSpeed;
    };
    const Case cases[] = {
        {kPathActionStop, 60, 1, 0, 100, 60},
        {kPathActionRestart, 60, 0, 0, 0, 60},
        {kPathActionContinue, 60, 0, 0, 100, 60},
        {kPathActionReverse, 60, 1, 0, 100, -60},
        {7, 60, 1, -1, 100, 60},
        {kPathActionStop, -60, 0, -1, 0, -60},
        {kPathActionRestart, -60, 1, 0, 100, -60},
        {kPathActionContinue, -60, 1, 0, 0, -60},
        {kPathActionReverse, -60, 0, 0, 0, 60},
    };
    for (const Case& c : cases) {
        Path_FreeAll();
        int path = AddPath({{0, 0}, {100, 0}});
        CInstance* i = Make(1, 0, 0);
        Instance_StartPath(i, path, c.speed, 1, 0, false, c.action);
        EXPECT_FALSE(Instance_UpdatePath(i)) << c.action << " " << c.speed;
        EXPECT_TRUE(Instance_UpdatePath(i)) << c.action << " " << c.speed;
        const InstancePathTimelineState& s = *i->pathTimeline;
        EXPECT_EQ(s.pathPosition, c.position) << c.action << " " << c.speed;
        EXPECT_EQ(s.pathIndex, c.action == kPathActionStop || c.action == 7 ? -1 : path) << c.action;
        EXPECT_NEAR(i->x, c.x, 1e-4) << c.action << " " << c.speed;
        EXPECT_EQ(s.pathSpeed, c.pathSpeed) << c.action << " " << c.speed;
    }
}

TEST_F(MotionTest, ContinueShiftsTheStartByTheWholePath) {
    int path = AddPath({{0, 0}, {100, 50}});
    CInstance* i = Make(1, 0, 0);
    Instance_StartPath(i, path, 150, 1, 0, true, kPathActionContinue);
    EXPECT_TRUE(Instance_UpdatePath(i));
    EXPECT_EQ(i->pathTimeline->pathXStart, 100.0f);
    EXPECT_EQ(i->pathTimeline->pathYStart, 50.0f);
    EXPECT_NEAR(i->x, 100.0f, 1e-4);
    EXPECT_NEAR(i->y, 50.0f, 1e-4);
}

TEST_F(MotionTest, ReverseRunsBackOnTheNextStep) {
    int path = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1, 0, 0);
    Instance_StartPath(i, path, 60, 1, 0, false, kPathActionReverse);
    Instance_UpdatePath(i);
    Instance_UpdatePath(i);
    EXPECT_FALSE(Instance_UpdatePath(i));
    EXPECT_NEAR(i->pathTimeline->pathPosition, 0.4f, 1e-6);
    EXPECT_NEAR(i->x, 40.0f, 1e-4);
    EXPECT_EQ(i->direction, 180.0f);
}

TEST_F(MotionTest, PathAtAnEndWithoutSpeedReportsNothing) {
    int path = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1, 0, 0);
    Instance_StartPath(i, path, 0, 1, 0, false, kPathActionStop);
    EXPECT_FALSE(Instance_UpdatePath(i));
    EXPECT_EQ(i->pathTimeline->pathIndex, path);
}

TEST_F(MotionTest, ZeroScaleHoldsThePositionInsteadOfDividingByZero) {
    int path = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1, 5, 5);
    Instance_StartPath(i, path, 4, 1, 0, true, kPathActionStop);
    Instance_SetPathScale(i, 0);
    Instance_SetPathPosition(i, 0.5f);
    EXPECT_FALSE(Instance_UpdatePath(i));
    EXPECT_EQ(i->pathTimeline->pathPosition, 0.5f);
    EXPECT_EQ(i->x, 5.0f); // everything scaled to the start point
    EXPECT_EQ(i->y, 5.0f);
}

TEST_F(MotionTest, OrientationTurnsThePathCounterClockwise) {
    int path = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1, 50, 200);
    Instance_StartPath(i, path, 60, 1, 90, true, kPathActionStop);
    Instance_UpdatePath(i);
    EXPECT_NEAR(i->x, 50.0f, 1e-4);
    EXPECT_NEAR(i->y, 140.0f, 1e-4);
    EXPECT_NEAR(i->direction, 90.0f, 1e-3);
}

TEST_F(MotionTest, AbsoluteStartPlacesTheInstanceWhereThePathIsDrawn) {
    int path = AddPath({{10, 10}, {60, 60}, {110, 10}}, kPathSmooth);
    CInstance* forward = Make(1, 0, 0);
    Instance_StartPath(forward, path, 2, 1, 0, false, kPathActionStop);
    EXPECT_EQ(forward->x, 10.0f);
    EXPECT_EQ(forward->y, 10.0f);
    EXPECT_EQ(forward->pathTimeline->pathPosition, 0.0f);
    CInstance* backward = Make(1, 0, 0);
    Instance_StartPath(backward, path, -2, 1, 0, false, kPathActionStop);
    EXPECT_EQ(backward->x, 110.0f);
    EXPECT_EQ(backward->y, 10.0f);
    EXPECT_EQ(backward->pathTimeline->pathPosition, 1.0f);
    EXPECT_EQ(backward->pathTimeline->pathXStart, 10.0f);
    // Following the curve leaves the instance on it.
    for (int k = 0; k < 1000 && backward->pathTimeline->pathIndex >= 0; ++k)
        Instance_UpdatePath(backward);
    EXPECT_EQ(backward->pathTimeline->pathIndex, -1);
    EXPECT_NEAR(backward->x, 10.0f, 1e-3);
    EXPECT_NEAR(backward->y, 10.0f, 1e-3);
}

TEST_F(MotionTest, SmoothPathOfTwoPointsIsFollowedAsItsLine) {
    int path = AddPath({{0, 0}, {100, 0}}, kPathSmooth);
    CInstance* i = Make(1, 0, 0);
    Instance_StartPath(i, path, 25, 1, 0, false, kPathActionStop);
    const float expected[] = {25, 50, 75, 100, 100};
    for (float x : expected) {
        Instance_UpdatePath(i);
        EXPECT_NEAR(i->x, x, 1e-4);
        EXPECT_EQ(i->y, 0.0f);
    }
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);
    EXPECT_EQ(i->pathTimeline->pathPosition, 1.0f); // clamped, not 1.25
}

TEST_F(MotionTest, StartPathRefusesMissingEmptyAndNegativelyScaledPaths) {
    int empty = Path_Add();
    int line = AddPath({{0, 0}, {100, 0}});
    CInstance* i = Make(1);
    Instance_StartPath(i, 99, 1, 1, 0, true, 0);
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);
    Instance_StartPath(i, empty, 1, 1, 0, true, 0);
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);
    Instance_StartPath(i, line, 1, -1, 0, true, 0);
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);
    Instance_StartPath(i, line, 1, 1, 0, true, 0);
    EXPECT_EQ(i->pathTimeline->pathIndex, line);
    Instance_StartPath(i, -1, 0, 1, 0, true, 0); // path_end
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);
    EXPECT_FALSE(Instance_UpdatePath(i));
}

TEST_F(MotionTest, PathPositionSettersClamp) {
    CInstance* i = Make(1);
    Instance_SetPathPosition(i, 1.5f);
    Instance_SetPathPositionPrevious(i, -0.5f);
    EXPECT_EQ(i->pathTimeline->pathPosition, 1.0f);
    EXPECT_EQ(i->pathTimeline->pathPositionPrevious, 0.0f);
}

TEST_F(MotionTest, MoveTowardsPoint) {
    CInstance* i = Make(1, 5, 5);
    Instance_MoveTowardsPoint(i, 5, 5, 3); // own place: speed along the current direction
    EXPECT_EQ(i->hspeed, 3.0f);
    EXPECT_EQ(i->vspeed, 0.0f);
    Instance_MoveTowardsPoint(i, 5, 15, 2);
    EXPECT_EQ(i->direction, 270.0f);
    EXPECT_EQ(i->hspeed, 0.0f);
    EXPECT_EQ(i->vspeed, 2.0f);
}

TEST_F(MotionTest, MoveSnapRoundsHalvesToEven) {
    struct Case {
        float x, y, h, v, ex, ey;
    };
    const Case cases[] = {{24, 8, 16, 16, 32, 0}, {24, 7.5f, 0, 16, 24, 0}, {-24, 40, 16, 0, -32, 40}};
    for (const Case& c : cases) {
        CInstance* i = Make(1, c.x, c.y);
        Instance_MoveSnap(i, c.h, c.v);
        EXPECT_EQ(i->x, c.ex) << c.x;
        EXPECT_EQ(i->y, c.ey) << c.y;
    }
}

// The move commands in a running room: a 10 x 10 mover against walls
// (solid) and fences (not solid) 100 pixels wide and 400 high, which block
// every x from their own on within their height.
constexpr int kMover = 2, kWall = 3, kFence = 4;

class MoveCommandTest : public gametest::GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        AddSprite(0, 10, 10);
        AddSprite(1, 100, 400, 0, 200);
        ObjectProperties mover;
        mover.spriteIndex = 0;
        AddObject(kMover, mover);
        ObjectProperties wall;
        wall.spriteIndex = 1;
        wall.solid = true;
        AddObject(kWall, wall);
        ObjectProperties fence = wall;
        fence.solid = false;
        AddObject(kFence, fence);
    }
};

TEST_F(MoveCommandTest, MoveContactStopsBeforeTheWall) {
    Put(kWall, 59, 0); // the mover's box meets it from x = 50 on
    CInstance* i = Put(kMover, 0, 0);
    Instance_MoveContact(i, 0, 0, false); // 0 means up to 1000
    EXPECT_EQ(i->x, 49.0f);
    CInstance* j = Put(kMover, 0, 0);
    Instance_MoveContact(j, 0, 10, false);
    EXPECT_EQ(j->x, 10.0f);
    CInstance* stuck = Put(kMover, 60, 0);
    Instance_MoveContact(stuck, 180, 0, false);
    EXPECT_EQ(stuck->x, 60.0f);
}

TEST_F(MoveCommandTest, MoveOutsideLeavesTheWall) {
    Put(kFence, -80, 0); // x -80..19: the mover is out of it from x = 20 on
    CInstance* i = Put(kMover, 0, 0);
    Instance_MoveOutside(i, 0, 0, true);
    EXPECT_EQ(i->x, 20.0f);
    CInstance* j = Put(kMover, 0, 0);
    Instance_MoveOutside(j, 0, 5, true);
    EXPECT_EQ(j->x, 5.0f);
}

TEST_F(MoveCommandTest, BounceAgainstAllTestsEveryInstance) {
    Put(kFence, 59, 0);
    CInstance* i = Put(kMover, 48, 0);
    i->hspeed = 5;
    i->vspeed = 1;
    Instance_RecomputeSpeedDirection(i);
    Instance_MoveBounce(i, false, true);
    EXPECT_EQ(i->hspeed, -5.0f);
    EXPECT_EQ(i->vspeed, 1.0f);
    // Against solid instances only the fence is not there.
    Instance_SetHspeed(i, 5);
    Instance_MoveBounce(i, false, false);
    EXPECT_EQ(i->hspeed, 5.0f);
    EXPECT_EQ(i->vspeed, 1.0f);
}

TEST_F(MoveCommandTest, BounceFromAStuckPlaceReturnsToThePreviousOne) {
    Put(kWall, 59, 0);
    CInstance* i = Put(kMover, 52, 0);
    i->xprevious = 45;
    i->yprevious = 0;
    i->hspeed = 7;
    Instance_RecomputeSpeedDirection(i);
    Instance_MoveBounce(i, false, false);
    EXPECT_EQ(i->x, 45.0f);
    EXPECT_EQ(i->hspeed, -7.0f);
}

TEST_F(MoveCommandTest, AdvancedBounceTurnsAwayFromAWall) {
    Put(kWall, 59, 0);
    CInstance* i = Put(kMover, 45, 100);
    Instance_SetSpeed(i, 10);
    Instance_SetDirection(i, 0);
    Instance_MoveBounce(i, true, false);
    EXPECT_EQ(i->direction, 180.0f);
    // Nothing in the way: nothing changes.
    CInstance* j = Put(kMover, 0, 100);
    Instance_SetSpeed(j, 2);
    Instance_SetDirection(j, 30);
    Instance_MoveBounce(j, true, false);
    EXPECT_EQ(j->direction, 30.0f);
}

TEST_F(MoveCommandTest, ContactStepCountRoundsTheMaximumHalvesToEven) {
    // Open ground: the mover takes exactly n one-pixel steps.
    struct Case {
        float maxDistance;
        float x;
    };
    const Case cases[] = {{7, 7}, {2.5f, 2}, {3.5f, 4}, {0.4f, 0}, {0, 1000}, {-5, 1000}};
    for (const Case& c : cases) {
        CInstance* i = Put(kMover, 0, 5000);
        Instance_MoveContact(i, 0, c.maxDistance, false);
        EXPECT_EQ(i->x, c.x) << c.maxDistance;
        EXPECT_EQ(i->y, 5000.0f) << c.maxDistance;
        Instance_SetPosition(i, 0, -5000); // out of the next one's way
    }
}

TEST_F(MoveCommandTest, DiagonalContactStopsWhereTheRoundedBoxWouldMeet) {
    Put(kWall, 59, 0); // met once x rounds to 50
    CInstance* i = Put(kMover, 0, 100);
    Instance_MoveContact(i, 45, 0, false);
    // 70 steps of 0.7071 reach 49.497, which rounds to 49; the 71st would
    // round to 50.
    EXPECT_NEAR(i->x, 49.497f, 1e-3);
    EXPECT_NEAR(i->y, 100.0f - 49.497f, 1e-3);
}

TEST_F(MoveCommandTest, OutsideStopsAtOnceWhenFreeOrAfterTheMaximum) {
    Put(kWall, 59, 0);
    CInstance* free = Put(kMover, 10, 0);
    Instance_MoveOutside(free, 0, 0, false);
    EXPECT_EQ(free->x, 10.0f);
    CInstance* deep = Put(kMover, 100, 0); // 1000 steps are not enough to leave x 50..158
    Instance_MoveOutside(deep, 90, 2.5f, false);
    EXPECT_EQ(deep->y, -2.0f);
    Instance_SetPosition(deep, 100, 0);
    Instance_MoveOutside(deep, 90, 0, false); // up: the wall ends at y -200
    EXPECT_EQ(deep->y, -210.0f);
    EXPECT_EQ(deep->x, 100.0f);
}

TEST_F(MoveCommandTest, BounceReversesWhatTheBlockedTestsSay) {
    // 10 x 10 posts; each case far from the others. A = the move by hspeed
    // alone, B = by vspeed alone, C = by both.
    AddSprite(2, 10, 10);
    ObjectProperties post;
    post.spriteIndex = 2;
    post.solid = true;
    AddObject(5, post);
    struct Case {
        const char* why;
        std::vector<std::pair<float, float>> posts;
        float x, y, h, v;
        float eh, ev;
    };
    const Case cases[] = {
        {"A blocked, B free: hspeed turns", {{50, 50}}, 38, 50, 5, -20, -5, -20},
        {"A free, B blocked: vspeed turns", {{50, 50}}, 50, 38, -20, 5, -20, -5},
        {"A and B blocked: both turn", {{50, 38}, {38, 50}}, 38, 38, 5, 5, -5, -5},
        {"A and B free, C blocked: both turn", {{50, 50}}, 38, 38, 5, 5, -5, -5},
        {"all free: nothing", {{50, 50}}, 30, 30, 5, 5, 5, 5},
    };
    float row = 10000;
    for (const Case& c : cases) {
        row += 1000;
        for (auto [px, py] : c.posts)
            Put(5, px, py + row);
        CInstance* i = Put(kMover, c.x, c.y + row);
        i->hspeed = c.h;
        i->vspeed = c.v;
        Instance_RecomputeSpeedDirection(i);
        Instance_MoveBounce(i, false, false);
        EXPECT_EQ(i->hspeed, c.eh) << c.why;
        EXPECT_EQ(i->vspeed, c.ev) << c.why;
        EXPECT_EQ(i->x, c.x) << c.why;
        EXPECT_EQ(i->y, c.y + row) << c.why;
    }
}

TEST_F(MoveCommandTest, AdvancedBounceAfterAStuckStartOrAGrazedFloor) {
    // Stuck in the wall: back to the previous place, where the first tries
    // either way are free; the stuck start alone makes it turn: -10 + 10 +
    // 180 - 0.
    Put(kWall, 59, 0);
    CInstance* stuck = Put(kMover, 52, 100);
    stuck->xprevious = 20;
    stuck->yprevious = 100;
    Instance_SetSpeed(stuck, 5);
    Instance_SetDirection(stuck, 0);
    Instance_MoveBounce(stuck, true, false);
    EXPECT_EQ(stuck->x, 20.0f);
    EXPECT_EQ(stuck->y, 100.0f);
    EXPECT_EQ(stuck->direction, 180.0f);
    // A floor one free row below the box: clockwise every try down to -170 is
    // blocked, -180 is free; +10 is free at once: -180 + 10 + 180 - 0.
    Put(kWall, -50, 1211); // top at 1011
    CInstance* grazing = Put(kMover, 0, 1000);
    Instance_SetSpeed(grazing, 10);
    Instance_SetDirection(grazing, 0);
    Instance_MoveBounce(grazing, true, false);
    EXPECT_EQ(grazing->direction, 10.0f);
    EXPECT_EQ(grazing->x, 0.0f);
}

TEST_F(MoveCommandTest, ASolidMoverIsNotInItsOwnWay) {
    ObjectProperties block;
    block.spriteIndex = 0;
    block.solid = true;
    AddObject(5, block);
    Put(kWall, 59, 0);
    CInstance* i = Put(5, 0, 0); // in the tree with the walls
    Instance_MoveContact(i, 0, 0, false);
    EXPECT_EQ(i->x, 49.0f);
    Instance_MoveOutside(i, 180, 0, true);
    EXPECT_EQ(i->x, 49.0f);
    i->hspeed = 3;
    i->vspeed = 0;
    Instance_RecomputeSpeedDirection(i);
    Instance_MoveBounce(i, false, true);
    EXPECT_EQ(i->hspeed, -3.0f);
    EXPECT_EQ(i->x, 49.0f);
    // A second block in the way is met like a wall.
    CInstance* j = Put(5, 0, 300);
    Put(5, 20, 300);
    Instance_MoveContact(j, 0, 0, false);
    EXPECT_EQ(j->x, 10.0f);
}

// A 10 x 10 mover whose pixels are the lower-left triangle (column <= row),
// so its box is the whole square, against a solid ledge 10 wide and 5 high
// at (50, 0): the mover's rows 0..4 reach only columns 0..4, and the place
// tests, which are always precise, let it come 5 pixels closer than its box.
class PreciseMoveTest : public MoveCommandTest {
protected:
    void SetUp() override {
        MoveCommandTest::SetUp();
        std::vector<uint8_t> triangle(100, 0);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c <= r; ++c)
                triangle[size_t(r * 10 + c)] = 1;
        AddSprite(2, 10, 10, 0, 0, false, true, 1, triangle);
        AddSprite(3, 10, 5);
        ObjectProperties wedge;
        wedge.spriteIndex = 2;
        AddObject(kWedge, wedge);
        ObjectProperties ledge;
        ledge.spriteIndex = 3;
        ledge.solid = true;
        AddObject(kLedge, ledge);
        Put(kLedge, 50, 0);
    }
    static constexpr int kWedge = 5, kLedge = 6;
};

TEST_F(PreciseMoveTest, ContactAndOutsideFollowThePixels) {
    CInstance* i = Put(kWedge, 0, 0);
    Instance_RefreshBoundingBox(i);
    ASSERT_EQ(i->bboxRight, 9);
    Instance_MoveContact(i, 0, 0, false);
    EXPECT_EQ(i->x, 45.0f); // column 4 of row 4 at 49; the box would have stopped at 40
    Instance_SetPosition(i, 47, 0);
    Instance_MoveOutside(i, 180, 0, false);
    EXPECT_EQ(i->x, 45.0f);
    // Lower, only the ledge's box corner is near the wedge's empty corner.
    Instance_SetPosition(i, 0, 4);
    Instance_MoveContact(i, 0, 0, true);
    EXPECT_EQ(i->x, 49.0f); // row 0 (y 4) reaches column 0 only
}

TEST_F(PreciseMoveTest, BounceTurnsOnlyWhenThePixelsWouldMeet) {
    struct Case {
        float x;
        float eh;
    };
    // At 40 the box would meet at 45 but the pixels do not; from 42, at 47
    // column 3 of row 3 lands on 50.
    for (const Case& c : {Case{40, 5}, Case{42, -5}}) {
        CInstance* i = Put(kWedge, c.x, 0);
        i->hspeed = 5;
        i->vspeed = 0;
        Instance_RecomputeSpeedDirection(i);
        Instance_MoveBounce(i, false, false);
        EXPECT_EQ(i->hspeed, c.eh) << c.x;
        Instance_SetPosition(i, -1000, -1000); // out of the way
    }
}

// A solid slope, 100 x 100 pixels at (100, 0) whose pixels are those with
// column >= row: in row r the wall starts at x = 100 + r, so the 10 x 10
// mover at (x, y) is clear of it exactly while x - y < 91. Advanced bounce
// at speed 20 tests the points (x + 20 cos a, y - 20 sin a), whose x - y is
// that of the start plus 20 (cos a + sin a) = 28.28 sin(a + 45); from
// x - y = 81 every angle from -20 to 110 is blocked (by 1.95 pixels at the
// ends) and -30 and 120 are clear (by 2.7). So the first free angles are
// -30 clockwise and 120 counter-clockwise, and the new direction
// -30 + 120 + 180 - h is the move mirrored in the slope, h the direction
// rounded to tens.
TEST_F(MoveCommandTest, AdvancedBounceMirrorsTheMoveInASlope) {
    std::vector<uint8_t> slope(100 * 100, 0);
    for (int r = 0; r < 100; ++r)
        for (int c = r; c < 100; ++c)
            slope[size_t(r * 100 + c)] = 1;
    AddSprite(2, 100, 100, 0, 0, false, true, 1, slope);
    ObjectProperties wall;
    wall.spriteIndex = 2;
    wall.solid = true;
    AddObject(5, wall);
    Put(5, 100, 0);
    const struct {
        const char* what;
        float direction;
        float bounced;
    } cases[] = {
        {"moving right", 0, 270},     // mirrored in the slope: down
        {"moving up", 90, 180},       // mirrored: left
        {"moving up-right", 40, 230}, // h 40: -30 + 120 + 180 - 40
        {"moving at 47", 47, 220},    // h rounds to 50: -30 + 120 + 180 - 50
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* i = Put(kMover, 121, 40);
        ASSERT_TRUE(Instance_PlaceFree(i, 121, 40));
        ASSERT_FALSE(Instance_PlaceFree(i, 135, 40)); // x - y = 95
        Instance_SetSpeed(i, 20);
        Instance_SetDirection(i, c.direction);
        Instance_MoveBounce(i, true, false);
        EXPECT_NEAR(std::fmod(i->direction + 360.0f, 360.0f), c.bounced, 1e-3);
        EXPECT_EQ(i->x, 121.0f);
        EXPECT_EQ(i->y, 40.0f);
        Instance_SetPosition(i, -5000, -5000); // out of the next one's way
    }
}

TEST_F(MotionTest, MoveCommandsRefuseSelfThatIsNoInstance) {
    const bool saved = Error_Suppressed;
    Error_Suppressed = true;
    Error_Pending = false;
    Instance_MoveSnap(nullptr, 16, 16);
    EXPECT_TRUE(Error_Pending);
    Error_Pending = false;
    Instance_MoveContact(nullptr, 0, 0, false);
    EXPECT_TRUE(Error_Pending);
    Error_Pending = false;
    Instance_MoveTowardsPoint(nullptr, 0, 0, 1);
    EXPECT_FALSE(Error_Pending);
    Error_Suppressed = saved;
    Error_Pending = false;
}

std::vector<KXObjectBase*> s_pathEnded;
RValue* RecordPathEnd(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    s_pathEnded.push_back(self);
    return result;
}
const CompiledFunctionEntry kPathEndEntry = {"test_object_path_end", RecordPathEnd, nullptr};

TEST_F(MotionTest, MotionPhaseMovesEveryInstanceAndReportsPathEndsToOlderOnes) {
    worldtest::GlobalObjectScope global;
    CRoom room;
    Run_SetCurrentRoom(&room);
    Run_SetPendingRoom(kRoomNone);
    auto* code = new CCode(-1, false);
    code->compiledEntry = &kPathEndEntry;
    Object_FindByIndex(1)->events.Insert(Event_Key(kEventOther, 8), Event_New(1, code));
    s_pathEnded.clear();

    int path = AddPath({{0, 0}, {10, 0}});
    CInstance* walker = Make(1, 0, 0);
    CInstance* newer = Make(1, 0, 50);
    CInstance* falling = Make(1, 0, 100);
    for (CInstance* i : {walker, newer, falling})
        room.AddActive(i);
    Instance_StartPath(walker, path, 20, 1, 0, true, kPathActionStop);
    Instance_StartPath(newer, path, 20, 1, 0, true, kPathActionStop);
    // The pass stamp is the counter as it stands: the three were made
    // before it, and newer is marked as made after it.
    const uint64_t stamp = EventPass_CurrentStamp();
    newer->creationStamp = stamp + 1000;
    falling->gravity = 2;
    falling->hspeed = 1;
    Instance_MoveAll(room.activeFirst, stamp);

    EXPECT_EQ(s_pathEnded, std::vector<KXObjectBase*>{walker});
    EXPECT_EQ(walker->x, 10.0f);
    EXPECT_EQ(walker->pathTimeline->pathIndex, -1);
    EXPECT_EQ(newer->x, 10.0f);
    EXPECT_EQ(falling->x, 1.0f);
    EXPECT_EQ(falling->y, 102.0f);
    for (CInstance* i : {walker, newer, falling})
        room.RemoveActive(i);
    Run_SetCurrentRoom(nullptr);
}

} // namespace
