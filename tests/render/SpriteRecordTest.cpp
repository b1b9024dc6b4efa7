/*
 * Describes sprite records as field structs, loads them through the data file reader and checks
 * the sprites that come out of the global sprite table. A test fills SpriteFields, passes them to
 * LoadSprites and then fetches each sprite by its position in the list. A refused load returns
 * false and leaves its reason in DataFile_LastError. The table is shared state, so the layout and
 * bounding box loops, which load again and again, reset it with Sprite_Init after each round.
 */
#include "SpriteSupport.h"

#include <cstdint>

#include "assets/datafile/DataImage.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/SpriteSequence.h"

namespace {

using namespace spritetest;

class SpriteRecords : public SpriteFixture {};

// One combination of record layout and reader mode, with the values expected after loading. The
// record is otherwise built from the same input every time, so a different result comes from the
// layout or the mode.
struct LayoutCase {
    const char* name;
    bool newMode;
    bool versioned;
    uint32_t version;
    // When set, this is handed to the record as its legacy frame word; left empty, the word stays
    // at the default of SpriteFields.
    std::optional<uint32_t> legacyWord;
    int32_t frames;    // expected frame count
    float speed;       // expected playback speed
    int32_t speedType; // expected speed type
    int32_t originX;   // the sequence's origin (read by the sequence area)
    bool sequence;
    bool nineSlice;
};

// Each record is given speed 12.5 and type 1, but these come back just for versioned records read
// in new mode. The other rows expect 30 and type 0. A versioned record read in old mode also
// yields no frames, although two were supplied.
const LayoutCase kLayouts[] = {
    {"legacy, old mode", false, false, 1, {}, 2, 30.0f, 0, 3, false, false},
    {"legacy, new mode, count in word 56", true, false, 1, {}, 2, 30.0f, 0, 3, false, false},
    {"legacy, new mode, count after the head", true, false, 1, 0u, 2, 30.0f, 0, 3, false, false},
    {"versioned 1, old mode: no frames", false, true, 1, {}, 0, 30.0f, 0, 3, false, false},
    {"versioned 1, new mode: speed, no offsets", true, true, 1, {}, 2, 12.5f, 1, 3, false, false},
    {"versioned 2, new mode: sequence origin wins", true, true, 2, {}, 2, 12.5f, 1, 7, true, false},
    {"versioned 3, new mode: nine-slice", true, true, 3, {}, 2, 12.5f, 1, 7, true, true},
};

TEST_F(SpriteRecords, EveryLayoutReadsItsFieldsInBothModes) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        SpriteFields s;
        s.name = "hero";
        s.width = 4;
        s.height = 4;
        s.originX = 3;
        s.originY = 1;
        s.versioned = c.versioned;
        s.version = c.version;
        s.speed = 12.5f;
        s.speedType = 1;
        // Entry 1 is skipped on purpose: frame 1 must lead to entry 2, so mixing up frame numbers
        // and entry numbers is noticed.
        s.frames = {0, 2};
        s.legacyFrameWord = c.legacyWord;
        if (c.sequence) s.sequence = SpriteSequenceFields{7, 5};
        if (c.nineSlice) {
            NineSliceFields n;
            n.left = 1, n.top = 2, n.right = 3, n.bottom = 4, n.enabled = true;
            // The last of the five modes is set, so reading the modes too short or shifted by one
            // would show.
            n.modes[4] = 2;
            s.nineSlice = n;
        }
        ASSERT_TRUE(LoadSprites({s}, c.newMode)) << DataFile_LastError();
        CSprite* sprite = Sprite_Get(0);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->Kind(), kSpriteBitmap);
        EXPECT_EQ(sprite->FrameCount(), c.frames);
        EXPECT_FLOAT_EQ(sprite->PlaybackSpeed(), c.speed);
        EXPECT_EQ(sprite->SpeedType(), c.speedType);
        // Without the sequence area's reader the sprite keeps its own origin.
        EXPECT_EQ(sprite->OriginX(), 3);
        EXPECT_EQ(sprite->OriginY(), 1);
        // Compares presence with the expected flag, so a sequence that turns up in a layout
        // without one fails as well.
        EXPECT_EQ(sprite->Sequence() != nullptr, c.sequence);
        EXPECT_EQ(sprite->NineSlice() != nullptr, c.nineSlice);
        EXPECT_STREQ(Sprite_GetName(0), "hero");
        if (c.frames == 2) {
            // Frame 1 names page entry 2 (source x 8), in place in the file.
            ASSERT_NE(sprite->Entry(1), nullptr);
            EXPECT_EQ(sprite->Entry(1)->sourceX, 8);
            const auto* entry = reinterpret_cast<const uint8_t*>(sprite->Entry(1));
            // The sprite points into the loaded file image and holds no copy of the entry, so the
            // image has to outlive any use of the entry.
            EXPECT_TRUE(entry >= DataFile_Image() && entry < DataFile_Image() + DataFile_ImageLength());
        }
        if (c.nineSlice) {
            const CNineSliceData* n = sprite->NineSlice();
            EXPECT_EQ(n->left, 1);
            EXPECT_EQ(n->bottom, 4);
            EXPECT_TRUE(n->enabled);
            EXPECT_EQ(n->tileModes[4], 2);
        }
        // Empties the table before the next layout, so a sprite from this round cannot satisfy the
        // next round's checks.
        Sprite_Init();
    }
}

