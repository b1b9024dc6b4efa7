/*
 * Checks the grid built-ins: cell access, region and disk queries, searching, copying between
 * grids, resizing, sorting and shuffling. Cells are addressed by column x and row y, regions
 * include both corners, and searches go down one column before moving to the next. Expected
 * numbers are usually worked out from cells that encode their own position. Diagnostics go to a
 * captured debug text that keeps growing, so tests clear it between checks.
 * DS_SelectGridAccessors(false) switches to variants that print none of the messages tested here.
 */
#include "DsTestSupport.h"

#include "core/base/Random.h"
#include "data/containers/DsGrid.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dstest;

namespace {

class DsGridTest : public DsFixture {
protected:
    // A grid whose cell (x, y) holds x * 10 + y.
    double Numbered(int w, int h) {
        // Values stay distinct while the height is at most 10, so a number tells which cell it
        // came from: 21 can only be (2, 1).
        const double g = Num("ds_grid_create", {R(w), R(h)});
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                Call("ds_grid_set", {R(g), R(x), R(y), R(x * 10 + y)});
        return g;
    }
    double At(double g, int x, int y) { return Num("ds_grid_get", {R(g), R(x), R(y)}); }
};

TEST_F(DsGridTest, ZeroWidthGridHasNoCellsButAnswers) {
    const double g = Num("ds_grid_create", {R(0), R(3)});
    EXPECT_EQ(Num("ds_grid_width", {R(g)}), 0);
    // The height is kept although there is no column to use it.
    EXPECT_EQ(Num("ds_grid_height", {R(g)}), 3);
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(0), R(0), R(5), R(5)}), 0);
    EXPECT_EQ(Num("ds_grid_value_x", {R(g), R(0), R(0), R(5), R(5), R(0)}), -1);
    EXPECT_EQ(Call("ds_grid_get_max", {R(g), R(0), R(0), R(5), R(5)}).Kind(), RValueKind::Undefined);
    // Kept as a value so that its kind can be checked too: with no cells the mean is a Real 0,
    // whereas the maximum above is Undefined.
    const RValue mean = Call("ds_grid_get_mean", {R(g), R(0), R(0), R(5), R(5)});
    EXPECT_EQ(mean.Kind(), RValueKind::Real);
    EXPECT_EQ(mean.real, 0);
    // These two must simply return, as there is nothing to shuffle or fill.
    Call("ds_grid_shuffle", {R(g)});
    Call("ds_grid_set_region", {R(g), R(0), R(0), R(9), R(9), R(1)});
}

TEST_F(DsGridTest, MeansWithoutARealCellAreZero) {
    // A 3 x 2 grid of 4s with one string cell at (2, 1); a 0 x 3 and a
    // -2 x 2 grid hold no cells at all.
    const double g = Num("ds_grid_create", {R(3), R(2)});
    Call("ds_grid_clear", {R(g), R(4)});
    Call("ds_grid_set", {R(g), R(2), R(1), S("text")});
    const double empty = Num("ds_grid_create", {R(0), R(3)});
    const double negative = Num("ds_grid_create", {R(-2), R(2)});
    // Regions are x1, y1, x2, y2; disks cx, cy, r (d unused).
    struct Case {
        const char* what;
        double grid;
        bool disk;
        double a, b, c, d;
        double mean;
    };
    // The region that skips the string holds three 4s and the text: 12 / 3 = 4, where counting the
    // text as a cell would give 3. The disk of radius 0.25 around (0.5, 0.5) is empty because the
    // nearest cells are about 0.71 away. The disk around the string reaches (1, 1) and (2, 0)
    // inside the grid, so 8 / 2 = 4.
    const Case cases[] = {
        {"region beside the grid", g, false, 5, 0, 9, 1, 0},
        {"region above the grid", g, false, 0, -9, 2, -1, 0},
        {"grid without cells", empty, false, 0, 0, 5, 5, 0},
        {"grid of negative width", negative, false, 0, 0, 5, 5, 0},
        {"only a string cell", g, false, 2, 1, 2, 1, 0},
        {"the string skipped", g, false, 1, 0, 2, 1, 4},
        {"disk beside the grid", g, true, 20, 20, 2, 0, 0},
        {"disk between cells", g, true, 0.5, 0.5, 0.25, 0, 0},
        {"disk on a grid without cells", empty, true, 0, 0, 3, 0, 0},
        {"disk on the string alone", g, true, 2, 1, 0, 0, 0},
        {"disk around the string", g, true, 2, 1, 1, 0, 4},
    };
    for (const Case& c : cases) {
        // The disk form takes a centre and a radius, one argument fewer than the two corners of a
        // region.
        const RValue mean = c.disk ? Call("ds_grid_get_disk_mean", {R(c.grid), R(c.a), R(c.b), R(c.c)})
                                   : Call("ds_grid_get_mean", {R(c.grid), R(c.a), R(c.b), R(c.c), R(c.d)});
        EXPECT_EQ(mean.Kind(), RValueKind::Real) << c.what;
        EXPECT_EQ(mean.real, c.mean) << c.what;
    }
}

