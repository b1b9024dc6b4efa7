// Path geometry: computed points of straight and smooth paths, positions
// along them, the setters' clamps, transformations and the registry.

#include "assets/path/Path.h"
#include "core/error/RuntimeError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct P {
    float x, y, speed;
};

// Passes closed on explicitly because a new path starts out closed, and gives the points last,
// after the settings.
CPath Make(int kind, bool closed, int precision, const std::vector<P>& points) {
    CPath path;
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (const P& p : points)
        path.AddPoint(p.x, p.y, p.speed);
    return path;
}

// Compares position and speed but not the distance along the path. A wrong count ends this helper
// before any index can go out of range; the calling test still goes on.
void ExpectComputed(const CPath& path, const std::vector<P>& expected) {
    ASSERT_EQ(path.GetComputedCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const PathComputedPoint& c = path.GetComputed(int(i));
        EXPECT_FLOAT_EQ(c.x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(c.y, expected[i].y) << "point " << i;
        EXPECT_FLOAT_EQ(c.speed, expected[i].speed) << "point " << i;
    }
}

TEST(Path, NewPathIsStraightClosedOfPrecisionFourAndHasTheDefaultPosition) {
    CPath path;
    EXPECT_EQ(path.GetKind(), kPathStraight);
    EXPECT_TRUE(path.GetClosed());
    EXPECT_EQ(path.GetPrecision(), 4);
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetComputedCount(), 0);
    // The two fallbacks differ: a position on an empty path has speed 100, a point that does not
    // exist has speed 1.
    const PathPosition p = path.GetPosition(0.5);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.speed, 100.0f);
    const PathPoint none = path.GetPoint(0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.speed, 1.0f);
}

TEST(Path, ClosedStraightPathReturnsToItsFirstPoint) {
    CPath path = Make(kPathStraight, true, 4, {{0, 0, 100}, {10, 0, 100}});
    // Closing adds a copy of the first point, which makes the length 10 + 10. At 0.75 the target
    // is 15, so 5 of the way back is done and x is 5.
    ExpectComputed(path, {{0, 0, 100}, {10, 0, 100}, {0, 0, 100}});
    EXPECT_EQ(path.GetLength(), 20.0f);
    EXPECT_EQ(path.GetX(0.25), 5.0f);
    EXPECT_EQ(path.GetX(0.5), 10.0f);
    EXPECT_EQ(path.GetX(0.75), 5.0f);
}