TEST_F(SpriteRecords, CollisionKindSetsPreciseOrRotatedOnly) {
    const struct {
        uint32_t kind;
        // The two flags never appear together: kind 1 sets precise, kind 2 sets rotated, and kinds
        // 0 and 3 set neither.
        bool precise, rotated;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}};
    std::vector<SpriteFields> sprites;
    for (const auto& c : cases) {
        SpriteFields s;
        s.collisionKind = c.kind;
        s.frames = {0};
        sprites.push_back(s);
    }
    // All four records go into one load, so the position in the case table is also the sprite
    // index.
    ASSERT_TRUE(LoadSprites(sprites)) << DataFile_LastError();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(Sprite_Get(int(i))->Precise(), cases[i].precise);
        EXPECT_EQ(Sprite_Get(int(i))->RotatedCollision(), cases[i].rotated);
    }
}

TEST_F(SpriteRecords, CullRadiusIsTheFarthestCornerRoundedUp) {
    SpriteFields tall;
    tall.width = 10;
    tall.height = 20;
    tall.frames = {0};
    // Same size, but with the origin in the middle. From the corner the farthest point is (10, 20)
    // away, giving sqrt(100 + 400) and 23 after rounding up. From the centre it is (5, 10) away,
    // giving sqrt(25 + 100) and 12.
    SpriteFields centred = tall;
    centred.originX = 5;
    centred.originY = 10;
    ASSERT_TRUE(LoadSprites({tall, centred})) << DataFile_LastError();
    EXPECT_EQ(Sprite_Get(0)->CullRadius(), 23); // sqrt(500) = 22.36
    EXPECT_EQ(Sprite_Get(1)->CullRadius(), 12); // sqrt(125) = 11.18
}

TEST_F(SpriteRecords, BoundingBoxIsStoredLeftRightBottomTop) {
    SpriteFields s;
    s.width = s.height = 8;
    // The record's order differs from the order of the rectangle's fields. Four different values
    // make any swapped pair show up.
    s.bboxLeft = 1, s.bboxRight = 6, s.bboxBottom = 7, s.bboxTop = 2;
    s.bboxMode = 2;
    s.frames = {0};
    ASSERT_TRUE(LoadSprites({s})) << DataFile_LastError();
    const SpriteRect& b = Sprite_Get(0)->BoundingBox();
    EXPECT_EQ(b.left, 1);
    EXPECT_EQ(b.top, 2);
    EXPECT_EQ(b.right, 6);
    EXPECT_EQ(b.bottom, 7);
    EXPECT_EQ(Sprite_Get(0)->BoundingBoxMode(), 2);
}

