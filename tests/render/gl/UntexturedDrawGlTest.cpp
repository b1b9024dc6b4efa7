// Primitives drawn with the white texture take the built-in programs without
// the texture fetch; their pixels must be the very ones the textured
// programs give. A white texture of the test's own keeps the textured
// programs, so the same draw through both is compared byte for byte.

#include "GlTestSupport.h"

#include <algorithm>

namespace {

constexpr int kSide = 24;

struct UntexturedLitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

struct UntexturedCase {
    const char* name;
    uint32_t stride;   // 24: textured pair; 36: full pair, or lit with lighting on
    bool lighting;
    bool blend;
    int blendMode;
    bool alphaTest;
    bool fog;
};

// A quad with a different colour and alpha at each corner, so every pixel
// is interpolated, and a triangle over it that blends with it.
void Untextured_Draw(GR_Texture* texture, uint32_t stride) {
    const float xs[4] = {1, kSide - 1, kSide - 1, 1}, ys[4] = {1, 1, kSide - 1, kSide - 1};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    const uint32_t colours[4] = {0x00FF8040u, 0x8040FF20u, 0xFF2080FFu, 0x40FFFFFFu};
    const int order[9] = {0, 1, 2, 2, 3, 0, 0, 2, 1};
    if (stride == 24) {
        auto* v = static_cast<GlTestVertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, 9));
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 9; i++) {
            const int k = order[i];
            v[i] = {us[k], vs[k], i < 6 ? colours[k] : colours[(k + 1) % 4], xs[k], ys[k], 0};
        }
    } else {
        auto* v = static_cast<UntexturedLitVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 36, 9));
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 9; i++) {
            const int k = order[i];
            v[i] = {xs[k], ys[k], 0, 0, 0, -1, i < 6 ? colours[k] : colours[(k + 1) % 4], us[k], vs[k]};
        }
    }
}

// The case drawn into a small surface over a backdrop, read back.
// Back on the screen's target and view; the surface's pixels.
// A 4 x 4 white texture of the test's own: drawing with it never takes the
// untextured or unblended shortcuts the built-in white texture may take.
GR_Texture* Untextured_OwnWhite() {
    const std::vector<uint32_t> whitePixels(4 * 4, 0xFFFFFFFFu);
    return GR_Texture_CreateFromPixels(whitePixels.data(), 4, 4, nullptr);
}

// Fails at the first pixel where two frames of the same size differ.
void Untextured_ExpectSamePixels(const std::vector<uint32_t>& a, const char* aName, const std::vector<uint32_t>& b,
                                 const char* bName) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "pixel (" << i % kSide << ", " << i / kSide << "): " << std::hex << a[i] << " " << aName
                          << ", " << b[i] << " " << bName;
            return;
        }
}

std::vector<uint32_t> Untextured_EndFrame(GR_Texture* surface) {
    GR_PopRenderTargets();
    GR_SetViewport(0, 0, GlDeviceTest::kWidth, GlDeviceTest::kHeight);
    Graphics_SetDefaultView(0, 0, GlDeviceTest::kWidth, GlDeviceTest::kHeight, 0);
    std::vector<uint32_t> pixels;
    if (uint32_t* block = GR_Texture_GrabRegion(surface, 0, 0, kSide, kSide)) {
        pixels.assign(block, block + kSide * kSide);
        MemoryManager::Free(block);
    }
    return pixels;
}

std::vector<uint32_t> Untextured_Frame(const UntexturedCase& c, GR_Texture* surface, GR_Texture* texture,
                                       bool* sampledWhite) {
    GR_PushRenderTargets();
    GR_SetRenderTarget(0, surface);
    GR_SetViewport(0, 0, kSide, kSide);
    Graphics_SetDefaultView(0, 0, kSide, kSide, 0);
    GR_Clear(0x80336699u, 1.0f, 0, 1);
    GlTest_Rect(0, 0, kSide / 2, kSide, 0xC0F0A050u);
    VertexBuilder_Submit();
    RenderStateManager& rs = RenderStates();
    rs.SetRenderState(RS_BlendEnable, c.blend);
    Graphics_SetBlendMode(c.blendMode);
    rs.SetRenderState(RS_AlphaTestEnable, c.alphaTest);
    rs.SetRenderState(RS_AlphaRef, 0x50);
    Graphics_SetFog(c.fog, 0x2040E0, -20, 30);
    Graphics_SetLighting(c.lighting);
    Untextured_Draw(texture, c.stride);
    VertexBuilder_Submit();
    *sampledWhite = GR_StageSamplesWhite(0);
    rs.SetRenderState(RS_BlendEnable, 1);
    Graphics_SetBlendMode(0);
    rs.SetRenderState(RS_AlphaTestEnable, 0);
    Graphics_SetFog(false, 0, 0, 0);
    Graphics_SetLighting(false);
    return Untextured_EndFrame(surface);
}