TEST(Path, PositionsClampTheFractionAndInterpolateEveryComponent) {
    CPath line = Make(kPathStraight, false, 4, {{0, 0, 100}, {10, 0, 100}});
    struct Case {
        double t;
        float x;
    };
    // Fractions below 0 and above 1 stop at the ends and do not run past them.
    for (const Case& c : {Case{0.5, 5}, Case{-1, 0}, Case{2, 10}, Case{0, 0}, Case{1, 10}, Case{0.3, 3}})
        EXPECT_FLOAT_EQ(line.GetX(c.t), c.x) << "t " << c.t;

    CPath bend = Make(kPathStraight, false, 4, {{0, 0, 0}, {10, 0, 100}, {10, 10, 50}});
    EXPECT_EQ(bend.GetLength(), 20.0f);
    const PathPosition a = bend.GetPosition(0.25);
    EXPECT_FLOAT_EQ(a.x, 5.0f);
    EXPECT_FLOAT_EQ(a.y, 0.0f);
    EXPECT_FLOAT_EQ(a.speed, 50.0f);
    // The target equal to a point's distance lies on the segment after it.
    const PathPosition corner = bend.GetPosition(0.5);
    EXPECT_FLOAT_EQ(corner.x, 10.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    EXPECT_FLOAT_EQ(corner.speed, 100.0f);
    // The length is 10 + 10, so the target is 15: halfway along the second segment, where y is 5
    // and the speed lies midway between 100 and 50.
    const PathPosition b = bend.GetPosition(0.75);
    EXPECT_FLOAT_EQ(b.x, 10.0f);
    EXPECT_FLOAT_EQ(b.y, 5.0f);
    EXPECT_FLOAT_EQ(b.speed, 75.0f);
}

TEST(Path, APathOfOnePointOrNoLengthStaysAtItsFirstPoint) {
    CPath one = Make(kPathStraight, false, 4, {{3, 4, 70}});
    EXPECT_EQ(one.GetX(0.7), 3.0f);
    EXPECT_EQ(one.GetY(0.7), 4.0f);
    EXPECT_EQ(one.GetSpeed(0.7), 70.0f);
    // Two equal points leave a length of 0, by which no position can be scaled. Even at 1.0 the
    // speed is the first point's 70, not the last one's 10.
    CPath still = Make(kPathStraight, false, 4, {{3, 4, 70}, {3, 4, 10}});
    EXPECT_EQ(still.GetLength(), 0.0f);
    EXPECT_EQ(still.GetSpeed(1.0), 70.0f);
}

TEST(Path, RepeatedPointsGiveTheFirstOfTheirSegment) {
    CPath path = Make(kPathStraight, false, 4, {{0, 0, 100}, {10, 0, 20}, {10, 0, 40}, {20, 0, 60}});
    // At the middle the target reaches the repeated point; the segment
    // between the two copies has no length.
    EXPECT_FLOAT_EQ(path.GetX(0.5), 10.0f);
    // The speed tells the two copies apart: 40 belongs to the second, where the segment beginning
    // at distance 10 starts, and 20 to the first.
    EXPECT_FLOAT_EQ(path.GetSpeed(0.5), 40.0f);
}

TEST(Path, SmoothOpenPathsOfTwoAndThreePoints) {
    CPath two = Make(kPathSmooth, false, 4, {{0, 0, 100}, {40, 0, 100}});
    // Curves are made around inner points, and two points have none, so the straight line between
    // the ends remains.
    ExpectComputed(two, {{0, 0, 100}, {40, 0, 100}});

    // Worked by hand: the segment from (20, 0) over (40, 0) to (40, 20).
    CPath one = Make(kPathSmooth, false, 1, {{0, 0, 0}, {40, 0, 100}, {40, 40, 200}});
    // The curve point is (start + 2 * control + end) / 4: x is (20 + 80 + 40) / 4 = 35 and y is 20
    // / 4 = 5. Speed goes the same way from the midpoint speeds 50 and 150: (50 + 200 + 150) / 4 =
    // 100.
    ExpectComputed(one, {{0, 0, 0}, {35, 5, 100}, {40, 40, 200}});
    // Precision 2 splits both halves once more. The first runs from (20, 0) over (30, 0) to (35,
    // 5), giving x (20 + 60 + 35) / 4 = 28.75 and y 5 / 4 = 1.25.
    CPath three = Make(kPathSmooth, false, 2, {{0, 0, 0}, {40, 0, 100}, {40, 40, 200}});
    ExpectComputed(three,
                   {{0, 0, 0}, {28.75f, 1.25f, 75}, {35, 5, 100}, {38.75f, 11.25f, 125}, {40, 40, 200}});
}

TEST(Path, SmoothSubdivisionStopsWhereTheControlLiesWithinFour) {
    // A tight corner: the halves are within 4 of their controls at once.
    CPath path = Make(kPathSmooth, false, 8, {{0, 0, 100}, {4, 0, 100}, {4, 4, 100}});
    // The curve runs from (2, 0) over (4, 0) to (4, 2), so x is (2 + 8 + 4) / 4 = 3.5. Splitting
    // to the full precision of 8 would have given 255 curve points in place of this one.
    ExpectComputed(path, {{0, 0, 100}, {3.5f, 0.5f, 100}, {4, 4, 100}});
}

TEST(Path, PrecisionZeroOnAnOpenSmoothPathKeepsOnlyItsEnds) {
    CPath path = Make(kPathSmooth, false, 0, {{0, 0, 100}, {40, 0, 100}, {40, 40, 100}, {0, 40, 100}});
    // The inner corners are reached only through their curves; with none made, the path goes
    // straight from the first point to the last.
    ExpectComputed(path, {{0, 0, 100}, {0, 40, 100}});
}

TEST(Path, ClosedSmoothSquareRoundsEveryCorner) {
    CPath path = Make(kPathSmooth, true, 1, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}});
    // The first computed point belongs to the second corner: (50 + 200 + 100) / 4 = 87.5. The
    // corner at the first point comes last, before the repeat that closes the path, so the path
    // does not start at (0, 0).
    ExpectComputed(path, {{87.5f, 12.5f, 100},
                          {87.5f, 87.5f, 100},
                          {12.5f, 87.5f, 100},
                          {12.5f, 12.5f, 100},
                          {87.5f, 12.5f, 100}});
    EXPECT_FLOAT_EQ(path.GetLength(), 300.0f);
    // Precision 0 makes no curve points; the path keeps its first point.
    path.SetPrecision(0);
    // With a single computed point the length is 0, and a position at any fraction is that point.
    ExpectComputed(path, {{0, 0, 100}});
    EXPECT_EQ(path.GetX(0.5), 0.0f);
}