TEST_F(SpriteRecords, BitmapBoundingBoxOutsideItsFrameIsRefused) {
    struct BoxCase {
        const char* name;
        int32_t width, height, left, top, right, bottom;
        bool refused;
    };
    // The edges are inclusive: in a frame 4 wide, right may be 3 but not 4. A box with left 3 and
    // right 0 is accepted, so the order of the edges is not checked. A frame of size 0 still
    // allows the all-zero box. The two extreme values catch a check that overflows, such as one
    // adding 1 to INT32_MAX.
    const BoxCase cases[] = {
        {"whole frame", 4, 4, 0, 0, 3, 3, false},
        {"empty box as computed for a clear frame", 4, 4, 3, 3, 0, 0, false},
        {"zero-sized frame", 0, 0, 0, 0, 0, 0, false},
        {"right at the end of int range", 4, 4, 0, 0, INT32_MAX, 3, true},
        {"right one past the frame", 4, 4, 0, 0, 4, 3, true},
        {"bottom one past the frame", 4, 4, 0, 0, 3, 4, true},
        {"negative left", 4, 4, -1, 0, 3, 3, true},
        {"top at the start of int range", 4, 4, 0, INT32_MIN, 3, 3, true},
        {"past a zero-sized frame", 0, 0, 0, 0, 1, 0, true},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteFields s;
        s.width = c.width;
        s.height = c.height;
        s.bboxLeft = c.left, s.bboxTop = c.top, s.bboxRight = c.right, s.bboxBottom = c.bottom;
        s.frames = {0};
        // The result is kept and not asserted at once, because the table holds accepted and
        // refused boxes.
        const bool loaded = LoadSprites({s});
        EXPECT_EQ(loaded, !c.refused) << DataFile_LastError();
        if (c.refused) {
            const std::string& error = DataFile_LastError();
            // rfind with start position 0 can match just at the beginning, so this tests for a
            // prefix without searching the rest of the text.
            EXPECT_EQ(error.rfind("corrupt data file: ", 0), 0u) << error;
            EXPECT_NE(error.find("bounding box"), std::string::npos) << error;
            EXPECT_NE(error.find("SPRT"), std::string::npos) << error;
        } else {
            EXPECT_EQ(Sprite_Get(0)->BoundingBox().right, c.right);
        }
        Sprite_Init();
    }
}

TEST_F(SpriteRecords, FrameIndexesWrapBothWays) {
    SpriteFields s;
    s.frames = {0, 1, 2};
    ASSERT_TRUE(LoadSprites({s})) << DataFile_LastError();
    const CSprite* sprite = Sprite_Get(0);
    EXPECT_EQ(sprite->WrapFrame(-1), 2);
    EXPECT_EQ(sprite->WrapFrame(3), 0);
    // A plain remainder would give -4 % 3 = -1 in C++. The wrapped index must be 2, so negative
    // remainders have to be moved up by the frame count.
    EXPECT_EQ(sprite->WrapFrame(-4), 2);
    // With no frames there is nothing to wrap to, and a remainder by 0 is undefined, so the answer
    // is -1.
    EXPECT_EQ(Sprite_WrapIndex(5, 0), -1);
    // The texture of frame -1 is the last frame's entry.
    const SpriteTexture t = sprite->GetTexture(-1);
    ASSERT_EQ(t.kind, SpriteTexture::Kind::Entry);
    // Frame -1 wraps to frame 2, which names entry 2, the one with source x 8.
    EXPECT_EQ(t.entry->sourceX, 8);
    EXPECT_EQ(sprite->GetBitmap(0), nullptr); // no bitmaps until rebuilt
}

TEST_F(SpriteRecords, EmptySlotsStayEmptyAndUnnamed) {
    SpriteFields gap;
    // The gap still takes up index 0, so the sprite after it keeps index 1 and sprite numbers
    // match positions in the file.
    gap.empty = true;
    SpriteFields s;
    s.name = "after";
    s.frames = {0};
    ASSERT_TRUE(LoadSprites({gap, s})) << DataFile_LastError();
    // The count includes empty slots, so code that walks the table up to it must test each index
    // with Sprite_Exists.
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_EQ(Sprite_CountLive(), 1);
    EXPECT_FALSE(Sprite_Exists(0));
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    EXPECT_EQ(Sprite_Find("after"), 1);
    EXPECT_EQ(Sprite_Get(1)->Index(), 1);
}

