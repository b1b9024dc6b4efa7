/*
 * Draws through the render::Texture_* calls on a null device and compares the recorded vertices
 * with corners worked out by hand. The fixture makes a plain texture and a page with two entries
 * on it; a test issues its draws, then Drawn24 submits the pending batch, hands back the vertices
 * and empties the record for the next check. Simple quads share one table and one checker, while
 * tiling, zero sizes, refusals and the seam calls have tests of their own. Texture slots, draw
 * depth, view area, tile cap and the corner-id flag are shared state that the base fixture puts
 * back.
 */
#include "render/texture/TextureTestSupport.h"

#include <cmath>
#include <functional>

namespace {

// Expected corners of one quad: top-left, top-right, bottom-right, bottom-left.
struct DrawQuadCorners {
    float x[4], y[4];
    float u0, v0, u1, v1;
    uint32_t colour[4];
};

class TextureDrawing : public TextureGpuTest {
protected:
    // The base SetUp must run first: it empties the texture table, so image and page become ids 0
    // and 1 and no slot from an earlier test is left.
    void SetUp() override {
        TextureGpuTest::SetUp();
        image = MakeTexture(100, 50); // allocated as 128 x 64
        page = MakeTexture(256, 256);
        // Twenty by ten pixels at (32, 16) on the page, sitting 2 right and 3 down inside a 24 x
        // 16 frame. On the 256-pixel page that gives u from 32 / 256 = 0.125 to 52 / 256 =
        // 0.203125.
        entry = TexturePageEntry{32, 16, 20, 10, 2, 3, 20, 10, 24, 16, int16_t(page)};
        // The same pixels start 10 columns into the frame, so a part covering columns 0 to 4 meets
        // none of them.
        margin = TexturePageEntry{32, 16, 20, 10, 10, 3, 20, 10, 24, 16, int16_t(page)};
    }
    // The quad's six vertices in the order (TL, TR, BR) (BR, BL, TL).
    static void ExpectQuad(const std::vector<TriangleVertex>& v, size_t at, const DrawQuadCorners& q) {
        ASSERT_GE(v.size(), at + 6);
        static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
        const float us[4] = {q.u0, q.u1, q.u1, q.u0}, vs[4] = {q.v0, q.v0, q.v1, q.v1};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const int k = kCorner[i];
            const TriangleVertex& got = v[at + size_t(i)];
            // Positions pass through sine and cosine when a quad is turned, so they get a
            // tolerance. Texture coordinates here are fractions over powers of two, such as 100 /
            // 128 = 0.78125, and compare exactly.
            EXPECT_NEAR(got.x, q.x[k], 1e-4);
            EXPECT_NEAR(got.y, q.y[k], 1e-4);
            EXPECT_EQ(got.u, us[k]);
            EXPECT_EQ(got.v, vs[k]);
            EXPECT_EQ(got.colour, q.colour[k]);
            EXPECT_EQ(got.z, Draw_Depth);
        }
    }

public:
    // Public because the case lambdas reach these through a TextureDrawing&; a derived test class
    // may use protected members just through its own type.
    int image = -1, page = -1;
    TexturePageEntry entry{}, margin{};
};

