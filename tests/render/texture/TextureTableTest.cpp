/*
 * Checks the table that maps small integer ids to textures: how ids are handed out and reused,
 * which sizes and scales a slot records, what creation does on bad input, and when GPU copies are
 * dropped. Tests make textures through render::Texture_* or the seam and read the result back from
 * the slot, the GPU texture or a residency query. Freeing an id, flushing a copy and emptying the
 * table are separate steps: a flushed texture keeps its id, and a freed id leaves the table's
 * length as it was.
 */
#include "render/texture/TextureTestSupport.h"

#include "assets/image/Bitmap32.h"

namespace {

using TextureTable = TextureGpuTest;

TEST_F(TextureTable, FreedIdsAreReusedLowestFirstAndTheTableNeverShrinks) {
    int ids[5];
    for (int i = 0; i < 5; ++i)
        ids[i] = MakeTexture(2, 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[4], 4);
    // Freed as 3, then 1: getting 1 back first shows that the lowest free id is chosen, not the
    // one freed earliest.
    render::Texture_Free(3);
    render::Texture_Free(1);
    EXPECT_FALSE(render::Texture_Exists(3));
    EXPECT_EQ(render::Texture_GetSlot(3), nullptr);
    // The count is the table's length with its holes, not the number of textures alive.
    EXPECT_EQ(render::Texture_Count(), 5);
    EXPECT_EQ(MakeTexture(2, 2), 1);
    EXPECT_EQ(MakeTexture(2, 2), 3);
    EXPECT_EQ(MakeTexture(2, 2), 5);
    // The GPU texture knows its slot.
    EXPECT_EQ(render::Texture_GetTexture(3)->id, 3);
    // Out of range or free: nothing happens.
    render::Texture_Free(-1);
    render::Texture_Free(99);
    render::Texture_Free(3);
    render::Texture_Free(3);
    EXPECT_EQ(render::Texture_Count(), 6);
}

TEST_F(TextureTable, ScalesFollowTheAllocatedSize) {
    const int raw = MakeTexture(100, 50); // raw pixels: allocated as 128 x 64
    const TextureSlot* slot = render::Texture_GetSlot(raw);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width, 100);
    EXPECT_EQ(slot->height, 50);
    EXPECT_EQ(slot->uScale, 1.0f / 128.0f);
    EXPECT_EQ(slot->vScale, 1.0f / 64.0f);
    // 100 / 128 and 50 / 64 are both 0.78125, the share of the allocation the image fills; ids
    // without a texture answer 1.
    EXPECT_EQ(render::Texture_GetUVWidth(raw), 0.78125f);
    EXPECT_EQ(render::Texture_GetUVHeight(raw), 0.78125f);
    EXPECT_EQ(render::Texture_GetUVWidth(77), 1.0f);
    EXPECT_EQ(render::Texture_GetUVHeight(-1), 1.0f);

