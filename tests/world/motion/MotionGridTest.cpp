// Motion-planning grids: the table, cell and rectangle marking, instances by
// bounding box, and the breadth-first route into a path.

#include "world/motion/MotionGrid.h"

#include "assets/path/Path.h"
#include "core/error/RuntimeError.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsNative.h"
#include "world/support/WorldFixture.h"
#include "world/motion/PathPoints.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class MotionGridTest : public ::testing::Test {
protected:
    // The grid table outlives a single test. Emptying it here lets the next test count on its
    // first grid getting id 0.
    void TearDown() override { Grid_FreeAll(); }
};

// A search uses the cells themselves as its working space, so this checks that no wave value is
// left behind: after a search a cell may read only 0 (free) or -1 (forbidden).
void ExpectOnlyFreeOrForbidden(int id, int h, int v) {
    for (int c = 0; c < h; ++c)
        for (int r = 0; r < v; ++r) {
            const int value = Grid_GetCell(id, c, r);
            EXPECT_TRUE(value == 0 || value == -1) << c << "," << r << " = " << value;
        }
}

TEST_F(MotionGridTest, TableReusesEmptySlotsAndIgnoresUnknownIds) {
    EXPECT_EQ(Grid_Create(0, 0, 2, 2, 8, 8), 0);
    EXPECT_EQ(Grid_Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(Grid_Create(0, 0, 2, 2, 8, 8), 2);
    Grid_Destroy(1);
    EXPECT_EQ(Grid_Count(), 2);
    // The new grid takes the slot freed by id 1 instead of extending the table, so an id can come
    // to mean another grid once its first owner is destroyed.
    EXPECT_EQ(Grid_Create(0, 0, 3, 3, 8, 8), 1);
    EXPECT_EQ(Grid_Count(), 3);
    CPath path;
    // Id 3 is the first one past the table's end. Reading through an unknown id gives -1, the same
    // value as a forbidden cell, so a caller cannot tell the two apart.
    for (int id : {-1, 3, 100}) {
        Grid_AddCell(id, 0, 0);
        Grid_AddRectangle(id, 0, 0, 100, 100);
        EXPECT_EQ(Grid_GetCell(id, 0, 0), -1);
        EXPECT_FALSE(Grid_Path(id, &path, 1, 1, 2, 2, true));
    }
    Grid_Destroy(2);
    EXPECT_EQ(Grid_GetCell(2, 0, 0), -1);
    EXPECT_EQ(Grid_Count(), 2);
}

TEST_F(MotionGridTest, SizesTheGridCannotHoldAreRefused) {
    struct Case {
        int h, v, cw, ch;
    };
    // The large sizes guard the cell count against overflow: in 32 bits 65536 x 65536 would wrap
    // to 0 and 2147483647 squared to 1, both of which look small. The last case is one cell more
    // than 2^24, while the 4096 x 4096 grid created below has exactly 2^24 and is accepted.
    for (const Case& c :
         {Case{0, 5, 8, 8}, Case{5, -1, 8, 8}, Case{5, 5, 0, 8}, Case{5, 5, 8, -3}, Case{65536, 65536, 1, 1},
          Case{2147483647, 2147483647, 1, 1}, Case{(1 << 24) + 1, 1, 1, 1}})
        EXPECT_EQ(Grid_Create(0, 0, c.h, c.v, c.cw, c.ch), -1)
            << c.h << "x" << c.v << " " << c.cw << "x" << c.ch;
    EXPECT_EQ(Grid_Count(), 0);
    EXPECT_EQ(Grid_Create(0, 0, 1 << 12, 1 << 12, 1, 1), 0);
}

TEST_F(MotionGridTest, CellsByIndexStayInsideTheGrid) {
    const int id = Grid_Create(0, 0, 3, 2, 10, 10);
    // (2, 1) is the last cell of the 3 x 2 grid. The next three calls each miss the grid by one
    // and must be ignored; the count further down shows that none of them marked some other cell
    // instead.
    Grid_AddCell(id, 2, 1);
    Grid_AddCell(id, 3, 0);
    Grid_AddCell(id, -1, 0);
    Grid_AddCell(id, 0, 2);
    EXPECT_EQ(Grid_GetCell(id, 2, 1), -1);
    EXPECT_EQ(Grid_GetCell(id, 0, 0), 0);
    EXPECT_EQ(Grid_GetCell(id, 3, 0), -1); // outside reads as forbidden
    EXPECT_EQ(Grid_GetCell(id, 0, -1), -1);
    int forbidden = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r)
            forbidden += Grid_GetCell(id, c, r) == -1;
    EXPECT_EQ(forbidden, 1);
    Grid_ClearCell(id, 2, 1);
    EXPECT_EQ(Grid_GetCell(id, 2, 1), 0);
    Grid_AddCell(id, 1, 1);
    Grid_ClearAll(id);
    EXPECT_EQ(Grid_GetCell(id, 1, 1), 0);
}

