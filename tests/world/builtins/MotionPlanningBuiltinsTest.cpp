// Motion planning through the built-ins: grids drawn as text (# forbidden),
// routes with and without diagonals, and linear and potential-field
// stepping around real obstacle instances of a running room.

#include "BuiltinCallSupport.h"
#include "GameTestSupport.h"

#include "assets/path/Path.h"
#include "core/support/RegistryTestSupport.h"
#include "world/GlobalObjectScope.h"
#include "world/builtins/GameMotionBuiltins.h"
#include "world/motion/MotionGrid.h"
#include "world/motion/MotionStep.h"
#include "world/support/WorldFixture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using builtintest::Call;
using Points = std::vector<std::pair<float, float>>;

// Checks motion planning in three ways: searches on cell grids, single steps that move the
// instance itself, and whole walks that are recorded in a path while the instance ends where it
// began. Each test gets a fresh path in path. GridOf builds a grid from text through the
// built-ins, and ExpectCellsAsDrawn reads it back to show that a search left no marks. Obstacle
// places an instance and remembers it, so that OverlapsAnObstacle can judge a step by boxes alone,
// apart from the code under test. Settings, grids and paths outlive a test, so TearDown resets
// them before the base fixture goes.
class MotionPlanning : public gametest::GameFixture {
protected:
    static constexpr int kMover = 0, kWall = 1, kFence = 2;

    void SetUp() override {
        GameFixture::SetUp();
        Path_FreeAll();
        AddSprite(0, 10, 10);
        ObjectProperties mover;
        mover.spriteIndex = 0;
        AddObject(kMover, mover);
        ObjectProperties wall = mover;
        wall.solid = true;
        AddObject(kWall, wall);
        AddObject(kFence, mover);
        path = Path_Add();
    }
    void TearDown() override {
        // The settings are shared by all tests, and the settings test leaves its own values there.
        // Without this reset later potential steps would steer by them.
        MP_Settings() = PotentialSettings{};
        Grid_FreeAll();
        Path_FreeAll();
        GameFixture::TearDown();
    }
    // A grid of 10 x 10 cells at (0, 0) from rows of text, '#' forbidden.
    static int GridOf(const std::vector<std::string>& rows) {
        // The width comes from the first row, so rows must not be empty and all rows should be
        // equally long. Grid built-ins need no calling instance, hence the null self.
        const int id =
            int(Call(F_MpGridCreate, nullptr, {0, 0, double(rows[0].size()), double(rows.size()), 10, 10})
                    .Real());
        // Text is read row by row, but the built-ins take the column before the row.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] == '#') Call(F_MpGridAddCell, nullptr, {double(id), double(c), double(r)});
        return id;
    }
    // Every cell reads as the text says again (no trace of a search).
    static void ExpectCellsAsDrawn(int id, const std::vector<std::string>& rows) {
        // A forbidden cell reads -1 and a free one 0. Any character other than # counts as free,
        // including the S and G that mark start and goal for the reader.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                EXPECT_EQ(Call(F_MpGridGetCell, nullptr, {double(id), double(c), double(r)}).Real(),
                          rows[r][c] == '#' ? -1 : 0)
                    << c << "," << r;
    }
    Points PathPoints() const {
        // Keeps only x and y, so that routes can be compared as plain lists; point speeds are
        // checked in a test of their own.
        Points out;
        const CPath* p = Path_Get(path);
        for (int i = 0; i < p->GetCount(); ++i)
            out.emplace_back(p->GetPoint(i).x, p->GetPoint(i).y);
        return out;
    }
    CInstance* Obstacle(int object, float x, float y) {
        CInstance* o = Put(object, x, y);
        m_obstacles.push_back(o);
        return o;
    }
    // Whether self's box overlaps an obstacle's box, by the boxes alone.
    bool OverlapsAnObstacle(CInstance* self) const {
        // Boxes are refreshed on both sides before comparing, since an instance may have moved
        // since its box was last worked out.
        Instance_RefreshBoundingBox(self);
        return std::any_of(m_obstacles.begin(), m_obstacles.end(), [&](CInstance* o) {
            Instance_RefreshBoundingBox(o);
            // Edges are inclusive: boxes 0..9 and 10..19 do not overlap, while 0..9 and 9..18 do.
            return self->bboxLeft <= o->bboxRight && self->bboxRight >= o->bboxLeft &&
                   self->bboxTop <= o->bboxBottom && self->bboxBottom >= o->bboxTop;
        });
    }
    int path = -1;
    std::vector<CInstance*> m_obstacles;
};