TEST_F(GlDeviceTest, UntexturedDrawsMatchTexturedOnesByteForByte) {
    GR_Texture* ownWhite = Untextured_OwnWhite();
    GR_Texture* surface = GR_Texture_Create(kSide, kSide, 0, kTexCreateRenderTarget, 6);
    ASSERT_NE(ownWhite, nullptr);
    ASSERT_NE(surface, nullptr);
    GR_SetLightDirectional(0, 0, 0, 1, 0x4080C0);
    GR_EnableLight(0, true);
    GR_SetAmbientColour(0x102030);
    const UntexturedCase cases[] = {
        {"opaque, no blending", 24, false, false, 0, false, false},
        {"normal blending", 24, false, true, 0, false, false},
        {"additive blending", 24, false, true, 1, false, false},
        {"subtractive blending", 24, false, true, 2, false, false},
        {"alpha test", 24, false, true, 0, true, false},
        {"fog", 24, false, true, 0, false, true},
        {"alpha test and fog", 24, false, false, 0, true, true},
        {"full layout", 36, false, true, 0, false, false},
        {"full layout, alpha test", 36, false, true, 3, true, false},
        {"lit layout", 36, true, true, 0, false, true},
    };
    for (const UntexturedCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool untextured = false, textured = true;
        const std::vector<uint32_t> viaWhite = Untextured_Frame(c, surface, GR_WhiteTexture(), &untextured);
        const std::vector<uint32_t> viaOwn = Untextured_Frame(c, surface, ownWhite, &textured);
        EXPECT_TRUE(untextured) << "the white texture's draw took the untextured program";
        EXPECT_FALSE(textured);
        ASSERT_EQ(viaWhite.size(), size_t(kSide * kSide));
        ASSERT_EQ(viaOwn.size(), viaWhite.size());
        // The draw changed the backdrop, so the comparison is of drawn pixels.
        EXPECT_NE(viaWhite[size_t(kSide / 2) * kSide + kSide / 2], viaWhite[0]);
        Untextured_ExpectSamePixels(viaWhite, "untextured", viaOwn, "textured");
    }
    GR_ResetLights();
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Textured and untextured batches one after another into one target: each
// batch shows its own texture, none keeps the other's program.
TEST_F(GlDeviceTest, TexturedAndUntexturedBatchesAlternate) {
    std::vector<uint32_t> image(4 * 4);
    for (int i = 0; i < 16; i++) image[size_t(i)] = (i / 4) % 2 == 0 ? 0xFF0000FFu : 0xFF00FF00u; // red, green rows
    GR_Texture* stripes = GR_Texture_CreateFromPixels(image.data(), 4, 4, nullptr);
    ASSERT_NE(stripes, nullptr);
    Graphics_SetInterpolation(false);
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    const struct {
        GR_Texture* texture;
        uint32_t colour;
    } draws[] = {{stripes, 0xFFFFFFFFu}, {GR_WhiteTexture(), 0xFFFF0000u}, {stripes, 0xFFFFFFFFu},
                 {nullptr, 0xFF00FFFFu},  {stripes, 0xFF808080u},           {GR_WhiteTexture(), 0xFFFFFF00u}};
    float x = 0;
    for (const auto& d : draws) {
        GlTest_Quad(d.texture, x, 0, 16, 16, d.colour);
        VertexBuilder_Submit();
        x += 20;
    }
    Graphics_SetInterpolation(true);
    const std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    auto at = [&](int px, int py) { return pixels[size_t(py) * kWidth + size_t(px)]; };
    x = 0;
    for (const auto& d : draws) {
        SCOPED_TRACE(int(x));
        const int left = int(x) + 8;
        if (d.texture == stripes) {
            // Rows 0-3 of the quad sample the texture's red row, 4-7 its green one.
            const uint32_t red = d.colour == 0xFFFFFFFFu ? 0xFF0000FFu : 0xFF000080u;
            const uint32_t green = d.colour == 0xFFFFFFFFu ? 0xFF00FF00u : 0xFF008000u;
            EXPECT_EQ(at(left, 2), red);
            EXPECT_EQ(at(left, 6), green);
        } else {
            EXPECT_EQ(at(left, 2), d.colour);
            EXPECT_EQ(at(left, 6), d.colour);
        }
        x += 20;
    }
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Opaque and translucent rectangles in turn, overlapping, so a draw that
// skipped its blend wrongly, or left blending off for the next draw, shows.
std::vector<uint32_t> Untextured_OpaqueFrame(GR_Texture* texture, GR_Texture* surface, int blendMode, bool alphaTest) {
    GR_PushRenderTargets();
    GR_SetRenderTarget(0, surface);
    GR_SetViewport(0, 0, kSide, kSide);
    Graphics_SetDefaultView(0, 0, kSide, kSide, 0);
    GR_Clear(0x80336699u, 1.0f, 0, 1);
    Graphics_SetBlendMode(blendMode);
    RenderStates().SetRenderState(RS_AlphaTestEnable, alphaTest);
    RenderStates().SetRenderState(RS_AlphaRef, 0x50);
    const uint32_t colours[] = {0xFF2080F0u, 0x90F0A050u, 0xFF40C020u, 0x30FFFFFFu, 0xFFFFFFFFu, 0xC0102030u};
    for (int i = 0; i < 6; i++) {
        GlTest_Quad(texture, float(i * 3), float(i * 2), 10, 12, colours[i]);
        VertexBuilder_Submit();
    }
    Graphics_SetBlendMode(0);
    RenderStates().SetRenderState(RS_AlphaTestEnable, 0);
    return Untextured_EndFrame(surface);
}

// Opaque untextured draws go unblended where the blend could not change
// them; the frame must be the one a texture of the test's own (never
// unblended) gives, byte for byte.
TEST_F(GlDeviceTest, UnblendedOpaqueDrawsMatchBlendedOnes) {
    GR_Texture* ownWhite = Untextured_OwnWhite();
    GR_Texture* surface = GR_Texture_Create(kSide, kSide, 0, kTexCreateRenderTarget, 6);
    ASSERT_NE(ownWhite, nullptr);
    ASSERT_NE(surface, nullptr);
    const struct {
        const char* name;
        int blendMode;
        bool alphaTest;
    } cases[] = {{"normal", 0, false},
                 {"additive", 1, false},
                 {"subtractive", 2, false},
                 {"zero source", 3, false},
                 {"normal, alpha test", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> viaWhite = Untextured_OpaqueFrame(GR_WhiteTexture(), surface, c.blendMode,
                                                                      c.alphaTest);
        const std::vector<uint32_t> viaOwn = Untextured_OpaqueFrame(ownWhite, surface, c.blendMode, c.alphaTest);
        ASSERT_EQ(viaWhite.size(), size_t(kSide * kSide));
        ASSERT_EQ(viaOwn.size(), viaWhite.size());
        Untextured_ExpectSamePixels(viaWhite, "untextured", viaOwn, "textured");
    }
    // On the screen target too, after the surface: an opaque rectangle, then
    // a translucent one over it that must still blend.
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    GlTest_Rect(40, 40, 20, 20, 0xFF0000FFu);
    VertexBuilder_Submit();
    GlTest_Rect(50, 40, 20, 20, 0x8000FF00u);
    VertexBuilder_Submit();
    const std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    auto at = [&](int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; };
    EXPECT_EQ(at(45, 45), 0xFF0000FFu);
    const uint32_t mixed = at(55, 45), beside = at(65, 45);
    EXPECT_NE(mixed & 0xFFu, 0u) << std::hex << mixed;   // red still shows through
    EXPECT_NE(mixed & 0xFF00u, 0u) << std::hex << mixed; // green laid over it
    EXPECT_NE(mixed, beside);
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Batches of one colour take flat programs; each must give the pixels the
// interpolating textured program gives over a white texture of the test's
// own. Slanted triangles of several sizes, so fragments sit at every kind of
// place between their corners, with fog (still interpolated) and alpha test.
std::vector<uint32_t> Untextured_OneColourFrame(uint32_t stride, GR_Texture* texture, GR_Texture* surface,
                                                uint32_t colour, bool fog, bool alphaTest) {
    GR_PushRenderTargets();
    GR_SetRenderTarget(0, surface);
    GR_SetViewport(0, 0, kSide, kSide);
    Graphics_SetDefaultView(0, 0, kSide, kSide, 0);
    GR_Clear(0x80336699u, 1.0f, 0, 1);
    Graphics_SetFog(fog, 0x2040E0, -20, 30);
    RenderStates().SetRenderState(RS_AlphaTestEnable, alphaTest);
    RenderStates().SetRenderState(RS_AlphaRef, 0x50);
    const float corners[9][3] = {{0.5f, 1.3f, 0},  {22.7f, 3.1f, 9},    {7.2f, 23.6f, 25},
                                 {13.1f, 0.2f, 3}, {23.9f, 17.4f, 14},  {2.6f, 11.8f, 30},
                                 {9.0f, 9.0f, -5}, {15.5f, 21.25f, 40}, {20.3f, 8.6f, 7}};
    if (stride == 16) {
        auto* v = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 9));
        if (v)
            for (int i = 0; i < 9; i++)
                v[i] = {corners[i][0], corners[i][1], corners[i][2], colour};
    } else {
        auto* v = static_cast<GlTestVertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, 9));
        if (v)
            for (int i = 0; i < 9; i++)
                v[i] = {corners[i][0] / kSide, corners[i][1] / kSide, colour, corners[i][0], corners[i][1],
                        corners[i][2]};
    }
    VertexBuilder_Submit();
    Graphics_SetFog(false, 0, 0, 0);
    RenderStates().SetRenderState(RS_AlphaTestEnable, 0);
    return Untextured_EndFrame(surface);
}