TEST_F(MotionGridTest, RectanglesCoverCellsByTruncatingDivision) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> cells; // forbidden afterwards
    };
    // Grid at (10, 20), 4 x 3 cells of 10 x 10.
    const std::vector<Case> cases = {
        {35, 45, 12, 21, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}},
        {20, 30, 20, 30, {{1, 1}}},
        {29, 39, 29, 39, {{1, 1}}},
        // Left of the grid by less than a cell still reaches column 0.
        {1, 25, 5, 25, {{0, 0}}},
        {-100, 25, 15, 25, {{0, 0}}},
        {45, 25, 1000, 25, {{3, 0}}},
        {50, 20, 60, 49, {}},
        {10, 50, 49, 60, {}},
    };
    // Each coordinate has the grid's origin taken off and is divided by the cell size. In the
    // first case the corners come in reverse order: x 12 and 35 give columns 0 and 2, y 21 and 45
    // give rows 0 and 2. For x = 1, (1 - 10) / 10 truncates to 0, where rounding down would give
    // -1 and miss the grid. Results beyond the edges are clipped, and x = 50 gives column 4,
    // already outside.
    for (const Case& c : cases) {
        const int id = Grid_Create(10, 20, 4, 3, 10, 10);
        Grid_AddRectangle(id, c.x1, c.y1, c.x2, c.y2);
        for (int h = 0; h < 4; ++h)
            for (int v = 0; v < 3; ++v) {
                bool expected = false;
                for (auto [eh, ev] : c.cells)
                    expected = expected || (eh == h && ev == v);
                EXPECT_EQ(Grid_GetCell(id, h, v), expected ? -1 : 0)
                    << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " cell " << h << "," << v;
            }
        Grid_Destroy(id);
    }
    const int id = Grid_Create(10, 20, 4, 3, 10, 10);
    Grid_AddRectangle(id, 0, 0, 1000, 1000);
    // Clearing sorts its corners too: x 21..39 gives columns 1 to 2 and y 31..49 gives rows 1 to
    // 2. The cells around that block must stay forbidden.
    Grid_ClearRectangle(id, 39, 31, 21, 49);
    EXPECT_EQ(Grid_GetCell(id, 1, 1), 0);
    EXPECT_EQ(Grid_GetCell(id, 2, 2), 0);
    EXPECT_EQ(Grid_GetCell(id, 0, 1), -1);
    EXPECT_EQ(Grid_GetCell(id, 3, 1), -1);
    EXPECT_EQ(Grid_GetCell(id, 1, 0), -1);
}

TEST_F(MotionGridTest, RouteGoesAroundAWallByTheSideOrder) {
    const int id = Grid_Create(0, 0, 5, 5, 10, 10);
    Grid_AddRectangle(id, 20, 0, 29, 39); // column 2, rows 0-3
    CPath path;
    // Kind and closed flag are set to other values first, so the checks below prove that the
    // search resets them.
    path.SetKind(1);
    path.SetClosed(true);
    ASSERT_TRUE(Grid_Path(id, &path, 1, 2, 48, 9, false));
    // The ends are the exact points asked for, and the points between are cell centres. The wall
    // leaves only row 4 open, so the route needs four steps across, four down and four up: 12
    // steps, 13 points. Other routes are just as short, and the fixed order of the sides decides
    // that it goes down column 0 and up column 3.
    const std::vector<std::pair<float, float>> expected = {{1, 2},   {5, 15},  {5, 25},  {5, 35},  {5, 45},
                                                           {15, 45}, {25, 45}, {35, 45}, {35, 35}, {35, 25},
                                                           {35, 15}, {35, 5},  {48, 9}};
    EXPECT_EQ(PathPoints(path), expected);
    EXPECT_EQ(path.GetKind(), 0);
    EXPECT_FALSE(path.GetClosed());
    for (int i = 0; i < path.GetCount(); ++i)
        EXPECT_EQ(path.GetPoint(i).speed, 100.0f);
    ExpectOnlyFreeOrForbidden(id, 5, 5);
    EXPECT_EQ(Grid_GetCell(id, 2, 0), -1);
}