TEST(Path, SettersClampKindAndPrecision) {
    CPath path;
    struct Case {
        int given, stored;
    };
    // Precision goes to the nearest end of 0 to 8.
    for (const Case& c : {Case{12, 8}, Case{-1, 0}, Case{8, 8}, Case{0, 0}, Case{5, 5}}) {
        path.SetPrecision(c.given);
        EXPECT_EQ(path.GetPrecision(), c.stored) << c.given;
    }
    // Kind is not held to a range: 2 becomes 0, not the nearer 1.
    for (const Case& c : {Case{2, 0}, Case{1, 1}, Case{-1, 0}, Case{0, 0}}) {
        path.SetKind(c.given);
        EXPECT_EQ(path.GetKind(), c.stored) << c.given;
    }
}

TEST(Path, PointEditsRecomputeAndIgnoreBadIndexes) {
    CPath path = Make(kPathStraight, false, 4, {{0, 0, 100}, {10, 0, 100}});
    path.InsertPoint(1, 5, 5, 50);
    path.InsertPoint(-1, 9, 9, 9);
    // There are 3 points at this moment, so 4 is one past the last allowed place. The refused
    // calls must leave the count alone, or the check for 4 points fails.
    path.InsertPoint(4, 9, 9, 9);
    path.InsertPoint(3, 20, 0, 100); // at the count: appended
    ASSERT_EQ(path.GetCount(), 4);
    EXPECT_EQ(path.GetPoint(1).y, 5.0f);
    EXPECT_EQ(path.GetPoint(3).x, 20.0f);
    path.ChangePoint(1, 5, 0, 100);
    path.ChangePoint(4, 1, 1, 1);
    path.DeletePoint(3);
    path.DeletePoint(-1);
    ASSERT_EQ(path.GetCount(), 3);
    // The points are now (0, 0), (5, 0) and (10, 0), so the refused change and deletion left no
    // trace.
    EXPECT_EQ(path.GetLength(), 10.0f);
    path.Reverse();
    EXPECT_EQ(path.GetPoint(0).x, 10.0f);
    EXPECT_EQ(path.GetX(0.0), 10.0f);
    // Source and target are the same path: exactly the 3 points present at the start are copied,
    // and the growing end is not followed.
    path.Append(&path);
    EXPECT_EQ(path.GetCount(), 6);
    path.Clear();
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetComputedCount(), 0);
    EXPECT_EQ(path.GetLength(), 0.0f);
}

TEST(Path, TransformationsWorkAboutTheCentreOfTheBoundingBox) {
    // The box is 10 wide and 20 high, so its centre is (5, 10). Flip turns y into 20 - y and
    // Mirror x into 10 - x.
    CPath path = Make(kPathStraight, false, 4, {{0, 0, 100}, {10, 20, 100}});
    path.Flip();
    EXPECT_EQ(path.GetPoint(0).y, 20.0f);
    EXPECT_EQ(path.GetPoint(1).y, 0.0f);
    path.Mirror();
    EXPECT_EQ(path.GetPoint(0).x, 10.0f);
    EXPECT_EQ(path.GetPoint(1).x, 0.0f);
    // Distances from the centre are scaled: x becomes 5 + 5 * 2 = 15 and y becomes 10 + 10 * 0.5 =
    // 15.
    path.Scale(2, 0.5f);
    EXPECT_EQ(path.GetPoint(0).x, 15.0f);
    EXPECT_EQ(path.GetPoint(0).y, 15.0f);
    EXPECT_EQ(path.GetPoint(1).x, -5.0f);
    EXPECT_EQ(path.GetPoint(1).y, 5.0f);
    path.Shift(5, -5);
    EXPECT_EQ(path.GetPoint(1).x, 0.0f);
    EXPECT_EQ(path.GetPoint(1).y, 0.0f);

    CPath bar = Make(kPathStraight, false, 4, {{0, 0, 100}, {10, 0, 100}});
    // Turns about (5, 0). The left end moves to y = 5, below the centre, and the right end above
    // it. The checks allow a tolerance because the cosine of 90 degrees does not come out as
    // exactly 0 in floating point.
    bar.Rotate(90); // counter-clockwise on screen: y grows downwards
    EXPECT_NEAR(bar.GetPoint(0).x, 5.0f, 1e-5);
    EXPECT_NEAR(bar.GetPoint(0).y, 5.0f, 1e-5);
    EXPECT_NEAR(bar.GetPoint(1).x, 5.0f, 1e-5);
    EXPECT_NEAR(bar.GetPoint(1).y, -5.0f, 1e-5);
    EXPECT_NEAR(bar.GetLength(), 10.0f, 1e-5);
}

