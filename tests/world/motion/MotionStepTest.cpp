// Linear and potential-field stepping in a running room, against real
// obstacle instances: a point-sized mover, posts of one pixel, and walls
// and fences 100 pixels wide and 400 high that block every x from their own
// on (within their height).

#include "world/motion/MotionStep.h"

#include "assets/path/Path.h"
#include "world/builtins/GameTestSupport.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceMotion.h"
#include "world/motion/PathPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr int kSelf = 0, kWall = 1, kFence = 2, kPost = 3;

class MotionStepTest : public gametest::GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        AddSprite(0, 1, 1);
        AddSprite(1, 100, 400, 0, 200);
        ObjectProperties point;
        point.spriteIndex = 0;
        AddObject(kSelf, point);
        ObjectProperties wall;
        wall.spriteIndex = 1;
        wall.solid = true;
        AddObject(kWall, wall);
        ObjectProperties fence = wall;
        fence.solid = false;
        AddObject(kFence, fence);
        ObjectProperties post = point;
        post.solid = true;
        AddObject(kPost, post);
    }
    void TearDown() override {
        MP_Settings() = PotentialSettings{};
        GameFixture::TearDown();
    }
    // Place tests asked since the last call.
    uint64_t PlaceTests() {
        const uint64_t now = Instance_PlaceTestCount();
        const uint64_t asked = now - m_placeTests;
        m_placeTests = now;
        return asked;
    }
    uint64_t m_placeTests = Instance_PlaceTestCount();
};

TEST(MotionPointDirection, QuadrantsAndVerticals) {
    struct Case {
        float x2, y2, expected;
    };
    for (const Case& c : {Case{0, 5, 270}, Case{0, -5, 90}, Case{0, 0, 0}, Case{3, 0, 0}, Case{-3, 0, 180},
                          Case{2, -2, 45}, Case{2, 2, 315}, Case{-2, 2, 225}})
        EXPECT_NEAR(Motion_PointDirection(0, 0, c.x2, c.y2), c.expected, 1e-4) << c.x2 << "," << c.y2;
}

TEST_F(MotionStepTest, SettingsRaiseSmallValuesToOne) {
    MP_PotentialSettings(0, 0, 0, false);
    EXPECT_EQ(MP_Settings().maxRotation, 1.0f);
    EXPECT_EQ(MP_Settings().rotationStep, 1.0f);
    EXPECT_EQ(MP_Settings().ahead, 1.0f);
    EXPECT_FALSE(MP_Settings().onSpot);
    MP_PotentialSettings(45, 5.5f, 2, true);
    EXPECT_EQ(MP_Settings().maxRotation, 45.0f);
    EXPECT_EQ(MP_Settings().rotationStep, 5.5f);
    EXPECT_EQ(MP_Settings().ahead, 2.0f);
    EXPECT_TRUE(MP_Settings().onSpot);
}

TEST_F(MotionStepTest, FreeTestChoosesTheObstacles) {
    CInstance* inst = Put(kSelf, 0, 0);
    Put(kFence, 10, 0);   // not solid
    Put(kWall, 10, 1000); // solid
    struct Case {
        const char* why;
        int obj;
        bool checkall;
        float x, y;
        bool free;
    };
    const Case cases[] = {
        {"all: a fence counts", -3, true, 15, 0, false},
        {"all: open ground", -3, true, 1, 2, true},
        {"solid only: a fence does not count", -3, false, 15, 0, true},
        {"solid only: a wall", -3, false, 15, 1000, false},
        {"an object: its instance, checkall or not", kFence, false, 15, 0, false},
        {"an object: a wall of another object does not count", kFence, true, 15, 1000, true},
        {"an object: a solid one", kWall, true, 15, 1000, false},
        {"an object: a fence of another object does not count", kWall, false, 15, 0, true},
        {"an object: open ground", kWall, true, 1, 2, true},
        {"self's own object: self is no obstacle", kSelf, true, 0, 0, true},
        {"all: self is no obstacle", -3, true, 0, 0, true},
    };
    for (const Case& c : cases) {
        PlaceTests();
        EXPECT_EQ(MP_IsFree(inst, c.x, c.y, c.obj, c.checkall), c.free) << c.why;
        EXPECT_EQ(PlaceTests(), 1u) << c.why;
        EXPECT_EQ(inst->x, 0.0f) << c.why;
        EXPECT_EQ(inst->y, 0.0f) << c.why;
    }
}