// Only cells of exactly the Real kind count for the mean and the disk
// queries; Int32, Int64 and Bool cells are numbers too and are skipped. The
// region sum reads every cell as a real.
TEST_F(DsGridTest, MeanAndDiskQueriesCountOnlyRealCells) {
    const double g = Num("ds_grid_create", {R(4), R(1)});
    RValue truth = OfKind(RValueKind::Bool);
    // A Bool holds its payload in real, so this is a true that would add 1 to a sum.
    truth.real = 1.0;
    Call("ds_grid_set", {R(g), R(0), R(0), R(2)});
    Call("ds_grid_set", {R(g), R(1), R(0), I32(100)});
    Call("ds_grid_set", {R(g), R(2), R(0), I64(1000)});
    Call("ds_grid_set", {R(g), R(3), R(0), truth});
    // The test only means something if the grid keeps the kind it was given; had the cell become a
    // Real, it would rightly be counted.
    ASSERT_EQ(Call("ds_grid_get", {R(g), R(2), R(0)}).Kind(), RValueKind::Int64);
    // Regions are x1, y1, x2, y2; disks cx, cy, r.
    struct Case {
        const char* query;
        double a, b, c, d;
        // The mean over all four cells is 2 / 1 = 2, and over columns 1 to 3 it is 0, as no Real
        // is left. The disk reaches all four cells and still sums to 2, while the region sum is 2
        // + 100 + 1000 + 1 = 1103.
        double expected;
    } cases[] = {
        {"ds_grid_get_mean", 0, 0, 3, 0, 2},        {"ds_grid_get_mean", 1, 0, 3, 0, 0},
        {"ds_grid_get_disk_mean", 1.5, 0, 5, 0, 2}, {"ds_grid_get_disk_sum", 1.5, 0, 5, 0, 2},
        {"ds_grid_get_sum", 0, 0, 3, 0, 1103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " from " + std::to_string(c.a));
        const bool disk = std::string(c.query).find("disk") != std::string::npos;
        EXPECT_EQ(disk ? Num(c.query, {R(g), R(c.a), R(c.b), R(c.c)})
                       : Num(c.query, {R(g), R(c.a), R(c.b), R(c.c), R(c.d)}),
                  c.expected);
    }
}

TEST_F(DsGridTest, RegionCornersInAnyOrderAndClampedToTheGrid) {
    const double g = Num("ds_grid_create", {R(8), R(8)});
    // The corners are given backwards; sorted, they cover columns and rows 2 to 5, both ends
    // included, which is 4 x 4 = 16 cells.
    Call("ds_grid_set_region", {R(g), R(5), R(5), R(2), R(2), R(1)});
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(0), R(0), R(7), R(7)}), 16);
    EXPECT_EQ(At(g, 2, 2), 1);
    EXPECT_EQ(At(g, 5, 5), 1);
    EXPECT_EQ(At(g, 6, 5), 0);
    // A region wholly outside touches nothing. Clamping each corner alone would have squeezed it
    // onto (7, 7) and left a 9 there.
    Call("ds_grid_set_region", {R(g), R(20), R(20), R(30), R(30), R(9)});
    EXPECT_EQ(Num("ds_grid_value_exists", {R(g), R(0), R(0), R(7), R(7), R(9)}), 0);
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(-100), R(-100), R(100), R(100)}), 16);
}

