/*
 * Exercises sprites built from pixels at run time, checking that bitmaps, textures and boxes stay
 * consistent. The typed tests build a CSprite directly from generated bitmaps and run once per
 * back end, while the file tests write PNGs to a temporary folder and go through the global sprite
 * table with Sprite_Add and Sprite_Replace. Pixel values encode their own position, so a value
 * read back tells which source pixel it came from. Sprites loaded with LoadSprites serve as the
 * contrast: they have no bitmaps, so merging and alpha changes throw on them.
 */
#include "SpriteSupport.h"

#include "assets/image/PngWrite.h"
#include "assets/sprite/NineSlice.h"
#include "core/error/RuntimeError.h"
#include "core/services/ShellServices.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace spritetest;

// Run against both back ends: textures made from bitmaps must read back.
template <class Backend>
class SpriteBitmaps : public SpriteFixtureOn<Backend> {};
// Instantiates every TYPED_TEST of this suite once for each type in RenderBackendTypes. The
// fixture is a dependent base there, so its members have to be reached through `this->`.
TYPED_TEST_SUITE(SpriteBitmaps, RenderBackendTypes);

// Pixel (x, y) of a w x h image: opaque, value from the position.
CBitmap32 Numbered(int32_t w, int32_t h, uint32_t alpha = 0xFF000000u) {
    // Column goes in the low byte and row in the next, so values stay unique while both are below
    // 256: pixel (5, 3) becomes 0xFF000305.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            pixels[size_t(y * w + x)] = alpha | uint32_t(y) << 8 | uint32_t(x);
    return CBitmap32::FromPixels(pixels.data(), w, h);
}

TYPED_TEST(SpriteBitmaps, BitmapsBecomeTexturesThatReadBackTheSamePixels) {
    CSprite s;
    s.CreateFromBitmap(Numbered(6, 5), true, false, false, true, 2, 3, true);
    ASSERT_EQ(s.FrameCount(), 1);
    EXPECT_EQ(s.Width(), 6);
    EXPECT_EQ(s.OriginX(), 2);
    ASSERT_TRUE(s.OwnsEntries());
    const TexturePageEntry* e = s.Entry(0);
    EXPECT_EQ(e->sourceWidth, 6);
    EXPECT_EQ(e->frameHeight, 5);
    EXPECT_EQ(e->texture, s.TextureId(0));
    ASSERT_TRUE(Texture_Exists(s.TextureId(0)));
    // The renderer's slots are looked into only for the recording back end. `if constexpr`
    // discards the branch for other types, which therefore need no such member.
    if constexpr (TypeParam::kRecording) {
        EXPECT_TRUE(this->backend.renderer.Slot(s.TextureId(0))->preloaded);
    }
    std::vector<uint32_t> back;
    ASSERT_TRUE(GR_Texture_GrabRegion(e->texture, 0, 0, 6, 5, &back));
    const CBitmap32 original = Numbered(6, 5);
    // 30 is 6 * 5, the whole image in row order.
    EXPECT_EQ(back, std::vector<uint32_t>(original.Pixels(), original.Pixels() + 30));
    // Columns 4 to 9 are asked of a 6-wide image. The grab fails as a whole instead of returning a
    // clipped region.
    EXPECT_FALSE(GR_Texture_GrabRegion(e->texture, 4, 0, 6, 5, &back)); // past the edge
    // Rebuilding from that texture gives the same frame.
    ASSERT_TRUE(s.RebuildBitmapsFromTextures());
    EXPECT_EQ(std::vector<uint32_t>(s.Bitmap(0)->Pixels(), s.Bitmap(0)->Pixels() + 30), back);
    // Opaque: the automatic box is the whole frame.
    EXPECT_EQ(s.BoundingBox().right, 5);
    EXPECT_EQ(s.BoundingBox().bottom, 4);
    // Its page entry draws.
    s.DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1);
    EXPECT_EQ(this->backend.Drawn(), 1u);
}

TYPED_TEST(SpriteBitmaps, AddedFramesAreSqueezedToTheSpriteSize) {
    CSprite s;
    s.CreateFromBitmap(Numbered(32, 32), false, false, false, false, 0, 0, true);
    s.AddFrameFromBitmap(Numbered(64, 32), false, false, true);
    ASSERT_EQ(s.FrameCount(), 2);
    ASSERT_EQ(s.BitmapCount(), 2);
    const CBitmap32* added = s.Bitmap(1);
    EXPECT_EQ(added->GetWidth(), 32);
    // The frame is sampled without blending: row 3 stays 3 because the heights match, and column 5
    // reads source column 10, giving 0xFF00030A.
    EXPECT_EQ(added->Pixel(5, 3), 0xFF000000u | 3u << 8 | 10u); // source column 5 * 64 / 32
    ASSERT_TRUE(s.OwnsEntries());
    EXPECT_EQ(s.Entry(1)->texture, s.TextureId(1));
    EXPECT_EQ(s.TextureId(0) == s.TextureId(1), false);
}

