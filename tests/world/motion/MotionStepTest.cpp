// Linear and potential-field stepping against a scripted place test.

#include "world/motion/MotionStep.h"

#include "assets/path/Path.h"
#include "world/instance/InstanceMotion.h"
#include "world/support/WorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

struct PlaceCall {
    float x, y;
    int target;
};
std::vector<PlaceCall> g_calls;
float g_wallX = 1e30f; // points at or right of it are blocked

bool WallTest(CInstance*, float x, float y, int target) {
    g_calls.push_back({x, y, target});
    return x < g_wallX;
}

class MotionStepTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddObject(0, ObjectProperties{});
        g_calls.clear();
        g_wallX = 1e30f;
        Instance_SetPlaceTestStandIn(WallTest);
    }
    void TearDown() override {
        Instance_SetPlaceTestStandIn(nullptr);
        MP_Settings() = PotentialSettings{};
        WorldFixture::TearDown();
    }
};

std::vector<std::pair<float, float>> Points(const CPath& path) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < path.GetCount(); ++i)
        out.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return out;
}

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
    CInstance* inst = Make(0);
    struct Case {
        int obj;
        bool checkall;
        int target;
    };
    for (const Case& c : {Case{-3, true, -3}, Case{-3, false, 0}, Case{7, false, 7}, Case{7, true, 7}}) {
        g_calls.clear();
        EXPECT_TRUE(MP_IsFree(inst, 1, 2, c.obj, c.checkall));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].target, c.target) << c.obj << " " << c.checkall;
    }
    g_wallX = 0;
    EXPECT_FALSE(MP_IsFree(inst, 1, 2, 7, true));
    EXPECT_FALSE(MP_IsFree(inst, 1, 2, -3, false));
}

TEST_F(MotionStepTest, LinearStepMovesByTheStepOrReachesTheGoal) {
    CInstance* inst = Make(0, 0, 0);
    EXPECT_FALSE(MP_LinearStep(inst, 0, -10, 4, -3, true));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->y, -4.0f);
    EXPECT_EQ(inst->direction, 90.0f);
    EXPECT_TRUE(MP_LinearStep(inst, 0, -10, 6, -3, true));
    EXPECT_EQ(inst->y, -10.0f);
    g_calls.clear();
    EXPECT_TRUE(MP_LinearStep(inst, 0, -10, 6, -3, true)); // already there
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MotionStepTest, BlockedGoalWithinReachAnswersOneAndStays) {
    CInstance* inst = Make(0, 0, 0);
    Instance_SetDirection(inst, 123);
    g_wallX = 5;
    EXPECT_TRUE(MP_LinearStep(inst, 8, 0, 10, -3, false));
    EXPECT_TRUE(MP_PotentialStep(inst, 8, 0, 10, -3, false));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 123.0f);
    EXPECT_FALSE(MP_LinearStep(inst, 20, 0, 6, -3, false));
    EXPECT_EQ(inst->x, 0.0f);
}

TEST_F(MotionStepTest, LinearPathRecordsTheWalkAndRestoresTheInstance) {
    CInstance* inst = Make(0, 0, 0);
    Instance_SetDirection(inst, 200);
    CPath path;
    ASSERT_TRUE(MP_LinearPath(inst, &path, 10, 0, 4, -3, true));
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 200.0f);
    g_wallX = 6;
    EXPECT_FALSE(MP_LinearPath(inst, &path, 10, 0, 4, -3, true));
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_FALSE(MP_LinearPath(inst, &path, 10, 0, 0, -3, true));
    EXPECT_FALSE(MP_LinearPath(inst, nullptr, 10, 0, 4, -3, true));
}

TEST_F(MotionStepTest, PotentialStepTriesStraightTwiceThenWidens) {
    CInstance* inst = Make(0, 0, 0);
    g_wallX = -1e30f; // everything blocked
    EXPECT_FALSE(MP_PotentialStep(inst, 100, 0, 2, -3, true));
    // Offsets 0, 0, -10, 10, -20, 20, -30, 30: each fails at its look-ahead point.
    ASSERT_EQ(g_calls.size(), 8u);
    EXPECT_EQ(g_calls[0].x, 6.0f);
    EXPECT_EQ(g_calls[1].x, 6.0f);
    EXPECT_EQ(g_calls[0].y, g_calls[1].y);
    EXPECT_GT(g_calls[2].y, 0.0f); // -10 degrees points down the screen
    EXPECT_LT(g_calls[3].y, 0.0f);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->direction, 30.0f); // turned on the spot
    MP_PotentialSettings(30, 10, 3, false);
    EXPECT_FALSE(MP_PotentialStep(inst, 100, 0, 2, -3, true));
    EXPECT_EQ(inst->direction, 30.0f);
}

TEST_F(MotionStepTest, TurnAcrossZeroCountsTheShortWay) {
    CInstance* inst = Make(0, 0, 0);
    Instance_SetDirection(inst, 350);
    const float r = 10.0f * 3.14159265f / 180.0f;
    EXPECT_FALSE(MP_PotentialStep(inst, 100 * std::cos(r), -100 * std::sin(r), 2, -3, true));
    EXPECT_NEAR(inst->direction, 10.0f, 1e-3);
    EXPECT_NEAR(inst->x, 2 * std::cos(r), 1e-4);
    EXPECT_NEAR(inst->y, -2 * std::sin(r), 1e-4);
}

TEST_F(MotionStepTest, PotentialPathReachesOrGivesUp) {
    CInstance* inst = Make(0, 0, 0);
    CPath path;
    ASSERT_TRUE(MP_PotentialPath(inst, &path, 10, 0, 4, 2, -3, true));
    EXPECT_EQ(Points(path), (std::vector<std::pair<float, float>>{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(inst->x, 0.0f);
    // A wall before the goal: the walk slides along it until too long.
    g_wallX = 20;
    Instance_SetDirection(inst, 0);
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 3, -3, true));
    EXPECT_GT(path.GetLength(), 40.0f * 3);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->y, 0.0f);
    EXPECT_EQ(inst->direction, 0.0f);
    // Fully enclosed: turning on the spot makes no progress; stops after 101 still steps.
    g_wallX = -1e30f;
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 1000, -3, true));
    EXPECT_EQ(path.GetCount(), 1 + 101);
    EXPECT_FALSE(MP_PotentialPath(inst, &path, 40, 0, 2, 0.5f, -3, true));
}

TEST_F(MotionStepTest, RecordedWalksStopAtTheStepLimit) {
    CInstance* inst = Make(0, 0, 0);
    CPath path;
    EXPECT_FALSE(MP_LinearPath(inst, &path, 1e7f, 0, 1, -3, true));
    EXPECT_EQ(path.GetCount(), kMotionPathMaxSteps);
    EXPECT_EQ(inst->x, 0.0f);
}

} // namespace