TEST_F(DsGridTest, DiskMembership) {
    const double g = Num("ds_grid_create", {R(4), R(4)});
    // With radius 0 a cell must lie exactly on the centre. No cell is at (1.5, 1.5), while the
    // call at (1, 1) below sets one.
    Call("ds_grid_set_disk", {R(g), R(1.5), R(1.5), R(0), R(1)});
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(0), R(0), R(3), R(3)}), 0);
    Call("ds_grid_set_disk", {R(g), R(1), R(1), R(0), R(1)});
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(0), R(0), R(3), R(3)}), 1);
    EXPECT_EQ(At(g, 1, 1), 1);
    // The centre goes from 1 to 3 and its four neighbours from 0 to 2, so the disk sums to 3 + 4 *
    // 2 = 11. The diagonal cells are about 1.41 away and stay out.
    Call("ds_grid_add_disk", {R(g), R(1), R(1), R(1), R(2)});
    // The centre and its four neighbours.
    EXPECT_EQ(Num("ds_grid_get_disk_sum", {R(g), R(1), R(1), R(1)}), 11);
    EXPECT_EQ(Num("ds_grid_get_disk_mean", {R(g), R(1), R(1), R(1)}), 11.0 / 5);
    EXPECT_EQ(Num("ds_grid_value_disk_exists", {R(g), R(1), R(1), R(1), R(3)}), 1);
    EXPECT_EQ(Num("ds_grid_value_disk_x", {R(g), R(1), R(1), R(1), R(3)}), 1);
    // The first 2 visited, columns first, is (0, 1).
    EXPECT_EQ(Num("ds_grid_value_disk_x", {R(g), R(1), R(1), R(1), R(2)}), 0);
    EXPECT_EQ(Num("ds_grid_value_disk_y", {R(g), R(1), R(1), R(1), R(2)}), 1);
}

TEST_F(DsGridTest, AddAndMultiplyOnStrings) {
    const double g = Num("ds_grid_create", {R(2), R(1)});
    Call("ds_grid_set", {R(g), R(0), R(0), S("ab")});
    // Two strings are joined, multiplying a string leaves it as it is, and adding a number to a
    // string replaces the text with that number.
    Call("ds_grid_add", {R(g), R(0), R(0), S("cd")});
    EXPECT_EQ(Text(Call("ds_grid_get", {R(g), R(0), R(0)})), "abcd");
    Call("ds_grid_multiply", {R(g), R(0), R(0), R(3)});
    EXPECT_EQ(Text(Call("ds_grid_get", {R(g), R(0), R(0)})), "abcd");
    Call("ds_grid_add", {R(g), R(0), R(0), R(4)});
    EXPECT_EQ(At(g, 0, 0), 4);
    // The cell starts at 0, becomes 2 and then 5; cutting the factor 2.5 to a whole number would
    // give 4.
    Call("ds_grid_add", {R(g), R(1), R(0), I32(2)});
    Call("ds_grid_multiply", {R(g), R(1), R(0), R(2.5)});
    EXPECT_EQ(At(g, 1, 0), 5);
}

TEST_F(DsGridTest, LongStringJoinsAreNotCut) {
    const double g = Num("ds_grid_create", {R(1), R(1)});
    // Two halves of 1500 characters must give 3000, so a join through a shorter fixed-size buffer
    // would show up in the length.
    const std::string half(1500, 'x');
    Call("ds_grid_set", {R(g), R(0), R(0), S(half.c_str())});
    Call("ds_grid_add", {R(g), R(0), R(0), S(half.c_str())});
    EXPECT_EQ(Text(Call("ds_grid_get", {R(g), R(0), R(0)})).size(), 3000u);
}

