/*
 * Builds data files, loads them and checks the backgrounds that come out, then does the like for a
 * background made from a bitmap at run time and for the built-in images. The loader tests follow
 * one path: header, texture pages, background records, string chunk, then Load, after which the
 * background table is queried by index or name. The typed suite runs one body on both back ends
 * and keeps what only the recorder can show behind kRecording. The loops that load several files
 * shut the core down between rounds, so that each load starts afresh.
 */
#include "assets/support/LoaderTestSupport.h"

#include "assets/background/Background.h"
#include "assets/image/BuiltinImages.h"
#include "assets/texture/TexturePages.h"
#include "RenderBackends.h"

#include <gtest/gtest.h>

namespace {

using namespace loadertest;

// The back end is a member of the fixture, so it is installed before SetUp runs and taken down
// after TearDown, once the test body is long finished.
template <class Backend>
class BackgroundsOn : public LoaderFixture {
protected:
    Backend backend;
};

class Backgrounds : public BackgroundsOn<RecordingBackend> {
protected:
    // Binds to the backend of the base class, which is already constructed when this initializer
    // runs.
    RecordingRenderer& renderer = backend.renderer;
};

// Tests whose facts both back ends show.
template <class Backend>
class BackgroundsOnBackends : public BackgroundsOn<Backend> {};
using BackgroundBackendTypes = ::testing::Types<RecordingBackend, GpuBackend>;
TYPED_TEST_SUITE(BackgroundsOnBackends, BackgroundBackendTypes);

// A tileset of 6 tiles, 2 frames each, on a page of 3 columns of 16 x 8
// tiles with borders of 2 and 1.
BackgroundFields Tileset() {
    // The tile list holds tileCount * framesPerTile = 12 entries, and frame f of tile t sits at t
    // * 2 + f. Changing either count means changing the list as well.
    BackgroundFields s;
    s.name = "tiles";
    s.pageEntry = 0;
    s.tilesetFormat = 2;
    s.tileWidth = 16;
    s.tileHeight = 8;
    s.borderX = 2;
    s.borderY = 1;
    s.columns = 3;
    s.framesPerTile = 2;
    s.tileCount = 6;
    s.frameTime = 250000;
    s.tiles = {0, 0, 1, 2, 3, 3, 4, 0, 5, 6, 7, 8};
    return s;
}

void AddPages(DataFileBuilder& file, bool newMode = true) {
    // This frame of 60 x 30 is where the expected background size comes from; the page image
    // itself is a single pixel. A caller that writes an old-mode header must pass newMode as false
    // too, so that both agree.
    AddTexturePageEntries(file, {Frame(60, 30)});
    TexturesFields pages;
    pages.newMode = newMode;
    pages.pages = {{0, 0, RawPage(1, 1, {0}), {}}};
    AddTextures(file, pages);
}

TEST_F(Backgrounds, RecordsBecomeBackgroundsOfTheirEntrysFrameSize) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddPages(file);
    BackgroundFields plain;
    plain.name = "plain";
    plain.transparent = true;
    plain.preload = true;
    BackgroundFields gap;
    // The empty record still takes up index 1, which is why sky is found at 2 and the count is 4.
    gap.empty = true;
    BackgroundFields sky;
    sky.name = "sky";
    sky.pageEntry = 0;
    sky.smooth = true;
    AddBackgrounds(file, {plain, gap, sky, Tileset()});
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();

    ASSERT_EQ(Background_Count(), 4);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 0); // no page entry
    EXPECT_EQ(Background_Get(0)->GetHeight(), 0);
    EXPECT_TRUE(Background_Get(0)->Transparent());
    EXPECT_TRUE(Background_Get(0)->Preload());
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Get(1), nullptr);
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    EXPECT_STREQ(Background_GetName(2), "sky");
    EXPECT_STREQ(Background_GetName(9), "<undefined>");
    EXPECT_EQ(Background_Find("sky"), 2);
    EXPECT_EQ(Background_Find("nothing"), -1);
    const CBackground* bg = Background_Get(2);
    EXPECT_EQ(bg->GetWidth(), 60);
    EXPECT_EQ(bg->GetHeight(), 30);
    EXPECT_TRUE(bg->Smooth());
    EXPECT_EQ(bg->PageEntry()->texture, 0); // the page's texture id
    EXPECT_TRUE(InImage(bg->PageEntry()));
    // The handle given out is the address of the page entry, while the entry holds the texture id.
    EXPECT_EQ(bg->GetTexture(), reinterpret_cast<intptr_t>(bg->PageEntry()));
    EXPECT_EQ(bg->TileCount(), 0);

    // Preparing textures keeps the entries of backgrounds from the file.
    Background_InitTextures();
    EXPECT_EQ(Background_Get(2)->PageEntry(), bg->PageEntry());
    EXPECT_FALSE(Background_Get(2)->OwnsEntry());
    // The pixels live on the page from the file, so no texture of the background's own is made and
    // its id stays -1.
    EXPECT_EQ(Background_Get(2)->TextureId(), -1);
}

