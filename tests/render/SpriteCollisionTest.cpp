#include "SpriteSupport.h"

#include <limits>

namespace {

using namespace spritetest;

// 4 x 4 with the main diagonal solid.
const std::vector<uint8_t> kDiagonal = {1, 0, 0, 0, //
                                        0, 1, 0, 0, //
                                        0, 0, 1, 0, //
                                        0, 0, 0, 1};

class SpriteCollision : public SpriteFixture {
protected:
    // A precise sprite whose mask is the bits, origin (ox, oy).
    void Make(CSprite& sprite, const std::vector<uint8_t>& bits, int32_t w, int32_t h, int32_t ox = 0,
              int32_t oy = 0, bool precise = true) {
        sprite.CreateFromBitmap(MaskBitmap(w, h, bits), precise, true, false, true, ox, oy, true);
    }
    const SpriteRect box{10, 10, 13, 13};
};

TEST_F(SpriteCollision, PointsMapIntoTheMaskFromThePixelCentre) {
    CSprite s;
    Make(s, kDiagonal, 4, 4);
    ASSERT_TRUE(s.MasksBuilt());
    const struct {
        float px, py;
        uint8_t solid;
    } cases[] = {{10, 10, 1}, {11, 10, 0}, {13, 13, 1}, {12, 13, 0}, {9, 10, 0}, {14, 14, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        EXPECT_EQ(s.CollisionPoint(0, box, 10, 10, 1.0f, 1.0f, 0.0f, c.px, c.py), c.solid);
    }
    // Doubled in x: room column 12 is local column 1.25, row 11 is row 1.
    EXPECT_EQ(s.CollisionPoint(0, box, 10, 10, 2.0f, 1.0f, 0.0f, 12, 11), 1);
    EXPECT_EQ(s.CollisionPoint(0, box, 10, 10, 2.0f, 1.0f, 0.0f, 11, 11), 0);
}

TEST_F(SpriteCollision, ThePointAtThePositionIsTheOrigin) {
    CSprite s;
    Make(s, kDiagonal, 4, 4, 2, 2);
    EXPECT_EQ(s.CollisionPoint(0, box, 20, 20, 1.0f, 1.0f, 0.0f, 20, 20), 1); // pixel (2, 2)
    EXPECT_EQ(s.CollisionPoint(0, box, 20, 20, 1.0f, 1.0f, 0.0f, 21, 20), 0); // pixel (3, 2)
}

TEST_F(SpriteCollision, RectanglesEllipsesAndLinesAgainstTheDiagonal) {
    CSprite s;
    Make(s, kDiagonal, 4, 4);
    EXPECT_FALSE(s.CollisionRectangle(0, box, 10, 10, 1, 1, 0, {11, 10, 13, 10})); // row 0 without column 0
    EXPECT_TRUE(s.CollisionRectangle(0, box, 10, 10, 1, 1, 0, {12, 12, 20, 20}));
    EXPECT_FALSE(s.CollisionRectangle(0, {10, 10, 11, 13}, 10, 10, 1, 1, 0, {12, 12, 20, 20})); // box cuts it
    // A quarter turn about (9.5, 9.5) (box 10..13 x 6..10): room pixel
    // (10, 9) is local (0, 0).
    const SpriteRect turned{10, 6, 13, 10};
    EXPECT_TRUE(s.CollisionRectangle(0, turned, 10, 10, 1.0f, 1.0f, 90.0f, {10, 9, 10, 9}));
    EXPECT_FALSE(s.CollisionRectangle(0, turned, 10, 10, 1.0f, 1.0f, 90.0f, {10, 10, 10, 10}));

    EXPECT_TRUE(s.CollisionEllipse(0, box, 10, 10, 1, 1, 0, {10, 10, 13, 13}));  // centre (11, 11)
    EXPECT_FALSE(s.CollisionEllipse(0, box, 10, 10, 1, 1, 0, {12, 10, 13, 11})); // zero radius: none
    EXPECT_FALSE(s.CollisionEllipse(0, box, 10, 10, 1, 1, 0, {10, 12, 13, 14})); // (13, 13) lies outside it

    EXPECT_TRUE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 10, 5, 10, 50)); // vertical: a rectangle
    EXPECT_FALSE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 11, 5, 11, 10));
    EXPECT_TRUE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 10, 10, 13, 13));
    EXPECT_FALSE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 10, 13, 13, 10)); // the other diagonal
    EXPECT_TRUE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 8, 11, 16, 12));   // walked along x: (11, 11)
}

