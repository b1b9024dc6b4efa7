#include "GlTestSupport.h"
#include "support/ReusePolicy.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t GlDeviceTest_At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels.at(size_t(y) * GlDeviceTest::kWidth + size_t(x));
}

TEST_F(GlDeviceTest, ClearAndRectsLandWhereTheRoomPutsThem) {
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    GlTest_Rect(10, 20, 30, 40, 0xFF0000FFu); // red, top-left area
    GlTest_Rect(100, 80, 20, 10, 0xFF00FF00u);
    std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(GlDeviceTest_At(pixels, 0, 0), 0xFF000000u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 10, 20), 0xFF0000FFu);
    EXPECT_EQ(GlDeviceTest_At(pixels, 39, 59), 0xFF0000FFu);
    EXPECT_EQ(GlDeviceTest_At(pixels, 40, 60), 0xFF000000u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 9, 20), 0xFF000000u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 110, 85), 0xFF00FF00u);
    EXPECT_TRUE(GlTest_Messages().empty());
}

TEST_F(GlDeviceTest, TexturedQuadSamplesTopRowAtVZero) {
    std::vector<uint32_t> image(4 * 4, 0xFFFF0000u); // blue
    for (int x = 0; x < 4; x++) image[x] = 0xFF00FFFFu; // top row yellow
    GR_Texture* texture = GR_Texture_CreateFromPixels(image.data(), 4, 4, nullptr);
    Graphics_SetInterpolation(false);
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    GlTest_Quad(texture, 0, 0, 40, 40, 0xFFFFFFFFu);
    std::vector<uint32_t> pixels = ReadScreen();
    EXPECT_EQ(GlDeviceTest_At(pixels, 5, 2), 0xFF00FFFFu);
    EXPECT_EQ(GlDeviceTest_At(pixels, 5, 30), 0xFFFF0000u);
}

TEST_F(GlDeviceTest, ViewportClearDrawsOnlyInside) {
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    Graphics_SetViewport(20, 30, 40, 20);
    GR_Clear(0xFFFFFFFFu, 1.0f, 0, 1);
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    std::vector<uint32_t> pixels = ReadScreen();
    EXPECT_EQ(GlDeviceTest_At(pixels, 25, 35), 0xFFFFFFFFu);
    EXPECT_EQ(GlDeviceTest_At(pixels, 59, 49), 0xFFFFFFFFu);
    EXPECT_EQ(GlDeviceTest_At(pixels, 60, 35), 0xFF000000u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 25, 29), 0xFF000000u);
}

TEST_F(GlDeviceTest, PresentAndReadBackOfTheBackBuffer) {
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    GlTest_Rect(0, 0, 10, 10, 0xFF00FF00u);
    End_Frame(true);
    std::vector<uint8_t> back(size_t(kWidth) * kHeight * 4);
    ASSERT_GE(GR_Device()->ReadTexture(gpu::kNone, 0, 0, kWidth, kHeight, back.data()), 0);
    // Top-left stays top-left through the blit.
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_EQ(back[0], 0x00);
    size_t last = (size_t(kHeight - 1) * kWidth + (kWidth - 1)) * 4;
    EXPECT_EQ(back[last], 0xFF);
}

TEST_F(GlDeviceTest, RenderTargetWithDepth) {
    GR_Texture* surface = GR_Texture_Create(32, 32, 0, kTexCreateRenderTarget | kTexCreateDepth, 6);
    GR_PushRenderTargets();
    GR_SetRenderTarget(0, surface);
    GR_SetViewport(0, 0, 32, 32);
    GR_Clear(0xFF336699u, 1.0f, 0, 3);
    uint32_t* block = GR_Texture_GrabRegion(surface, 0, 0, 32, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xFF336699u);
    EXPECT_EQ(block[32 * 32 - 1], 0xFF336699u);
    MemoryManager::Free(block);
    GR_PopRenderTargets();
    GR_SetViewport(0, 0, kWidth, kHeight);
    EXPECT_TRUE(GlTest_Messages().empty());
}

