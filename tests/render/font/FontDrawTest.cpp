// The quads a line of text becomes, through the recording back end.
#include "render/font/FontSupport.h"

#include "assets/services/RenderServices.h"
#include "render/display/DebugTiming.h"
#include "render/draw/Colour.h"
#include "render/font/FontInstall.h"
#include "world/highscore/Highscore.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace fonttest;

class FontDrawTest : public FontFixture {
protected:
    // One font with a glyph 'A' (10 x 12 at (5, 6) on the page, shift 11).
    CFontQV* LoadBig(int16_t offset = 0) {
        FontGlyphFields a;
        a.character = 'A';
        a.x = 5;
        a.y = 6;
        a.width = 10;
        a.height = 12;
        a.shift = 11;
        a.offset = offset;
        FontFields f;
        f.name = "big";
        f.pageEntry = 0;
        f.glyphs = {a};
        FontsFields fonts;
        fonts.fonts = {f};
        EXPECT_TRUE(LoadFonts(fonts));
        Text_SetFont(0);
        return Font_Get(0);
    }
};

TEST_F(FontDrawTest, AGlyphQuadCoversItsRectangleAndOneTexelMore) {
    CFontQV* font = LoadBig();
    ASSERT_NE(font, nullptr);
    const uint32_t line[] = {'A', 'A', 0};
    font->Draw(100, 50, line, 0x00123456, 1.0f);
    const std::vector<TriangleVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    // Corners in order TL, TR, BR, BR, BL, TL.
    const float xs[6] = {99, 111, 111, 111, 99, 99}, ys[6] = {49, 49, 63, 63, 63, 49};
    const float w = 1.0f / 64.0f;
    const float us[6] = {4 * w, 16 * w, 16 * w, 16 * w, 4 * w, 4 * w};
    const float vs[6] = {5 * w, 5 * w, 19 * w, 19 * w, 19 * w, 5 * w};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(v[size_t(k)].x, xs[k]);
        EXPECT_EQ(v[size_t(k)].y, ys[k]);
        EXPECT_EQ(v[size_t(k)].u, us[k]);
        EXPECT_EQ(v[size_t(k)].v, vs[k]);
        EXPECT_EQ(v[size_t(k)].colour, 0xFF123456u);
        // The second glyph one shift to the right.
        EXPECT_EQ(v[size_t(k + 6)].x, xs[k] + 11);
    }
}

TEST_F(FontDrawTest, AlphaByteAndCornerIds) {
    CFontQV* font = LoadBig();
    const uint32_t line[] = {'A', 0};
    struct Row {
        float alpha;
        uint32_t byte;
    };
    for (const Row& row : {Row{1.5f, 255}, Row{-0.2f, 0}, Row{0.5f, 127}, Row{1.0f, 255}}) {
        renderer.ClearDraws();
        font->Draw(0, 0, line, 0x000000FF, row.alpha);
        ASSERT_EQ(Vertices().size(), 6u);
        EXPECT_EQ(Vertices()[0].colour, row.byte << 24 | 0xFFu) << row.alpha;
    }
    Colour_SetCornerIdEnabled(true);
    renderer.ClearDraws();
    font->Draw(0, 0, line, 0x00FFFFFF, 1.0f);
    const std::vector<TriangleVertex> v = Vertices();
    Colour_SetCornerIdEnabled(false);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu); // top-left: bits 0 and 16 clear
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu); // top-right: bit 0
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu); // bottom-right: bit 16
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu); // bottom-left: both
}

// Outside layer mode text is drawn with the debug font, whose quads and
// texture rectangles reach half a texel further out on every side than the
// same glyph's without an inset: in the plain form, the nearly unrotated
// and the rotated transformed forms (whose corners move along the axes).
TEST_F(FontDrawTest, TheDebugFontReachesHalfATexelFurtherOut) {
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none, {}, false));
    CFontQV* debug = Text_ActiveFont();
    ASSERT_NE(debug, nullptr);
    ASSERT_EQ(debug->name, "debug");
    ASSERT_EQ(debug->texelInset, 0.5f);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(Render_Services().TextureSize(debug->pageEntry->texture, &width, &height));
    const float du = 0.5f / float(width), dv = 0.5f / float(height);
    const uint32_t line[] = {'A', 0};
    struct Form {
        const char* name;
        std::function<void()> draw;
        float dx[4], dy[4]; // TL, TR, BR, BL
    };
    const Form forms[] = {
        {"plain",
         [] {
             std::string text = "A";
             Text_Draw(100, 50, text.data(), -1, -1);
         },
         {-0.5f, 0.5f, 0.5f, -0.5f},
         {-0.5f, -0.5f, 0.5f, 0.5f}},
        {"transformed, nearly unrotated", [&] { debug->DrawTransformed(100, 50, line, 2, 2, 0.0005f, 0xFFFFFF, 1); },
         {-0.5f, 0.5f, 0.5f, -0.5f},
         {-0.5f, -0.5f, 0.5f, 0.5f}},
        {"transformed, rotated", [&] { debug->DrawTransformed(100, 50, line, 2, 2, 30, 0xFFFFFF, 1); },
         {-0.5f, -0.5f, 0.5f, 0.5f},
         {-0.5f, -0.5f, 0.5f, 0.5f}},
    };
    const int corner[6] = {0, 1, 2, 2, 3, 0}; // TL, TR, BR, BR, BL, TL
    const float us[4] = {-du, du, du, -du}, vs[4] = {-dv, -dv, dv, dv};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        debug->texelInset = 0.0f;
        renderer.ClearDraws();
        form.draw();
        const std::vector<TriangleVertex> plain = Vertices();
        debug->texelInset = 0.5f;
        renderer.ClearDraws();
        form.draw();
        const std::vector<TriangleVertex> inset = Vertices();
        ASSERT_EQ(plain.size(), 6u);
        ASSERT_EQ(inset.size(), 6u);
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const int c = corner[k];
            EXPECT_NEAR(inset[size_t(k)].x - plain[size_t(k)].x, form.dx[c], 1e-4);
            EXPECT_NEAR(inset[size_t(k)].y - plain[size_t(k)].y, form.dy[c], 1e-4);
            EXPECT_NEAR(inset[size_t(k)].u - plain[size_t(k)].u, us[c], 1e-6);
            EXPECT_NEAR(inset[size_t(k)].v - plain[size_t(k)].v, vs[c], 1e-6);
        }
    }
}