TEST(Path, AssignCopiesSettingsAndPoints) {
    CPath source = Make(kPathSmooth, false, 2, {{0, 0, 0}, {40, 0, 100}, {40, 40, 200}});
    CPath target;
    // The target starts straight, closed and at precision 4, so all three settings have to change.
    // The 5 computed points are those of this curve at precision 2.
    target.Assign(&source);
    EXPECT_EQ(target.GetKind(), kPathSmooth);
    EXPECT_FALSE(target.GetClosed());
    EXPECT_EQ(target.GetPrecision(), 2);
    EXPECT_EQ(target.GetComputedCount(), 5);
    EXPECT_EQ(target.GetLength(), source.GetLength());
}

// The registry is shared by the whole process. Emptying it before a test makes indexes start at 0,
// and emptying it afterwards leaves nothing for the next.
class PathRegistry : public ::testing::Test {
protected:
    void SetUp() override { Path_FreeAll(); }
    void TearDown() override { Path_FreeAll(); }
};

TEST_F(PathRegistry, AddedPathsAreNamedByIndexAndDeletedSlotsStayEmpty) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_EQ(Path_Find("__newpath1"), 1);
    // Deleting empties the slot but does not move later paths, so index 1 stays valid and the
    // count stays 2.
    EXPECT_TRUE(Path_Delete(0));
    EXPECT_FALSE(Path_Delete(0));
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_Get(0), nullptr);
    EXPECT_STREQ(Path_GetName(0), "<undefined>");
    EXPECT_EQ(Path_Find("__newpath0"), -1);
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_EQ(Path_CountExisting(), 1);
    EXPECT_EQ(Path_Add(), 2); // never reuses the empty slot
    // An empty slot and an index past the end both give -1 and must add no slot, since the next
    // duplicate below still gets index 3.
    EXPECT_EQ(Path_Duplicate(0), -1);
    EXPECT_EQ(Path_Duplicate(7), -1);
    Path_Get(1)->AddPoint(1, 2, 3);
    EXPECT_EQ(Path_Duplicate(1), 3);
    // A duplicate is named after its own index, not after its source.
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    EXPECT_EQ(Path_Get(3)->GetPoint(0).y, 2.0f);
    EXPECT_EQ(Path_Get(-1), nullptr);
}

TEST_F(PathRegistry, AssignFillsAnEmptySlotAndRefusesItself) {
    Path_Add();
    Path_Add();
    Path_Get(1)->AddPoint(7, 8, 9);
    Path_Delete(0);
    // Slot 0 is empty but within the count, so assigning makes a new path there. An index past the
    // end is refused both as target and as source.
    EXPECT_TRUE(Path_Assign(0, 1));
    ASSERT_TRUE(Path_Exists(0));
    EXPECT_EQ(Path_Get(0)->GetPoint(0).x, 7.0f);
    EXPECT_FALSE(Path_Assign(5, 1));
    EXPECT_FALSE(Path_Assign(0, 5));
    // Assigning to itself is a run-time error, which normally arrives as an exception; FAIL
    // catches the case of none being thrown.
    try {
        Path_Assign(1, 1);
        FAIL() << "no error";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), "ERROR: Can not assign a path to itself!");
    }
    // While errors are suppressed, the same call must not throw: it returns false and leaves
    // Error_Pending set. Both flags are global, so they are put back for later tests.
    const bool saved = Error_Suppressed;
    Error_Suppressed = true;
    Error_Pending = false;
    EXPECT_FALSE(Path_Assign(1, 1));
    EXPECT_TRUE(Error_Pending);
    Error_Suppressed = saved;
    Error_Pending = false;
}

} // namespace

