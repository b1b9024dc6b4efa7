/*
 * Checks how the sprite registry gives out indexes and names, and what its lookups, copies and
 * additions return. Each test loads a small data file through LoadSprites, whose sprites take
 * indexes from 0, then calls the registry and reads the result back by index or name. Page pixels
 * encode their own position, so a copied bitmap shows which part of the page it came from. A URL
 * is added in two steps: Sprite_Add reserves the slot and queues a request, then the test plays
 * the arriving download by calling Sprite_AddAsyncCallback itself.
 */
#include "SpriteSupport.h"

#include "assets/image/PngWrite.h"
#include "assets/sprite/SpriteDownload.h"

#include <cstdio>

namespace {

using namespace spritetest;

class SpriteRegistry : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        // Requests are freed on both sides of a test because some tests check the exact number
        // pending and must start with none.
        AsyncRequests_FreeAll();
    }
    void TearDown() override {
        // Comes before the base TearDown, the reverse of SetUp, so requests go while the base
        // fixture is still in place.
        AsyncRequests_FreeAll();
        SpriteFixture::TearDown();
    }
};

// The single frame is page entry 0 of the file. The other fields, such as versioned and speed,
// keep their defaults unless a test sets them.
SpriteFields Named(const char* name) {
    SpriteFields s;
    s.name = name;
    s.width = s.height = 4;
    s.frames = {0};
    return s;
}

TEST_F(SpriteRegistry, RunTimeSpritesTakeTheNextIndexAndAGeneratedName) {
    ASSERT_TRUE(LoadSprites({Named("a"), Named("b")})) << DataFile_LastError();
    // The loaded sprites hold 0 and 1, so the next index is 2, and the same number ends the
    // generated name.
    const int index = Sprite_CreateEmpty();
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(Sprite_GetName(2), "__newsprite2");
    EXPECT_EQ(Sprite_Find("__newsprite2"), 2);
    EXPECT_EQ(Sprite_Get(2)->Index(), 2);
    EXPECT_STREQ(Sprite_Get(2)->Name(), "__newsprite2");
    EXPECT_EQ(Sprite_Find("never loaded"), -1);
    EXPECT_EQ(Sprite_Find(nullptr), -1);
    // Live indexes are 0 to 2 here; one step outside at either end gives null.
    EXPECT_EQ(Sprite_Get(-1), nullptr);
    EXPECT_EQ(Sprite_Get(3), nullptr);
}

TEST_F(SpriteRegistry, DeletedSlotsStayEmptyAndAreNeverReused) {
    ASSERT_TRUE(LoadSprites({Named("a"), Named("b"), Named("c"), Named("d")})) << DataFile_LastError();
    ASSERT_TRUE(Sprite_Delete(3));
    EXPECT_FALSE(Sprite_Delete(3));
    // Sprite_Count counts slots, empty ones included, while Sprite_CountLive leaves them out. A
    // loop up to Sprite_Count must therefore expect gaps.
    EXPECT_EQ(Sprite_Count(), 4);
    EXPECT_EQ(Sprite_CountLive(), 3);
    EXPECT_EQ(Sprite_Find("d"), -1);
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_STREQ(Sprite_GetName(3), "<undefined>");
    EXPECT_EQ(Sprite_Find("c"), 2);
    // Slot 3 was the last one, so a registry that shrank or refilled it would give 3 here instead
    // of 4.
    EXPECT_EQ(Sprite_CreateEmpty(), 4);
}

TEST_F(SpriteRegistry, FreeingTheRegistryKeepsTheNameMapUsable) {
    ASSERT_TRUE(LoadSprites({Named("a")})) << DataFile_LastError();
    Sprite_Free();
    EXPECT_EQ(Sprite_Count(), 0);
    // The map keeps its own copies of the names, so a lookup reads no freed text.
    EXPECT_EQ(Sprite_Find("a"), 0);
    // A successful Sprite_Find is thus no proof that the sprite exists: its index still has to be
    // checked through Sprite_Get.
    EXPECT_EQ(Sprite_Get(0), nullptr);
}

TEST_F(SpriteRegistry, AssignCopiesFramesButKeepsTheDestinationsNameAndSpeed) {
    SpriteFields source = Named("source");
    source.versioned = true;
    // Differs from the 30 expected of the destination below, so a copied speed would show.
    source.speed = 12.0f;
    source.frames = {0, 1};
    source.originX = 2;
    ASSERT_TRUE(LoadSprites({source, Named("dest")})) << DataFile_LastError();
    // The destination comes first: sprite 1 takes the contents of sprite 0.
    ASSERT_TRUE(Sprite_Assign(1, 0));
    const CSprite* dest = Sprite_Get(1);
    EXPECT_STREQ(Sprite_GetName(1), "dest");
    EXPECT_STREQ(dest->Name(), "dest");
    EXPECT_EQ(dest->FrameCount(), 2);
    EXPECT_EQ(dest->OriginX(), 2);
    EXPECT_FLOAT_EQ(dest->PlaybackSpeed(), 30.0f);
    // Frames of the data file are shared, not copied, and there are no bitmaps.
    EXPECT_EQ(dest->Entry(1), Sprite_Get(0)->Entry(1));
    EXPECT_FALSE(dest->OwnsEntries());
    EXPECT_EQ(dest->BitmapCount(), 0);
    // A missing source and a missing destination are both refused.
    EXPECT_FALSE(Sprite_Assign(1, 7));
    EXPECT_FALSE(Sprite_Assign(9, 0));
}

