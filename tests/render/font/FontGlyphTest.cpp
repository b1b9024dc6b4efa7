// Glyph lookup, widths, sprite fonts and fonts read from font files through
// the glyph cache.
#include "render/font/FontSupport.h"

#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace fonttest;

constexpr const char* kGlyphTestTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<uint8_t> GlyphTest_ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FontGlyphTest : public FontFixture {};

TEST_F(FontGlyphTest, MissingCharactersFallBackToTheBoxGlyph) {
    CFontQV font;
    FontGlyph a{'a', 0, 0, 4, 8, 5, 0, 0, 0};
    FontGlyph box{0x25AF, 0, 0, 4, 8, 9, 0, 0, 0};
    font.glyphs = {a, box};
    EXPECT_EQ(font.FindGlyph('a')->shift, 5);
    EXPECT_EQ(font.FindGlyph('z')->shift, 9);
    // Code points beyond 16 bits never match a glyph.
    EXPECT_EQ(font.FindGlyph(0x10000u + 'a')->shift, 9);
    font.glyphs = {a};
    EXPECT_EQ(font.FindGlyph('z'), nullptr);
    EXPECT_EQ(font.FindGlyph(0x25AF), nullptr);
    EXPECT_EQ(font.GetGlyphAdvance('z'), 0);
}

TEST_F(FontGlyphTest, StringWidthTruncatesAfterEveryGlyph) {
    CFontQV font;
    font.glyphs = {FontGlyph{'a', 0, 0, 4, 8, 3, 0, 0, 0}};
    font.xscale = 0.5f;
    const uint32_t text[] = {'a', 'a', 'a', 0};
    EXPECT_EQ(font.GetStringWidth(text), 3); // 1, then 2, then 3
    font.xscale = 1.0f;
    const uint32_t missing[] = {'a', 'q', 'a', 0};
    EXPECT_EQ(font.GetStringWidth(missing), 6);
    EXPECT_EQ(font.GetStringWidth(nullptr), 0);
    font.lineHeight = 16;
    font.yscale = 1.5f;
    EXPECT_EQ(font.GetLineHeight(), 24);
    // Scales from the file can push a measure past int: it is held there.
    font.xscale = 1e30f;
    font.yscale = -1e30f;
    EXPECT_EQ(font.GetStringWidth(text), INT32_MAX);
    EXPECT_EQ(font.GetLineHeight(), INT32_MIN);
    font.yscale = std::nanf("");
    EXPECT_EQ(font.GetLineHeight(), 0);
}

// Frames of different widths: a proportional font advances each glyph by
// its frame's trimmed width plus the separation and draws it back by the
// trim; the appended space takes the widest advance; a fixed font advances
// every glyph by the sprite's width.
TEST_F(FontGlyphTest, SpriteFontsMapFramesToCharacters) {
    SpriteFields sprite;
    sprite.name = "three";
    sprite.width = 4;
    sprite.height = 6;
    // Trimmed to columns 1-2, whole, trimmed to columns 0-2.
    sprite.frames = {4, 1, 5};
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none, {sprite}));

    CFontQV abc;
    abc.BuildFromSprite(0, "ABC", true, 2);
    ASSERT_TRUE(abc.valid);
    ASSERT_EQ(abc.glyphs.size(), 4u); // A, B, C and an appended space
    EXPECT_EQ(abc.first, 32);
    EXPECT_EQ(abc.last, 36);
    EXPECT_EQ(abc.lineHeight, 6);
    const struct {
        char character;
        int frame, shift, offset;
    } glyphs[] = {{'A', 0, 2 + 2, -1}, {'B', 1, 4 + 2, 0}, {'C', 2, 3 + 2, 0}, {' ', 3, 4 + 2, 0}};
    for (const auto& g : glyphs) {
        SCOPED_TRACE(g.character);
        const FontGlyph* glyph = abc.FindGlyph(uint8_t(g.character));
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->width, g.frame); // the frame index
        EXPECT_EQ(glyph->shift, g.shift);
        EXPECT_EQ(glyph->offset, g.offset);
    }

    CFontQV withSpace;
    withSpace.BuildFromSprite(0, "A B", true, 0);
    ASSERT_EQ(withSpace.glyphs.size(), 3u);
    EXPECT_EQ(withSpace.FindGlyph(' ')->width, 1); // its own frame
    EXPECT_EQ(withSpace.FindGlyph(' ')->shift, 4); // and its own width

    CFontQV fixed;
    fixed.BuildFromSprite(0, "ABC", false, 3);
    for (const FontGlyph& g : fixed.glyphs) {
        EXPECT_EQ(g.shift, 4 + 3);
        EXPECT_EQ(g.offset, 0);
    }

    CFontQV none2;
    none2.BuildFromSprite(7, "AB", false, 0);
    EXPECT_FALSE(none2.valid);
}