TEST_F(MotionPlanning, GridRoutesFromTextFixtures) {
    struct Case {
        const char* why;
        std::vector<std::string> rows;
        float xs, ys, xg, yg;
        bool diagonal;
        double found;
        Points expected;
    };
    const std::vector<std::string> corridor = {"S#...", ".#.#.", "...#G"};
    const std::vector<std::string> open = {"....", "....", "...."};
    const std::vector<std::string> corner = {"....", ".#..", ".#.#", "...."};
    // A route begins and ends at the exact coordinates passed in, with cell centres between them:
    // (2, 3), (15, 15), (25, 25), (38, 27). Several routes can be equally short, so the expected
    // points also fix which one is chosen. In the four column grid, x 40 is already outside, as
    // the cells cover 0 to just under 40.
    const std::vector<Case> cases = {
        {"corridor, sides only",
         corridor,
         5,
         5,
         45,
         25,
         false,
         1,
         {{5, 5},
          {5, 15},
          {5, 25},
          {15, 25},
          {25, 25},
          {25, 15},
          {25, 5},
          {35, 5},
          {45, 5},
          {45, 15},
          {45, 25}}},
        {"corridor, diagonals never pass a wall corner",
         corridor,
         5,
         5,
         45,
         25,
         true,
         1,
         {{5, 5},
          {5, 15},
          {5, 25},
          {15, 25},
          {25, 25},
          {25, 15},
          {25, 5},
          {35, 5},
          {45, 5},
          {45, 15},
          {45, 25}}},
        {"open, sides only",
         open,
         2,
         3,
         38,
         27,
         false,
         1,
         {{2, 3}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {38, 27}}},
        {"open, diagonals", open, 2, 3, 38, 27, true, 1, {{2, 3}, {15, 15}, {25, 25}, {38, 27}}},
        // Walking back from the goal, the first diagonal one step nearer
        // passes the wall at (3, 2); the route takes the other one.
        {"walk back keeps the corner rule",
         corner,
         5,
         25,
         35,
         15,
         true,
         1,
         {{5, 25}, {5, 15}, {5, 5}, {15, 5}, {25, 5}, {35, 15}}},
        {"start and goal in one cell", open, 11, 12, 18, 19, true, 1, {{11, 12}, {18, 19}}},
        {"start on a forbidden cell", corner, 15, 15, 5, 5, true, 0, {{-1, -1}}},
        {"goal on a forbidden cell", corner, 5, 5, 35, 25, true, 0, {{-1, -1}}},
        {"start outside the grid", open, -1, 5, 5, 5, false, 0, {{-1, -1}}},
        {"goal outside the grid", open, 5, 5, 40, 5, false, 0, {{-1, -1}}},
        {"walled off", {"..#..", "..#..", "..#.."}, 5, 5, 45, 5, true, 0, {{-1, -1}}},
    };
    for (const Case& c : cases) {
        Path_Get(path)->Clear();
        // No expected route contains this point, so a successful search must also have replaced
        // the old contents.
        Path_Get(path)->AddPoint(-1, -1, 100); // a failed search leaves it
        const int id = GridOf(c.rows);
        EXPECT_EQ(Call(F_MpGridPath, nullptr,
                       {double(id), double(path), c.xs, c.ys, c.xg, c.yg, double(c.diagonal)})
                      .Real(),
                  c.found)
            << c.why;
        EXPECT_EQ(PathPoints(), c.expected) << c.why;
        ExpectCellsAsDrawn(id, c.rows);
        Call(F_MpGridDestroy, nullptr, {double(id)});
    }
}