TEST_F(SpriteRegistry, DuplicateReadsHalfSizePagesBackAtDoubleTargetSize) {
    // The frame is 8 x 8 but stored at 4 x 4 on the page (target twice the source).
    PageEntryFields half;
    // Unequal offsets make swapped axes visible in the pixels read back.
    half.sourceX = 4;
    half.sourceY = 2;
    half.sourceWidth = half.sourceHeight = 4;
    half.targetWidth = half.targetHeight = 8;
    half.frameWidth = half.frameHeight = 8;
    SpriteFields s = Named("half");
    s.width = s.height = 8;
    s.versioned = true;
    s.speed = 10.0f;
    ASSERT_TRUE(LoadSprites({s}, true, {half})) << DataFile_LastError();
    const int copy = Sprite_Duplicate(0);
    ASSERT_EQ(copy, 1);
    const CSprite* sprite = Sprite_Get(copy);
    EXPECT_STREQ(Sprite_GetName(copy), "__newsprite1");
    // As with Sprite_Assign, the source's speed of 10 is not carried over.
    EXPECT_FLOAT_EQ(sprite->PlaybackSpeed(), 30.0f);
    ASSERT_EQ(sprite->BitmapCount(), 1);
    const CBitmap32* bitmap = sprite->Bitmap(0);
    ASSERT_EQ(bitmap->GetWidth(), 4); // 8 / 2
    // Page pixel (4 + x, 2 + y) lands at (x, y).
    EXPECT_EQ(bitmap->Pixel(0, 0), 0xFF000000u | 2u << 8 | 4u);
    EXPECT_EQ(bitmap->Pixel(3, 3), 0xFF000000u | 5u << 8 | 7u);
    ASSERT_TRUE(sprite->OwnsEntries());
    // The copy's entry keeps the 8 x 8 target over a 4 x 4 source, so the smaller bitmap still
    // draws at the original size.
    const TexturePageEntry* e = sprite->Entry(0);
    EXPECT_EQ(e->targetWidth, 8);
    EXPECT_EQ(e->frameWidth, 8);
    EXPECT_EQ(e->targetHeight, 8);
    EXPECT_EQ(e->sourceWidth, 4);
    EXPECT_EQ(e->texture, sprite->TextureId(0));
    EXPECT_TRUE(renderer.TextureExists(sprite->TextureId(0)));
    EXPECT_EQ(Sprite_Duplicate(5), -1);
}

TEST_F(SpriteRegistry, UrlsGetTheirIndexAtOnceAndTheImageLater) {
    ASSERT_TRUE(LoadSprites({Named("a")})) << DataFile_LastError();
    const int index = Sprite_Add("http://example.invalid/hero.png", 2, true, false, false, true, 1, 1);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(Sprite_Exists(index));
    EXPECT_EQ(Sprite_Get(index)->FrameCount(), 0);
    EXPECT_EQ(Sprite_Find("__newsprite1"), 1);
    ASSERT_EQ(SpriteDownload_Pending().size(), 1u);
    // Taken by value because it is used again at the end of the test, after further calls that may
    // change the pending list.
    const PendingSpriteDownload pending = SpriteDownload_Pending().front();
    EXPECT_EQ(pending.request.index, 1);
    EXPECT_EQ(pending.request.frames, 2);
    // The first and fourth flags were passed as true, giving bits 1 and 8.
    EXPECT_EQ(pending.request.options, 1 | 8);

    // The download arrives: a 4 x 2 PNG as two 2 x 2 frames.
    std::vector<uint8_t> rgba(4 * 2 * 4, 0xFF);
    std::vector<uint8_t> png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), 4, 2, &png));
    SpriteLoadEvent event;
    // The result is 60 for a good image, for junk and for a 404 alike, so the outcome has to be
    // read from the event.
    EXPECT_EQ(Sprite_AddAsyncCallback(pending.request, pending.url, 200, png.data(), png.size(), &event), 60);
    EXPECT_EQ(event.id, 1);
    EXPECT_EQ(event.httpStatus, 200);
    EXPECT_EQ(event.status, 0);
    EXPECT_EQ(event.fileName, pending.url);
    EXPECT_EQ(Sprite_Get(1)->FrameCount(), 2);
    EXPECT_EQ(Sprite_Get(1)->Width(), 2);

    // Undecodable data leaves the sprite and is logged; the event still comes.
    const int other = Sprite_Add("https://example.invalid/x", 1, false, false, false, false, 0, 0);
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(Sprite_AddAsyncCallback(SpriteDownload_Pending().front().request, "https://example.invalid/x",
                                      200, junk, sizeof junk, &event),
              60);
    // The status follows the HTTP result and not the decoding: 200 with junk still gives 0, and
    // only the log tells of the failure.
    EXPECT_EQ(event.status, 0);
    EXPECT_EQ(Sprite_Get(other)->FrameCount(), 0);
    EXPECT_NE(Log().find("Failed to decode data in Sprite_Add https://example.invalid/x\n"),
              std::string::npos);
    EXPECT_EQ(Sprite_AddAsyncCallback(pending.request, pending.url, 404, nullptr, 0, &event), 60);
    EXPECT_EQ(event.status, -1);
}

TEST_F(SpriteRegistry, CapitalisedSchemesAndMissingFilesAddNothing) {
    ASSERT_TRUE(LoadSprites({Named("a")})) << DataFile_LastError();
    // The scheme is matched by case, so this is not taken as a URL and no request is queued.
    EXPECT_EQ(Sprite_Add("HTTP://example.invalid/a.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("no such file.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0), -1);
    // Failed additions use up no index.
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_TRUE(SpriteDownload_Pending().empty());
    EXPECT_FALSE(Sprite_Replace(0, "no such file.png", 1, false, false, false, false, 0, 0));
    EXPECT_FALSE(Sprite_Replace(4, "http://example.invalid/a.png", 1, false, false, false, false, 0, 0));
}

} // namespace