TEST_F(MotionGridTest, DiagonalsCutCornersOnlyPastFreeSides) {
    CPath path;
    const int open = Grid_Create(0, 0, 3, 3, 10, 10);
    ASSERT_TRUE(Grid_Path(open, &path, 5, 5, 25, 25, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{5, 5}, {15, 15}, {25, 25}}));
    ASSERT_TRUE(Grid_Path(open, &path, 5, 5, 25, 25, false));
    ASSERT_EQ(path.GetCount(), 5);
    for (int i = 1; i < path.GetCount(); ++i) {
        const PathPoint a = path.GetPoint(i - 1), b = path.GetPoint(i);
        // Exactly one coordinate may change in a step, so this rejects both a diagonal step and a
        // repeated point.
        EXPECT_TRUE((a.x == b.x) != (a.y == b.y)) << "step " << i;
    }
    // With the right-hand side cell forbidden the corner is reached below.
    const int blocked = Grid_Create(0, 0, 2, 2, 10, 10);
    // The diagonal from (0, 0) to (1, 1) passes between cells (1, 0) and (0, 1). One forbidden
    // side is enough to rule it out, even though the other is free.
    Grid_AddCell(blocked, 1, 0);
    ASSERT_TRUE(Grid_Path(blocked, &path, 5, 5, 15, 15, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{5, 5}, {5, 15}, {15, 15}}));
    ExpectOnlyFreeOrForbidden(blocked, 2, 2);
}

