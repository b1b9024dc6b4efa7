/*
 * Generated data files are loaded to check how page images become textures of a recording renderer
 * and how page entries change from page numbers to texture ids. Loading gives each page a slot
 * with the size from its image header, while pixels are decoded only when Use is first called.
 * Entries are rewritten in place in the loaded image, which is where the tests read them back. An
 * entry with a bad page number is only logged, but a broken chunk structure makes Load fail with a
 * message.
 */
#include "assets/image/TestImages.h"
#include "assets/support/LoaderTestSupport.h"

#include "Manifest.h"
#include "assets/background/Background.h"
#include "assets/image/ImageDecode.h"
#include "assets/texture/TexturePages.h"
#include "render/recording/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace loadertest;

// The loader fixture with a recording back end installed.
class TexturePageLoad : public LoaderFixture {
protected:
    // The texture scale is global and outlives a test; left at 2, it would halve the scalable
    // pages of later tests.
    void TearDown() override {
        Image_SetTextureScale(1);
        LoaderFixture::TearDown();
    }

    // The entry at TPAG index i of the loaded image.
    TexturePageEntry* Entry(size_t i) {
        // The list starts with a four-byte count, followed by one four-byte offset for each entry,
        // so entry 2 has its offset at byte 12. Offsets count from the start of the file image,
        // not of the chunk. The index must be below the entry count, and the result points into
        // image, so it lasts only as long as that buffer.
        const DataFileLoaderState& state = DataFile_State();
        uint32_t offset = Data_ReadLE32(state.texturePageList + 4 + i * 4);
        return reinterpret_cast<TexturePageEntry*>(image.data() + offset);
    }

    ScopedRecordingRenderer render;
    RecordingRenderer& renderer = render.renderer;
};

// Source, target and frame get the same size, so the entry neither scales nor crops. The page is
// signed so that tests can pass -1.
PageEntryFields EntryOnPage(int16_t page, uint16_t width = 2, uint16_t height = 1) {
    PageEntryFields e;
    e.page = page;
    e.sourceWidth = e.targetWidth = e.frameWidth = width;
    e.sourceHeight = e.targetHeight = e.frameHeight = height;
    return e;
}

TEST_F(TexturePageLoad, EntriesGetTheTextureIdsOfTheirPages) {
    // Five textures exist already, so the pages get ids 5, 6 and 7.
    const uint32_t pixel = 0xFF0000FF;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(renderer.TextureCreateFromData(1, 1, &pixel, 4), i);
    DataFileBuilder file;
    AddHeader(file, Header());
    // The entries name the pages out of order, so using an entry's own index as its page would
    // fail: entry 0 is on page 2 and must get 5 + 2 = 7.
    AddTexturePageEntries(file, {EntryOnPage(2), EntryOnPage(0), EntryOnPage(1)});
    TexturesFields pages;
    const std::vector<uint8_t> png = testimages::MakeRgbaPng(3, 2, std::vector<uint8_t>(24, 9));
    // The values of a page are the may-scale flag, the mipmap count, the image bytes and an
    // optional image offset that replaces the real one.
    pages.pages = {{0, 0, RawPage(2, 1, {1, 2}), {}},
                   {1, 0, png, {}},
                   {0, 3, RawPage(4, 4, std::vector<uint32_t>(16)), {}}};
    AddTextures(file, pages);
    file.StringChunk();
    ASSERT_TRUE(Load(file)) << DataFile_LastError();

    ASSERT_EQ(TexturePages_Count(), 3);
    EXPECT_EQ(TexturePages_Texture(0), 5);
    EXPECT_EQ(TexturePages_Texture(2), 7);
    EXPECT_EQ(Entry(0)->texture, 7);
    EXPECT_EQ(Entry(1)->texture, 5);
    EXPECT_EQ(Entry(2)->texture, 6);
    // This is the line logged for an entry whose page is not in the file.
    EXPECT_EQ(Log().find("what!!!!"), std::string::npos);

    // Slots: sizes from the image headers, the may-scale flag, mipmaps.
    const RecordedTexture* raw = renderer.Slot(5);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 2);
    EXPECT_EQ(raw->height, 1);
    EXPECT_FLOAT_EQ(raw->inverseWidth, 0.5f);
    // A page runs to the next page's image, not to the end of the chunk.
    EXPECT_EQ(raw->length, RawPage(2, 1, {1, 2}).size());
    EXPECT_FALSE(raw->mayScale);
    const RecordedTexture* pngSlot = renderer.Slot(6);
    EXPECT_EQ(pngSlot->length, png.size());
    EXPECT_EQ(pngSlot->width, 3);
    EXPECT_TRUE(pngSlot->mayScale);
    EXPECT_EQ(renderer.Slot(7)->mipLevels, 3);
    // The slot points into the loaded file and holds no copy, so the file image must stay in
    // memory while a page may still need decoding.
    EXPECT_TRUE(InImage(raw->image));
}