TEST_F(MotionPlanning, FoundRoutesAreStraightOpenPaths) {
    CPath* p = Path_Get(path);
    // Kind and closed are set to the opposite of what is expected, so the checks below fail if the
    // search leaves them alone.
    p->SetKind(1);
    p->SetClosed(true);
    const int id = GridOf({"...", "...", "..."});
    ASSERT_EQ(Call(F_MpGridPath, nullptr, {double(id), double(path), 5, 5, 25, 25, 0}).Real(), 1);
    EXPECT_EQ(p->GetKind(), 0);
    EXPECT_FALSE(p->GetClosed());
    for (int i = 0; i < p->GetCount(); ++i)
        EXPECT_EQ(p->GetPoint(i).speed, 100.0f);
}

TEST_F(MotionPlanning, GridRefusalsAndMissingIds) {
    struct Size {
        double h, v, cw, ch;
    };
    // Zero and negative sizes are refused in each argument. The last case asks for 2^32 cells, a
    // count that would wrap to 0 in 32 bits.
    for (const Size& s : {Size{0, 4, 8, 8}, Size{4, -1, 8, 8}, Size{4, 4, 0, 8}, Size{4, 4, 8, -3},
                          Size{1 << 16, 1 << 16, 1, 1}})
        EXPECT_EQ(Call(F_MpGridCreate, nullptr, {0, 0, s.h, s.v, s.cw, s.ch}).Real(), -1)
            << s.h << " " << s.cw;
    // The id is still 0, so the refused grids took no slot.
    EXPECT_EQ(Call(F_MpGridCreate, nullptr, {0, 0, 2, 2, 8, 8}).Real(), 0);
    // A missing grid is answered quietly: no route, a cell that reads as forbidden, and an add
    // that does nothing. A missing path, below, is reported instead.
    EXPECT_EQ(Call(F_MpGridPath, nullptr, {5, double(path), 1, 1, 2, 2, 1}).Real(), 0);
    EXPECT_EQ(Call(F_MpGridGetCell, nullptr, {5, 0, 0}).Real(), -1);
    EXPECT_TRUE(Call(F_MpGridAddCell, nullptr, {5, 0, 0}).IsUndefined());
    EXPECT_EQ(regtest::ReportOf([&] {
                  Call(F_MpGridPath, nullptr, {0, 77, 1, 1, 2, 2, 1});
              }),
              "Trying to assign to a non-existing path.");
    Call(F_MpGridDestroy, nullptr, {0});
    EXPECT_EQ(Call(F_MpGridCreate, nullptr, {0, 0, 3, 3, 8, 8}).Real(), 0); // the freed slot
}

TEST_F(MotionPlanning, RectanglesAndInstancesMarkCells) {
    const int id = GridOf({"....", "....", "...."});
    // The corners are given right to left, so the call has to order them itself.
    Call(F_MpGridAddRectangle, nullptr, {double(id), 39, 0, 20, 9}); // columns 2-3, row 0
    Obstacle(kWall, 2, 12);                                          // box 2..11 x 12..21: (0-1, 1-2)
    Obstacle(kFence, 31, 25);                                        // not marked: another object
    Call(F_MpGridAddInstances, nullptr, {double(id), kWall, 0});
    ExpectCellsAsDrawn(id, {"..##", "##..", "##.."});
    // The far corner is included: 10 lies in column 1 and row 1, so both cells of row 1 are
    // cleared while row 2 stays marked.
    Call(F_MpGridClearRectangle, nullptr, {double(id), 0, 0, 10, 10});
    ExpectCellsAsDrawn(id, {"..##", "....", "##.."});
    Call(F_MpGridClearAll, nullptr, {double(id)});
    ExpectCellsAsDrawn(id, {"....", "....", "...."});
}