TEST_F(Backgrounds, TilesetFieldsAndTheTileListAreRead) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddPages(file);
    BackgroundFields big = Tileset();
    big.tileCount = 8;
    // 8 tiles of 2 frames make 16 entries, so index 15 is the last one and 16 is the first past
    // the list.
    big.tiles.assign(16, 0);
    big.tiles[11] = 7; // tile 5, frame 1
    big.tiles[2 * 4 + 1] = 3;
    AddBackgrounds(file, {Tileset(), big});
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const CBackground* bg = Background_Get(1);
    ASSERT_TRUE(bg->HasTileList());
    EXPECT_EQ(bg->FramesPerTile(), 2);
    EXPECT_EQ(bg->FrameTime(), 250000);

    EXPECT_EQ(bg->TileListEntry(11), 7u);
    EXPECT_EQ(bg->TileListEntry(16), 0u); // past the list
}

TEST_F(Backgrounds, TilesetFieldsNeedNewModeAndAFormatAboveOne) {
    // Each round breaks one of the two conditions and keeps the other: round 0 has format 2 in an
    // old-mode file, round 1 has format 1 in a new-mode file.
    for (int variant = 0; variant < 2; ++variant) {
        DataFileBuilder file;
        HeaderFields header = Header();
        BackgroundFields s = Tileset();
        if (variant == 0)
            header.majorVersion = 1; // not new mode
        else
            s.tilesetFormat = 1;
        AddHeader(file, header);
        AddPages(file, variant != 0);
        AddBackgrounds(file, {s});
        file.StringChunk();
        ASSERT_TRUE(Load(file)) << DataFile_LastError();
        const CBackground* bg = Background_Get(0);
        EXPECT_EQ(bg->TileWidth(), 0) << variant;
        EXPECT_EQ(bg->Columns(), 0) << variant;
        EXPECT_FALSE(bg->HasTileList()) << variant;
        // The fixture is torn down once per test, not once per round, so the loop itself has to
        // clear away what this load set up.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

TEST_F(Backgrounds, HostileRecordsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(DataFileBuilder&)> build;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"tile list past the end",
         [](DataFileBuilder& f) {
             BackgroundFields s = Tileset();
             // 0x10000000 tiles of 16 frames are 2^32 entries, a product that wraps to 0 in 32
             // bits and would then pass for an empty list. The refusal depends on a wider
             // calculation.
             s.tileCount = 0x10000000;
             s.framesPerTile = 16;
             s.tiles.clear();
             AddBackgrounds(f, {s});
         },
         "tile list"},
        {"count larger than the chunk",
         [](DataFileBuilder& f) {
             // The four bytes are a little-endian count of 200, and the chunk ends right after
             // them.
             f.RawChunk("BGND", {200, 0, 0, 0});
         },
         "background count"},
        {"record outside the file",
         [](DataFileBuilder& f) {
             // A count of 1 is followed by the record's position, 0x0FFFFFF0 in little-endian
             // order, far beyond the end of this small file.
             f.RawChunk("BGND", {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x0F});
         },
         "outside the file"},
    };
    for (const Case& c : cases) {
        DataFileBuilder file;
        AddHeader(file, Header());
        AddPages(file);
        c.build(file);
        file.StringChunk();
        EXPECT_FALSE(Load(file)) << c.name;
        // Only a fragment of the message is compared, so its wording may change around that
        // fragment.
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
    }
}