TEST_F(TexturePageLoad, PagesAreDecodedOnFirstUseAndHalvedWhenTheyMayBeScaled) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddTexturePageEntries(file, {EntryOnPage(0)});
    std::vector<uint8_t> rgba;
    // The red values are 0, 4, 8 and 12, so their average differs from each single pixel and shows
    // that all four were blended.
    for (int i = 0; i < 4; ++i)
        rgba.insert(rgba.end(), {uint8_t(i * 4), 0, 0, 255});
    TexturesFields pages;
    // Only the first page may be scaled; the second must keep its pixel at any scale.
    pages.pages = {{1, 0, testimages::MakeRgbaPng(2, 2, rgba), {}}, {0, 0, RawPage(1, 1, {0x11223344}), {}}};
    AddTextures(file, pages);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    // Set after the load and still effective, because the halving happens when a page is decoded.
    texture_global_scale(2);
    EXPECT_FALSE(renderer.Slot(0)->decoded);
    const RecordedTexture* png = renderer.Use(0);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->pixelWidth, 1);
    EXPECT_EQ(png->pixels[0], 0xFF000006u); // (0 + 4 + 8 + 12) / 4 in the red byte
    const RecordedTexture* raw = renderer.Use(1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->pixels[0], 0x11223344u);
}

// An entry on a page the file does not have names no texture, even where
// its page number is the id of a texture made later.
TEST_F(TexturePageLoad, PageIndexesOutsideThePageListAreReportedAndNameNoTexture) {
    DataFileBuilder file;
    AddHeader(file, Header());
    // With one page in the file, 1 is just past the end, -1 is below the start and 0 is valid.
    AddTexturePageEntries(file, {EntryOnPage(1), EntryOnPage(-1), EntryOnPage(0)});
    TexturesFields pages;
    pages.pages = {{0, 0, RawPage(1, 1, {0}), {}}};
    AddTextures(file, pages);
    // Bad page numbers do not fail the load; each one adds a line to the log.
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Entry(0)->texture, -1);
    EXPECT_EQ(Entry(1)->texture, -1);
    EXPECT_EQ(Entry(2)->texture, 0);
    EXPECT_EQ(Log(), "what!!!!\nwhat!!!!\n");
    const uint32_t pixel = 0xFF0000FF;
    ASSERT_EQ(renderer.TextureCreateFromData(1, 1, &pixel, 4), 1) << "a texture with the page number's id";
    // Had the entry kept its page number 1, this would draw the texture just made.
    EXPECT_FALSE(Texture_DrawPageEntry(Entry(0), 0, 0));
    EXPECT_TRUE(Texture_DrawPageEntry(Entry(2), 0, 0));
}

TEST_F(TexturePageLoad, NoPagesCreateNoTexturesAndEveryEntryIsReported) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddTexturePageEntries(file, {EntryOnPage(0), EntryOnPage(0)});
    // The chunk is present but lists no pages, so page 0 is out of range too.
    AddTextures(file, TexturesFields{});
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(renderer.SlotCount(), 0);
    EXPECT_EQ(Log(), "what!!!!\nwhat!!!!\n");
}

TEST_F(TexturePageLoad, OldModeRecordsAreEightBytesWithoutMipmaps) {
    DataFileBuilder file;
    HeaderFields header = Header();
    // Major version 1 turns newMode off in the game header. The flag in pages has to agree,
    // because it makes the builder write the matching short records.
    header.majorVersion = 1;
    AddHeader(file, header);
    AddTexturePageEntries(file, {EntryOnPage(1)});
    TexturesFields pages;
    pages.newMode = false;
    pages.pages = {{0, 0, RawPage(1, 1, {0}), {}}, {1, 0, RawPage(3, 1, {0, 0, 0}), {}}};
    AddTextures(file, pages);
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    ASSERT_FALSE(Game_Header().newMode);
    // Page 1 is checked because its record is found correctly only if the first one's size is
    // right.
    EXPECT_EQ(renderer.Slot(1)->width, 3);
    EXPECT_TRUE(renderer.Slot(1)->mayScale);
    // The short record has no mipmap field, so the count is 0.
    EXPECT_EQ(renderer.Slot(1)->mipLevels, 0);
    EXPECT_EQ(Entry(0)->texture, 1);
}

// Here build writes everything after the header, so a case can leave out a chunk or write one by
// hand.
struct HostilePageCase {
    const char* name;
    std::function<void(DataFileBuilder&)> build;
    const char* message;
};