TEST_F(MotionPlanning, LinearStepStopsAtTheObstaclesItIsToldOf) {
    Obstacle(kWall, 60, 0);
    Obstacle(kFence, 30, 0);
    struct Case {
        builtintest::Handler handler;
        double last; // checkall or object
        float stopsAt;
    };
    // With steps of 5 from 0, the last clear box before the wall at 60 is 50..59, and before the
    // fence at 30 it is 20..29.
    const std::vector<Case> cases = {
        {F_MpLinearStep, 0, 50}, // solid only: up to the wall
        {F_MpLinearStep, 1, 20}, // everything: up to the fence
        {F_MpLinearStepObject, kFence, 20},
        {F_MpLinearStepObject, kWall, 50},
    };
    for (const Case& c : cases) {
        // Movers of earlier cases stay in the room. The case that checks everything works because
        // the one before it stands at 50, beyond the fence; a mover left at 20 would stop it at
        // 10.
        CInstance* i = Put(kMover, 0, 0);
        double answer = 0;
        // Forty steps of 5 cover 200 pixels, twice the way to the goal, so an answer still 0 at
        // the end means the mover is stuck.
        for (int k = 0; k < 40 && answer == 0; ++k)
            answer = Call(c.handler, i, {100, 0, 5, c.last}).Real();
        EXPECT_EQ(answer, 0) << c.last;
        EXPECT_EQ(i->x, c.stopsAt) << c.last;
        EXPECT_EQ(i->direction, 0.0f);
    }
    // A goal within reach but blocked answers 1 and stays.
    CInstance* near = Put(kMover, 45, 0);
    // At 55 the box would cover 55..64 and meet the wall at 60.
    EXPECT_EQ(Call(F_MpLinearStep, near, {55, 0, 20, 0}).Real(), 1);
    EXPECT_EQ(near->x, 45.0f);
}

TEST_F(MotionPlanning, ObjectFormsCountTheObjectsDescendants) {
    constexpr int kPicket = 3;
    ObjectProperties picket;
    picket.spriteIndex = 0;
    AddObject(kPicket, picket, kFence); // a kind of fence, not solid
    // Run after the last AddObject, so that the link from picket to fence is in place before any
    // instance is tested against it.
    Object_LinkAndInherit();
    Obstacle(kPicket, 30, 0);
    struct Case {
        builtintest::Handler handler;
        int obj;
        double answer;
        float x;
    };
    const Case cases[] = {
        {F_MpLinearStepObject, kFence, 0, 20}, // the parent takes its child's instances
        {F_MpLinearStepObject, kPicket, 0, 20},
        {F_MpLinearStepObject, kWall, 1, 100}, // no wall in the way
        {F_MpLinearStep, 0, 1, 100},           // solid only: the picket is not
    };
    // Each case gets a row 100 pixels further down, out of reach of the movers and pickets of the
    // earlier ones.
    float row = 0;
    for (const Case& c : cases) {
        CInstance* i = Put(kMover, 0, row);
        // Row 0 already has the picket placed above.
        if (row > 0) Obstacle(kPicket, 30, row);
        double answer = 0;
        for (int k = 0; k < 40 && answer == 0; ++k)
            answer = Call(c.handler, i, {100, row, 5, double(c.obj)}).Real();
        EXPECT_EQ(answer, c.answer) << c.obj;
        EXPECT_EQ(i->x, c.x) << c.obj;
        row += 100;
    }
    // The potential form goes round the child's instance.
    CInstance* i = Put(kMover, 0, row);
    Obstacle(kPicket, 30, row);
    double answer = 0;
    bool leftTheLine = false;
    // The straight way takes 25 steps of 4; 200 leave ample room for the detour and still end the
    // loop if the goal is never reached.
    for (int k = 0; k < 200 && answer == 0; ++k) {
        answer = Call(F_MpPotentialStepObject, i, {100, row, 4, kFence}).Real();
        leftTheLine = leftTheLine || i->y != row;
    }
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(leftTheLine);
    EXPECT_EQ(i->x, 100.0f);
}