TEST_F(MotionStepTest, LinearStepMovesByTheStepOrReachesTheGoal) {
    CInstance* inst = Put(kSelf, 0, 0);
    EXPECT_FALSE(MP_LinearStep(inst, 0, -10, 4, -3, true));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->y, -4.0f);
    EXPECT_EQ(inst->direction, 90.0f);
    EXPECT_TRUE(MP_LinearStep(inst, 0, -10, 6, -3, true));
    EXPECT_EQ(inst->y, -10.0f);
    PlaceTests();
    EXPECT_TRUE(MP_LinearStep(inst, 0, -10, 6, -3, true)); // already there
    EXPECT_EQ(PlaceTests(), 0u);
}

TEST_F(MotionStepTest, BlockedGoalWithinReachAnswersOneAndStays) {
    CInstance* inst = Put(kSelf, 0, 0);
    Instance_SetDirection(inst, 123);
    Put(kWall, 5, 0);
    EXPECT_TRUE(MP_LinearStep(inst, 8, 0, 10, -3, false));
    EXPECT_TRUE(MP_PotentialStep(inst, 8, 0, 10, -3, false));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 123.0f);
    EXPECT_FALSE(MP_LinearStep(inst, 20, 0, 6, -3, false));
    EXPECT_EQ(inst->x, 0.0f);
}

TEST_F(MotionStepTest, LinearPathRecordsTheWalkAndRestoresTheInstance) {
    CInstance* inst = Put(kSelf, 0, 0);
    Instance_SetDirection(inst, 200);
    CPath path;
    ASSERT_TRUE(MP_LinearPath(inst, &path, 10, 0, 4, -3, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 200.0f);
    Put(kWall, 6, 0);
    EXPECT_FALSE(MP_LinearPath(inst, &path, 10, 0, 4, -3, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_FALSE(MP_LinearPath(inst, &path, 10, 0, 0, -3, true));
    EXPECT_FALSE(MP_LinearPath(inst, nullptr, 10, 0, 4, -3, true));
}

TEST_F(MotionStepTest, PotentialStepTriesStraightTwiceThenWidens) {
    // A post on the straight look-ahead point (2 x 3 pixels on) only: the
    // straight try fails there twice, then -10 degrees (down the screen)
    // passes both its tests before +10 is tried.
    CInstance* probe = Put(kSelf, 0, 1000);
    Put(kPost, 6, 1000);
    PlaceTests();
    EXPECT_FALSE(MP_PotentialStep(probe, 100, 1000, 2, -3, true));
    EXPECT_EQ(PlaceTests(), 1u + 1u + 2u);
    EXPECT_EQ(probe->direction, 350.0f);
    EXPECT_GT(probe->y, 1000.0f);
    EXPECT_NEAR(probe->x, 2 * std::cos(10 * 3.14159265 / 180), 1e-4);

    CInstance* inst = Put(kSelf, 0, 0);
    Put(kWall, -50, 0); // everything around inst blocked
    PlaceTests();
    EXPECT_FALSE(MP_PotentialStep(inst, 100, 0, 2, -3, true));
    // Offsets 0, 0, -10, 10, -20, 20, -30, 30: each fails at its look-ahead
    // point; wider ones turn further than 30 degrees and are not tested.
    EXPECT_EQ(PlaceTests(), 8u);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 30.0f); // turned on the spot
    MP_PotentialSettings(30, 10, 3, false);
    EXPECT_FALSE(MP_PotentialStep(inst, 100, 0, 2, -3, true));
    EXPECT_EQ(inst->direction, 30.0f);
}

TEST_F(MotionStepTest, TurnAcrossZeroCountsTheShortWay) {
    CInstance* inst = Put(kSelf, 0, 0);
    Instance_SetDirection(inst, 350);
    const float r = 10.0f * 3.14159265f / 180.0f;
    EXPECT_FALSE(MP_PotentialStep(inst, 100 * std::cos(r), -100 * std::sin(r), 2, -3, true));
    EXPECT_NEAR(inst->direction, 10.0f, 1e-3);
    EXPECT_NEAR(inst->x, 2 * std::cos(r), 1e-4);
    EXPECT_NEAR(inst->y, -2 * std::sin(r), 1e-4);
}

TEST_F(MotionStepTest, PotentialPathReachesOrGivesUp) {
    CInstance* inst = Put(kSelf, 0, 0);
    CPath path;
    ASSERT_TRUE(MP_PotentialPath(inst, &path, 10, 0, 4, 2, -3, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    // A wall before the goal: the walk slides along it until too long.
    Put(kWall, 20, 0);
    Instance_SetDirection(inst, 0);
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 3, -3, true));
    EXPECT_GT(path.GetLength(), 40.0f * 3);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->y, 0.0f);
    EXPECT_EQ(inst->direction, 0.0f);
    // Fully enclosed: turning on the spot makes no progress; stops after 101 still steps.
    Put(kWall, -50, 0);
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 1000, -3, true));
    EXPECT_EQ(path.GetCount(), 1 + 101);
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 0.5f, -3, true));
}