TEST_F(FontDrawTest, AlignmentPlacesLines) {
    CFontQV* font = LoadBig();
    (void)font;
    struct Row {
        int halign, valign;
        float left, top; // of the first quad
    };
    // "AA" is 22 wide; two lines of separation 12 (the line height).
    const Row rows[] = {
        {0, 0, 99, 49},
        {1, 0, 99 - 11, 49},
        {2, 0, 99 - 22, 49},
        {0, 1, 99, 49 - 12},
        {0, 2, 99, 49 - 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.halign << "," << row.valign);
        renderer.ClearDraws();
        Text_SetHAlign(row.halign);
        Text_SetVAlign(row.valign);
        std::string text = "AA\nAA";
        Text_Draw(100, 50, text.data(), -1, -1);
        const std::vector<TriangleVertex> v = Vertices();
        ASSERT_EQ(v.size(), 24u);
        EXPECT_EQ(v[0].x, row.left);
        EXPECT_EQ(v[0].y, row.top);
        EXPECT_EQ(v[12].y, row.top + 12);
    }
}

// Middle alignment raises the block by half its height in whole pixels:
// an odd height loses its half pixel rather than landing between rows.
TEST_F(FontDrawTest, MiddleAlignmentRaisesByHalfTheBlockInWholePixels) {
    LoadBig();
    struct Row {
        const char* text;
        int separation;
        float top; // of the first quad, drawn at y 50 (quads start 1 above)
    };
    const Row rows[] = {
        {"A", 5, 49 - 2},         // 5 / 2
        {"A\nA\nA", 5, 49 - 7},  // 15 / 2
        {"A\nA\nA", 7, 49 - 10}, // 21 / 2
        {"A\nA", 5, 49 - 5},      // even: exact
    };
    Text_SetHAlign(0);
    Text_SetVAlign(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.text << " / " << row.separation);
        renderer.ClearDraws();
        std::string text = row.text;
        Text_Draw(100, 50, text.data(), row.separation, -1);
        const std::vector<TriangleVertex> v = Vertices();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0].y, row.top);
    }
    Text_SetVAlign(0);
}

TEST_F(FontDrawTest, DrawingIsTimedUnderTheTextMarker) {
    LoadBig();
    DebugTiming_Reset();
    const int before = DebugTiming_Count();
    const int depth = DebugTiming_Depth();
    std::string text = "A";
    Text_Draw(0, 0, text.data(), -1, -1);
    text = "A";
    Text_DrawTransformed(0, 0, text.data(), -1, -1, 1, 1, 10);
    text = "A";
    Text_DrawColour(0, 0, text.data(), -1, -1, 0, 0, 0, 0, 1);
    ASSERT_EQ(DebugTiming_Count(), before + 2); // the colour forms are not timed
    for (int i = before; i < before + 2; ++i) {
        EXPECT_STREQ(DebugTiming_Marker(i).name, "Text");
        EXPECT_EQ(DebugTiming_Marker(i).colour, 0xFFFF00u);
    }
    EXPECT_EQ(DebugTiming_Depth(), depth); // every marker closed again
}

TEST_F(FontDrawTest, CentreOfAnOddWidthTruncates) {
    ASSERT_TRUE(LoadOneGlyphFont("odd", 'i', 0, 0, 5, 4, 7));
    Text_SetFont(0);
    Text_SetHAlign(1);
    std::string text = "i";
    Text_Draw(100, 0, text.data(), -1, -1);
    ASSERT_EQ(Vertices().size(), 6u);
    EXPECT_EQ(Vertices()[0].x, 100 - 3 - 1);
}

