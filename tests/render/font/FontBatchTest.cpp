// Text drawn on the real back end (null device): the exact vertices that
// reach the batch, and a file font's glyph cache drawn from its own texture.
#include <cstring>
#include <fstream>

#include "data/file/LoadSave.h"
#include "render/RenderBackends.h"
#include "render/draw/DrawState.h"
#include "render/font/FontInstall.h"
#include "render/font/FontRegistry.h"
#include "render/font/FontSupport.h"
#include "shell/services/ShellHooks.h"

namespace {

using namespace fonttest;

class FontBatchTest : public FontFixture {
protected:
    void SetUp() override {
        FontFixture::SetUp();
        gpu = std::make_unique<GpuBackend>();
        VertexBuilder_SetObserver(&FontBatchTest::Observe, this);
    }
    void TearDown() override {
        Text_Shutdown();
        Font_Init();
        gpu.reset();
        FontFixture::TearDown();
    }

    static void Observe(const BatchObservation& b, void* user) {
        auto* self = static_cast<FontBatchTest*>(user);
        if (b.stride != 24) return;
        for (size_t at = 0; at + 24 <= b.bytes.size(); at += 24) {
            TriangleVertex v;
            std::memcpy(&v, b.bytes.data() + at, 24);
            self->batched.push_back(v);
            self->textures.push_back(b.texture);
        }
    }

    std::unique_ptr<GpuBackend> gpu;
    std::vector<TriangleVertex> batched;
    std::vector<GR_Texture*> textures;
};

TEST_F(FontBatchTest, GlyphQuadsReachTheBatchExactly) {
    ASSERT_TRUE(LoadOneGlyphFont("big", 'A', 5, 6, 10, 12, 11));
    Text_SetFont(0);
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x00336699);
    Draw_Depth = 0.25f;
    std::string text = "AA";
    Text_Draw(100, 50, text.data(), -1, -1);
    Draw_Depth = 0.0f;
    VertexBuilder_Submit();
    ASSERT_EQ(batched.size(), 12u);
    const float xs[6] = {99, 111, 111, 111, 99, 99}, ys[6] = {49, 49, 63, 63, 63, 49};
    const float us[6] = {4, 16, 16, 16, 4, 4}, vs[6] = {5, 5, 19, 19, 19, 5};
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const TriangleVertex& v = batched[size_t(k)];
        EXPECT_EQ(v.x, xs[k % 6] + (k >= 6 ? 11.0f : 0.0f));
        EXPECT_EQ(v.y, ys[k % 6]);
        EXPECT_EQ(v.u, us[k % 6] / 64.0f);
        EXPECT_EQ(v.v, vs[k % 6] / 64.0f);
        EXPECT_EQ(v.z, 0.25f);
        EXPECT_EQ(v.colour, 0xFF336699u);
    }
}

