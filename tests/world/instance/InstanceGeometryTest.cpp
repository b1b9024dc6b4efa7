#include "world/support/WorldFixture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

namespace {

class GeometryTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddSprite(1, 16, 16);            // origin at the corner
        AddSprite(2, 16, 8, 8, 4, true); // centred, rotated collision
        AddSprite(3, 16, 16, 0, 0, false, true);
        ObjectProperties props;
        props.flags = kObjectFlagMayEnterTree | kObjectFlagCollides;
        props.spriteIndex = 1;
        AddObject(1, props);
        props.spriteIndex = 2;
        AddObject(2, props);
        props.spriteIndex = -1;
        AddObject(3, props);
        props.spriteIndex = 3;
        AddObject(4, props);
    }
    CInstance* Placed(int object, float x, float y, float xs = 1, float ys = 1, float angle = 0) {
        CInstance* i = Make(object, x, y);
        i->imageXScale = xs;
        i->imageYScale = ys;
        i->imageAngle = angle;
        Instance_ComputeBoundingBox(i, false);
        return i;
    }
};

TEST_F(GeometryTest, BoundingBoxRoundsHalvesToEvenAndMirrorsNegativeScales) {
    struct Case {
        int object;
        float x, y, xs, ys, angle;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {1, 10.5f, 0, 1, 1, 0, 10, 0, 25, 15},    // 10.5 rounds to 10
        {1, 11.5f, 2.5f, 1, 1, 0, 12, 2, 27, 17}, // 11.5 to 12, 2.5 to 2
        {1, 10, 10, -1, 1, 0, -6, 10, 9, 25},     // mirrored around x
        {1, 10, 10, 1, -2, 0, 10, -22, 25, 9},      {1, 0, 0, 0.5f, 0.5f, 0, 0, 0, 7, 7},
        {3, 7.9f, -7.9f, 1, 1, 0, 7, -7, 7, -7},   // no sprite: truncated position
        {2, 100, 100, 1, 1, 90, 96, 92, 103, 107}, // 16x8 centred, turned a quarter: 8x16
        {2, 100, 100, 1, 1, 180, 92, 96, 107, 103},
    };
    for (const Case& c : cases) {
        CInstance* i = Placed(c.object, c.x, c.y, c.xs, c.ys, c.angle);
        EXPECT_EQ(i->bboxLeft, c.left)
            << c.x << "," << c.y << " scale " << c.xs << "," << c.ys << " angle " << c.angle;
        EXPECT_EQ(i->bboxTop, c.top) << c.x << "," << c.y;
        EXPECT_EQ(i->bboxRight, c.right) << c.x << "," << c.y;
        EXPECT_EQ(i->bboxBottom, c.bottom) << c.x << "," << c.y;
        EXPECT_LE(i->bboxLeft, i->bboxRight);
        EXPECT_FALSE(i->instanceFlags & kInstanceFlagBoxDirty);
    }
}