TEST_F(TexturePageLoad, HostileTextureFilesAreRefused) {
    // Cases about TXTR add an empty entry list first; without it they would stop at the missing
    // TPAG error of the first case. The raw bodies are little-endian: {1, then 0} is one page with
    // its record at offset 0, and {9} promises nine pages with no offsets behind it. The offsets
    // 0x7FFFFFF0 are positive even as signed numbers, so a test for negative values would not
    // catch them.
    const std::vector<HostilePageCase> cases = {
        {"pages without entries",
         [](DataFileBuilder& f) {
             TexturesFields t;
             t.pages = {{0, 0, RawPage(1, 1, {0}), {}}};
             AddTextures(f, t);
         },
         "without a texture page entry (TPAG) chunk"},
        {"page record at offset 0",
         [](DataFileBuilder& f) {
             AddTexturePageEntries(f, {});
             f.RawChunk("TXTR", {1, 0, 0, 0, 0, 0, 0, 0});
         },
         "has no record"},
        {"image outside the file",
         [](DataFileBuilder& f) {
             AddTexturePageEntries(f, {});
             TexturesFields t;
             t.pages = {{0, 0, {}, 0x7FFFFFF0u}};
             AddTextures(f, t);
         },
         "image lies outside the file"},
        {"count larger than the chunk",
         [](DataFileBuilder& f) {
             AddTexturePageEntries(f, {});
             f.RawChunk("TXTR", {9, 0, 0, 0});
         },
         "page count is larger than the chunk"},
        {"entry outside the file",
         [](DataFileBuilder& f) {
             f.RawChunk("TPAG", {1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F});
             AddTextures(f, TexturesFields{});
         },
         "texture page entry at"},
    };
    for (const HostilePageCase& c : cases) {
        DataFileBuilder file;
        AddHeader(file, Header());
        c.build(file);
        EXPECT_FALSE(Load(file)) << c.name;
        EXPECT_TRUE(DataFile_Refused()) << c.name;
        // Only a part is compared, as the message can hold details such as the entry's offset.
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
    }
}

TEST_F(TexturePageLoad, DrawingAnEntryNeedsItsTextureAndMendsAZeroTargetSize) {
    DataFileBuilder file;
    AddHeader(file, Header());
    PageEntryFields zero = EntryOnPage(0);
    // A zero target size passes the load and is dealt with only when the entry is drawn.
    zero.targetWidth = 0;
    zero.targetHeight = 0;
    AddTexturePageEntries(file, {zero, EntryOnPage(3)});
    TexturesFields pages;
    pages.pages = {{0, 0, RawPage(2, 1, {0, 0}), {}}};
    AddTextures(file, pages);
    ASSERT_TRUE(Load(file));

    renderer.SetDrawAlpha(0.5f);
    EXPECT_TRUE(Texture_DrawPageEntry(Entry(0), 10, 20));
    // The draw writes the size of 1 into the entry itself, so the change stays in the loaded image
    // for later draws.
    EXPECT_EQ(Entry(0)->targetWidth, 1);
    EXPECT_EQ(Entry(0)->targetHeight, 1);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const DrawRecord& d = renderer.Draws()[0];
    EXPECT_TRUE(d.viaEntry);
    EXPECT_EQ(d.texture, 0);
    EXPECT_EQ(d.x, 10);
    // Drawing an entry takes no alpha argument; the renderer's current draw alpha is used.
    EXPECT_EQ(d.alpha, 0.5f);

    // Page 3 does not exist: the entry keeps 3, which names no texture.
    EXPECT_FALSE(Texture_DrawPageEntry(Entry(1), 0, 0));
    EXPECT_FALSE(Texture_DrawGeneral(42, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    // The failed draws, by entry and by the unused id 42, recorded nothing.
    EXPECT_EQ(renderer.Draws().size(), 1u);
}

TEST_F(TexturePageLoad, ManifestWritesPagesEntriesAndBackgrounds) {
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8"},
        {"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 2, "page": 0}]},
        {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 2, "height": 1, "pixels": [1, 2]}}]},
        {"id": "BGND", "backgrounds": [{"name": "sky", "pageEntry": 0}, null]},
        {"id": "STRG"}
    ]})";
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    EXPECT_EQ(renderer.Slot(0)->width, 2);
    EXPECT_EQ(Entry(0)->texture, 0);
    // The null background still takes index 1 and is counted, although it does not exist.
    ASSERT_EQ(Background_Count(), 2);
    EXPECT_EQ(Background_Find("sky"), 0);
    // The width of 4 comes from the page entry; the page's texture is only 2 wide.
    EXPECT_EQ(Background_Get(0)->GetWidth(), 4);
    EXPECT_FALSE(Background_Exists(1));
}

} // namespace