TEST_F(FontDrawTest, TransformedLines) {
    CFontQV* font = LoadBig();
    const uint32_t line[] = {'A', 'A', 0};
    // Below 0.001 degrees: the unrotated path, margins scaled.
    font->DrawTransformed(100, 50, line, 2, 2, 0.0005f, 0xFFFFFF, 1);
    std::vector<TriangleVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].x, 98);
    EXPECT_EQ(v[0].y, 48);
    EXPECT_EQ(v[1].x, 98 + 24);
    EXPECT_EQ(v[6].x, 98 + 22);
    // At 90 degrees the pen moves up by each shift times sx.
    renderer.ClearDraws();
    font->DrawTransformed(100, 50, line, 1, 1, 90, 0xFFFFFF, 1);
    v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(v[6].y - v[0].y, -11.0f, 1e-4);
    EXPECT_NEAR(v[6].x - v[0].x, 0.0f, 1e-4);
}

TEST_F(FontDrawTest, ColourVariantsBlendAcrossTheLine) {
    CFontQV* font = LoadBig();
    const uint32_t line[] = {'A', 'A', 0};
    font->DrawColour(100, 50, line, 0x000000, 0x0000FF, 0x0000FF, 0x000000, 0.5f);
    std::vector<const DrawRecord*> general;
    for (const DrawRecord& d : renderer.Draws())
        if (d.kind == DrawKind::General) general.push_back(&d);
    ASSERT_EQ(general.size(), 2u);
    // Width 22: the first glyph spans t = 0 .. 0.5, the second 0.5 .. 1.
    EXPECT_EQ(general[0]->colours[0], 0x000000u);
    EXPECT_EQ(general[0]->colours[1], 0x000080u); // 127.5 rounds to even: 128
    EXPECT_EQ(general[1]->colours[0], 0x000080u);
    EXPECT_EQ(general[1]->colours[1], 0x0000FFu);
    EXPECT_EQ(general[0]->left, 4);
    EXPECT_EQ(general[0]->width, 12);
    EXPECT_EQ(general[0]->x, 99);
    EXPECT_EQ(general[0]->y, 49);
    EXPECT_EQ(general[0]->alpha, 0.5f);
    // A line of width 0 blends with t = 0 rather than dividing by zero.
    FontGlyphFields zero;
    zero.character = 'z';
    font->glyphs.push_back(FontGlyph{'z', 1, 1, 2, 2, 0, 0, 0, 0});
    renderer.ClearDraws();
    const uint32_t flat[] = {'z', 0};
    font->DrawColour(0, 0, flat, 0x000010, 0x0000FF, 0x0000FF, 0x000010, 1.0f);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    EXPECT_EQ(renderer.Draws()[0].colours[0], 0x000010u);
    EXPECT_EQ(renderer.Draws()[0].colours[1], 0x000010u);
}

TEST_F(FontDrawTest, SpriteFontsDrawFramesButNotSpaces) {
    SpriteFields sprite;
    sprite.name = "letters";
    sprite.width = 4;
    sprite.height = 4;
    sprite.frames = {1, 2, 3};
    FontsFields none;
    ASSERT_TRUE(LoadFonts(none, {sprite}));
    const int index = Font_AddSpriteExt(0, "ab", false, 1);
    ASSERT_GE(index, 0);
    Text_SetFont(index);
    renderer.ClearDraws();
    std::string text = "a b";
    Text_Draw(10, 20, text.data(), -1, -1);
    std::vector<const DrawRecord*> frames;
    for (const DrawRecord& d : renderer.Draws())
        if (d.kind != DrawKind::Flush) frames.push_back(&d);
    ASSERT_EQ(frames.size(), 2u); // a and b; the space only advances
    EXPECT_EQ(frames[0]->x, 10);
    EXPECT_EQ(frames[1]->x, 10 + 5 + 5);
}

TEST_F(FontDrawTest, HighscoreTextsAndTheGameEndGoThroughTheTextLayer) {
    LoadBig();
    Font_Install();
    Highscore_DrawText(HighscoreLine{100, 50, "AA", true});
    std::vector<TriangleVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].x, 100 - 22 - 1); // ends at x
    renderer.ClearDraws();
    Highscore_DrawText(HighscoreLine{100, 50, "A", false});
    ASSERT_EQ(Vertices().size(), 6u);
    EXPECT_EQ(Vertices()[0].x, 99);
    // Centred, the text that ended at x is centred on x minus its width.
    renderer.ClearDraws();
    Text_SetHAlign(1);
    Highscore_DrawText(HighscoreLine{100, 50, "AA", true});
    ASSERT_EQ(Vertices().size(), 12u);
    EXPECT_EQ(Vertices()[0].x, 100 - 22 - 11 - 1);
    EXPECT_EQ(Text_GetHAlign(), 1); // the table leaves the alignment as it was
    RoomRun_Notify(RoomRunEvent::GameEnded);
    EXPECT_EQ(Text_GetHAlign(), 0);
    EXPECT_EQ(Text_GetFont(), -1);
}

} // namespace