// Data-file boxes and origins at the ends of int range, and positions far
// outside it: the box is clamped, never wrapped around (the sanitizer build
// also checks that nothing overflows on the way).
TEST_F(GeometryTest, ExtremeSpriteBoxesAndPositionsClampInsteadOfWrapping) {
    CSprite* wide = AddSprite(4, 4, 4);
    ASSERT_NE(wide, nullptr);
    wide->SetBoundingBoxMode(2);
    wide->SetBoundingBox(SpriteRect{0, 0, INT_MAX, 3});
    CSprite* far = AddSprite(5, 4, 4, INT_MIN, INT_MAX);
    ASSERT_NE(far, nullptr);
    ObjectProperties props;
    props.flags = kObjectFlagMayEnterTree | kObjectFlagCollides;
    props.spriteIndex = 4;
    AddObject(5, props);
    props.spriteIndex = 5;
    AddObject(6, props);

    // The wide box starts at the instance and runs to the end of the range.
    CInstance* w = Placed(5, 0, 0);
    EXPECT_EQ(w->bboxLeft, 0);
    EXPECT_GE(w->bboxRight, INT_MAX - 1);
    EXPECT_EQ(w->bboxTop, 0);
    EXPECT_EQ(w->bboxBottom, 3);
    // Mirrored it runs the other way from the instance.
    CInstance* m = Placed(5, 0, 0, -1, 1);
    EXPECT_LE(m->bboxLeft, INT_MIN + 2);
    EXPECT_EQ(m->bboxRight, -1);

    // Far above or below the room the box sits at the end of the range.
    CInstance* low = Placed(1, 0, -1e30f);
    EXPECT_EQ(low->bboxLeft, 0);
    EXPECT_EQ(low->bboxRight, 15);
    EXPECT_EQ(low->bboxTop, INT_MIN);
    EXPECT_EQ(low->bboxBottom, INT_MIN);
    CInstance* high = Placed(1, 1e30f, 1e30f);
    EXPECT_EQ(high->bboxLeft, INT_MAX);
    EXPECT_GE(high->bboxRight, INT_MAX - 1);
    EXPECT_EQ(high->bboxTop, INT_MAX);

    // An origin at the far end of the range pushes the box to the other end.
    CInstance* f = Placed(6, 0, 0);
    EXPECT_GE(f->bboxLeft, INT_MAX - 1);
    EXPECT_LE(f->bboxTop, INT_MIN + 1);

    // Turned, the same sprites stay inside the range too.
    for (float angle : {30.0f, 90.0f, 200.0f}) {
        CInstance* t = Placed(5, 0, -1e30f, 1, 1, angle);
        EXPECT_LE(t->bboxTop, t->bboxBottom) << angle;
        CInstance* g = Placed(6, 10, 10, 2, 2, angle);
        EXPECT_FALSE(Instance_RotatedBoxesOverlap(g, Placed(1, 0, 0))) << angle;
    }

    // A box that reaches the end of the range still meets one inside it.
    CInstance* edge = Placed(1, 100, 100);
    edge->bboxRight = INT_MAX;
    edge->bboxBottom = INT_MAX;
    EXPECT_TRUE(Collision_Instance(edge, Placed(1, 200, 200), false, false));
    EXPECT_TRUE(Collision_Instance(Placed(1, 200, 200), edge, false, false));
}

TEST_F(GeometryTest, PreciseFlagFollowsTheCollisionSprite) {
    CInstance* i = Placed(4, 0, 0);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagPreciseBox);
    Instance_SetMaskIndex(i, 1);
    Instance_ComputeBoundingBox(i, false);
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagPreciseBox);
}