TEST_F(FontGlyphTest, FileFontsRangeAndCacheSize) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    CFontQV font;
    font.BuildFromFile("missing.ttf", 12.0f, false, false, -5, 300, true);
    EXPECT_FALSE(font.valid);
    EXPECT_EQ(font.first, 0);
    EXPECT_EQ(font.last, 255);

    CFontQV dejavu;
    dejavu.size = 12.0f;
    dejavu.antiAliasLevel = 3;
    ASSERT_TRUE(dejavu.LoadFreeTypeBytes(GlyphTest_ReadFile(kGlyphTestTtf)));
    EXPECT_GT(dejavu.glyphs.size(), 100u);
    EXPECT_EQ(dejavu.glyphs.front().character, 32);
    // The cache side is 1024 halved while four times the glyphs still fit a
    // quarter of it; counted here with FreeType itself.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kGlyphTestTtf, 0, &face), 0);
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    int64_t codes = 0;
    FT_UInt gi = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gi); gi != 0; c = FT_Get_Next_Char(face, c, &gi))
        ++codes;
    const int64_t cw = ((face->size->metrics.max_advance + 63) >> 6) + 4;
    const int64_t ch = ((face->size->metrics.height + 63) >> 6) + 4;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    int64_t side = 1024;
    while (4 * (codes + 1) < side * side / (cw * ch))
        side /= 2;
    EXPECT_EQ(dejavu.cache.textureWidth, side);
    EXPECT_EQ(dejavu.cache.textureHeight, side);
    EXPECT_EQ(dejavu.cache.cellWidth, cw - 4);

    // A glyph comes into the cache on lookup and is rendered there.
    const FontGlyph* m = dejavu.FindGlyph('M');
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->x, -1);
    bool inked = false;
    for (int y = 0; y < dejavu.cache.cellHeight; ++y)
        for (int x = 0; x < dejavu.cache.cellWidth; ++x)
            inked = inked || (dejavu.cache.pixels[size_t(m->y + y) * size_t(dejavu.cache.textureWidth) + size_t(m->x + x)] >> 24) != 0;
    EXPECT_TRUE(inked);
    EXPECT_TRUE(renderer.TextureExists(dejavu.ownTexture));
}

TEST_F(FontGlyphTest, CacheRecyclesTheOldestCellAndFlushesFirstInTheSameFrame) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    // Cells are rewritten in place, as on the GPU back end: only the cache's
    // own flush keeps queued text from sampling the new glyph.
    renderer.SetRectangleUploads(true);
    Variable_DisplayState().fontTexturePageSize = 1;
    CFontQV font;
    font.size = 12.0f;
    font.antiAliasLevel = 0;
    ASSERT_TRUE(font.LoadFreeTypeBytes(GlyphTest_ReadFile(kGlyphTestTtf)));
    Variable_DisplayState().fontTexturePageSize = 1024;
    ASSERT_EQ(font.cache.cellCount, 1); // the smallest page holds one cell
    static uint32_t frame = 5;
    Font_SetFrameSource([] { return frame; });
    const FontGlyph* a = font.FindGlyph('a');
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->x, -1);
    const int texture = font.cache.textureId;
    const auto flushCount = [&] {
        size_t flushes = 0;
        for (const DrawRecord& d : renderer.Draws())
            flushes += d.kind == DrawKind::Flush;
        return flushes;
    };
    renderer.ClearDraws();
    const FontGlyph* b = font.FindGlyph('b');
    EXPECT_NE(b->x, -1);
    EXPECT_EQ(flushCount(), 1u);
    EXPECT_EQ(font.FindGlyph('a') != nullptr, true);
    // 'b' went out when 'a' came back; both were inserted in frame 5, so the
    // batch was flushed before each overwrite.
    EXPECT_EQ(b->x, -1);
    EXPECT_EQ(flushCount(), 2u);
    EXPECT_EQ(font.cache.textureId, texture); // updated in place, not made again
    // In a later frame the old cell is no longer queued: no flush.
    frame = 6;
    renderer.ClearDraws();
    font.FindGlyph('c');
    frame = 7;
    font.FindGlyph('d');
    EXPECT_EQ(flushCount(), 0u);
    EXPECT_EQ(font.cache.textureId, texture);
    Font_SetFrameSource(nullptr);
}