// A line's quads are reserved in the batch ahead of drawing: characters the
// font lacks, lines longer than one reservation and several lines must leave
// exactly the drawn quads, each one advance after the last, with the next
// draw's quad straight after them.
TEST_F(FontBatchTest, LineQuadsLeaveNoUnusedRoomInTheBatch) {
    ASSERT_TRUE(LoadOneGlyphFont("one", 'A', 5, 6, 10, 12, 11));
    Text_SetFont(0);
    struct Case {
        std::string text;
        std::vector<float> lefts; // each quad's left edge, in order
    };
    std::vector<float> long_line;
    for (int i = 0; i < 3000; ++i)
        long_line.push_back(99.0f + 11.0f * float(i));
    const Case cases[] = {
        {"AAA", {99, 110, 121}},
        {"AzA", {99, 110}},
        {"zzz", {}},
        {"zAz\nzzA", {99, 99}},
        {std::string(3000, 'A'), long_line},
        {std::string(2000, 'z') + "A" + std::string(3000, 'z') + "A", {99, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        batched.clear();
        std::string text = c.text;
        Text_Draw(100, 50, text.data(), -1, -1);
        std::string after = "A";
        Text_Draw(500, 400, after.data(), -1, -1);
        VertexBuilder_Submit();
        ASSERT_EQ(batched.size(), 6 * (c.lefts.size() + 1));
        for (size_t q = 0; q < c.lefts.size(); ++q) {
            ASSERT_EQ(batched[6 * q].x, c.lefts[q]) << q;
            ASSERT_EQ(batched[6 * q + 5].x, c.lefts[q]) << q;
            ASSERT_EQ(batched[6 * q + 1].x, c.lefts[q] + 12.0f) << q;
        }
        const TriangleVertex& next = batched[6 * c.lefts.size()];
        EXPECT_EQ(next.x, 499.0f);
        EXPECT_EQ(next.y, 399.0f);
    }
}

TEST_F(FontBatchTest, FileFontGlyphsDrawFromTheCacheTexture) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(LoadSave_WriteSaveFile("batchfont.ttf", bytes.data(), bytes.size()));
    const int index = Font_AddFromFile("batchfont.ttf", 12.0f, false, false, 32, 127);
    LoadSave_DeleteSaveFile("batchfont.ttf");
    ASSERT_GE(index, 0);
    Text_SetFont(index);
    std::string text = "Hi";
    Text_Draw(10, 10, text.data(), -1, -1);
    VertexBuilder_Submit();
    ASSERT_EQ(batched.size(), 12u);
    CFontQV* font = Font_Get(index);
    const TextureSlot* slot = render::Texture_GetSlot(font->ownTexture);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(textures[0], slot->texture);
    // The cache texture holds the rendered 'H' where its record says.
    const FontGlyph* h = font->FindGlyph('H');
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(batched[0].u, float(h->x - 1) * slot->uScale);
    // The rectangle went into the texture itself, not a new one.
    const int before = font->ownTexture;
    ASSERT_EQ(slot->texture->cpu.size(), font->cache.pixels.size());
    bool inked = false;
    for (int y = 0; y < font->cache.cellHeight; ++y)
        for (int x = 0; x < font->cache.cellWidth; ++x)
            inked = inked || (slot->texture->cpu[size_t(h->y + y) * size_t(font->cache.textureWidth) + size_t(h->x + x)] >> 24) != 0;
    EXPECT_TRUE(inked);
    std::string more = "xyz";
    Text_Draw(10, 30, more.data(), -1, -1);
    EXPECT_EQ(font->ownTexture, before);
}

// The runner's "fonts" shutdown step (the hook the font area installs)
// frees every font and FreeType itself; a game started again in the same
// process loads file fonts anew.
TEST_F(FontBatchTest, ShutdownReleasesFreeTypeAndAnotherRunStartsItAgain) {
    Font_Install();
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(LoadSave_WriteSaveFile("shutdownfont.ttf", bytes.data(), bytes.size()));
    auto addFont = [] { return Font_AddFromFile("shutdownfont.ttf", 12.0f, false, false, 32, 127); };
    const int first = addFont();
    ASSERT_GE(first, 0);
    EXPECT_NE(Font_FreeTypeLibrary, nullptr);
    ASSERT_NE(Shell_Hooks().fontsFreeAll, nullptr);
    Shell_Hooks().fontsFreeAll();
    EXPECT_EQ(Font_FreeTypeLibrary, nullptr);
    EXPECT_EQ(Font_Get(first), nullptr);
    // The next run: FreeType comes back with the first file font, which draws.
    ASSERT_TRUE(LoadFonts(none));
    const int again = addFont();
    LoadSave_DeleteSaveFile("shutdownfont.ttf");
    ASSERT_GE(again, 0);
    EXPECT_NE(Font_FreeTypeLibrary, nullptr);
    Text_SetFont(again);
    std::string text = "Ok";
    Text_Draw(10, 10, text.data(), -1, -1);
    VertexBuilder_Submit();
    EXPECT_EQ(batched.size(), 12u);
}

} // namespace