TEST_F(DsGridTest, EarliestOfEqualExtremesWins) {
    const double g = Num("ds_grid_create", {R(2), R(1)});
    // Both cells equal 7, so only the kind tells which was chosen. A later cell has to be strictly
    // greater, or strictly smaller, to replace the earlier one.
    Call("ds_grid_set", {R(g), R(0), R(0), I32(7)});
    Call("ds_grid_set", {R(g), R(1), R(0), R(7)});
    EXPECT_EQ(Call("ds_grid_get_max", {R(g), R(0), R(0), R(1), R(0)}).Kind(), RValueKind::Int32);
    EXPECT_EQ(Call("ds_grid_get_min", {R(g), R(0), R(0), R(1), R(0)}).Kind(), RValueKind::Int32);
}

TEST_F(DsGridTest, MixedContentWarnsOnce) {
    const double g = Num("ds_grid_create", {R(3), R(1)});
    // String, number, string: the kind changes twice along the row, yet one query may print only
    // one warning.
    Call("ds_grid_set", {R(g), R(0), R(0), S("a")});
    Call("ds_grid_set", {R(g), R(1), R(0), R(1)});
    Call("ds_grid_set", {R(g), R(2), R(0), S("b")});
    Call("ds_grid_get_max", {R(g), R(0), R(0), R(2), R(0)});
    EXPECT_EQ(Captured().debug,
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    Captured().debug.clear();
    // Centre (1, 0) with radius 1 covers all three cells, so the disk query meets the same
    // mixture.
    Call("ds_grid_get_disk_max", {R(g), R(1), R(0), R(1)});
    EXPECT_EQ(Captured().debug,
              "Warning:: ds_grid_get_disk_max called on grid with mix of strings and numerical values\n");
    Captured().debug.clear();
    DS_SelectGridAccessors(false);
    Call("ds_grid_get_min", {R(g), R(0), R(0), R(2), R(0)});
    EXPECT_EQ(Captured().debug, "");
}

TEST_F(DsGridTest, ValueSearchVisitsColumnsFirst) {
    const double g = Num("ds_grid_create", {R(3), R(3)});
    // 5 stands at (1, 2) and (2, 0). Going column by column reaches (1, 2) first, while going row
    // by row would find (2, 0).
    Call("ds_grid_set", {R(g), R(1), R(2), R(5)});
    Call("ds_grid_set", {R(g), R(2), R(0), R(5)});
    EXPECT_EQ(Num("ds_grid_value_x", {R(g), R(0), R(0), R(2), R(2), R(5)}), 1);
    EXPECT_EQ(Num("ds_grid_value_y", {R(g), R(0), R(0), R(2), R(2), R(5)}), 2);
    EXPECT_EQ(Num("ds_grid_value_y", {R(g), R(0), R(0), R(2), R(2), R(6)}), -1);
}

TEST_F(DsGridTest, GridRegionOntoItselfShiftedCopiesOnce) {
    const double g = Numbered(4, 1);
    // The row is 0, 10, 20, 30, and columns 0 to 2 go one to the right. Copying from the left in
    // place would overwrite each cell before it was read and smear the 0 along the row.
    Call("ds_grid_set_grid_region", {R(g), R(g), R(0), R(0), R(2), R(0), R(1), R(0)});
    EXPECT_EQ(At(g, 0, 0), 0);
    EXPECT_EQ(At(g, 1, 0), 0);
    EXPECT_EQ(At(g, 2, 0), 10);
    EXPECT_EQ(At(g, 3, 0), 20);
    const double h = Numbered(4, 1);
    // The same copy to the left, where working from the right in place would smear the 30. Between
    // them the two cases rule out any single fixed direction.
    Call("ds_grid_set_grid_region", {R(h), R(h), R(1), R(0), R(3), R(0), R(0), R(0)});
    EXPECT_EQ(At(h, 0, 0), 10);
    EXPECT_EQ(At(h, 1, 0), 20);
    EXPECT_EQ(At(h, 2, 0), 30);
    EXPECT_EQ(At(h, 3, 0), 30);
}

TEST_F(DsGridTest, GridRegionWithNegativeAndHugeTargetsStaysInside) {
    const double s = Numbered(3, 3);
    const double d = Num("ds_grid_create", {R(2), R(2)});
    // With the target at (-1, -1) the source's first row and column fall outside. (1, 1) holding
    // 11 lands on (0, 0), and (2, 2) holding 22 on (1, 1).
    Call("ds_grid_add_grid_region", {R(d), R(s), R(0), R(0), R(2), R(2), R(-1), R(-1)});
    EXPECT_EQ(At(d, 0, 0), 11);
    EXPECT_EQ(At(d, 1, 1), 22);
    // Adding a column offset to 2147483647 passes the 32-bit range, so the target must be tested
    // without wrapping back into the grid.
    Call("ds_grid_set_grid_region", {R(d), R(s), R(0), R(0), R(2), R(2), R(2147483647), R(-2147483647)});
    // The region is first clamped to the source, so its corner becomes (0, 0), and that cell's 0
    // lands on (1, 1) in place of the 22.
    Call("ds_grid_set_grid_region", {R(d), R(s), R(-5), R(-5), R(100), R(100), R(1), R(1)});
    EXPECT_EQ(At(d, 1, 1), 0);
}

TEST_F(DsGridTest, OutOfBoundsAccessPrintsAndChangesNothing) {
    const double g = Num("ds_grid_create", {R(2), R(2)});
    EXPECT_EQ(Call("ds_grid_get", {R(g), R(-1), R(0)}).Kind(), RValueKind::Undefined);
    // The wording is pinned exactly, including that a read also reports "writing".
    EXPECT_EQ(Captured().debug, "Grid 0, index out of bounds writing [-1,0] - size is [2,2]\n");
    Captured().debug.clear();
    Call("ds_grid_set", {R(g), R(2), R(1), R(5)});
    Call("ds_grid_add", {R(g), R(0), R(9), R(5)});
    EXPECT_EQ(Captured().debug, "Grid 0, index out of bounds writing [2,1] - size is [2,2]\n"
                                "Grid 0, index out of bounds writing [0,9] - size is [2,2]\n");
    EXPECT_EQ(Num("ds_grid_get_sum", {R(g), R(0), R(0), R(1), R(1)}), 0);
}

TEST_F(DsGridTest, UncheckedAccessorsStillRefuseBadIdsAndPositions) {
    DS_SelectGridAccessors(false);
    const double g = Num("ds_grid_create", {R(2), R(2)});
    // No grid has this id, yet nothing is raised; the read outside the grid below likewise gives
    // Undefined without a message.
    EXPECT_EQ(Raised("ds_grid_set", {R(g + 5), R(0), R(0), R(1)}), "");
    EXPECT_EQ(Call("ds_grid_get", {R(g), R(7), R(7)}).Kind(), RValueKind::Undefined);
    Call("ds_grid_set", {R(g), R(1), R(1), R(3)});
    EXPECT_EQ(At(g, 1, 1), 3);
    EXPECT_EQ(Captured().debug, "");
}

TEST_F(DsGridTest, ResizeKeepsTheOverlap) {
    const double g = Numbered(3, 3);
    // The width shrinks while the height grows, so cells have to be carried over by column and
    // row: (1, 2) keeps 12, and the new row 3 reads 0.
    Call("ds_grid_resize", {R(g), R(2), R(4)});
    EXPECT_EQ(Num("ds_grid_width", {R(g)}), 2);
    EXPECT_EQ(Num("ds_grid_height", {R(g)}), 4);
    EXPECT_EQ(At(g, 1, 2), 12);
    EXPECT_EQ(At(g, 0, 1), 1);
    EXPECT_EQ(At(g, 1, 3), 0);
    EXPECT_EQ(At(g, 0, 3), 0);
}

TEST_F(DsGridTest, SizesBeyondTheLimitAreRefused) {
    // The products don't fit in 32 bits: 100000 * 100000 would wrap to the plausible 1410065408
    // and 65536 * 65536 to 0, so the limit has to be checked on the full product.
    EXPECT_NE(Raised("ds_grid_create", {R(100000), R(100000)}), "");
    EXPECT_NE(Raised("ds_grid_create", {R(65536), R(65536)}), "");
    const double g = Num("ds_grid_create", {R(2), R(2)});
    EXPECT_NE(Raised("ds_grid_resize", {R(g), R(2147483647), R(2147483647)}), "");
    // A refused resize must leave the old grid as it was.
    EXPECT_EQ(Num("ds_grid_width", {R(g)}), 2);
}

TEST_F(DsGridTest, SortMovesWholeRows) {
    const double g = Num("ds_grid_create", {R(2), R(4)});
    const double keys[] = {3, 1, 4, 2};
    for (int y = 0; y < 4; ++y) {
        Call("ds_grid_set", {R(g), R(0), R(y), R(keys[y])});
        // The second column is tied to the first by a factor of 100, so a row that was torn apart
        // by the sort would show.
        Call("ds_grid_set", {R(g), R(1), R(y), R(keys[y] * 100)});
    }
    Call("ds_grid_sort", {R(g), R(0), R(1)});
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(At(g, 0, y), y + 1);
        EXPECT_EQ(At(g, 1, y), (y + 1) * 100);
    }
    // Sorts by the second column with the last argument 0, which is descending, so the row with
    // 400 and its key 4 comes first.
    Call("ds_grid_sort", {R(g), R(1), R(0)});
    EXPECT_EQ(At(g, 0, 0), 4);
    Call("ds_grid_sort", {R(g), R(5), R(1)}); // no such column: nothing
    EXPECT_EQ(At(g, 0, 0), 4);
}