TEST_F(FontGlyphTest, APageLargerThanTheCapIsNeverMadeAndACellOverItRefusesTheFont) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    const int32_t savedCap = GlyphCache_PageSideCap();
    struct Case {
        int32_t cap;
        int requestedPage;
        float size;
        bool loads;
    };
    // DejaVu Sans Mono at 12 has cells of about 8 x 15, at 48 about 30 x 57.
    const Case cases[] = {
        {16384, 1024, 12.0f, true}, {64, 1024, 12.0f, true}, {64, 1, 48.0f, false},
        {40, 1024, 48.0f, false},   {128, 16384, 48.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", page " << c.requestedPage << ", size " << c.size);
        GlyphCache_PageSideCap() = c.cap;
        Variable_DisplayState().fontTexturePageSize = c.requestedPage;
        CFontQV font;
        font.size = c.size;
        font.antiAliasLevel = 0;
        EXPECT_EQ(font.LoadFreeTypeBytes(GlyphTest_ReadFile(kGlyphTestTtf)), c.loads);
        EXPECT_EQ(font.valid, c.loads);
        EXPECT_LE(font.cache.textureWidth, c.cap);
        EXPECT_LE(font.cache.textureHeight, c.cap);
        if (c.loads) {
            EXPECT_GT(font.cache.cellCount, 0);
            EXPECT_NE(font.FindGlyph('W'), nullptr);
        }
    }
    GlyphCache_PageSideCap() = savedCap;
    Variable_DisplayState().fontTexturePageSize = 1024;
}

// A size is handed to FreeType as its height in 26.6 points, truncated:
// below a point (0 and negative sizes too) FreeType sets one point, and it
// refuses too large a size itself; a height that no 32-bit 26.6 value holds
// is refused before it.
TEST_F(FontGlyphTest, SizesBelowAPointLoadAtOnePointAndUnheldHeightsAreRefused) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    const std::vector<uint8_t> bytes = GlyphTest_ReadFile(kGlyphTestTtf);
    CFontQV point;
    point.size = 1.0f;
    ASSERT_TRUE(point.LoadFreeTypeBytes(bytes));
    const struct {
        float size;
        bool loads;
    } cases[] =
        {
            {1.0f / 64.0f, true}, {1.0f / 128.0f, true}, {0.0f, true},     {-5.0f, true},
            {-3.0e7f, true},      {1.0e9f, false},       {-1.0e9f, false}, {std::nanf(""), false},
            {4.0e5f, false}, // held by 26.6, refused by FreeType as too large
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CFontQV font;
        font.size = c.size;
        EXPECT_EQ(font.LoadFreeTypeBytes(bytes), c.loads);
        EXPECT_EQ(font.valid, c.loads);
        if (c.loads) {
            EXPECT_EQ(font.lineHeight, point.lineHeight) << "set as one point";
        }
    }
}