TYPED_TEST(BackgroundsOnBackends, ABackgroundWithItsOwnBitmapGetsATextureAndAnEntry) {
    auto bg = std::make_unique<CBackground>();
    bg->SetBitmap(std::make_unique<CBitmap32>(3, 2, 0x0000FF));
    bg->SetPreload(true);
    const int index = Background_Add(std::move(bg), "made");
    Background_InitTextures();
    CBackground* made = Background_Get(index);
    ASSERT_GE(made->TextureId(), 0);
    ASSERT_TRUE(Texture_Exists(made->TextureId()));
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(GR_Texture_GrabRegion(made->TextureId(), 0, 0, 3, 2, &pixels));
    // The set byte of the fill colour 0x0000FF is the lowest one; in the texture it lies in bits
    // 16 to 23, under a full alpha byte. The 3 x 2 bitmap gives 6 such pixels.
    EXPECT_EQ(pixels, std::vector<uint32_t>(6, 0xFFFF0000u));
    // backend.renderer exists only in the recording back end; if constexpr keeps this branch from
    // being compiled for the other one.
    if constexpr (TypeParam::kRecording) {
        const RecordedTexture* slot = this->backend.renderer.Slot(made->TextureId());
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->preloaded);
        EXPECT_EQ(slot->pixels, std::vector<uint32_t>(6, 0xFFFF0000u));
    }
    ASSERT_TRUE(made->OwnsEntry());
    const TexturePageEntry* entry = made->PageEntry();
    EXPECT_EQ(entry->sourceWidth, 3);
    EXPECT_EQ(entry->frameHeight, 2);
    EXPECT_EQ(entry->texture, made->TextureId());

    // Draws go through the entry; the angle arrives in radians.
    EXPECT_TRUE(made->DrawGeneral(0, 0, 3, 2, 5, 6, 1, 1, 90, 1, 2, 3, 4, 0.5f));
    ASSERT_EQ(this->backend.Drawn(), 1u);
    if constexpr (TypeParam::kRecording) {
        const auto& draws = this->backend.renderer.Draws();
        EXPECT_TRUE(draws[0].viaEntry);
        EXPECT_NEAR(draws[0].angle, 1.5707964f, 1e-6);
        EXPECT_EQ(draws[0].colours[3], 4u);
    }
    EXPECT_TRUE(made->DrawTiled(0, 0, 1, 1, true, false, 0, 0, 640, 480, 0xFFFFFF, 1));
    // Nothing was cleared since the first draw, so the total is 1 plus the tiled draw. It is a
    // lower bound because the GPU back end counts quads, and tiling may need many.
    EXPECT_GE(this->backend.Drawn(), 2u);
    if constexpr (TypeParam::kRecording) {
        const auto& draws = this->backend.renderer.Draws();
        EXPECT_TRUE(draws[1].tileX);
        EXPECT_EQ(draws[1].area[2], 640);
    }

    // Freeing the texture leaves nothing to draw with.
    const int texture = made->TextureId();
    made->FreeTexture();
    EXPECT_FALSE(Texture_Exists(texture));
    EXPECT_FALSE(made->DrawPart(0, 0, 1, 1, 0, 0, 1, 1, 0, 1));
    Background_Init();
    EXPECT_EQ(Background_Count(), 0);
}

TEST_F(Backgrounds, BuiltinImagesBecomeTextures) {
    ASSERT_TRUE(BuiltinImages_Init());
    const int font = BuiltinImage_CreateTexture(kBuiltinDebugFont);
    ASSERT_GE(font, 0);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderer.TextureSize(font, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    const int splash = BuiltinImage_CreateTexture(kBuiltinSplash);
    ASSERT_GE(splash, 0);
    const RecordedTexture* used = renderer.Use(splash);
    ASSERT_NE(used, nullptr);
    EXPECT_GT(used->pixelWidth, 0);
    size_t splashSize = 0;
    // The same pointer, not merely equal bytes: the texture refers to the built-in image data
    // itself.
    EXPECT_EQ(renderer.Slot(splash)->image, BuiltinImage_Data(kBuiltinSplash, &splashSize));
    // The count is one past the last valid image number, the nearest value that has to be refused.
    EXPECT_EQ(BuiltinImage_CreateTexture(kBuiltinImageCount), -1);
}

} // namespace