TEST_F(MotionPlanning, LinearPathRecordsTheWalkOnly) {
    Obstacle(kWall, 30, 0);
    CInstance* i = Put(kMover, 0, 0);
    // Neither walk below heads in direction 77, so a direction that is not restored would show.
    Instance_SetDirection(i, 77);
    EXPECT_EQ(Call(F_MpLinearPath, i, {double(path), 0, 18, 8, 0}).Real(), 1);
    // The last step is shortened to land on the goal: 8, 16, then 18 instead of 24.
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {0, 8}, {0, 16}, {0, 18}}));
    EXPECT_EQ(Call(F_MpLinearPath, i, {double(path), 50, 0, 8, 0}).Real(), 0);
    // At 24 the box would reach 33 and meet the wall at 30, so the walk ends at 16. The failed
    // walk still replaces the earlier route with the points it reached.
    EXPECT_EQ(PathPoints(), (Points{{0, 0}, {8, 0}, {16, 0}}));
    // Only fences count here and there are none, so the same goal behind the wall is reached.
    EXPECT_EQ(Call(F_MpLinearPathObject, i, {double(path), 50, 0, 8, kFence}).Real(), 1);
    EXPECT_EQ(i->x, 0.0f);
    EXPECT_EQ(i->y, 0.0f);
    EXPECT_EQ(i->direction, 77.0f);
    EXPECT_EQ(regtest::ReportOf([&] {
                  Call(F_MpLinearPath, i, {99, 50, 0, 8, 0});
              }),
              "Trying to assign to a non-existing path.");
}

TEST_F(MotionPlanning, PotentialStepsGoAroundAnObstacle) {
    // The wall covers y -5..4 and the mover on the line covers 0..9, so the straight way is
    // blocked.
    Obstacle(kWall, 40, -5); // across the straight line to the goal
    CInstance* i = Put(kMover, 0, 0);
    double answer = 0;
    int steps = 0;
    for (; steps < 200 && answer == 0; ++steps) {
        answer = Call(F_MpPotentialStep, i, {100, 0, 4, 0}).Real();
        // Checked after each step, not just at the end, so that cutting through the wall on the
        // way is caught too.
        ASSERT_FALSE(OverlapsAnObstacle(i)) << "step " << steps << " at " << i->x << "," << i->y;
    }
    EXPECT_EQ(answer, 1);
    // The last step lands exactly on the goal rather than near it.
    EXPECT_EQ(i->x, 100.0f);
    EXPECT_EQ(i->y, 0.0f);
    EXPECT_GT(steps, 25); // longer than the straight 25 steps
}