TYPED_TEST(SpriteBitmaps, MergingNeedsBitmapsOnBothSides) {
    SpriteFields f;
    f.width = f.height = 4;
    f.frames = {0};
    ASSERT_TRUE(this->LoadSprites({f})) << DataFile_LastError();
    CSprite own;
    own.CreateFromBitmap(Numbered(4, 4), false, false, false, false, 0, 0, true);
    // A sprite of the data file draws from texture pages and has no bitmaps, so it is refused as
    // source and as destination alike.
    EXPECT_THROW(own.Merge(*Sprite_Get(0)), KXQVLException);
    EXPECT_THROW(Sprite_Get(0)->Merge(own), KXQVLException);
    CSprite other;
    other.CreateFromBitmap(Numbered(8, 8), false, false, false, false, 0, 0, true);
    own.Merge(other);
    ASSERT_EQ(own.FrameCount(), 2);
    EXPECT_EQ(own.Bitmap(1)->GetWidth(), 4);
    // The count goes from 2 to 4, so frames appended during the merge must not be picked up as
    // further source frames.
    own.Merge(own); // onto itself: doubles
    EXPECT_EQ(own.FrameCount(), 4);
    // A sprite without frames has no bitmaps either: it takes the source's
    // size, then is refused; as a source it is refused.
    CSprite empty;
    EXPECT_THROW(empty.Merge(other), KXQVLException);
    EXPECT_EQ(empty.FrameCount(), 0);
    EXPECT_EQ(empty.Width(), 8);
    CSprite none;
    EXPECT_THROW(own.Merge(none), KXQVLException);
    // The refused merge leaves the destination's frames as they were.
    EXPECT_EQ(own.FrameCount(), 4);
}

TYPED_TEST(SpriteBitmaps, AlphaFromASpriteCyclesItsFrames) {
    CSprite dest;
    dest.CreateFromBitmap(Numbered(2, 1), false, false, false, false, 0, 0, true);
    for (int i = 0; i < 3; ++i)
        dest.AddFrameFromBitmap(Numbered(2, 1), false, false, true);
    CSprite source;
    // Frame 0 black (brightness 0), frame 1 grey 0x30 (brightness 0x30).
    source.CreateFromBitmap(CBitmap32::FromPixels(std::vector<uint32_t>(2, 0xFF000000u).data(), 2, 1), false,
                            false, false, false, 0, 0, true);
    source.AddFrameFromBitmap(CBitmap32::FromPixels(std::vector<uint32_t>(2, 0xFF303030u).data(), 2, 1),
                              false, false, true);
    // Destination frame f takes source frame f % 2 here, as 4 frames meet 2. The brightness
    // replaces the old alpha of 0xFF, so frames 0 and 2 become transparent and frames 1 and 3 get
    // 0x30.
    dest.SetAlphaFromSprite(source);
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(dest.Bitmap(f)->Pixel(0, 0) >> 24, f % 2 == 0 ? 0u : 0x30u);
    }
    SpriteFields file;
    file.frames = {0};
    ASSERT_TRUE(this->LoadSprites({file})) << DataFile_LastError();
    EXPECT_THROW(Sprite_Get(0)->SetAlphaFromSprite(source), KXQVLException);
    EXPECT_THROW(dest.SetAlphaFromSprite(*Sprite_Get(0)), KXQVLException);
}

TYPED_TEST(SpriteBitmaps, BoxSettersFollowTheMode) {
    CSprite s;
    std::vector<uint32_t> pixels(16, 0);
    // Index 5 is row 1, column 1 of a 4-wide image. It is the single opaque pixel, so the
    // automatic box shrinks to it.
    pixels[5] = 0xFF000000u; // (1, 1)
    s.CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 4, 4), true, true, false, false, 0, 0, true);
    EXPECT_EQ(s.BoundingBox().left, 1);
    EXPECT_EQ(s.BoundingBox().right, 1);
    s.SetBoundingBox({0, 0, 2, 2}); // mode 0: ignored
    EXPECT_EQ(s.BoundingBox().right, 1);
    s.SetBoundingBoxMode(1);
    // Mode 1 takes the full frame whatever its alpha, so the right edge is 4 - 1.
    EXPECT_EQ(s.BoundingBox().right, 3);
    s.SetBoundingBoxMode(-1); // refused
    EXPECT_EQ(s.BoundingBoxMode(), 1);
    s.SetBoundingBoxMode(2);
    s.SetBoundingBox({-3, 0, 50, 2}); // manual: stored as given
    EXPECT_EQ(s.BoundingBox().left, -3);
    EXPECT_EQ(s.BoundingBox().right, 50);
}