TEST_F(DsGridTest, ShuffleDrawsFourTimesPerStep) {
    const double g = Numbered(3, 2);
    Random_SetSeed(99);
    Call("ds_grid_shuffle", {R(g)});
    // The next number drawn reveals how far the shuffle advanced the generator.
    const uint32_t after = Random_Next();
    Random_SetSeed(99);
    // 6 cells times 8 steps times 4 draws is 192. A game with a fixed seed gets different numbers
    // after a shuffle if this count changes.
    for (int i = 0; i < 3 * 2 * 8 * 4; ++i)
        Random_Next();
    EXPECT_EQ(after, Random_Next());
    std::vector<double> cells;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            cells.push_back(At(g, x, y));
    // The order is up to the shuffle; sorted, the cells must be the original six, with none lost
    // or doubled.
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, (std::vector<double>{0, 1, 10, 11, 20, 21}));
}

TEST_F(DsGridTest, CopyClearAndPrePost) {
    const double a = Numbered(2, 2);
    const double b = Num("ds_grid_create", {R(5), R(5)});
    // The copy takes over the source's size as well, so the 5 x 5 grid becomes 2 x 2.
    Call("ds_grid_copy", {R(b), R(a)});
    EXPECT_EQ(Num("ds_grid_width", {R(b)}), 2);
    EXPECT_EQ(At(b, 1, 1), 11);
    // Clearing the source after the copy shows that the two share no cells: b still gives 11
    // below.
    Call("ds_grid_clear", {R(a), S("z")});
    EXPECT_EQ(Text(Call("ds_grid_get", {R(a), R(1), R(0)})), "z");
    // The post form returns the value that was replaced, the pre form the value just stored.
    EXPECT_EQ(Num("ds_grid_set_post", {R(b), R(1), R(1), R(8)}), 11);
    EXPECT_EQ(Num("ds_grid_set_pre", {R(b), R(0), R(0), R(9)}), 9);
    // b now holds 9, 1, 10 and 8, so the mean is 28 / 4 = 7 and doubling each cell gives the sum
    // 56.
    EXPECT_EQ(Num("ds_grid_get_mean", {R(b), R(0), R(0), R(1), R(1)}), (9 + 1 + 10 + 8) / 4.0);
    Call("ds_grid_multiply_region", {R(b), R(0), R(0), R(1), R(1), R(2)});
    EXPECT_EQ(Num("ds_grid_get_sum", {R(b), R(0), R(0), R(1), R(1)}), 56);
    Call("ds_grid_destroy", {R(b)});
    // Destroying a grid a second time raises, even though its id was valid a moment ago.
    EXPECT_EQ(Raised("ds_grid_destroy", {R(b)}), kDsNoSuchIndex);
}

} // namespace