// Two faces under one name: the one the game saved is read, not the one
// shipped beside the game; once the saved one is gone, the shipped one. The
// game's folder and save area are folders of the test's own.
TEST_F(FontGlyphTest, SaveAreaCopyComesBeforeTheBundle) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none));
    char pattern[] = "/tmp/runner-font-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/game");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    Platform_SetDataDirectory((root + "/game/").c_str());
    Platform_ResetSavePrePend();
    struct Restore {
        std::string root, xdg;
        bool hadXdg;
        ~Restore() {
            if (hadXdg)
                setenv("XDG_DATA_HOME", xdg.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
            Platform_SetDataDirectory(nullptr);
            Platform_ResetSavePrePend();
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    } restore{root, savedXdg, xdg != nullptr};
    const std::vector<uint8_t> bytes = GlyphTest_ReadFile(kGlyphTestTtf);
    const std::vector<uint8_t> shipped =
        GlyphTest_ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    ASSERT_NE(bytes.size(), shipped.size());
    const std::string bundled = LoadSave_BundlePath("savedfont.ttf");
    ASSERT_FALSE(bundled.empty());
    std::ofstream(bundled, std::ios::binary)
        .write(reinterpret_cast<const char*>(shipped.data()), std::streamsize(shipped.size()));
    ASSERT_TRUE(LoadSave_BundleFileExists("savedfont.ttf"));
    ASSERT_TRUE(LoadSave_WriteSaveFile("savedfont.ttf", bytes.data(), bytes.size()));
    const int index = Font_AddFromFile("savedfont.ttf", 10.0f, false, false, 32, 127);
    EXPECT_GE(index, 0);
    ASSERT_NE(Font_Get(index), nullptr);
    EXPECT_EQ(Font_Get(index)->fileBytes, bytes);
    EXPECT_STREQ(Font_GetName(index), ("__newfont" + std::to_string(index)).c_str());
    LoadSave_DeleteSaveFile("savedfont.ttf");
    const int fromBundle = Font_AddFromFile("savedfont.ttf", 10.0f, false, false, 32, 127);
    ASSERT_NE(Font_Get(fromBundle), nullptr);
    EXPECT_EQ(Font_Get(fromBundle)->fileBytes, shipped);
    EXPECT_EQ(bundled.rfind(root + "/game/", 0), 0u) << bundled;
    // Bytes that are no font are refused with FreeType's message.
    const uint8_t junk[] = {1, 2, 3, 4};
    ASSERT_TRUE(LoadSave_WriteSaveFile("junk.ttf", junk, sizeof junk));
    EXPECT_EQ(Font_AddFromFile("junk.ttf", 10.0f, false, false, 32, 127), -1);
    LoadSave_DeleteSaveFile("junk.ttf");
}

TEST(GlyphCacheBlit, PixelModesAndNegativePitch) {
    // 2 rows of 4 pixels; with a negative pitch the rows are stored bottom up.
    const uint8_t gray[] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        const char* what;
        FontBitmapView view;
        uint32_t firstRow[4];
    };
    const uint8_t mono[] = {0xA0, 0x50};
    const uint8_t gray2[] = {0x1B, 0x00}; // levels 0, 1, 2, 3
    const uint8_t gray4[] = {0x0F, 0x80, 0, 0};
    const Row rows[] = {
        {"gray", {2, 4, 4, 2, gray}, {1, 2, 3, 4}},
        {"gray bottom up", {2, 4, -4, 2, gray}, {5, 6, 7, 8}},
        {"mono", {2, 4, 1, 1, mono}, {255, 0, 255, 0}},
        {"2 bits", {1, 4, 1, 3, gray2}, {0, 85, 170, 255}},
        {"4 bits", {1, 4, 2, 4, gray4}, {0, 255, 136, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint32_t> texels(6 * 4, GlyphCache::kEmptyTexel);
        // The area is 4 wide: the bitmap's last column (x = 4) is clipped.
        GlyphCache_Blit(row.view, texels.data(), 6, 0, 0, 4, 4, 1, 1);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(texels[size_t(6 + 1 + x)], row.firstRow[x] << 24 | 0x00FFFFFFu) << x;
        EXPECT_EQ(texels[0], GlyphCache::kEmptyTexel);
        EXPECT_EQ(texels[size_t(6 + 4)], GlyphCache::kEmptyTexel);
    }
}

} // namespace