namespace {

TEST(Path, SettingAllPointsAtOnceRecomputesLikeAddingThem) {
    CPath path = Make(kPathStraight, false, 4, {{9, 9, 50}});
    // Replaces the point the path was made with instead of adding to it, so the count is 3 and not
    // 4.
    path.SetPoints({{0, 0, 100}, {3, 4, 100}, {3, 10, 50}});
    ASSERT_EQ(path.GetCount(), 3);
    EXPECT_EQ(path.GetPoint(2).y, 10.0f);
    EXPECT_FLOAT_EQ(path.GetLength(), 11.0f); // 5 + 6
    ExpectComputed(path, {{0, 0, 100}, {3, 4, 100}, {3, 10, 50}});
    path.SetPoints({});
    EXPECT_EQ(path.GetCount(), 0);
    EXPECT_EQ(path.GetLength(), 0.0f);
}

// Every edit, made after the computed points were read, must show in the
// next read exactly as in a path given the same settings and points afresh.
TEST(Path, EveryEditAfterAReadShowsInTheNextRead) {
    struct Edit {
        const char* name;
        void (*apply)(CPath&);
    };
    // The appended path is the path itself, so this entry also covers a source that changes while
    // being read.
    const Edit edits[] = {
        {"add", [](CPath& p) { p.AddPoint(30, 90, 10); }},
        {"set points", [](CPath& p) { p.SetPoints({{1, 2, 3}, {40, 2, 3}, {40, 50, 9}}); }},
        {"insert", [](CPath& p) { p.InsertPoint(1, 7, 70, 20); }},
        {"change", [](CPath& p) { p.ChangePoint(0, -20, 5, 60); }},
        {"delete", [](CPath& p) { p.DeletePoint(1); }},
        {"clear", [](CPath& p) { p.Clear(); }},
        {"append", [](CPath& p) { p.Append(&p); }},
        {"kind", [](CPath& p) { p.SetKind(kPathStraight); }},
        {"closed", [](CPath& p) { p.SetClosed(false); }},
        {"precision", [](CPath& p) { p.SetPrecision(1); }},
        {"shift", [](CPath& p) { p.Shift(3, -8); }},
        {"scale", [](CPath& p) { p.Scale(2, 0.5f); }},
        {"rotate", [](CPath& p) { p.Rotate(30); }},
        {"flip", [](CPath& p) { p.Flip(); }},
        {"mirror", [](CPath& p) { p.Mirror(); }},
        {"reverse", [](CPath& p) { p.Reverse(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        CPath path = Make(kPathSmooth, true, 3, {{0, 0, 100}, {60, 0, 50}, {60, 80, 0}});
        // These reads make the path compute its points before the edit. Without them an edit that
        // failed to mark old results as stale would go unnoticed.
        const float before = path.GetLength();
        const PathPosition middle = path.GetPosition(0.5);
        edit.apply(path);

        std::vector<PathPoint> points;
        for (int i = 0; i < path.GetCount(); ++i)
            points.push_back(path.GetPoint(i));
        // Built from the settings and points read back out of the edited path, so the comparison
        // covers the computed points, not whether the edit moved the right ones.
        CPath fresh;
        fresh.SetKind(path.GetKind());
        fresh.SetClosed(path.GetClosed());
        fresh.SetPrecision(path.GetPrecision());
        fresh.SetPoints(points);
        ASSERT_EQ(path.GetComputedCount(), fresh.GetComputedCount());
        for (int i = 0; i < fresh.GetComputedCount(); ++i) {
            // Exact comparison is meant: the same points must go through the same arithmetic.
            EXPECT_EQ(path.GetComputed(i).x, fresh.GetComputed(i).x) << i;
            EXPECT_EQ(path.GetComputed(i).y, fresh.GetComputed(i).y) << i;
            EXPECT_EQ(path.GetComputed(i).distance, fresh.GetComputed(i).distance) << i;
        }
        EXPECT_EQ(path.GetLength(), fresh.GetLength());
        // Guards against an edit that does nothing and would pass all the comparisons above. The
        // position is needed as well, since a shift or a flip leaves the length alone.
        EXPECT_TRUE(path.GetLength() != before || path.GetPosition(0.5).x != middle.x ||
                    path.GetPosition(0.5).y != middle.y)
            << "the edit changed nothing a read sees";

        // A copy made before the next read computes its own points alike.
        CPath copy = path;
        EXPECT_EQ(copy.GetLength(), fresh.GetLength());
    }
}

// Points added one at a time, each after a read of the length (a straight
// open path then only gains a segment), read back as the same points given
// afresh would, in every kind and whether closed or not.
TEST(Path, PointsAddedBetweenReadsReadAsAFreshPathOfThem) {
    // Chosen to strain the sums: (3, 4) comes twice and makes a segment without length, and the
    // jump to 1e6 gives distances where float rounding shows if lengths are added up in another
    // order.
    const std::vector<PathPoint> points = {{0, 0, 100},    {3, 4, 90},       {3, 4, 80}, {-7.25f, 4, 70},
                                           {1e6f, -3, 60}, {1e6f, 0.1f, 50}, {2, 2, 40}};
    for (const int kind : {kPathStraight, kPathSmooth}) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(kind == kPathSmooth ? "smooth" : "straight") +
                         (closed ? " closed" : " open"));
            CPath built;
            built.SetKind(kind);
            built.SetClosed(closed);
            std::vector<PathPoint> given;
            for (const PathPoint& p : points) {
                built.AddPoint(p.x, p.y, p.speed);
                given.push_back(p);
                // Computed from nothing at each step, while built carries over what its earlier
                // reads computed.
                CPath fresh;
                fresh.SetKind(kind);
                fresh.SetClosed(closed);
                fresh.SetPoints(given);
                EXPECT_EQ(built.GetLength(), fresh.GetLength()) << given.size();
                ASSERT_EQ(built.GetComputedCount(), fresh.GetComputedCount()) << given.size();
                for (int i = 0; i < fresh.GetComputedCount(); ++i) {
                    EXPECT_EQ(built.GetComputed(i).x, fresh.GetComputed(i).x) << i;
                    EXPECT_EQ(built.GetComputed(i).y, fresh.GetComputed(i).y) << i;
                    EXPECT_EQ(built.GetComputed(i).speed, fresh.GetComputed(i).speed) << i;
                    // Distances are running sums, so a path extended by one segment must continue
                    // from exactly the sum a fresh pass would have reached.
                    EXPECT_EQ(built.GetComputed(i).distance, fresh.GetComputed(i).distance) << i;
                }
            }
        }
    }
}

// A path built point by point to a route's step limit (the motion planner's
// way) reads as one given the same points at once.
TEST(Path, ALongPathBuiltPointByPointReadsAsOneGivenItsPointsAtOnce) {
    CPath built;
    // An open path of the default straight kind only gains a segment with each point; a closed one
    // would also have to move its closing segment.
    built.SetClosed(false);
    std::vector<PathPoint> points;
    for (int i = 0; i < 20000; ++i) {
        // Rows of 97 points: 96 is (96, 0) and 97 is (0, 1), so short steps alternate with long
        // jumps back.
        const PathPoint p{float(i % 97), float(i / 97), 100.0f};
        built.AddPoint(p.x, p.y, p.speed);
        points.push_back(p);
        // Reads come at 0, 5000, 10000 and 15000, so thousands of points gather unread between
        // them. An open straight path has one computed point for each given one, hence i + 1.
        if (i % 5000 == 0) { // reads between additions
            EXPECT_EQ(built.GetComputedCount(), i + 1);
        }
    }
    CPath whole;
    whole.SetClosed(false);
    whole.SetPoints(points);
    EXPECT_EQ(built.GetComputedCount(), 20000);
    EXPECT_EQ(built.GetLength(), whole.GetLength());
    EXPECT_EQ(built.GetPosition(0.3).x, whole.GetPosition(0.3).x);
    EXPECT_EQ(built.GetPosition(0.3).y, whole.GetPosition(0.3).y);
}

} // namespace