// Where two routes are as short, the order the search takes diagonal
// cells in (left-down, left-up, right-down, right-up) and the order the
// route is traced back through them ((-1, +1), (+1, +1), (-1, -1),
// (+1, -1)) choose between them.
TEST_F(MotionGridTest, DiagonalTiesAreTakenAndTracedBackInTheirOrder) {
    struct Case {
        const char* name;
        int columns, rows;
        // Forbidden cells are given as column and row, but the ends and the route are in pixels:
        // cell (2, 2) has its centre at (25, 25).
        std::vector<std::pair<int, int>> forbidden;
        float x0, y0, x1, y1;
        std::vector<std::pair<float, float>> route;
    };
    // In the first case (2, 2) blocks the straight way up and also the diagonal from (2, 3) to (1,
    // 2), so the walk must begin with a sideways step. In the second, (3, 1) closes the direct
    // row, and (1, 0) forbids the diagonal from (2, 0) down to the goal cell (1, 1), which leaves
    // the ways below the row.
    const Case cases[] = {
        {"traced back", 4, 4, {{2, 2}}, 25, 35, 25, 5, {{25, 35}, {15, 35}, {15, 25}, {15, 15}, {25, 5}}},
        {"taken", 6, 5, {{3, 1}, {1, 0}}, 55, 15, 15, 15, {{55, 15}, {45, 25}, {35, 25}, {25, 25}, {15, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = Grid_Create(0, 0, c.columns, c.rows, 10, 10);
        for (const auto& [column, row] : c.forbidden)
            Grid_AddCell(id, column, row);
        CPath path;
        ASSERT_TRUE(Grid_Path(id, &path, c.x0, c.y0, c.x1, c.y1, true));
        EXPECT_EQ(PathPoints(path), c.route);
    }
}

TEST_F(MotionGridTest, FailedSearchesLeaveThePathAndCellsAlone) {
    // The grid covers pixels 100 to 131, so 132 is the first one outside. A start at 99 needs a
    // check of its own: (99 - 100) / 8 truncates to 0 and would otherwise pass for column 0.
    const int id = Grid_Create(100, 100, 4, 4, 8, 8);
    Grid_AddCell(id, 3, 3);
    struct Case {
        int xs, ys, xg, yg;
        const char* why;
    };
    const std::vector<Case> cases = {
        {99, 104, 110, 110, "start left of the grid"},  {104, 132, 110, 110, "start below the grid"},
        {104, 104, 132, 110, "goal right of the grid"}, {104, 104, 110, 99, "goal above the grid"},
        {126, 126, 104, 104, "start forbidden"},        {104, 104, 131, 131, "goal forbidden"},
    };
    CPath path;
    // One known point is put in beforehand, so a failed search that cleared the path or added to
    // it would show.
    path.AddPoint(7, 7, 50);
    for (const Case& c : cases) {
        EXPECT_FALSE(Grid_Path(id, &path, c.xs, c.ys, c.xg, c.yg, true)) << c.why;
        ASSERT_EQ(path.GetCount(), 1) << c.why;
        EXPECT_EQ(path.GetPoint(0).x, 7.0f);
    }
    // A wall across the whole grid: no route, the wave is wiped.
    Grid_AddRectangle(id, 116, 0, 116, 1000);
    EXPECT_FALSE(Grid_Path(id, &path, 104, 104, 125, 104, true));
    EXPECT_EQ(path.GetCount(), 1);
    ExpectOnlyFreeOrForbidden(id, 4, 4);
    // Both points lie in the free cell (0, 0), so the missing path is the only reason for this
    // failure.
    EXPECT_FALSE(Grid_Path(id, nullptr, 104, 104, 105, 105, true));
}

TEST_F(MotionGridTest, StartAndGoalInOneCellGiveTwoPoints) {
    CPath path;
    const int single = Grid_Create(-5, -5, 1, 1, 10, 10);
    // The grid covers -5 to 4 each way, so both points are in its one cell. The route then holds
    // just the two exact points, with no cell centre between them.
    ASSERT_TRUE(Grid_Path(single, &path, -5, 4, 4, -5, false));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{-5, 4}, {4, -5}}));
    EXPECT_EQ(Grid_GetCell(single, 0, 0), 0);
    const int wide = Grid_Create(0, 0, 6, 6, 16, 16);
    ASSERT_TRUE(Grid_Path(wide, &path, 33, 40, 47, 33, true));
    EXPECT_EQ(PathPoints(path), (std::vector<std::pair<float, float>>{{33, 40}, {47, 33}}));
}

TEST_F(MotionGridTest, SharedQueueGrowsForAWideWave) {
    // A wave from the middle of a large grid holds more cells than the first ring.
    const int id = Grid_Create(0, 0, 2500, 2500, 2, 2);
    CPath path;
    // Start cell (1250, 1250) is 2500 straight steps from (0, 0), which gives 2501 points. A wave
    // moving in four directions has up to about 4 * 1250 = 5000 cells on its edge, more than 4096,
    // so a capacity that doubles ends at 8192.
    ASSERT_TRUE(Grid_Path(id, &path, 2501, 2501, 0, 0, false));
    EXPECT_EQ(path.GetCount(), 2501);
    EXPECT_EQ(GridQueue_Capacity(), 8192);
    EXPECT_EQ(Grid_GetCell(id, 1250, 1250), 0);
    EXPECT_EQ(Grid_GetCell(id, 0, 0), 0);
}

struct DrawnCell {
    float x1, y1, x2, y2;
    uint32_t colour;
};
// Global because the draw hook below is a lambda without captures and cannot reach a local list.
std::vector<DrawnCell> g_drawn;

