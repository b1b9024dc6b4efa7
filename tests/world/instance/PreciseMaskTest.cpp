// Precise questions answered by the sprite's own masks: a ring with a hole
// in the middle and a small solid dot.
#include "world/support/WorldFixture.h"

namespace {

// 8 x 8 with a two-pixel wall around a 4 x 4 hole at 2..5.
std::vector<uint8_t> Ring() {
    // One byte per pixel, row by row, so pixel (x, y) sits at y * 8 + x. The array starts as solid
    // wall and the loops then clear the 16 pixels of the hole.
    std::vector<uint8_t> bits(64, 1);
    for (int y = 2; y <= 5; ++y)
        for (int x = 2; x <= 5; ++x)
            bits[size_t(y * 8 + x)] = 0;
    return bits;
}

// SetUp gives object n the sprite with index n, so a value serves both as an object index for
// Placed and as a sprite index for Sprite_Get and Instance_SetMaskIndex. Renumbering one side
// alone would break the other.
enum : int { kRing = 1, kDot = 2, kPlainRing = 3, kRingFrames = 4 };

class PreciseMaskTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddSprite(1, 8, 8, 0, 0, false, true, 1, Ring());
        AddSprite(2, 2, 2, 0, 0, false, true);
        AddSprite(3, 8, 8, 0, 0, false, false, 1, Ring()); // not precise
        // Frame 0 solid, frame 1 the ring.
        CSprite* frames = AddSprite(4, 8, 8, 0, 0, false, true);
        // The second frame goes in as a bitmap instead of a ready mask: wall pixels become opaque
        // white and hole pixels fully transparent, so its mask has to come from the pixels.
        const std::vector<uint8_t> ring = Ring();
        std::vector<uint32_t> pixels(64);
        for (size_t k = 0; k < 64; ++k)
            pixels[k] = ring[k] ? 0xFFFFFFFFu : 0u;
        frames->AddFrameFromBitmap(CBitmap32::FromPixels(pixels.data(), 8, 8), true, false, true);
        ObjectProperties props;
        props.flags = kObjectFlagMayEnterTree | kObjectFlagCollides;
        for (int object : {kRing, kDot, kPlainRing, kRingFrames}) {
            props.spriteIndex = object;
            AddObject(object, props);
        }
    }
    CInstance* Placed(int object, float x, float y, float xs = 1, float ys = 1, float angle = 0) {
        CInstance* i = Make(object, x, y);
        i->imageXScale = xs;
        i->imageYScale = ys;
        i->imageAngle = angle;
        // Scale and angle were written straight into the fields, so the box is recomputed here to
        // match them before a test uses it.
        Instance_ComputeBoundingBox(i, false);
        return i;
    }
};

TEST_F(PreciseMaskTest, MasksAreBuiltFromTheOpaquePixels) {
    const CSprite* ring = Sprite_Get(kRing);
    ASSERT_TRUE(ring && ring->MasksBuilt());
    EXPECT_EQ(ring->BoundingBox().left, 0);
    EXPECT_EQ(ring->BoundingBox().right, 7);
    EXPECT_EQ(ring->Mask(0)->bytes[3 * 8 + 3], 0);
    EXPECT_EQ(ring->Mask(0)->bytes[1 * 8 + 1], 1);
}

TEST_F(PreciseMaskTest, DotInTheHoleDoesNotCollideThoughTheBoxesOverlap) {
    struct Case {
        float dotX, dotY;
        bool hit;
    };
    const Case cases[] = {
        {3, 3, false},                              // wholly inside the hole
        {2, 2, false}, {4, 4, false}, {1, 3, true}, // half on the wall
        {0, 0, true},  {6, 6, true},  {5, 5, true}, // 5..6: one pixel on the wall
    };
    // The dot covers two pixels each way. At (1, 3) it takes columns 1 and 2, and column 1 is
    // wall, so it hits; at (4, 4) it ends at 5, the last hole pixel, so it misses. The imprecise
    // call must hit in each case, which leaves the masks as the reason for a miss, and swapping
    // the arguments must not change the answer.
    for (const Case& c : cases) {
        CInstance* ring = Placed(kRing, 0, 0);
        CInstance* dot = Placed(kDot, c.dotX, c.dotY);
        EXPECT_TRUE(Collision_Instance(ring, dot, false, false)) << c.dotX << "," << c.dotY;
        EXPECT_EQ(Collision_Instance(ring, dot, true, false), c.hit) << c.dotX << "," << c.dotY;
        EXPECT_EQ(Collision_Instance(dot, ring, true, false), c.hit) << c.dotX << "," << c.dotY;
    }
}

