// The pure geometry tests, each against a table of hand-worked cases.

#include "world/builtins/GameGeometry.h"

#include <gtest/gtest.h>

namespace {

// Feeds literal coordinates to the geometry functions and compares their answers; nothing is
// shared between the tests and no game state is needed. The point tests answer true or false. The
// rectangle tests answer 0 for apart, 1 when the first rectangle lies wholly inside the other
// shape, and 2 for any other overlap. Most cases sit on an edge, a corner or a reversed rectangle,
// where the functions differ from one another.
TEST(GameGeometry, PointInRectangleIsInclusiveAndNotNormalised) {
    struct Case {
        const char* name;
        float px, py, x1, y1, x2, y2;
        bool expected;
    };
    const Case cases[] = {
        {"inside", 5, 5, 0, 0, 10, 10, true},
        {"top-left corner", 0, 0, 0, 0, 10, 10, true},
        {"bottom-right corner", 10, 10, 0, 0, 10, 10, true},
        {"just right of it", 10.01f, 5, 0, 0, 10, 10, false},
        {"above", 5, -0.5f, 0, 0, 10, 10, false},
        {"given backwards", 5, 5, 10, 10, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry_PointInRectangle(c.px, c.py, c.x1, c.y1, c.x2, c.y2), c.expected) << c.name;
}

TEST(GameGeometry, PointInTriangleEdgesAndCorners) {
    // A (0, 0), B (10, 0), C (0, 10).
    struct Case {
        const char* name;
        float px, py;
        bool expected;
    };
    // Edges that start at A belong to the triangle; the edge from B to C, with both its ends, does
    // not. As shares of AB and AC, (5, 5) is 0.5 + 0.5 = 1, and only sums below 1 count as inside.
    const Case cases[] = {
        {"inside", 2, 2, true},
        {"on the edge from A to B", 5, 0, true},
        {"on the edge from A to C", 0, 5, true},
        {"on the edge from B to C", 5, 5, false},
        {"at A", 0, 0, true},
        {"at B", 10, 0, false},
        {"at C", 0, 10, false},
        {"past B", 11, 0, false},
        {"left of A to C", -1, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry_PointInTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.expected) << c.name;
    EXPECT_FALSE(Geometry_PointInTriangle(1, 1, 0, 0, 1, 1, 2, 2)) << "a flat triangle holds nothing";
}

TEST(GameGeometry, PointInCircleIncludesTheRim) {
    struct Case {
        float px, py, cx, cy, r;
        bool expected;
    };
    // Both centres use a 3-4-5 triangle: (-6, 1) is 3 and 4 away from (-3, 5), so it lies exactly
    // on a rim of radius 5.
    const Case cases[] = {{3, 4, 0, 0, 5, true},
                          {3, 4, 0, 0, 4.99f, false},
                          {0, 0, 0, 0, 0, true},
                          {-6, 1, -3, 5, 5, true},
                          {-6, 1, -3, 5, 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Geometry_PointInCircle(c.px, c.py, c.cx, c.cy, c.r), c.expected) << c.px << "," << c.py;
}

TEST(GameGeometry, RectangleInRectangle) {
    struct Case {
        const char* name;
        float s[4], d[4];
        int expected;
    };
    // The order of the arguments matters: the small rectangle in the large one gives 1, the large
    // one round the small gives 2. Reversed corners are put in order first, unlike in the point
    // test. The crossing case has no corner of either inside the other, so testing corners alone
    // would miss it.
    const Case cases[] = {
        {"touching edges overlap", {0, 0, 10, 10}, {10, 0, 20, 10}, 2},
        {"inside", {2, 2, 8, 8}, {0, 0, 10, 10}, 1},
        {"the same rectangle", {0, 0, 10, 10}, {0, 0, 10, 10}, 1},
        {"destination inside the source", {0, 0, 10, 10}, {2, 2, 8, 8}, 2},
        {"apart", {0, 0, 10, 10}, {11, 0, 20, 10}, 0},
        {"crossing without corners inside", {0, 4, 20, 6}, {8, 0, 12, 10}, 2},
        {"source given backwards", {10, 10, 0, 0}, {-5, -5, 15, 15}, 1},
        {"destination given backwards", {1, 1, 2, 2}, {15, 15, -5, -5}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Geometry_RectangleInRectangle(c.s[0], c.s[1], c.s[2], c.s[3], c.d[0], c.d[1], c.d[2], c.d[3]),
            c.expected)
            << c.name;
}

TEST(GameGeometry, RectangleInCircle) {
    struct Case {
        const char* name;
        float s[4], cx, cy, r;
        int expected;
    };
    // A result of 1 needs all four corners within the circle: (1, 1) is about 1.41 from the
    // centre, under the radius of 2. The nearest point at exactly the radius, (5, 0), still counts
    // as overlap.
    const Case cases[] = {
        {"all corners within", {-1, -1, 1, 1}, 0, 0, 2, 1},
        {"centre inside, corners out", {0, 0, 10, 10}, 0, 0, 5, 2},
        {"far away", {10, 10, 20, 20}, 0, 0, 5, 0},
        {"touching the rim", {5, 0, 10, 10}, 0, 0, 5, 2},
        // Taken as given: the nearest point of a backwards rectangle is its
        // second corner, so a circle within it is found apart.
        {"backwards rectangle", {10, 10, 0, 0}, 5, 5, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry_RectangleInCircle(c.s[0], c.s[1], c.s[2], c.s[3], c.cx, c.cy, c.r), c.expected)
            << c.name;
}

TEST(GameGeometry, RectangleInTriangle) {
    // A (0, 0), B (10, 0), C (0, 10).
    struct Case {
        const char* name;
        float s[4];
        int expected;
    };
    // The corner (5, 5) lies on the long edge, which the point test leaves out, so touching there
    // gives 0, while (4, 4) is inside and gives 2. The band from y = 3 to 4 has its corners at x =
    // -2 and 12, all outside, and is found only because its sides cross the triangle's.
    const Case cases[] = {
        {"inside", {1, 1, 2, 2}, 1},
        {"one corner inside", {-1, -1, 1, 1}, 2},
        {"apart below and right", {20, 20, 30, 30}, 0},
        {"touching the long edge only", {5, 5, 8, 8}, 0},
        {"around the whole triangle", {-5, -5, 20, 20}, 2},
        {"a corner inside across the long edge", {4, 4, 9, 9}, 2},
        {"a band through it, no corner inside", {-2, 3, 12, 4}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geometry_RectangleInTriangle(c.s[0], c.s[1], c.s[2], c.s[3], 0, 0, 10, 0, 0, 10),
                  c.expected)
            << c.name;
}

} // namespace