TEST_F(MotionStepTest, AGoalBehindTurnsByTheMaximumOnly) {
    // Straight back is 180 degrees off; the first offset within 30 degrees
    // of the current direction is 180 - 150, clockwise before +150.
    CInstance* inst = Put(kSelf, 0, 0);
    EXPECT_FALSE(MP_PotentialStep(inst, -100, 0, 2, -3, true));
    EXPECT_EQ(inst->direction, 30.0f);
    EXPECT_NEAR(inst->x, 1.7320508f, 1e-5);
    EXPECT_NEAR(inst->y, -1.0f, 1e-5);
}

TEST_F(MotionStepTest, PotentialStepsPassAGateByItsPixels) {
    // A gate of two bars (rows 0 and 9 of a 10 x 10 square) across the
    // line y = 0; the line runs through its empty row 5. The place tests
    // are precise: with a precise mask the walk goes straight through, with
    // a plain one the box is in the way and the walk goes round.
    std::vector<uint8_t> bars(100, 0);
    for (int c = 0; c < 10; ++c)
        bars[size_t(c)] = bars[size_t(90 + c)] = 1;
    AddSprite(2, 10, 10, 0, 0, false, true, 1, bars);
    AddSprite(3, 10, 10, 0, 0, false, false, 1, bars);
    ObjectProperties gate;
    gate.solid = true;
    gate.spriteIndex = 2;
    AddObject(4, gate);
    gate.spriteIndex = 3;
    AddObject(5, gate);

    Put(4, 10, -5);
    CInstance* through = Put(kSelf, 0, 0);
    for (int k = 0; k < 19; ++k) {
        ASSERT_FALSE(MP_PotentialStep(through, 40, 0, 2, -3, false)) << k;
        ASSERT_EQ(through->y, 0.0f) << k;
        ASSERT_EQ(through->direction, 0.0f) << k;
    }
    EXPECT_TRUE(MP_PotentialStep(through, 40, 0, 2, -3, false));
    EXPECT_EQ(through->x, 40.0f);

    Put(5, 10, 995);
    CInstance* round = Put(kSelf, 0, 1000);
    bool leftTheLine = false, reached = false;
    for (int k = 0; k < 100 && !reached; ++k) {
        reached = MP_PotentialStep(round, 40, 1000, 2, -3, false);
        leftTheLine = leftTheLine || round->y != 1000.0f;
    }
    EXPECT_TRUE(reached);
    EXPECT_TRUE(leftTheLine);
    EXPECT_EQ(round->x, 40.0f);
    EXPECT_EQ(round->y, 1000.0f);
}

TEST_F(MotionStepTest, RecordedWalksStopAtTheStepLimit) {
    CInstance* inst = Put(kSelf, 0, 0);
    CPath path;
    EXPECT_FALSE(MP_LinearPath(inst, &path, 1e7f, 0, 1, -3, true));
    EXPECT_EQ(path.GetCount(), kMotionPathMaxSteps);
    EXPECT_EQ(inst->x, 0.0f);
}

} // namespace