TEST_F(PreciseMaskTest, ShapeTestsSeeTheHole) {
    CInstance* ring = Placed(kRing, 10, 20); // box 10..17, 20..27; hole 12..15, 22..25
    EXPECT_FALSE(Instance_CollisionPoint(ring, 13, 23, true));
    EXPECT_TRUE(Instance_CollisionPoint(ring, 13, 23, false));
    EXPECT_TRUE(Instance_CollisionPoint(ring, 11, 23, true));
    // This rectangle is exactly the hole, with both edges inclusive. Moving its left edge to 11,
    // as two lines below, takes in one column of wall and turns the answer round.
    EXPECT_FALSE(Instance_CollisionRectangle(ring, 12, 22, 15, 25, true));
    EXPECT_TRUE(Instance_CollisionRectangle(ring, 12, 22, 15, 25, false));
    EXPECT_TRUE(Instance_CollisionRectangle(ring, 11, 22, 15, 25, true));
    EXPECT_FALSE(Instance_CollisionEllipse(ring, 12, 22, 15, 25, true));
    EXPECT_TRUE(Instance_CollisionEllipse(ring, 11, 21, 16, 26, true));
    EXPECT_FALSE(Instance_CollisionLine(ring, 12, 22, 15, 25, true));
    EXPECT_TRUE(Instance_CollisionLine(ring, 12, 22, 15, 25, false));
    // The line starts outside the box at x = 8 and crosses wall columns 10 and 11 near row 22
    // before it ends in the hole.
    EXPECT_TRUE(Instance_CollisionLine(ring, 8, 21, 15, 25, true));
}

TEST_F(PreciseMaskTest, SpriteWithoutThePreciseFlagAnswersWithItsBox) {
    CInstance* ring = Placed(kPlainRing, 0, 0);
    CInstance* dot = Placed(kDot, 3, 3);
    // The dot's own mask is solid where the boxes meet.
    EXPECT_TRUE(Collision_Instance(ring, dot, true, false));
    EXPECT_TRUE(Instance_CollisionPoint(ring, 3, 3, true));
    EXPECT_TRUE(Instance_CollisionRectangle(ring, 2, 2, 5, 5, true));
}

TEST_F(PreciseMaskTest, ScaleAndPositionReachTheMask) {
    // Twice the size: box 0..15, hole 4..11.
    CInstance* ring = Placed(kRing, 0, 0, 2, 2);
    ASSERT_EQ(ring->bboxRight, 15);
    // Positions are halved to reach the mask: the dot at 6..7 falls on mask pixel 3, in the hole,
    // while the one at 12..13 below falls on pixel 6, in the wall.
    EXPECT_FALSE(Collision_Instance(ring, Placed(kDot, 6, 6), true, false));
    EXPECT_FALSE(Collision_Instance(ring, Placed(kDot, 10, 10), true, false));
    EXPECT_TRUE(Collision_Instance(ring, Placed(kDot, 2, 2), true, false));
    EXPECT_TRUE(Collision_Instance(ring, Placed(kDot, 12, 12), true, false));
    EXPECT_FALSE(Instance_CollisionPoint(ring, 7, 7, true));
    EXPECT_TRUE(Instance_CollisionPoint(ring, 3, 7, true));
}

TEST_F(PreciseMaskTest, ImageIndexPicksTheFramesMask) {
    CInstance* framed = Placed(kRingFrames, 0, 0);
    CInstance* dot = Placed(kDot, 3, 3);
    // The index drops its fraction and wraps over the two frames: 1.7 gives frame 1, 2 returns to
    // the solid frame 0, and -1 wraps to frame 1, the ring.
    const struct {
        float image;
        bool hit;
    } cases[] = {{0, true}, {1, false}, {1.7f, false}, {2, true}, {-1, false}};
    for (const auto& c : cases) {
        framed->imageIndex = c.image;
        EXPECT_EQ(Collision_Instance(framed, dot, true, false), c.hit) << c.image;
        EXPECT_EQ(Instance_CollisionPoint(framed, 3, 3, true), c.hit) << c.image;
    }
}

TEST_F(PreciseMaskTest, MaskIndexGivesTheShape) {
    CInstance* dot = Placed(kDot, 3, 3);
    CInstance* solid = Placed(kRingFrames, 0, 0); // frame 0: solid
    ASSERT_TRUE(Collision_Instance(solid, dot, true, false));
    // The instance keeps its own sprite with the solid frame, but collisions now take their shape
    // from the ring, so the dot at (3, 3) lies in the hole.
    Instance_SetMaskIndex(solid, kRing);
    Instance_ComputeBoundingBox(solid, false);
    EXPECT_FALSE(Collision_Instance(solid, dot, true, false));
}

TEST_F(PreciseMaskTest, DeletedSpriteNoLongerCollides) {
    CInstance* ring = Placed(kRing, 0, 0);
    CInstance* dot = Placed(kDot, 0, 0);
    ASSERT_TRUE(Collision_Instance(ring, dot, true, false));
    // The assertion above proves that the pair did touch, so the misses below come from the
    // deletion. The dot instance itself still exists and is passed on without its sprite.
    Sprite_Delete(kDot);
    EXPECT_FALSE(Collision_Instance(ring, dot, true, false));
    EXPECT_FALSE(Instance_CollisionPoint(dot, 0, 0, true));
}

} // namespace