// A surface made after one of its size was freed takes the freed one's GPU
// objects; it reads all zero, as a fresh one does, not what was drawn.
TEST_F(GlDeviceTest, AReusedRenderTargetReadsAsAFreshOne) {
    ReusePolicyScope reuse;
    for (uint32_t flags : {uint32_t(kTexCreateRenderTarget), kTexCreateRenderTarget | kTexCreateDepth}) {
        GR_Texture* first = GR_Texture_Create(32, 16, 0, flags, 6);
        GR_PushRenderTargets();
        GR_SetRenderTarget(0, first);
        GR_SetViewport(0, 0, 32, 16);
        GR_Clear(0xFF336699u, 1.0f, 0, 3);
        GR_PopRenderTargets();
        ASSERT_NE(first->gpu, nullptr);
        const gpu::Handle handle = first->gpu->texture;
        GR_Texture_Free(first);
        GR_Texture* second = GR_Texture_Create(32, 16, 0, flags, 6);
        uint32_t* block = GR_Texture_GrabRegion(second, 0, 0, 32, 16);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(second->gpu, nullptr);
        EXPECT_EQ(second->gpu->texture, handle) << flags;
        EXPECT_EQ(std::count(block, block + 32 * 16, 0u), 32 * 16) << flags;
        MemoryManager::Free(block);
        GR_Texture_Free(second);
    }
    GR_SetViewport(0, 0, kWidth, kHeight);
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Draws start further and further into the batch's ring buffer and
// alternate between two vertex layouts; each must read its own vertices.
// Then a draw straight from a buffer whose vertices begin part-way into a
// stride.
TEST_F(GlDeviceTest, DrawsReadTheirOwnVerticesAtAnyOffsetAndLayout) {
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    const struct {
        bool textured;
        float x;
        uint32_t colour;
    } draws[] = {{false, 0, 0xFF0000FFu}, {true, 20, 0xFF00FF00u}, {false, 40, 0xFFFF0000u},
                 {false, 60, 0xFF00FFFFu}, {true, 80, 0xFFFF00FFu}};
    for (const auto& d : draws) {
        if (d.textured)
            GlTest_Quad(GR_WhiteTexture(), d.x, 0, 10, 10, d.colour);
        else
            GlTest_Rect(d.x, 0, 10, 10, d.colour);
        VertexBuilder_Submit();
    }
    gpu::Device* device = GR_Device();
    const gpu::VertexElement colour16[] = {{0, gpu::ElementType::Float3, 0}, {1, gpu::ElementType::UByte4Norm, 12}};
    gpu::Handle layout = 0, buffer = 0;
    ASSERT_GE(device->CreateInputLayout(VertexBuilder_BuiltinProgram(PAIR_COLOUR), colour16, 2, 16, &layout), 0);
    std::vector<uint8_t> bytes(8 + 6 * 16);
    const GlTestVertex16 quad[6] = {{100, 0, 0, 0xFFFFFF00u}, {110, 0, 0, 0xFFFFFF00u}, {110, 10, 0, 0xFFFFFF00u},
                                    {110, 10, 0, 0xFFFFFF00u}, {100, 10, 0, 0xFFFFFF00u}, {100, 0, 0, 0xFFFFFF00u}};
    std::memcpy(bytes.data() + 8, quad, sizeof quad);
    ASSERT_GE(device->CreateVertexBuffer(bytes.size(), false, &buffer), 0);
    device->UpdateBuffer(buffer, bytes.data(), bytes.size());
    device->Draw(gpu::Topology::Triangles, VertexBuilder_BuiltinProgram(PAIR_COLOUR), layout, buffer, 16, 8, 6);
    // And the batch again after it.
    GlTest_Rect(120, 0, 10, 10, 0xFF808080u);
    VertexBuilder_Submit();
    std::vector<uint32_t> pixels = ReadScreen();
    for (const auto& d : draws) EXPECT_EQ(GlDeviceTest_At(pixels, int(d.x) + 5, 5), d.colour) << d.x;
    EXPECT_EQ(GlDeviceTest_At(pixels, 105, 5), 0xFFFFFF00u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 125, 5), 0xFF808080u);
    EXPECT_EQ(GlDeviceTest_At(pixels, 15, 5), 0xFF000000u);
    device->ReleaseBuffer(buffer);
    device->ReleaseInputLayout(layout);
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Going back to a sampler and blend drawn with before binds the objects kept
// from then, which must draw exactly what they drew the first time.
TEST_F(GlDeviceTest, StatesSwitchedBackToDrawAsTheyDidFirst) {
    const std::vector<uint32_t> image = {0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu};
    GR_Texture* texture = GR_Texture_CreateFromPixels(image.data(), 2, 2, nullptr);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> first[2];
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        const int which = round % 2;
        Graphics_SetInterpolation(which == 1);
        Graphics_SetBlendMode(which); // normal, additive
        GR_Clear(0xFF204060u, 1.0f, 0, 1);
        GlTest_Quad(texture, 0, 0, 64, 64, 0x80FFFFFFu);
        std::vector<uint32_t> pixels = ReadScreen();
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
        if (round < 2)
            first[which] = std::move(pixels);
        else
            EXPECT_TRUE(pixels == first[which]);
    }
    EXPECT_FALSE(first[0] == first[1]);
    Graphics_SetInterpolation(false);
    Graphics_SetBlendMode(0);
    EXPECT_TRUE(GlTest_Messages().empty());
}

} // namespace