    // A page image keeps its own size.
    std::vector<uint8_t> block(16 + 100 * 50 * 4, 0);
    // Four 32-bit words stand before the pixels, with the width and height second and third; the
    // block above is sized to match, 16 + 100 * 50 * 4 bytes.
    const uint32_t header[4] = {0x20574152u, 100, 50, 0};
    std::memcpy(block.data(), header, sizeof header);
    const int page = render::Texture_CreateFromPageImage(block.data(), block.size(), false);
    EXPECT_EQ(render::Texture_GetSlot(page)->uScale, 1.0f / 100.0f);
    EXPECT_EQ(render::Texture_GetUVWidth(page), 1.0f);
    // Through the seam, as the data-file reader makes pages.
    const int viaSeam = Texture_Create(block.data(), block.size(), false);
    EXPECT_TRUE(Texture_Exists(viaSeam));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Render_Services().TextureSize(viaSeam, &w, &h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
}

TEST_F(TextureTable, CreatorsAndTheirFailures) {
    // A bitmap takes the raw path, through the seam sprites and backgrounds
    // make their textures by.
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    const CBitmap32 bitmap = CBitmap32::FromPixels(pixels, 3, 2);
    const int b = ::Texture_CreateFromBitmap(&bitmap);
    ASSERT_GE(b, 0);
    ASSERT_EQ(render::Texture_GetTexture(b)->width, 4u); // next power of two
    // Rows are 4 pixels apart after rounding up from 3, so element 4 is pixel (0, 1), the fourth
    // of the source.
    EXPECT_EQ(render::Texture_GetTexture(b)->cpu[4], 4u);
    EXPECT_EQ(::Texture_CreateFromBitmap(nullptr), -1);

    // Data whose size is not width * height * 4 must be an encoded image.
    const uint8_t junk[10] = {};
    // 3 * 2 * 4 = 24 bytes would be taken as raw pixels; these 10 are tried as an encoded image
    // and fail.
    EXPECT_EQ(render::Texture_CreateFromData(3, 2, junk, sizeof junk), -1);
    EXPECT_EQ(render::Texture_CreateFromData(3, 2, nullptr, 24), -1);
    // An undecodable page keeps its id, so pages and ids stay in step.
    const int broken = render::Texture_CreateFromPageImage(junk, sizeof junk, false);
    EXPECT_TRUE(render::Texture_Exists(broken));
    EXPECT_EQ(render::Texture_GetTexture(broken), nullptr);
    EXPECT_NE(log.text.find("an error occured\n"), std::string::npos);
}

TEST_F(TextureTable, EmptyTexturesAskForTargetsDepthAndFormats) {
    // Depth is wanted when target and depthSwitch are both set. Kinds 1 and 2 give formats 12 and
    // 13; 0 and the unknown 7 both give 6.
    const struct {
        const char* name;
        bool target, depthSwitch;
        int kind;
        int format;
        bool depthWanted;
    } cases[] = {
        {"plain", false, true, 0, 6, false},
        {"target with depth", true, true, 0, 6, true},
        {"target, depth switched off", true, false, 0, 6, false},
        {"half floats", false, true, 1, 12, false},
        {"floats", false, true, 2, 13, false},
        {"unknown kind", false, true, 7, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        render::Texture_SetNewSurfaceDepth(c.depthSwitch);
        const int id = render::Texture_CreateEmpty(30, 20, c.target, false, c.kind);
        const GR_Texture* texture = render::Texture_GetTexture(id);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ((texture->flags & kTexDepthWanted) != 0, c.depthWanted);
        EXPECT_EQ(render::Texture_GetSlot(id)->width, 30);
    }
    // The switch outlives the calls, so it is turned back on for later tests.
    render::Texture_SetNewSurfaceDepth(true);
    EXPECT_EQ(render::Texture_CreateEmpty(0, 20, false, false, 0), -1);
}

TEST_F(TextureTable, FlushAllKeepsMarkedCopiesUnlessAll) {
    const int kept = MakeTexture(4, 4);
    const int plain = MakeTexture(4, 4);
    // The mark sits on the GR_Texture, not on the slot, and FlushAll(false) passes such a texture
    // over.
    render::Texture_GetTexture(kept)->flags |= kTexKeepOnFlush;
    for (int id : {kept, plain})
        Render_Services().TexturePrefetch(id);
    EXPECT_TRUE(Render_Services().TextureIsResident(kept));
    EXPECT_TRUE(Render_Services().TextureIsResident(plain));
    render::Texture_FlushAll(false);
    EXPECT_TRUE(Render_Services().TextureIsResident(kept));
    EXPECT_FALSE(Render_Services().TextureIsResident(plain));
    render::Texture_FlushAll(true);
    EXPECT_FALSE(Render_Services().TextureIsResident(kept));
    // Textures stay usable: their copies come back on use.
    EXPECT_TRUE(render::Texture_Exists(kept));
}

// A render target's pixels are in its GPU copy alone: the game's flushes
// keep it, a flush of everything (a lost device) does not.
TEST_F(TextureTable, FlushesTheGameAsksForKeepRenderTargets) {
    const int target = render::Texture_CreateEmpty(8, 8, true, false, 0);
    const int plain = MakeTexture(4, 4);
    for (int id : {target, plain})
        Render_Services().TexturePrefetch(id);
    ASSERT_TRUE(Render_Services().TextureIsResident(target));
    Render_Services().TextureFlush(target);
    Render_Services().TextureFlush(plain);
    EXPECT_TRUE(Render_Services().TextureIsResident(target));
    EXPECT_FALSE(Render_Services().TextureIsResident(plain));
    // The flush above dropped this copy; without bringing it back, the check after FlushAll(false)
    // would pass without testing anything.
    Render_Services().TexturePrefetch(plain);
    render::Texture_FlushAll(false);
    EXPECT_TRUE(Render_Services().TextureIsResident(target));
    EXPECT_FALSE(Render_Services().TextureIsResident(plain));
    render::Texture_FlushAll(true);
    EXPECT_FALSE(Render_Services().TextureIsResident(target));
}

TEST_F(TextureTable, FreeAllEmptiesTheTableAndTheSurfaces) {
    // Static, so the hook can count without capturing; set to 0 again below because the value
    // outlives one run of the test.
    static int surfacesEmptied = 0;
    surfacesEmptied = 0;
    render::Texture_SetFreeAllSurfacesHook([] { ++surfacesEmptied; });
    MakeTexture(4, 4);
    MakeTexture(4, 4);
    render::Texture_FreeAll();
    // Must come off before the test ends: TearDown calls Texture_FreeAll too, which would run the
    // hook again.
    render::Texture_SetFreeAllSurfacesHook(nullptr);
    EXPECT_EQ(render::Texture_Count(), 0);
    EXPECT_EQ(surfacesEmptied, 1);
    EXPECT_EQ(MakeTexture(4, 4), 0);
}

TEST_F(TextureTable, GrabRegionReadsThePixelsBack) {
    const int id = MakeTexture(8, 4);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(GR_Texture_GrabRegion(id, 2, 1, 3, 2, &pixels));
    ASSERT_EQ(pixels.size(), 6u);
    // MakeTexture stores x | y << 8, so (2, 1) reads 0x0102 and the last pixel, (4, 2), reads
    // 0x0204 under the opaque alpha.
    EXPECT_EQ(pixels[0], 0xFF000102u);
    EXPECT_EQ(pixels[5], 0xFF000204u);
    // The rectangle must lie inside the image (not just the allocation).
    EXPECT_FALSE(GR_Texture_GrabRegion(id, 6, 0, 3, 1, &pixels));
    EXPECT_FALSE(GR_Texture_GrabRegion(id + 1, 0, 0, 1, 1, &pixels));
}

} // namespace

#include "assets/builtins/TextureResidency.h"
#include "render/surface/Surfaces.h"

namespace {

TEST_F(TextureTable, SurfacePixelsReachTheSpriteBuiltins) {
    const int surface = Surface_Create(8, 4, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    GR_Clear(0xFF336699u, 1.0f, 0, 1);
    // Ends drawing to the surface before its pixels are read.
    ASSERT_TRUE(Surface_PopTarget());
    CBitmap32 pixels;
    ASSERT_TRUE(Surface_GrabPixels(surface, 1, 1, 3, 2, &pixels));
    EXPECT_EQ(pixels.GetWidth(), 3);
    EXPECT_EQ(pixels.Pixel(2, 1), 0xFF336699u);
    // The surface must exist.
    EXPECT_FALSE(Surface_GrabPixels(surface + 1, 0, 0, 1, 1, &pixels));
    Surface_Free(surface, true);
    EXPECT_FALSE(Surface_GrabPixels(surface, 0, 0, 1, 1, &pixels));
}

} // namespace