TEST_F(MotionGridTest, DrawFillsEachCellColumnByColumn) {
    g_drawn.clear();
    Grid_SetDrawHook([](float x1, float y1, float x2, float y2, uint32_t colour) {
        g_drawn.push_back({x1, y1, x2, y2, colour});
    });
    const int id = Grid_Create(4, 6, 2, 2, 10, 5);
    Grid_AddCell(id, 0, 1);
    Grid_Draw(id);
    // This id belongs to no grid and must draw nothing; the size check below would count any extra
    // cell.
    Grid_Draw(id + 1);
    Grid_SetDrawHook(nullptr);
    ASSERT_EQ(g_drawn.size(), 4u);
    // Each far edge is the near edge plus the cell size, so neighbours share it: cell (0, 1) spans
    // x 4 to 14 and y 11 to 16. That cell is the forbidden one and is drawn with 255, the free
    // ones with 32768.
    const DrawnCell expected[4] = {
        {4, 6, 14, 11, 32768}, {4, 11, 14, 16, 255}, {14, 6, 24, 11, 32768}, {14, 11, 24, 16, 32768}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_drawn[size_t(i)].x1, expected[i].x1) << i;
        EXPECT_EQ(g_drawn[size_t(i)].y1, expected[i].y1) << i;
        EXPECT_EQ(g_drawn[size_t(i)].x2, expected[i].x2) << i;
        EXPECT_EQ(g_drawn[size_t(i)].y2, expected[i].y2) << i;
        EXPECT_EQ(g_drawn[size_t(i)].colour, expected[i].colour) << i;
    }
}

TEST_F(MotionGridTest, CopiesIntoADsGridOfTheSameSizeOnly) {
    const int id = Grid_Create(0, 0, 3, 2, 10, 10);
    Grid_AddCell(id, 2, 0);
    Grid_AddCell(id, 0, 1);
    const int same = DS_CreateGrid(3, 2);
    // This one also has six cells but with width and height swapped, so comparing only the number
    // of cells would wrongly accept it.
    const int other = DS_CreateGrid(2, 3);
    int count = 0;
    CDS_Grid** table = reinterpret_cast<CDS_Grid**>(DS_GetGridTable(&count));
    ASSERT_TRUE(Grid_ToDSGrid(id, same));
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 2; ++v)
            EXPECT_EQ(RValue_ToReal(table[same]->Cell(h, v)),
                      (h == 2 && v == 0) || (h == 0 && v == 1) ? -1.0 : 0.0);
    const bool saved = Error_Suppressed;
    Error_Suppressed = true;
    for (auto [grid, ds] :
         {std::pair{id, other}, std::pair{id + 1, same}, std::pair{id, -1}, std::pair{id, 99}}) {
        // Reset for each pair, since a flag left set by the previous refusal would let the next
        // check pass without an error of its own.
        Error_Pending = false;
        EXPECT_FALSE(Grid_ToDSGrid(grid, ds));
        EXPECT_TRUE(Error_Pending) << grid << " -> " << ds;
    }
    Error_Suppressed = saved;
    Error_Pending = false;
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(RValue_ToReal(table[other]->Cell(h, v)), 0.0);
    // The fixture's TearDown frees only the motion grids, so the two data grids are released here.
    DS_FreeAll();
}

class MotionGridInstanceTest : public WorldFixture {
protected:
    void TearDown() override {
        Grid_FreeAll();
        WorldFixture::TearDown();
    }
};

TEST_F(MotionGridInstanceTest, InstancesMarkTheCellsOfTheirBoundingBox) {
    AddSprite(0, 16, 16);
    ObjectProperties props;
    props.spriteIndex = 0;
    AddObject(0, props);
    CInstance* inst = Make(0, 12, 3);
    const int id = Grid_Create(0, 0, 5, 5, 10, 10);
    Grid_AddInstances(id, 0, false, nullptr, nullptr);
    // The box is inclusive: a 16-pixel sprite at (12, 3) spans x 12..27 and y 3..18, which divided
    // by 10 gives columns 1 to 2 and rows 0 to 1.
    ASSERT_EQ(inst->bboxLeft, 12);
    ASSERT_EQ(inst->bboxBottom, 18);
    for (int h = 0; h < 5; ++h)
        for (int v = 0; v < 5; ++v)
            EXPECT_EQ(Grid_GetCell(id, h, v), (h >= 1 && h <= 2 && v <= 1) ? -1 : 0) << h << "," << v;
}