TEST_F(GlDeviceTest, OneColourDrawsMatchInterpolatedOnesByteForByte) {
    GR_Texture* ownWhite = Untextured_OwnWhite();
    GR_Texture* surface = GR_Texture_Create(kSide, kSide, 0, kTexCreateRenderTarget, 6);
    ASSERT_NE(ownWhite, nullptr);
    ASSERT_NE(surface, nullptr);
    const struct {
        const char* name;
        uint32_t colour;
        bool fog, alphaTest;
    } cases[] = {
        {"opaque", 0xFF2080F0u, false, false},           {"translucent", 0x90F0A050u, false, false},
        {"odd channels", 0x7F01FE81u, false, false},     {"fog", 0xC040C020u, true, false},
        {"alpha test passes", 0x60FFFFFFu, false, true}, {"alpha test fails", 0x40102030u, false, true},
        {"fog and alpha test", 0xFF808080u, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> viaOwn =
            Untextured_OneColourFrame(24, ownWhite, surface, c.colour, c.fog, c.alphaTest);
        ASSERT_EQ(viaOwn.size(), size_t(kSide * kSide));
        if (!c.alphaTest || (c.colour >> 24) > 0x50) {
            EXPECT_NE(viaOwn[size_t(kSide / 2) * kSide + kSide / 2], viaOwn[0]) << "the draw shows";
        }
        for (uint32_t stride : {16u, 24u}) {
            SCOPED_TRACE(stride);
            const std::vector<uint32_t> flat =
                Untextured_OneColourFrame(stride, GR_WhiteTexture(), surface, c.colour, c.fog, c.alphaTest);
            ASSERT_EQ(flat.size(), viaOwn.size());
            Untextured_ExpectSamePixels(flat, "one colour", viaOwn, "interpolated");
        }
    }
    EXPECT_TRUE(GlTest_Messages().empty());
}

} // namespace