TYPED_TEST(SpriteBitmaps, OversizedFramesAreRefused) {
    std::vector<uint32_t> wide(16385, 0xFF000000u);
    CSprite s;
    SpriteLoadOptions o;
    // Refusal comes as a false return, not an exception, and leaves the sprite empty, so the same
    // object can be loaded again below.
    EXPECT_FALSE(s.LoadFromPixels(CBitmap32::FromPixels(wide.data(), 16385, 1), o));
    EXPECT_EQ(s.FrameCount(), 0);
    // The limit applies to the frame, not the strip: 16385 / 2 is 8192, and the odd column is
    // dropped.
    o.frames = 2; // two frames of 8192 fit
    EXPECT_TRUE(s.LoadFromPixels(CBitmap32::FromPixels(wide.data(), 16385, 1), o));
    EXPECT_EQ(s.Width(), 8192);
}

class SpriteFiles : public SpriteFixture {
protected:
    // Points both the working directory and the data directory at a fresh folder. WritePng uses
    // bare names and so writes relative to the first, while the sprite loader looks in the second;
    // they must agree for a test to find its files.
    void SetUp() override {
        SpriteFixture::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/runner-sprite-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        previous = std::filesystem::current_path();
        // A null directory is turned into an empty string, as a std::string can't be built from
        // null.
        previousData = Platform_GetDataDirectory() ? Platform_GetDataDirectory() : "";
        std::filesystem::current_path(dir);
        // The game's folder is where bundle files are found.
        Platform_SetDataDirectory((dir + "/").c_str());
    }
    // Undoes SetUp in reverse. The process leaves the folder before it is deleted, and the base
    // fixture goes last.
    void TearDown() override {
        Platform_SetDataDirectory(previousData.c_str());
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        SpriteFixture::TearDown();
    }
    // Writes an opaque white image whose top row holds the column number in its red byte, so a
    // frame's first pixel shows where it was cut. Numbers wrap above 255.
    void WritePng(const char* name, int32_t w, int32_t h) {
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0xFF);
        for (int32_t x = 0; x < w; ++x)
            rgba[size_t(x) * 4] = uint8_t(x);
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(rgba.data(), w, h, &png));
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a test loads it.
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::string dir;
    std::filesystem::path previous;
    std::string previousData;
};

TEST_F(SpriteFiles, AStripIsCutIntoEqualFramesDroppingTheRest) {
    WritePng("strip.png", 100, 2);
    const int index = Sprite_Add("strip.png", 3, false, false, false, true, 4, 1);
    ASSERT_EQ(index, 0) << "the file was not found from " << dir;
    const CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->FrameCount(), 3);
    // 100 / 3 gives 33, so the frames start at columns 0, 33 and 66 and column 99 is left out.
    EXPECT_EQ(s->Width(), 33);
    EXPECT_EQ(s->Height(), 2);
    EXPECT_EQ(s->OriginX(), 4);
    EXPECT_STREQ(Sprite_GetName(index), "__newsprite0");
    EXPECT_EQ(s->Bitmap(2)->Pixel(0, 0) & 0xFF, 66u); // frame 2 starts at column 66
    EXPECT_TRUE(s->OwnsEntries());

    // Counts below 1 become 1, and counts above the width are cut to one frame per column: 500
    // becomes 100 frames of width 1.
    const struct { int frames, expected; } counts[] = {{0, 1}, {-5, 1}, {500, 100}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.frames);
        const int i = Sprite_Add("strip.png", c.frames, false, false, false, true, 0, 0);
        ASSERT_GE(i, 0);
        EXPECT_EQ(Sprite_Get(i)->FrameCount(), c.expected);
        EXPECT_EQ(Sprite_Get(i)->Width(), 100 / c.expected);
    }
}

TEST_F(SpriteFiles, ReplacingKeepsTheIndexAndABrokenFileFails) {
    WritePng("a.png", 8, 8);
    // Starts with the JPEG signature but has no image behind it, so decoding has to fail. The hex
    // escape ends at "n", which is no hex digit.
    std::ofstream("broken.png", std::ios::binary) << "\xFF\xD8\xFFnot a jpeg";
    const int index = Sprite_Add("a.png", 1, false, false, false, true, 0, 0);
    ASSERT_EQ(index, 0);
    WritePng("b.png", 10, 4);
    EXPECT_TRUE(Sprite_Replace(index, "b.png", 2, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->Width(), 5);
    // The replaced sprite keeps its generated name as well as its index.
    EXPECT_EQ(Sprite_Find("__newsprite0"), 0);
    EXPECT_FALSE(Sprite_Replace(index, "broken.png", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(Sprite_Add("broken.png", 1, false, false, false, true, 0, 0), -1);
    // The failed add leaves no empty entry behind.
    EXPECT_EQ(Sprite_Count(), 1);
}

} // namespace