TEST_F(GeometryTest, PointOnTheRightEdgeIsInsideAndOneBeyondIsOutside) {
    CInstance* i = Placed(1, 0, 0); // box 0..15
    struct Case {
        float x, y;
        bool inside;
    };
    const Case cases[] = {{15, 15, true}, {15.99f, 0, true},  {16, 0, false},
                          {0, 16, false}, {-0.01f, 0, false}, {0, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Instance_CollisionPoint(i, c.x, c.y, false), c.inside) << c.x << "," << c.y;
}

TEST_F(GeometryTest, InstanceWithoutSpriteNeverCollidesWithShapes) {
    CInstance* i = Placed(3, 5, 5);
    EXPECT_FALSE(Instance_CollisionPoint(i, 5, 5, false));
    EXPECT_FALSE(Instance_CollisionRectangle(i, 0, 0, 10, 10, false));
    EXPECT_FALSE(Instance_CollisionLine(i, 0, 5, 10, 5, false));
}

TEST_F(GeometryTest, TouchingBoxesDoNotCollideAndOverlappingOnesDo) {
    CInstance* a = Placed(1, 0, 0);   // 0..15
    CInstance* b = Placed(1, 16, 0);  // 16..31: touches
    CInstance* c = Placed(1, 15, 15); // shares the corner pixel (15, 15)
    EXPECT_FALSE(Collision_Instance(a, b, false, false));
    EXPECT_FALSE(Collision_Instance(b, a, false, false));
    EXPECT_TRUE(Collision_Instance(a, c, false, false));
    EXPECT_FALSE(Collision_Instance(a, a, false, false));
    a->instanceFlags |= kInstanceFlagDestroyed;
    EXPECT_FALSE(Collision_Instance(a, c, false, false));
}

TEST_F(GeometryTest, RectangleEllipseAndLineAgainstABox) {
    CInstance* i = Placed(1, 0, 0); // 0..15
    EXPECT_TRUE(Instance_CollisionRectangle(i, 15, 15, 30, 30, false));
    EXPECT_FALSE(Instance_CollisionRectangle(i, 16, 0, 30, 30, false));
    EXPECT_TRUE(Instance_CollisionRectangle(i, 30, 30, 15, 15, false)); // corners in any order
    // An ellipse whose box overlaps only the square's corner misses it.
    EXPECT_FALSE(Instance_CollisionEllipse(i, 13, 13, 40, 40, false));
    EXPECT_TRUE(Instance_CollisionEllipse(i, 10, 10, 40, 40, false));
    // Degenerate in integer terms: tested as a rectangle.
    EXPECT_TRUE(Instance_CollisionEllipse(i, 5, -10, 5.2f, 40, false));
    EXPECT_TRUE(Instance_CollisionLine(i, -10, 5, 30, 5, false));
    EXPECT_TRUE(Instance_CollisionLine(i, 5, -10, 5, 30, false)); // vertical
    EXPECT_FALSE(Instance_CollisionLine(i, -10, 20, 30, 20, false));
    EXPECT_FALSE(Instance_CollisionLine(i, -10, -30, 5, -1, false));
}

TEST_F(GeometryTest, PointInEllipseTakesIntegerHalvesAndRealOnesOnlyAtAOnePixelSpan) {
    struct Case {
        int l, t, r, b, x, y;
        bool inside;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 5, 5, true}, {0, 0, 10, 10, 10, 5, true}, {0, 0, 10, 10, 10, 10, false},
        // Odd spans: centre 5 and radius 5, so (0, 5) lies on the rim.
        {0, 0, 11, 11, 0, 5, true}, {0, 0, 11, 11, 11, 5, false},
        // Negative sums truncate towards zero: centre (-17, -10), radii 7 and 14.
        {-25, -25, -10, 4, -10, -10, true}, {-25, -25, -10, 4, -24, -10, true},
        {-25, -25, -10, 4, -25, -10, false},
        // A one-pixel span pins a departure: it has no integer radius, so its
        // real half (0.5) stands in for a division by zero.
        {0, 0, 1, 1, 0, 0, false}, {0, 0, 1, 1, 1, 0, false}, {0, 0, 1, 10, 0, 5, true},
        {-20, -11, 0, -10, -10, -10, true}, {0, 0, 1, 10, 0, 6, false},
        {0, 0, 0, 10, 0, 5, true}, {0, 0, 0, 10, 1, 5, false}, // no width: only its own column
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collision_PointInEllipse(c.l, c.t, c.r, c.b, c.x, c.y), c.inside)
            << c.l << "," << c.t << "," << c.r << "," << c.b << " @ " << c.x << "," << c.y;
}

TEST_F(GeometryTest, RotatedRectanglesThatOnlyTouchDoNotCollide) {
    const CornerQuad a{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const CornerQuad touching{{{10, 0}, {20, 0}, {20, 10}, {10, 10}}};
    const CornerQuad overlapping{{{9.5, 0}, {20, 0}, {20, 10}, {9.5, 10}}};
    const CornerQuad diamond{{{15, 5}, {20, 0}, {25, 5}, {20, 10}}}; // its tip just short of a
    const CornerQuad diamondIn{{{9, 5}, {14, 0}, {19, 5}, {14, 10}}};
    EXPECT_FALSE(Collision_RotatedRectsOverlap(a, touching));
    EXPECT_TRUE(Collision_RotatedRectsOverlap(a, overlapping));
    EXPECT_FALSE(Collision_RotatedRectsOverlap(a, diamond));
    EXPECT_TRUE(Collision_RotatedRectsOverlap(a, diamondIn));
    EXPECT_TRUE(Collision_RotatedRectPoint(a, Corner{5, 5}));
    EXPECT_FALSE(Collision_RotatedRectPoint(a, Corner{10, 5})); // on the edge: outside
    EXPECT_TRUE(Collision_RotatedRectLine(a, Corner{-5, -5}, Corner{15, 15}));
    EXPECT_FALSE(Collision_RotatedRectLine(a, Corner{-5, 12}, Corner{15, 12}));
    EXPECT_TRUE(Collision_RotatedRectLine(a, Corner{5, 5}, Corner{5, 5})); // a point inside
    EXPECT_TRUE(Collision_RotatedRectEllipse(a, Corner{12, 5}, 3, 1));
    EXPECT_FALSE(Collision_RotatedRectEllipse(a, Corner{14, 5}, 4, 1)); // reaches exactly 10
}

// Point p lies strictly inside convex quad q.
bool Inside(const CornerQuad& q, double x, double y) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const Corner& a = q.c[k];
        const Corner& b = q.c[(k + 1) % 4];
        double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        if (cross == 0) return false;
        int s = cross > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return true;
}