TEST_F(MotionPlanning, PotentialPathRecordsTheDetourOrGivesUp) {
    Obstacle(kWall, 40, -5);
    CInstance* i = Put(kMover, 0, 0);
    // After the goal come the step size, the length factor and the check-all flag. Factor 4 allows
    // a walk of up to four times the straight distance, enough for the detour.
    EXPECT_EQ(Call(F_MpPotentialPath, i, {double(path), 100, 0, 4, 4, 0}).Real(), 1);
    const Points route = PathPoints();
    // Twenty-five straight steps record 26 points with the start, so a detour must have more.
    ASSERT_GT(route.size(), 26u);
    EXPECT_EQ(route.front(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(route.back(), std::make_pair(100.0f, 0.0f));
    bool leftTheLine = false;
    for (const auto& [x, y] : route)
        leftTheLine = leftTheLine || y != 0.0f;
    EXPECT_TRUE(leftTheLine);
    EXPECT_EQ(i->x, 0.0f);
    EXPECT_EQ(i->y, 0.0f);
    // A goal boxed in by walls: the walk circles until it is longer than
    // twice the straight distance.
    for (float x : {80.0f, 90.0f, 100.0f, 110.0f, 120.0f})
        for (float y : {-20.0f, 20.0f})
            Obstacle(kWall, x, y);
    Obstacle(kWall, 80, -10);
    Obstacle(kWall, 80, 10);
    Obstacle(kWall, 80, 0);
    Obstacle(kWall, 120, -10);
    Obstacle(kWall, 120, 10);
    Obstacle(kWall, 120, 0);
    EXPECT_EQ(Call(F_MpPotentialPath, i, {double(path), 100, 0, 4, 2, 0}).Real(), 0);
    // The instance is put back after a walk that gave up as well.
    EXPECT_EQ(i->x, 0.0f);
    EXPECT_EQ(Call(F_MpPotentialPath, i, {double(path), 100, 0, 4, 0.5, 0}).Real(), 0); // factor below 1
    EXPECT_EQ(regtest::ReportOf([&] {
                  Call(F_MpPotentialPathObject, i, {-1, 100, 0, 4, 2, kWall});
              }),
              "Trying to assign to a non-existing path.");
}

TEST_F(MotionPlanning, PotentialSettingsRaiseSmallValues) {
    EXPECT_TRUE(Call(F_MpPotentialSettings, nullptr, {0, 0, 0, 0}).IsUndefined());
    // The first three values are raised to at least 1, while the last is only a flag and stays off
    // at 0.
    EXPECT_EQ(MP_Settings().maxRotation, 1.0f);
    EXPECT_EQ(MP_Settings().rotationStep, 1.0f);
    EXPECT_EQ(MP_Settings().ahead, 1.0f);
    EXPECT_FALSE(MP_Settings().onSpot);
    // Values of 1 or more are taken as they are.
    Call(F_MpPotentialSettings, nullptr, {45, 15, 2, 1});
    EXPECT_EQ(MP_Settings().maxRotation, 45.0f);
    EXPECT_EQ(MP_Settings().rotationStep, 15.0f);
    EXPECT_EQ(MP_Settings().ahead, 2.0f);
    EXPECT_TRUE(MP_Settings().onSpot);
}

TEST_F(MotionPlanning, PotentialStepObjectFormIgnoresOtherObjects) {
    Obstacle(kWall, 20, -5);
    CInstance* i = Put(kMover, 0, 0);
    // Only fences count: the wall is walked straight through.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Call(F_MpPotentialStepObject, i, {100, 0, 4, kFence}).Real(), 0);
    EXPECT_EQ(i->x, 20.0f);
    EXPECT_EQ(i->y, 0.0f);
}

} // namespace

namespace {

struct Drawn {
    float x1, y1, x2, y2;
    uint32_t colour;
};
// The hook is a plain function and can carry no state, so the rectangles are collected here and
// must be cleared before each use.
std::vector<Drawn> g_drawn;
void RecordDraw(float x1, float y1, float x2, float y2, uint32_t colour) {
    g_drawn.push_back({x1, y1, x2, y2, colour});
}

TEST_F(MotionPlanning, DrawShowsForbiddenCellsInRed) {
    g_drawn.clear();
    Grid_SetDrawHook(RecordDraw);
    const int id = int(Call(F_MpGridCreate, nullptr, {5, 7, 2, 1, 4, 3}).Real());
    Call(F_MpGridAddCell, nullptr, {double(id), 1, 0});
    Call(F_MpGridDraw, nullptr, {double(id)});
    Call(F_MpGridDraw, nullptr, {double(id + 1)}); // no such grid: nothing
    // Removed before the ASSERT below, which would leave the test early and keep the hook set for
    // later tests.
    Grid_SetDrawHook(nullptr);
    ASSERT_EQ(g_drawn.size(), 2u);
    // Cells are 4 x 3 from the origin (5, 7), so the first spans 5..9 by 7..10. The far edge is
    // the origin plus the cell size, which is why the second cell starts at 9.
    EXPECT_EQ(g_drawn[0].x1, 5.0f);
    EXPECT_EQ(g_drawn[0].y1, 7.0f);
    EXPECT_EQ(g_drawn[0].x2, 9.0f);
    EXPECT_EQ(g_drawn[0].y2, 10.0f);
    EXPECT_EQ(g_drawn[0].colour, 32768u);
    EXPECT_EQ(g_drawn[1].x1, 9.0f);
    // Column 1 was marked, so its colour differs from that of the free cell before it.
    EXPECT_EQ(g_drawn[1].colour, 255u);
}

} // namespace

namespace {

TEST_F(MotionPlanning, SteppingASelfThatIsNoInstanceIsReported) {
    worldtest::GlobalObjectScope global;
    KXObjectBase* notInstance = objtest::NewStruct();
    CInstance* self = reinterpret_cast<CInstance*>(notInstance);
    // The kind of self has to be checked before any step is taken, in the general forms and the
    // object form alike. The same four arguments fit all three handlers.
    for (builtintest::Handler h : {F_MpLinearStep, F_MpPotentialStep, F_MpLinearStepObject})
        EXPECT_EQ(regtest::ReportOf([&] {
                      Call(h, self, {10, 10, 2, 1});
                  }),
                  "current self is not an instance");
    objtest::DisposeNow(notInstance);
}

} // namespace