// A box that ends at the largest int (as a saved game may hold) is walked to
// its last column and row and the walk ends there, on every path.
TEST_F(SpriteCollision, BoxesEndingAtTheLargestIntAreWalkedToTheirEnd) {
    CSprite s;
    Make(s, std::vector<uint8_t>(16, 1), 4, 4);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const SpriteRect edge{kMax - 2, kMax - 2, kMax, kMax};
    const int32_t x = kMax - 3, y = kMax - 3; // the 4 x 4 block covers the box's last pixels
    EXPECT_TRUE(s.CollisionRectangle(0, edge, x, y, 1, 1, 0, edge));
    EXPECT_TRUE(s.CollisionRectangle(0, edge, x, y, 1.0f, 1.0f, 0.5f, edge));
    EXPECT_TRUE(s.CollisionEllipse(0, edge, x, y, 1, 1, 0, edge));
    EXPECT_TRUE(s.PreciseCollision(0, edge, x, y, 1, 1, 0, &s, 0, edge, x, y, 1, 1, 0));
    EXPECT_TRUE(s.PreciseCollision(0, edge, x, y, 2, 1, 0, &s, 0, edge, x, y, 1, 1, 0));
    // Far from the block: every path walks the box and finds nothing.
    EXPECT_FALSE(s.CollisionRectangle(0, edge, 0, 0, 1, 1, 0, edge));
    EXPECT_FALSE(s.CollisionRectangle(0, edge, 0, 0, 1.0f, 1.0f, 0.5f, edge));
    EXPECT_FALSE(s.PreciseCollision(0, edge, 0, 0, 1, 1, 0, &s, 0, edge, 0, 0, 1, 1, 0));
    EXPECT_FALSE(s.PreciseCollision(0, edge, 0, 0, 1, 1, 30, &s, 0, edge, 0, 0, 1, 1, 0));
}

TEST_F(SpriteCollision, FramesSelectMasksModuloTheMaskCount) {
    CSprite s;
    const std::vector<uint8_t> only0 = {1, 0, 0, 0}, only1 = {0, 1, 0, 0}, only3 = {0, 0, 0, 1};
    Make(s, only0, 2, 2);
    s.AddFrameFromBitmap(MaskBitmap(2, 2, only1), true, false, true);
    s.AddFrameFromBitmap(MaskBitmap(2, 2, only3), true, false, true);
    ASSERT_EQ(s.MaskCount(), 3);
    const SpriteRect b{0, 0, 1, 1};
    EXPECT_EQ(s.CollisionPoint(-1, b, 0, 0, 1, 1, 0, 1, 1), 1); // last mask
    EXPECT_EQ(s.CollisionPoint(3, b, 0, 0, 1, 1, 0, 0, 0), 1);  // mask 0
    EXPECT_EQ(s.CollisionPoint(3, b, 0, 0, 1, 1, 0, 1, 1), 0);
    EXPECT_EQ(s.CollisionPoint(1, b, 0, 0, 1, 1, 0, 1, 0), 1);
}

TEST_F(SpriteCollision, WithoutMasksTheBoxDecides) {
    CSprite s;
    Make(s, kDiagonal, 4, 4, 0, 0, false);
    ASSERT_FALSE(s.MasksBuilt());
    EXPECT_EQ(s.CollisionPoint(0, box, 10, 10, 1, 1, 0, 11, 10), 1);
    EXPECT_TRUE(s.CollisionRectangle(0, box, 10, 10, 1, 1, 0, {11, 10, 11, 10}));
    EXPECT_TRUE(s.CollisionEllipse(0, box, 10, 10, 1, 1, 0, {12, 10, 13, 11}));
    EXPECT_TRUE(s.CollisionLine(0, box, 10, 10, 1, 1, 0, 10, 13, 13, 10));
    CSprite none;
    none.SetPrecise(false);
    EXPECT_TRUE(none.CollisionRectangle(0, box, 10, 10, 1, 1, 0, box)); // no masks: true before frames
}

TEST_F(SpriteCollision, PreciseCollisionOnEachPath) {
    CSprite a, b, square;
    Make(a, kDiagonal, 4, 4);
    Make(b, kDiagonal, 4, 4);
    Make(square, {1}, 1, 1, 0, 0, false); // no masks: its whole frame counts
    const SpriteRect wide{0, 0, 30, 30};
    // Unscaled, unrotated: overlapping diagonals meet; shifted by one they do not.
    EXPECT_TRUE(a.PreciseCollision(0, wide, 10, 10, 1, 1, 0, &b, 0, wide, 10, 10, 1, 1, 0));
    EXPECT_FALSE(a.PreciseCollision(0, wide, 10, 10, 1, 1, 0, &b, 0, wide, 11, 10, 1, 1, 0));
    // A zero scale on either side, or no second sprite, never collides.
    EXPECT_FALSE(a.PreciseCollision(0, wide, 10, 10, 0, 1, 0, &b, 0, wide, 10, 10, 1, 1, 0));
    EXPECT_FALSE(a.PreciseCollision(0, wide, 10, 10, 1, 1, 0, &b, 0, wide, 10, 10, 1, 0, 0));
    EXPECT_FALSE(a.PreciseCollision(0, wide, 10, 10, 1, 1, 0, nullptr, 0, wide, 10, 10, 1, 1, 0));
    // Scaled: room column 9 is local -0.5, truncated to 0 and inside.
    const SpriteRect at9{9, 10, 9, 10};
    EXPECT_TRUE(a.PreciseCollision(0, wide, 10, 10, 2, 1, 0, &square, 0, at9, 9, 10, 1, 1, 0));
    // Rotated (any angle): the same -0.5 is outside.
    EXPECT_FALSE(a.PreciseCollision(0, wide, 10, 10, 2, 1, 0.00001f, &square, 0, at9, 9, 10, 1, 1, 0));
    // A quarter turn swings a solid 4 x 4 block above row 10: a pixel below
    // it no longer meets it, one above it does.
    CSprite full;
    Make(full, std::vector<uint8_t>(16, 1), 4, 4);
    const SpriteRect below{12, 12, 12, 12}, above{11, 8, 11, 8};
    EXPECT_TRUE(full.PreciseCollision(0, wide, 10, 10, 1, 1, 0, &square, 0, below, 12, 12, 1, 1, 0));
    EXPECT_FALSE(full.PreciseCollision(0, wide, 10, 10, 1, 1, 0, &square, 0, above, 11, 8, 1, 1, 0));
    EXPECT_FALSE(full.PreciseCollision(0, wide, 10, 10, 1, 1, 90, &square, 0, below, 12, 12, 1, 1, 0));
    EXPECT_TRUE(full.PreciseCollision(0, wide, 10, 10, 1, 1, 90, &square, 0, above, 11, 8, 1, 1, 0));
}