TEST_F(TextureDrawing, QuadsHaveTheirExactVertices) {
    const uint32_t white = 0xFFFFFFFFu;
    const struct {
        const char* name;
        std::function<bool(TextureDrawing&)> draw;
        DrawQuadCorners quad;
    } cases[] = {
        {"ext: origin, scale, truncated alpha",
         [](TextureDrawing& t) {
             // Origin (10, 5) scaled by (2, 1) is taken off the position: 100 - 20 = 80 and 200 -
             // 5 = 195, then the size adds 100 * 2 and 50. Alpha 0.5 * 255 = 127.5 is cut to 0x7F.
             return render::Texture_DrawExt(t.image, 10, 5, 100, 200, 2, 1, 0, 0x123456, 0.5f);
         },
         {{80, 280, 280, 80}, {195, 195, 245, 245}, 0, 0, 0.78125f, 0.78125f,
          {0x7F123456u, 0x7F123456u, 0x7F123456u, 0x7F123456u}}},
        {"ext: a small angle draws unrotated",
         [](TextureDrawing& t) { return render::Texture_DrawExt(t.image, 0, 0, 10, 20, 1, 1, 0.0005f, 0xFFFFFF, 1); },
         {{10, 110, 110, 10}, {20, 20, 70, 70}, 0, 0, 0.78125f, 0.78125f, {white, white, white, white}}},
        {"ext: a quarter turn counter-clockwise",
         [](TextureDrawing& t) {
             // A positive angle turns upwards on a screen whose y grows downwards: top-right, 100
             // along x, ends at (100, 0), and bottom-left, 50 along y, ends at (150, 100).
             return render::Texture_DrawExt(t.image, 0, 0, 100, 100, 1, 1, 1.5707964f, 0xFFFFFF, 1);
         },
         {{100, 100, 150, 150}, {100, 0, 0, 100}, 0, 0, 0.78125f, 0.78125f, {white, white, white, white}}},
        {"plain: white at the draw alpha",
         [](TextureDrawing& t) { return render::Texture_Draw(t.image, 3, 4); },
         {{3, 103, 103, 3}, {4, 4, 54, 54}, 0, 0, 0.78125f, 0.78125f, {white, white, white, white}}},
        {"part: pivot at the part, alpha over 1",
         [](TextureDrawing& t) {
             // The part's own top-left lands on (50, 60), whatever its place in the texture. The
             // source runs from 10 / 128 to 30 / 128 across and from 5 / 64 to 15 / 64 down, and
             // alpha 1.5 is held at 0xFF.
             return render::Texture_DrawPart(t.image, 10, 5, 20, 10, 50, 60, 1, 2, 0, 0xFF, 1.5f);
         },
         {{50, 70, 70, 50}, {60, 60, 80, 80}, 0.078125f, 0.078125f, 0.234375f, 0.234375f,
          {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}}},
        {"general: four colours, negative alpha",
         [](TextureDrawing& t) {
             return render::Texture_DrawGeneral(t.image, 0, 0, 16, 8, 0, 0, 1, 1, 0, 1, 2, 3, 4, -0.2f);
         },
         {{0, 16, 16, 0}, {0, 0, 8, 8}, 0, 0, 0.125f, 0.125f, {1, 2, 3, 4}}},
        {"entry ext: trimmed offsets inside the frame",
         [](TextureDrawing& t) {
             return render::Texture_DrawPageEntryExt(&t.entry, 4, 6, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
         },
         {{98, 118, 118, 98}, {97, 97, 107, 107}, 0.125f, 0.0625f, 0.203125f, 0.1015625f, {white, white, white, white}}},
        {"entry part: clipped into the trimmed area",
         [](TextureDrawing& t) {
             // The part asks for frame pixels 0 to 4, but the image starts at (2, 3): 2 x 1 pixels
             // are left, moved by the same (2, 3) from (10, 10) to (12, 13).
             return render::Texture_DrawPageEntryPart(&t.entry, 0, 0, 4, 4, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
         },
         {{12, 14, 14, 12}, {13, 13, 14, 14}, 0.125f, 0.0625f, 0.1328125f, 0.06640625f, {white, white, white, white}}},
        {"entry general: cut at the trimmed right edge, alpha rounded to even",
         [](TextureDrawing& t) {
             // Frame columns 15 to 35 are cut at 2 + 20 = 22, leaving 7; u starts at (32 + 15 - 2)
             // / 256 = 0.17578125. Here 127.5 becomes 0x80, unlike the 0x7F of Texture_DrawExt.
             return render::Texture_DrawPageEntryGeneral(&t.entry, 15, 3, 20, 5, 0, 0, 1, 1, 0, 1, 2, 3, 4, 0.5f);
         },
         {{0, 7, 7, 0}, {0, 0, 5, 5}, 0.17578125f, 0.0625f, 0.203125f, 0.08203125f,
          {0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u}}},
        {"entry pos: the whole source on free corners",
         [](TextureDrawing& t) {
             return render::Texture_DrawPageEntryPos(&t.entry, 1, 2, 30, 4, 28, 40, 3, 38, 0x00FF00, 1);
         },
         {{1, 30, 28, 3}, {2, 4, 40, 38}, 0.125f, 0.0625f, 0.203125f, 0.1015625f,
          {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.draw(*this));
        const std::vector<TriangleVertex> v = Drawn24();
        ASSERT_EQ(v.size(), 6u);
        ExpectQuad(v, 0, c.quad);
    }
}

TEST_F(TextureDrawing, GeneralRotatesFromATenThousandthOfARadian) {
    // The table above draws this same angle unrotated through Texture_DrawExt. The expected shift
    // here is about -0.005, far beyond the tolerance of 1e-6, so a corner left at 0 would fail.
    ASSERT_TRUE(render::Texture_DrawGeneral(image, 0, 0, 10, 10, 0, 0, 1, 1, 0.0005f, 1, 1, 1, 1, 1));
    const std::vector<TriangleVertex> v = Drawn24();
    ASSERT_EQ(v.size(), 6u);
    // The top-right corner (10, 0) turned by 0.0005 rad moves up.
    EXPECT_NEAR(v[1].y, -10.0f * std::sin(0.0005f), 1e-6);
    EXPECT_LT(v[1].y, 0.0f);
}

TEST_F(TextureDrawing, CornerIdsMarkTheCornersOfPageEntries) {
    Colour_SetCornerIdEnabled(true);
    ASSERT_TRUE(render::Texture_DrawPageEntryExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0x336699, 1));
    ASSERT_TRUE(render::Texture_DrawPageEntryGeneral(&entry, 2, 3, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF,
                                                     0xFFFFFF, 0xFFFFFF, 1));
    // Plain textures with one colour carry no ids.
    ASSERT_TRUE(render::Texture_DrawExt(image, 0, 0, 0, 0, 1, 1, 0, 0x336699, 1));
    const std::vector<TriangleVertex> v = Drawn24();
    ASSERT_EQ(v.size(), 18u);
    // The corner's number goes into two bits of the colour: bit 0 holds its low bit and bit 16 its
    // high bit. Top-left (0) clears both, giving 0x326698 from 0x336699; top-right (1) sets bit 0;
    // bottom-right (2) sets bit 16; bottom-left (3) sets both, which leaves this colour as it was.
    const uint32_t ext[4] = {0xFF326698u, 0xFF326699u, 0xFF336698u, 0xFF336699u};
    const uint32_t general[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].colour, ext[kCorner[i]]) << i;
        EXPECT_EQ(v[size_t(6 + i)].colour, general[kCorner[i]]) << i;
        EXPECT_EQ(v[size_t(12 + i)].colour, 0xFF336699u) << i;
    }
}

TEST_F(TextureDrawing, ZeroSizesAreMadeDrawable) {
    // A slot without a size becomes 8 x 8 with coordinates 0..1, and stays so.
    const int empty = render::Texture_CreateFromGRTexture(GR_Texture_Create(0, 0, 0, 0, 6), 0, 0);
    ASSERT_TRUE(render::Texture_DrawExt(empty, 0, 0, 5, 5, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<TriangleVertex> v = Drawn24();
    ASSERT_EQ(v.size(), 6u);
    ExpectQuad(v, 0, {{5, 13, 13, 5}, {5, 5, 13, 13}, 0, 0, 1, 1, {~0u, ~0u, ~0u, ~0u}});
    EXPECT_EQ(render::Texture_GetSlot(empty)->width, 8);
    EXPECT_EQ(render::Texture_GetSlot(empty)->uScale, 0.125f);

    // An entry's zero target size becomes 1 in place.
    TexturePageEntry flat = entry;
    flat.targetWidth = 0;
    ASSERT_TRUE(render::Texture_DrawPageEntry(&flat, 0, 0));
    EXPECT_EQ(flat.targetWidth, 1);
    v = Drawn24();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 3.0f); // x offset 2 plus width 1
}

TEST_F(TextureDrawing, PartsInTheTrimmedMarginDrawNothing) {
    EXPECT_TRUE(render::Texture_DrawPageEntryPart(&margin, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(render::Texture_DrawPageEntryGeneral(&margin, 0, 0, 4, 4, 0, 0, 1, 1, 0, 1, 2, 3, 4, 1));
    EXPECT_TRUE(Drawn24().empty());
}

TEST_F(TextureDrawing, UnusableTexturesAreRefused) {
    TexturePageEntry stale = entry;
    stale.texture = 40;
    render::Texture_Free(image);
    // The last row's tile is 256 * 0.001 = 0.256 pixels wide and is refused, whereas a page entry
    // at the same scale is accepted and cut at the cap in TinyTilesAreCutAtTheCapAndLoggedOnce.
    const struct {
        const char* name;
        std::function<bool()> draw;
    } cases[] = {
        {"freed id", [&] { return render::Texture_Draw(image, 0, 0); }},
        {"negative id", [] { return render::Texture_DrawExt(-1, 0, 0, 0, 0, 1, 1, 0, 0, 1); }},
        {"id past the table", [] { return render::Texture_DrawPart(99, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1); }},
        {"no entry", [] { return render::Texture_DrawPageEntry(nullptr, 0, 0); }},
        {"entry of a missing texture",
         [&] { return render::Texture_DrawPageEntryGeneral(&stale, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); }},
        {"tiled with a negative scale",
         [&] { return render::Texture_DrawPageEntryTiled(&entry, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 0, 0, 0, 1); }},
        {"tiled plain texture of zero tile width",
         [&] { return render::Texture_DrawTiled(page, 0, 0, 0, 0, 0.001f, 1, true, true, 0, 0, 64, 64, 0, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.draw());
    }
    EXPECT_TRUE(Drawn24().empty());
}

TEST_F(TextureDrawing, TiledTexturesAnchorAtTheRoundedPosition) {
    const int tile = MakeTexture(16, 16);
    // 37.6 rounds to 38; 38 mod 16 = 6, taken into (-16, 0] as -10.
    ASSERT_TRUE(render::Texture_DrawTiled(tile, 0, 0, 37.6f, 0, 1, 1, true, false, 0, 0, 40, 16, 0xFFFFFF, 0.5f));
    std::vector<TriangleVertex> v = Drawn24();
    ASSERT_EQ(v.size(), 4u * 6u); // four fans, each drawn as two triangles
    // From -10 in steps of 16 the fourth column, at 38, still begins inside the 40-wide area; a
    // fifth at 54 would not.
    const float expected[4] = {-10, 6, 22, 38};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(v[size_t(column) * 6].x, expected[column]);
        EXPECT_EQ(v[size_t(column) * 6].colour, 0x80FFFFFFu); // 127.5 rounds to even
    }
    // A half rounds to even: 36.5 anchors at 36 (4, taken in as -12), not 37.
    ASSERT_TRUE(render::Texture_DrawTiled(tile, 0, 0, 36.5f, 0, 1, 1, true, false, 0, 0, 40, 16, 0xFFFFFF, 1));
    v = Drawn24();
    ASSERT_EQ(v.size(), 4u * 6u);
    EXPECT_EQ(v[0].x, -12.0f);
    EXPECT_EQ(v[6].x, 4.0f);
    // Vertically tiled from y = 0 inside an area starting at 40: rows are
    // raised to 32 and then cover the area.
    ASSERT_TRUE(render::Texture_DrawTiled(tile, 0, 0, 0, 0, 1, 1, false, true, 0, 40, 16, 20, 0xFFFFFF, 1));
    v = Drawn24();
    // The area's last two numbers are a width and a height, so it ends at 40 + 20 = 60; rows at 32
    // and 48 reach 64.
    ASSERT_EQ(v.size(), 2u * 6u);
    EXPECT_EQ(v[0].y, 32.0f);
    EXPECT_EQ(v[6].y, 48.0f);
    // Starting right of the area: nothing, yet success.
    EXPECT_TRUE(render::Texture_DrawTiled(tile, 0, 0, 50, 0, 1, 1, false, false, 0, 0, 40, 16, 0xFFFFFF, 1));
    EXPECT_TRUE(Drawn24().empty());
}

TEST_F(TextureDrawing, TiledEntriesCoverTheViewArea) {
    Graphics_SetViewAreaRect(1, 1, 63, 31, 0); // whole pixels 0, 0, 64, 32
    ASSERT_EQ(Graphics_ViewArea().right, 64);
    ASSERT_TRUE(render::Texture_DrawPageEntryTiled(&entry, 0, 0, 5, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    const std::vector<TriangleVertex> v = Drawn24();
    // fmod(5, 24) - 24 = -19 with 5 columns; -16 with 4 rows.
    ASSERT_EQ(v.size(), 20u * 6u);
    // Columns step by the 24-pixel frame, and the trimmed offset is added on top: -19 + 2 = -17
    // and -16 + 3 = -13. The fifth column stands at -17 + 4 * 24 = 79 and the fourth row at -13 +
    // 3 * 16 = 35.
    EXPECT_EQ(v[0].x, -17.0f);
    EXPECT_EQ(v[0].y, -13.0f);
    EXPECT_EQ(v[v.size() - 6].x, 79.0f);
    EXPECT_EQ(v[v.size() - 6].y, 35.0f);
    EXPECT_EQ(v[v.size() - 4].x, 99.0f);

    // Without tiling flags, or under a perspective camera, one image.
    ASSERT_TRUE(render::Texture_DrawPageEntryTiled(&entry, 0, 0, 5, 0, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Drawn24().size(), 6u);
    Game_Header().newMode = true;
    render::TextureDraw_SetPerspectiveCameraQuery([] { return true; });
    ASSERT_TRUE(render::Texture_DrawPageEntryTiled(&entry, 0, 0, 5, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    // TextureGpuTest::TearDown resets the camera query but does not itself touch this flag, so it
    // goes back here.
    Game_Header().newMode = false;
    EXPECT_EQ(Drawn24().size(), 6u);
}

TEST_F(TextureDrawing, TinyTilesAreCutAtTheCapAndLoggedOnce) {
    Graphics_SetViewAreaRect(1, 1, 63, 31, 0);
    // At a scale of 0.001 a cell is 0.024 x 0.016 pixels, which would take thousands of columns
    // and rows to cover 64 x 32. Both passes stop at 100 quads, and TearDown restores the cap.
    render::TextureDraw_SetTileQuadCap(100);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(render::Texture_DrawPageEntryTiled(&entry, 0, 0, 0, 0, 0.001f, 0.001f, true, true, 0, 0, 0, 0,
                                                       0xFFFFFF, 1));
    EXPECT_EQ(Drawn24().size(), 2u * 100u * 6u);
    size_t logged = 0;
    for (size_t at = log.text.find("Tiled drawing cut"); at != std::string::npos;
         at = log.text.find("Tiled drawing cut", at + 1))
        ++logged;
    EXPECT_EQ(logged, 1u);
}

TEST_F(TextureDrawing, LongTiledRunsSplitIntoWholeQuads) {
    // 100 x 200 cells: more vertices than one run holds.
    Graphics_SetViewAreaRect(1, 1, 2399, 3199, 0); // 0, 0, 2400, 3200
    ASSERT_TRUE(render::Texture_DrawPageEntryTiled(&entry, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    VertexBuilder_Submit();
    size_t quads = 0;
    for (const BatchObservation& b : GpuTest_Batches()) {
        EXPECT_EQ(b.vertexCount % 6, 0u);
        quads += b.vertexCount / 6;
    }
    // 2400 / 24 = 100 columns and 3200 / 16 = 200 rows, plus two more each way to cover the edges.
    EXPECT_EQ(quads, 102u * 202u);
}

TEST_F(TextureDrawing, SeamCallsReachTheBatch) {
    // The assets' draw calls go through the installed back end.
    ASSERT_TRUE(Texture_DrawExt(image, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(VertexBuilder_PendingCount(), 6);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
    ASSERT_EQ(GpuTest_Batches().size(), 1u);
    EXPECT_EQ(GpuTest_Batches()[0].texture, render::Texture_GetTexture(image));
    Graphics_SetDrawDepth(0.25f);
    EXPECT_EQ(Render_Services().DrawDepth(), 0.25f);
    ASSERT_TRUE(Texture_DrawPageEntry(&entry, 0, 0));
    // The quad drawn earlier is still on record, because the batches were read without clearing
    // them, so the newest vertex is taken from the back.
    EXPECT_EQ(Drawn24().back().z, 0.25f);
    // A part of an entry with no target width is nothing; the entry keeps 0.
    TexturePageEntry flat = entry;
    flat.targetWidth = 0;
    EXPECT_TRUE(Texture_DrawPageEntryPart(&flat, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1));
    EXPECT_EQ(flat.targetWidth, 0);
    EXPECT_TRUE(Drawn24().empty());
}

} // namespace

namespace {

TEST_F(TextureDrawing, SeamStripsAndTrianglesReachTheBatch) {
    // A strip longer than the batch holds goes in pieces sharing a vertex.
    std::vector<ColourVertex> strip(20000);
    // x is the vertex's index, so the vertex shared at the join can be recognised; the numbers are
    // small enough to be exact in a float.
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = ColourVertex{float(i), 1.0f, 0.0f, 0xFF0000FFu};
    Render_Services().DrawLineStrip(strip.data(), strip.size());
    VertexBuilder_Submit();
    ASSERT_EQ(GpuTest_Batches().size(), 2u);
    const BatchObservation& first = GpuTest_Batches()[0];
    const BatchObservation& second = GpuTest_Batches()[1];
    EXPECT_EQ(first.kind, PR_LINESTRIP);
    EXPECT_EQ(first.vertexCount + second.vertexCount, 20001u);
    ColourVertex last, next;
    std::memcpy(&last, first.bytes.data() + first.bytes.size() - 16, 16);
    std::memcpy(&next, second.bytes.data(), 16);
    EXPECT_EQ(last.x, next.x);
    GpuTest_Batches().clear();

    // Triangles keep their coordinates; a trailing partial triangle is dropped.
    const TriangleVertex tri[4] = {{0, 0, 1, 1, 2, 0}, {1, 0, 2, 3, 4, 0}, {1, 1, 3, 5, 6, 0}, {0, 1, 4, 7, 8, 0}};
    ASSERT_TRUE(Texture_DrawTriangles(TextureSource{nullptr, image}, tri, 4));
    Texture_DrawColouredTriangles(tri, 3);
    VertexBuilder_Submit();
    ASSERT_EQ(GpuTest_Batches().size(), 2u);
    EXPECT_EQ(GpuTest_Batches()[0].texture, render::Texture_GetTexture(image));
    EXPECT_EQ(GpuTest_Batches()[0].vertexCount, 3u);
    EXPECT_EQ(GpuTest_Batches()[1].texture, GR_WhiteTexture());
    TriangleVertex seen;
    std::memcpy(&seen, GpuTest_Batches()[0].bytes.data() + 24, 24);
    // This is the second vertex, 24 bytes in. Its initialiser {1, 0, 2, 3, 4, 0} shows the member
    // order: the third value is the colour, the fourth the x.
    EXPECT_EQ(seen.x, 3.0f);
    EXPECT_EQ(seen.colour, 2u);
}

} // namespace