namespace {

TEST_F(GlDeviceTest, CullModesFollowScreenWinding) {
    // (0,0) -> (40,0) -> (0,40) turns clockwise on a screen whose y grows down.
    const struct {
        int cull;
        bool drawn;
    } cases[] = {{0, true}, {1, false}, {2, true}, {5, true}};
    for (const auto& c : cases) {
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        RenderStates().SetRenderState(RS_CullMode, c.cull);
        auto* v = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 3));
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, 0, 0xFFFFFFFFu};
        v[1] = {40, 0, 0, 0xFFFFFFFFu};
        v[2] = {0, 40, 0, 0xFFFFFFFFu};
        std::vector<uint32_t> pixels = ReadScreen();
        EXPECT_EQ(GlDeviceTest_At(pixels, 5, 5) == 0xFFFFFFFFu, c.drawn) << "cull " << c.cull;
    }
    RenderStates().SetRenderState(RS_CullMode, 0);
}

} // namespace

namespace {

struct GlLitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

TEST_F(GlDeviceTest, LitPairAppliesDirectionalLightAndAmbient) {
    GR_SetLightDirectional(0, 0, 0, 1, 0x0000FF); // red, pointing away from the viewer
    GR_EnableLight(0, true);
    GR_SetAmbientColour(0x200000); // a little blue
    const struct {
        bool lighting;
        uint32_t expected;
    } cases[] = {{true, 0xFF2000FFu}, {false, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        Graphics_SetLighting(c.lighting);
        auto* v = static_cast<GlLitVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 36, 3));
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
        v[1] = {40, 0, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
        v[2] = {0, 40, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
        std::vector<uint32_t> pixels = ReadScreen();
        uint32_t got = GlDeviceTest_At(pixels, 5, 5);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(double((got >> shift) & 0xFF), double((c.expected >> shift) & 0xFF), 1.0)
                << "lighting " << c.lighting << " byte " << shift / 8;
    }
    Graphics_SetLighting(false);
    GR_ResetLights();
}

} // namespace

namespace {

uint64_t g_screenTargetFragments = 0;

// A blended frame read back before the present, and the fragments the
// present itself shaded.
struct ScreenTargetFrame {
    std::vector<uint32_t> pixels;
    uint64_t presentFragments = 0;
};

// The screen target drawn into the window itself reads back the same as a
// texture of its own, and its present shades nothing (the copy into the
// window is gone); a texture screen target costs one shaded window.
TEST_F(GlDeviceTest, AScreenTargetInTheWindowShowsTheSameAndSavesTheCopy) {
    auto drawFrame = [this](ScreenTargetFrame* out) {
        GR_Clear(0xFF203040u, 1.0f, 0, 7);
        GlTest_Rect(10, 10, 60, 40, 0xFF0000FFu);
        Graphics_SetBlendMode(0);
        GlTest_Rect(40, 30, 60, 40, 0x8000FF00u);
        VertexBuilder_Submit();
        out->pixels = ReadScreen();
        Graphics_EndScene();
        gpu::GlDevice_SetFrameObserver([](uint64_t, void*) {}, nullptr);
        GR_Device()->Present(0); // the frame's own fragments are counted up to here
        gpu::GlDevice_SetFrameObserver(
            [](uint64_t fragments, void*) { g_screenTargetFragments = fragments; }, nullptr);
        GR_PresentFrame();
        gpu::GlDevice_SetFrameObserver(nullptr, nullptr);
        out->presentFragments = g_screenTargetFragments;
        ASSERT_TRUE(Start_Frame());
    };
    ASSERT_TRUE(GR_ScreenTargetIsWindow()) << "llvmpipe's window has alpha, depth and stencil";
    ScreenTargetFrame window, texture;
    drawFrame(&window);
    Graphics_EndScene();
    GR_SetScreenTargetWindowAllowed(false);
    GR_ResizeScreenTarget();
    ASSERT_TRUE(Start_Frame());
    EXPECT_FALSE(GR_ScreenTargetIsWindow());
    drawFrame(&texture);
    GR_SetScreenTargetWindowAllowed(true);
    ASSERT_EQ(window.pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(window.pixels, texture.pixels);
    EXPECT_EQ(window.presentFragments, 0u);
    EXPECT_EQ(texture.presentFragments, uint64_t(kWidth * kHeight));
}

// The window's depth and stencil clear waits for a draw that tests them; a
// draw in between that tests nothing must not lose it. The second green
// rectangle passes only if the clear between the two tested draws reached
// the buffer the first one wrote.
TEST_F(GlDeviceTest, AWindowDepthOrStencilClearReachesTheNextTestedDraw) {
    struct Case {
        const char* name;
        bool depth, stencil;
    };
    const Case cases[] = {{"depth", true, false}, {"stencil", false, true}, {"both", true, true}};
    ASSERT_TRUE(GR_ScreenTargetIsWindow());
    D3DStateCache& cache = StateCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_Clear(0xFF000000u, 1.0f, 0, 3);
        cache.SetRenderState(RS_ZTestEnable, c.depth);
        cache.SetRenderState(RS_ZWriteEnable, c.depth);
        cache.SetRenderState(RS_ZFunc, 2);         // less
        cache.SetRenderState(RS_StencilEnable, c.stencil);
        cache.SetRenderState(RS_StencilFunc, 3);   // equal to the reference...
        cache.SetRenderState(RS_StencilRef, 0);    // ...which is the clear's value
        cache.SetRenderState(RS_StencilPass, 3);   // replace with the reference
        GlTest_Rect(10, 10, 40, 30, 0xFF0000FFu);
        VertexBuilder_Submit();
        if (c.stencil) {
            // Mark what was drawn so that the equal test fails there.
            cache.SetRenderState(RS_ZTestEnable, 0);
            cache.SetRenderState(RS_StencilFunc, 8);
            cache.SetRenderState(RS_StencilRef, 1);
            GlTest_Rect(10, 10, 40, 30, 0xFF0000FFu);
            VertexBuilder_Submit();
            cache.SetRenderState(RS_ZTestEnable, c.depth);
        }
        GR_Clear(0, 1.0f, 0, 2);
        cache.SetRenderState(RS_ZTestEnable, 0);
        cache.SetRenderState(RS_StencilEnable, 0);
        GlTest_Rect(100, 80, 10, 10, 0xFFFFFFFFu); // tests nothing
        VertexBuilder_Submit();
        cache.SetRenderState(RS_ZTestEnable, c.depth);
        cache.SetRenderState(RS_StencilEnable, c.stencil);
        cache.SetRenderState(RS_StencilFunc, 3);
        cache.SetRenderState(RS_StencilRef, 0);
        GlTest_Rect(10, 10, 40, 30, 0xFF00FF00u);
        VertexBuilder_Submit();
        cache.SetRenderState(RS_ZTestEnable, 0);
        cache.SetRenderState(RS_ZWriteEnable, 0);
        cache.SetRenderState(RS_StencilEnable, 0);
        cache.SetRenderState(RS_StencilFunc, 8);
        cache.SetRenderState(RS_StencilPass, 1);
        const std::vector<uint32_t> pixels = ReadScreen();
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
        EXPECT_EQ(GlDeviceTest_At(pixels, 20, 20), 0xFF00FF00u);
        EXPECT_EQ(GlDeviceTest_At(pixels, 105, 85), 0xFFFFFFFFu);
    }
    EXPECT_TRUE(GlTest_Messages().empty());
}

} // namespace