// Largest distance along which q's projection overlaps r's on all axes of
// both: the depth the raster must be able to see.
double Penetration(const CornerQuad& a, const CornerQuad& b) {
    double axes[4][2];
    Collision_QuadAxes(a, axes);
    Collision_QuadAxes(b, axes + 2);
    double depth = 1e300;
    for (auto& axis : axes) {
        double aLo = 1e300, aHi = -1e300, bLo = 1e300, bHi = -1e300;
        for (int k = 0; k < 4; ++k) {
            double da = a.c[k].x * axis[0] + a.c[k].y * axis[1];
            double db = b.c[k].x * axis[0] + b.c[k].y * axis[1];
            aLo = std::min(aLo, da), aHi = std::max(aHi, da), bLo = std::min(bLo, db),
            bHi = std::max(bHi, db);
        }
        depth = std::min(depth, std::min(aHi, bHi) - std::max(aLo, bLo));
    }
    return depth;
}

TEST_F(GeometryTest, RotatedOverlapAgreesWithARasterisedReference) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(20, 80), scale(0.3f, 3.0f), angle(0, 360);
    std::uniform_int_distribution<int> sign(0, 1);
    constexpr double kStep = 0.125;
    int hits = 0, misses = 0;
    for (int trial = 0; trial < 400; ++trial) {
        CInstance* a =
            Placed(2, pos(rng), pos(rng), scale(rng) * (sign(rng) ? 1 : -1), scale(rng), angle(rng));
        CInstance* b =
            Placed(2, pos(rng), pos(rng), scale(rng), scale(rng) * (sign(rng) ? 1 : -1), angle(rng));
        const CornerQuad qa = Instance_GetRotatedCorners(a), qb = Instance_GetRotatedCorners(b);
        // The grid points of the field inside both boxes (the rest cannot be
        // inside both quads), visited on the same grid as the whole field.
        double lo[2] = {0, 0}, hi[2] = {110, 110};
        for (const CornerQuad* q : {&qa, &qb}) {
            double qlo[2] = {1e300, 1e300}, qhi[2] = {-1e300, -1e300};
            for (const Corner& c : q->c) {
                qlo[0] = std::min(qlo[0], double(c.x)), qhi[0] = std::max(qhi[0], double(c.x));
                qlo[1] = std::min(qlo[1], double(c.y)), qhi[1] = std::max(qhi[1], double(c.y));
            }
            for (int d = 0; d < 2; ++d)
                lo[d] = std::max(lo[d], qlo[d]), hi[d] = std::min(hi[d], qhi[d]);
        }
        const double y0 = std::ceil(lo[1] / kStep) * kStep, x0 = std::ceil(lo[0] / kStep) * kStep;
        bool raster = false;
        for (double y = y0; y < 110 && y <= hi[1] && !raster; y += kStep)
            for (double x = x0; x < 110 && x <= hi[0] && !raster; x += kStep)
                raster = Inside(qa, x, y) && Inside(qb, x, y);
        const bool tested = Instance_RotatedBoxesOverlap(a, b);
        if (raster) {
            EXPECT_TRUE(tested) << "trial " << trial;
        }
        if (tested && !raster) {
            EXPECT_LT(Penetration(qa, qb), 2 * kStep) << "trial " << trial;
        }
        (tested ? hits : misses)++;
        objtest::DisposeNow(a);
        objtest::DisposeNow(b);
        m_made.pop_back();
        m_made.pop_back();
    }
    // The seed gives both answers plenty of times.
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

TEST_F(GeometryTest, RotatedSpriteTestsItsTurnedBoxNotTheBoundingBox) {
    CInstance* i = Placed(2, 100, 100, 4, 0.5f, 45); // a thin bar along the diagonal
    // The bounding box corner region is empty space for the bar.
    EXPECT_TRUE(Instance_CollisionPoint(i, float(i->bboxLeft) + 1, float(i->bboxTop) + 1, false) == false);
    EXPECT_TRUE(Instance_CollisionPoint(i, 100, 100, false));
    EXPECT_TRUE(Instance_CollisionLine(i, 80, 120, 120, 80, false));
    EXPECT_FALSE(Instance_CollisionLine(i, float(i->bboxLeft), float(i->bboxTop) + 2, float(i->bboxLeft) + 2,
                                        float(i->bboxTop), false));
}

} // namespace