TEST_F(MotionGridInstanceTest, PreciseMarkingTestsEachCellAgainstTheMask) {
    // Opaque only at the top-left and bottom-right pixels.
    std::vector<uint8_t> solid(20 * 20, 0);
    // Two opposite corners are enough to stretch the bounding box over the full 20 x 20 pixels,
    // and so over four cells, while only cells (0, 0) and (1, 1) contain an opaque pixel. The
    // coarse grid marks all four, the fine one just those two.
    solid[0] = 1;
    solid[20 * 20 - 1] = 1;
    AddSprite(0, 20, 20, 0, 0, false, true, 1, solid);
    ObjectProperties props;
    props.spriteIndex = 0;
    AddObject(0, props);
    Make(0, 0, 0);
    const int coarse = Grid_Create(0, 0, 3, 3, 10, 10);
    Grid_AddInstances(coarse, 0, false, nullptr, nullptr);
    const int fine = Grid_Create(0, 0, 3, 3, 10, 10);
    Grid_AddInstances(fine, 0, true, nullptr, nullptr);
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(Grid_GetCell(coarse, h, v), (h <= 1 && v <= 1) ? -1 : 0) << h << "," << v;
            EXPECT_EQ(Grid_GetCell(fine, h, v), (h == v && h <= 1) ? -1 : 0) << h << "," << v;
        }
}

TEST_F(MotionGridInstanceTest, ObjectTargetCoversDescendantsAndSkipsDeactivated) {
    AddSprite(0, 10, 10);
    ObjectProperties props;
    props.spriteIndex = 0;
    AddObject(0, props);
    AddObject(1, props, 0);
    AddObject(2, props);
    Make(0, 0, 0);
    Make(1, 10, 0);
    Make(2, 20, 0);
    CInstance* sleeping = Make(0, 30, 0);
    // The sleeping instance has the target object and a column to itself, so cell (3, 0) staying
    // free can only come from this flag.
    sleeping->instanceFlags |= kInstanceFlagDeactivated;
    const int id = Grid_Create(0, 0, 4, 1, 10, 10);
    Grid_AddInstances(id, 0, false, nullptr, nullptr);
    EXPECT_EQ(Grid_GetCell(id, 0, 0), -1);
    EXPECT_EQ(Grid_GetCell(id, 1, 0), -1);
    EXPECT_EQ(Grid_GetCell(id, 2, 0), 0);
    EXPECT_EQ(Grid_GetCell(id, 3, 0), 0);
}

TEST_F(MotionGridInstanceTest, RotatedCollisionTestsCellsEvenWithoutPrecise) {
    AddSprite(0, 20, 20, 10, 10, true);
    AddSprite(1, 20, 20, 10, 10, false);
    ObjectProperties props;
    props.spriteIndex = 0;
    AddObject(0, props);
    CInstance* diamond = Make(0, 30, 30);
    // Turned by 45 degrees about its centre (30, 30), the square reaches about 14.1 pixels along
    // each axis, and a point is inside while its x and y distances add up to less than that. The
    // nearest pixel of cell (1, 1) is (19, 19), at 11 + 11 = 22, outside; cell (1, 2) has (19,
    // 29), at 11 + 1 = 12, inside.
    Instance_SetImageAngle(diamond, 45);
    const int id = Grid_Create(0, 0, 6, 6, 10, 10);
    Grid_AddInstances(id, 0, false, nullptr, nullptr);
    ASSERT_LE(diamond->bboxLeft, 19);
    EXPECT_EQ(Grid_GetCell(id, 1, 1), 0); // inside the box, outside the diamond
    EXPECT_EQ(Grid_GetCell(id, 4, 4), 0);
    EXPECT_EQ(Grid_GetCell(id, 2, 2), -1);
    EXPECT_EQ(Grid_GetCell(id, 1, 2), -1);
    // A mask sprite of its own makes the box test plain again.
    Instance_SetMaskIndex(diamond, 1);
    // A new grid is needed because marking only adds forbidden cells, and the marks of the first
    // pass would still be in the old one.
    const int plain = Grid_Create(0, 0, 6, 6, 10, 10);
    Grid_AddInstances(plain, 0, false, nullptr, nullptr);
    EXPECT_EQ(Grid_GetCell(plain, 1, 1), -1);
}

} // namespace