TEST_F(SpriteRecords, VectorAndSkeletonRecordsKeepNoPageFrames) {
    SpriteFields vector;
    vector.versioned = true;
    vector.kind = 1;
    // Two entries are supplied, yet the vector sprite reports no frames and no texture, as the
    // checks below expect.
    vector.vectorEntries = {0, 1};
    // Version 4, no characters, an empty timeline, no masks.
    vector.vectorWords = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SpriteFields skeleton;
    skeleton.versioned = true;
    skeleton.kind = 2;
    skeleton.skeleton.textures = {{1, 2, 3}};
    // Both skeleton records carry the same texture and differ just in the skeleton version, so the
    // loop below can hold them to the same result.
    SpriteFields later = skeleton;
    later.skeleton.version = 3;
    ASSERT_TRUE(LoadSprites({vector, skeleton, later})) << DataFile_LastError();
    EXPECT_EQ(Sprite_Get(0)->Kind(), kSpriteVector);
    EXPECT_EQ(Sprite_Get(0)->VectorFormat(), 8);
    EXPECT_EQ(Sprite_Get(0)->GetTexture(0).kind, SpriteTexture::Kind::None);
    EXPECT_EQ(Sprite_Get(0)->FrameCount(), 0);
    for (int i : {1, 2}) {
        EXPECT_EQ(Sprite_Get(i)->Kind(), kSpriteSkeleton);
        // The frame count is a fixed constant here, not a number taken from the record's texture
        // list.
        EXPECT_EQ(Sprite_Get(i)->FrameCount(), kSpriteSkeletonFrames);
        EXPECT_EQ(Sprite_Get(i)->Skeleton(), nullptr); // the null skeleton layer loads nothing
    }
}

TEST_F(SpriteRecords, StoredMasksDecodeOnFirstUse) {
    // 10 x 2: a row takes 2 bytes; bits past the tenth are ignored.
    SpriteFields s;
    s.width = 10;
    s.height = 2;
    s.frames = {0};
    s.maskCount = 1;
    // The highest bit is the leftmost pixel. In row one 0x80 sets pixel 0, and 0x7F leaves pixel 8
    // clear and sets pixel 9; its six remaining bits are padding. In row two 0x00 sets nothing and
    // 0x40 sets pixel 9.
    s.maskBytes = {0x80, 0x7F, 0x00, 0x40};
    ASSERT_TRUE(LoadSprites({s})) << DataFile_LastError();
    CSprite* sprite = Sprite_Get(0);
    // Loading records how many masks are stored but does not unpack them. Code that needs mask
    // bytes has to decode them first.
    EXPECT_FALSE(sprite->MasksBuilt());
    EXPECT_EQ(sprite->StoredMaskCount(), 1);
    EXPECT_TRUE(sprite->SeparateMasks());
    sprite->DecodeStoredMasks();
    ASSERT_TRUE(sprite->MasksBuilt());
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, //
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(sprite->Mask(0)->bytes, expected);
}

// A named edit that spoils a valid record in one place, so the refusal can be put down to that
// edit.
struct CorruptCase {
    const char* name;
    std::function<void(SpriteFields&)> change;
};

TEST_F(SpriteRecords, CorruptRecordsAreRefusedWithTheChunkNamed) {
    // The two count cases claim more data than the chunk can hold. At one byte per row, a 4 by 4
    // mask takes 4 bytes, so 100000 masks would need 400000 bytes.
    const CorruptCase cases[] = {
        {"width over the cap", [](SpriteFields& s) { s.width = 20000; }},
        {"negative height", [](SpriteFields& s) { s.height = -1; }},
        {"frame count past the chunk", [](SpriteFields& s) { s.frameCountOverride = 1000000; }},
        {"masks past the chunk", [](SpriteFields& s) { s.maskCount = 100000; }},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteFields s;
        s.frames = {0};
        s.width = s.height = 4;
        // The edit runs after the valid values are set; before them, the size cases would be
        // overwritten with 4.
        c.change(s);
        EXPECT_FALSE(LoadSprites({s}));
        // Looks for the chunk name alone, so the rest of each message can be reworded without
        // breaking this test.
        EXPECT_NE(DataFile_LastError().find("SPRT"), std::string::npos) << DataFile_LastError();
    }
}

} // namespace
