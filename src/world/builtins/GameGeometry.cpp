/*
 * Answers containment and overlap questions about points, rectangles, circles and triangles from
 * plain floats, keeping no state between calls. The point tests give a yes or no, and the
 * rectangle tests give the three-way code. The triangle overlap test builds on the others: it
 * sends each rectangle corner through the point-in-triangle test first, and only when no corner is
 * inside does it compare the projected spans of both shapes.
 */
#include "world/builtins/GameGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct Span {
    float low, high;
};

// Projection of n points (x, y pairs) on the axis (ax, ay).
Span Project(const float* points, int n, float ax, float ay) {
    // Seeding both ends from the first point requires n to be at least 1. Starting from zero
    // instead would stretch the span to the origin.
    Span s{points[0] * ax + points[1] * ay, points[0] * ax + points[1] * ay};
    for (int i = 1; i < n; ++i) {
        const float p = points[2 * i] * ax + points[2 * i + 1] * ay;
        s.low = std::min(s.low, p);
        s.high = std::max(s.high, p);
    }
    return s;
}

} // namespace

// The corners must come ordered, x1 <= x2 and y1 <= y2: nothing is swapped here, so x1 = 10 with
// x2 = 0 contains no point. All four edges count as inside.
bool Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    return px >= x1 && px <= x2 && py >= y1 && py <= y2;
}

// Solves P = corner 1 + u * (side to corner 3) + v * (side to corner 2). For corners (0,0), (4,0),
// (0,4) and P = (1,1), cc = bb = 16, cb = 0 and cp = bp = 4, so u = v = 64 / 256 = 0.25 and P is
// inside.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3,
                              float y3) {
    const float acx = x3 - x1, acy = y3 - y1;
    const float abx = x2 - x1, aby = y2 - y1;
    const float apx = px - x1, apy = py - y1;
    const float cc = acx * acx + acy * acy;
    const float cb = acx * abx + acy * aby;
    const float cp = acx * apx + acy * apy;
    const float bb = abx * abx + aby * aby;
    const float bp = abx * apx + aby * apy;
    // When the corners lie on one line and the divisor is exactly zero, u and v become infinite or
    // NaN, and the final comparisons answer false.
    const float inv = 1.0f / (cc * bb - cb * cb);
    const float u = (bb * cp - cb * bp) * inv;
    const float v = (cc * bp - cb * cp) * inv;
    // The two sides that meet at corner 1 are inclusive, while the side between corners 2 and 3 is
    // excluded by the strict u + v < 1.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

// The rim counts as inside, and a negative radius contains nothing because the root is never
// negative.
bool Geometry_PointInCircle(float px, float py, float cx, float cy, float r) {
    const float dx = px - cx, dy = py - cy;
    return std::sqrt(dx * dx + dy * dy) <= r;
}

int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2) {
    // Ordering both rectangles first lets callers pass opposite corners in either order; the
    // comparisons below rely on low <= high.
    if (sx1 > sx2) std::swap(sx1, sx2);
    if (sy1 > sy2) std::swap(sy1, sy2);
    if (dx1 > dx2) std::swap(dx1, dx2);
    if (dy1 > dy2) std::swap(dy1, dy2);
    // Containment has to be tested before overlap, since a contained rectangle also passes the
    // overlap test and would come out as 2.
    if (sx1 >= dx1 && sx2 <= dx2 && sy1 >= dy1 && sy2 <= dy2) return 1;
    // Edges inclusive: touching rectangles overlap.
    if (sx1 <= dx2 && sx2 >= dx1 && sy1 <= dy2 && sy2 >= dy1) return 2;
    return 0;
}

int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    // Clamping the centre to the rectangle gives its nearest point, provided sx1 <= sx2 and sy1 <=
    // sy2. With x from 0 to 10 and cx = 13, the nearest x is 10 and nx is -3; a radius of 3 then
    // still touches if cy lies within the rectangle.
    const float nx = std::min(sx2, std::max(sx1, cx)) - cx;
    const float ny = std::min(sy2, std::max(sy1, cy)) - cy;
    const float r2 = r * r;
    if (nx * nx + ny * ny > r2) return 0;
    const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    // A circle is convex, so four corners within it put the whole rectangle within it; one corner
    // outside is enough for a partial overlap.
    for (const auto& c : corners) {
        const float dx = c[0] - cx, dy = c[1] - cy;
        if (dx * dx + dy * dy > r2) return 2;
    }
    return 1;
}

int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2,
                                 float y2, float x3, float y3) {
    const float rect[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
    int inside = 0;
    for (int i = 0; i < 4; ++i)
        inside += Geometry_PointInTriangle(rect[2 * i], rect[2 * i + 1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
    // The triangle is convex, so four inside corners mean full containment.
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    const float tri[6] = {x1, y1, x2, y2, x3, y3};
    // With no corner inside, the shapes can still cross, or the rectangle can hold the triangle.
    // Two convex shapes are apart exactly when their spans separate on a normal of one of their
    // sides: two axes for the rectangle, three for the triangle. The axes need no unit length
    // because both spans are scaled alike.
    const float axes[5][2] = {
        {0, 1}, {1, 0}, {-(y2 - y1), x2 - x1}, {-(y3 - y2), x3 - x2}, {-(y1 - y3), x1 - x3}};
    for (const auto& axis : axes) {
        const Span t = Project(tri, 3, axis[0], axis[1]);
        const Span r = Project(rect, 4, axis[0], axis[1]);
        // Spans that merely touch count as apart here, unlike the inclusive edges of the other
        // rectangle tests.
        if (r.high <= t.low || r.low >= t.high) return 0;
    }
    return 2;
}