TEST_F(SpriteCollision, CollisionMaskKindsAndModes) {
    // Three 10 x 10 frames: frame 0 solid in its left half, frame 1 in its
    // top row, frame 2 in its bottom-right pixel.
    std::vector<uint8_t> left(100, 0), top(100, 0), corner(100, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            left[size_t(y * 10 + x)] = 1;
    for (int x = 0; x < 10; ++x)
        top[size_t(x)] = 1;
    corner[99] = 1;
    CSprite s;
    Make(s, left, 10, 10);
    s.AddFrameFromBitmap(MaskBitmap(10, 10, top), true, false, true);
    s.AddFrameFromBitmap(MaskBitmap(10, 10, corner), true, false, true);

    // Precise, shared: mask 2 holds frames 2 and 0, not 1.
    s.SetCollisionMask(false, 0, {}, 0, 0);
    ASSERT_EQ(s.MaskCount(), 3);
    EXPECT_EQ(s.Mask(2)->bytes[99], 1);
    EXPECT_EQ(s.Mask(2)->bytes[0], 1);
    EXPECT_EQ(s.Mask(2)->bytes[9], 0); // top row right: frame 1 only
    EXPECT_EQ(s.BoundingBox().right, 9);
    EXPECT_EQ(s.BoundingBox().bottom, 9);

    // Tolerance 255: nothing solid, box 0, 0, 0, 0.
    s.SetCollisionMask(true, 0, {}, 0, 0xFF000000u);
    EXPECT_EQ(std::count(s.Mask(0)->bytes.begin(), s.Mask(0)->bytes.end(), 1), 0);
    EXPECT_EQ(s.BoundingBox().right, 0);

    // Ellipse over the full box: centre (4, 4), radii 4.5.
    s.SetCollisionMask(true, 1, {}, 2, 0);
    const auto& e = s.Mask(1)->bytes;
    EXPECT_EQ(e[4 * 10 + 0], 1);
    EXPECT_EQ(e[4 * 10 + 8], 1);
    EXPECT_EQ(e[4 * 10 + 9], 0);
    EXPECT_EQ(e[0], 0);
    // Diamond: |dx| / 4.5 + |dy| / 4.5 < 1.
    s.SetCollisionMask(true, 1, {}, 3, 0);
    EXPECT_EQ(s.Mask(0)->bytes[4 * 10 + 0], 1);
    EXPECT_EQ(s.Mask(0)->bytes[1 * 10 + 1], 0);
    EXPECT_EQ(s.Mask(0)->bytes[2 * 10 + 2], 1);

    // Manual boxes are clamped into the frame.
    s.SetCollisionMask(true, 2, {-5, 3, 40, 7}, 1, 0);
    EXPECT_EQ(s.BoundingBox().left, 0);
    EXPECT_EQ(s.BoundingBox().right, 9);
    EXPECT_EQ(s.Mask(0)->bytes[3 * 10], 1);
    EXPECT_EQ(s.Mask(0)->bytes[2 * 10], 0);
}

TEST_F(SpriteCollision, CollisionMaskOnADataFileSpriteKeepsItsStoredMasks) {
    SpriteFields f;
    f.width = 8;
    f.height = 1;
    f.frames = {0};
    f.maskCount = 1;
    f.maskBytes = {0x81};
    ASSERT_TRUE(LoadSprites({f})) << DataFile_LastError();
    CSprite* s = Sprite_Get(0);
    s->SetCollisionMask(true, 1, {}, 1, 0);
    EXPECT_FALSE(s->MasksBuilt());
    EXPECT_EQ(s->CollisionPoint(0, {0, 0, 7, 0}, 0, 0, 1, 1, 0, 7, 0), 1);
    EXPECT_EQ(s->CollisionPoint(0, {0, 0, 7, 0}, 0, 0, 1, 1, 0, 3, 0), 0);
}

} // namespace
