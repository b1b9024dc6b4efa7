#include "GpuTestSupport.h"

#include <cstring>

namespace {

class StateCacheRules : public GpuNullTest {
protected:
    // One untextured triangle, so the batch submits and the cache applies.
    void DrawTriangle() {
        struct V {
            float x, y, z;
            uint32_t c;
        };
        auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 3));
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, 0, 0xFFFFFFFFu};
        v[1] = {1, 0, 0, 0xFFFFFFFFu};
        v[2] = {0, 1, 0, 0xFFFFFFFFu};
        VertexBuilder_Submit();
    }
};

TEST_F(StateCacheRules, UnchangedStatesBuildNoObjects) {
    DrawTriangle();
    Device()->ClearCalls();
    RenderStates().SetRenderState(RS_BlendEnable, 0);
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    DrawTriangle();
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateBlendState"), 0u);
    EXPECT_EQ(Device()->Count("CreateDepthStencilState"), 0u);
    EXPECT_EQ(Device()->Count("CreateRasterState"), 0u);
    EXPECT_EQ(Device()->Count("Draw"), 2u);
}

// Constants are sent again only when their bytes differ from what the
// buffer already holds, but the buffer is bound for every draw; a released
// cache (device loss) sends them afresh.
TEST_F(StateCacheRules, ConstantsAreSentOnlyWhenTheyChange) {
    DrawTriangle();
    Matrix saved[3], identity;
    for (int i = 0; i < 3; i++) GR_GetMatrix(i, &saved[i]);
    Matrix_SetIdentity(&identity);
    const struct {
        const char* name;
        bool change;
        size_t uploads;
    } steps[] = {{"set back to the same matrices", false, 0}, {"other matrices", true, 1},
                 {"the same again", false, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Device()->ClearCalls();
        GR_SetMatrices(&identity, &identity, step.change ? &identity : &saved[MATRIX_PROJECTION]);
        if (!step.change) GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
        DrawTriangle();
        EXPECT_EQ(Device()->Count("UpdateBuffer"), step.uploads);
        EXPECT_GE(Device()->Count("SetConstantBuffer"), 1u);
        if (step.change) {
            // The draws after go back to where they started.
            GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
            DrawTriangle();
        }
    }
    StateCache().Release();
    Device()->ClearCalls();
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateConstantBuffer"), 4u);
    EXPECT_EQ(Device()->Count("UpdateBuffer"), 4u);
}

TEST_F(StateCacheRules, ChangedBlendRebuildsOnlyBlend) {
    DrawTriangle();
    Device()->ClearCalls();
    RenderStates().SetRenderState(RS_SrcBlend, 2);
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateBlendState"), 1u);
    EXPECT_EQ(Device()->Count("ReleaseState"), 1u);
    EXPECT_EQ(Device()->Count("CreateDepthStencilState"), 0u);
    ASSERT_NE(Device()->BlendOf(Device()->BoundBlend()), nullptr);
    EXPECT_EQ(Device()->BlendOf(Device()->BoundBlend())->src, 2);
}

TEST_F(StateCacheRules, BlendFactorMapping) {
    const struct {
        int32_t given, colour, alpha;
    } cases[] = {{1, 1, 1},  {2, 2, 2},   {3, 3, 5},   {4, 4, 6},   {5, 5, 5},   {6, 6, 6},   {7, 7, 7},
                 {8, 8, 8},  {9, 9, 7},   {10, 10, 8}, {11, 11, 11}, {12, 1, 1}, {13, 1, 1}, {14, 14, 14},
                 {15, 15, 15}, {0, 1, 1}, {-3, 1, 1}, {99, 1, 1}};
    D3DStateCache& cache = StateCache();
    for (const auto& c : cases) {
        cache.SetRenderState(RS_SrcBlend, c.given);
        cache.SetRenderState(RS_SrcBlendAlpha, c.given);
        gpu::BlendDesc d = cache.BuildBlend();
        EXPECT_EQ(d.src, c.colour) << c.given;
        EXPECT_EQ(d.srcAlpha, c.alpha) << c.given;
    }
}

TEST_F(StateCacheRules, CullFillCompareAndStencilRemaps) {
    D3DStateCache& cache = StateCache();
    const struct {
        int32_t cull;
        int expected;
    } culls[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : culls) {
        cache.SetRenderState(RS_CullMode, c.cull);
        EXPECT_EQ(cache.BuildRaster().cull, c.expected) << c.cull;
    }
    const struct {
        int32_t fill;
        bool wire;
    } fills[] = {{0, false}, {1, true}, {2, true}, {3, false}, {9, false}};
    for (const auto& f : fills) {
        cache.SetRenderState(RS_FillMode, f.fill);
        EXPECT_EQ(cache.BuildRaster().wireframe, f.wire) << f.fill;
    }
    cache.SetRenderState(RS_ZFunc, 0);
    EXPECT_EQ(cache.BuildDepthStencil().depthFunc, 8);
    cache.SetRenderState(RS_ZFunc, 7);
    EXPECT_EQ(cache.BuildDepthStencil().depthFunc, 7);
    cache.SetRenderState(RS_StencilFail, 9);
    EXPECT_EQ(cache.BuildDepthStencil().failOp, 1);
    cache.SetRenderState(RS_StencilReadMask, int32_t(0x12345678));
    EXPECT_EQ(cache.BuildDepthStencil().readMask, 0x78);
    EXPECT_TRUE(cache.BuildRaster().scissor);
}

TEST_F(StateCacheRules, FogRangeAndPixelMaterial) {
    D3DStateCache& cache = StateCache();
    const struct {
        float start, end, rcp;
    } cases[] = {{0, 100, 0.01f}, {50, 50, 1.0f}, {80, 10, 1.0f}, {-10, 10, 0.05f}};
    for (const auto& c : cases) {
        cache.SetRenderState(RS_FogStart, RenderState_FloatBits(c.start));
        cache.SetRenderState(RS_FogEnd, RenderState_FloatBits(c.end));
        EXPECT_FLOAT_EQ(cache.BuildVertexMaterial().rcpfogrange, c.rcp);
    }
    cache.SetRenderState(RS_FogEnable, 1);
    cache.SetRenderState(RS_FogColour, int32_t(0xFF00FF80u));
    cache.SetRenderState(RS_AlphaTestEnable, 1);
    cache.SetRenderState(RS_AlphaRef, 51);
    PixelMaterialConstants p = cache.BuildPixelMaterial();
    EXPECT_EQ(p.fogenable, 1);
    EXPECT_FLOAT_EQ(p.fogcol[0], 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(p.fogcol[1], 1.0f * 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(p.fogcol[2], 0.0f);
    EXPECT_EQ(p.alphatestenable, 1);
    EXPECT_FLOAT_EQ(p.alpharef, 0.2f);
}

TEST_F(StateCacheRules, DepthWriteFollowsTestInOldFormat) {
    D3DStateCache& cache = StateCache();
    cache.SetNewFormat(false);
    cache.SetRenderState(RS_ZWriteEnable, 1);
    cache.SetRenderState(RS_ZTestEnable, 0);
    EXPECT_FALSE(cache.BuildDepthStencil().depthWrite);
    cache.SetNewFormat(true);
    cache.SetRenderState(RS_ZWriteEnable, 1);
    cache.SetRenderState(RS_ZTestEnable, 0);
    EXPECT_TRUE(cache.BuildDepthStencil().depthWrite);
    cache.SetNewFormat(false);
}

TEST_F(StateCacheRules, SamplerChangesWaitForATexture) {
    GR_Texture* texture = GR_Texture_Create(4, 4, 0, 0, 6);
    DrawTriangle();
    Device()->ClearCalls();
    RenderStates().SetSamplerState(3, SS_AddressU, 0);
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateSampler"), 0u);
    GR_SetTexture(3, texture);
    DrawTriangle();
    ASSERT_EQ(Device()->Count("CreateSampler"), 1u);
    bool found = false;
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "SetSamplers") {
            EXPECT_EQ(call.args[1], 4); // stages 0..3
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(StateCacheRules, ConstantBuffersBoundToTheirSlots) {
    DrawTriangle();
    for (int slot = 0; slot < 3; slot++)
        EXPECT_NE(Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, slot), 0u) << slot;
    EXPECT_NE(Device()->BoundConstantBuffer(gpu::ShaderStage::Pixel, 0), 0u);
    gpu::Handle matrices = Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, 0);
    ASSERT_NE(Device()->BufferBytes(matrices), nullptr);
    EXPECT_EQ(Device()->BufferBytes(matrices)->size(), 192u);
}

TEST_F(StateCacheRules, LightSlots) {
    GR_SetLightPoint(2, 1, 2, 3, 50, 0x00FF8000u);
    EXPECT_EQ(GR_Lights().lights[2].kind, 1);
    EXPECT_FLOAT_EQ(GR_Lights().lights[2].colour[0], 0.0f);
    EXPECT_FLOAT_EQ(GR_Lights().lights[2].colour[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(GR_Lights().lights[2].colour[2], 1.0f);
    EXPECT_FLOAT_EQ(GR_Lights().lights[2].colour[3], 1.0f);
    // Redefining as directional keeps the range.
    GR_SetLightDirectional(2, 0, 0, 1, 0xFFFFFFu);
    EXPECT_EQ(GR_Lights().lights[2].kind, 0);
    EXPECT_FLOAT_EQ(GR_Lights().lights[2].range, 50.0f);
    EXPECT_EQ(GR_Lights().lights[2].enabled, 0);

    DrawTriangle(); // clears the light bit
    ASSERT_EQ(StateCache().Dirty() & kStateCacheLightBit, 0u);
    GR_SetLightDirectional(8, 1, 1, 1, 0xFFFFFFu);
    GR_EnableLight(-1, true);
    GR_EnableLight(8, true);
    EXPECT_EQ(StateCache().Dirty() & kStateCacheLightBit, 0u);

    GR_EnableLight(2, true);
    GR_SetAmbientColour(0x336699);
    LightingConstants c = StateCache().BuildLighting();
    EXPECT_FLOAT_EQ(c.ambientcol[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(c.ambientcol[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c.dirlights[2].posrange[2], 1.0f);
    EXPECT_FLOAT_EQ(c.dirlights[2].colour[0], 1.0f);
    // Unused slots hold (0, 1, 0, 1) and no colour.
    EXPECT_FLOAT_EQ(c.pointlights[2].posrange[1], 1.0f);
    EXPECT_FLOAT_EQ(c.pointlights[2].colour[0], 0.0f);
    EXPECT_FLOAT_EQ(c.dirlights[5].posrange[3], 1.0f);
}

TEST_F(StateCacheRules, SaveRestoreMarksObjectsDirty) {
    D3DStateCache& cache = StateCache();
    DrawTriangle();
    cache.Save();
    cache.Values().cullMode = 2;
    cache.Restore();
    EXPECT_EQ(cache.Values().cullMode, 0);
    EXPECT_EQ(cache.Dirty() & 0x3FFEu, 0x3FFEu);
}

gpu::Handle s_stateCacheUserProgram = 0;

// Opaque draws over the white texture skip blends that cannot change them;
// anything that could make a source alpha below 1, or a blend or target
// where source * 1 + destination * 0 is not the source, keeps blending.
TEST_F(StateCacheRules, OpaqueDrawsBypassOnlyBlendsThatLeaveThemAsTheyAre) {
    enum Target { kScreen, kColourSurface, kFloatSurface };
    const struct {
        const char* name;
        uint32_t colour;
        bool ownTexture;
        bool blend;
        int blendMode;
        Target target;
        bool userProgram;
        bool bypassed;
    } cases[] = {
        {"opaque on the screen", 0xFF336699u, false, true, 0, kScreen, false, true},
        {"opaque into a surface", 0xFF336699u, false, true, 0, kColourSurface, false, true},
        {"translucent", 0xFE336699u, false, true, 0, kScreen, false, false},
        {"a texture's alpha", 0xFF336699u, true, true, 0, kScreen, false, false},
        {"additive", 0xFF336699u, false, true, 1, kScreen, false, false},
        {"blending off already", 0xFF336699u, false, false, 0, kScreen, false, false},
        {"a float surface", 0xFF336699u, false, true, 0, kFloatSurface, false, false},
        {"a user program", 0xFF336699u, false, true, 0, kScreen, true, false},
        {"opaque again", 0xFF336699u, false, true, 0, kScreen, false, true},
    };
    const std::vector<uint32_t> pixels(4 * 4, 0xFFFFFFFFu);
    GR_Texture* own = GR_Texture_CreateFromPixels(pixels.data(), 4, 4, nullptr);
    GR_Texture* colourSurface = GR_Texture_Create(16, 16, 0, kTexCreateRenderTarget, 6);
    GR_Texture* floatSurface = GR_Texture_Create(16, 16, 0, kTexCreateRenderTarget, 10);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(colourSurface, nullptr);
    ASSERT_NE(floatSurface, nullptr);
    ASSERT_GE(Device()->CreateProgram("", "", &s_stateCacheUserProgram), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStates().SetRenderState(RS_BlendEnable, c.blend);
        Graphics_SetBlendMode(c.blendMode);
        if (c.userProgram)
            VertexBuilder_SetProgramHook([](uint32_t, gpu::Handle* program, gpu::Handle*) {
                *program = s_stateCacheUserProgram;
            });
        if (c.target != kScreen) {
            GR_PushRenderTargets();
            GR_SetRenderTarget(0, c.target == kColourSurface ? colourSurface : floatSurface);
        }
        // Each built-in layout: the alpha sits at a different offset in each.
        for (uint32_t stride : {16u, 24u, 36u}) {
            SCOPED_TRACE(stride);
            Device()->ClearCalls();
            auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, c.ownTexture ? own : nullptr,
                                                                     stride, 3));
            ASSERT_NE(v, nullptr);
            std::memset(v, 0, size_t(stride) * 3);
            const size_t at = stride == 16 ? 12 : stride == 24 ? 8 : 24;
            for (int i = 0; i < 3; i++) std::memcpy(v + size_t(i) * stride + at, &c.colour, 4);
            // One vertex of three translucent is enough to keep the blend.
            if (c.bypassed) {
                VertexBuilder_Submit();
                EXPECT_TRUE(Device()->BlendBypassed());
                v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, stride, 3));
                ASSERT_NE(v, nullptr);
                std::memset(v, 0, size_t(stride) * 3);
                for (int i = 0; i < 3; i++) std::memcpy(v + size_t(i) * stride + at, &c.colour, 4);
                v[size_t(2) * stride + at + 3] = 0xFE;
            }
            VertexBuilder_Submit();
            EXPECT_FALSE(Device()->BlendBypassed());
            EXPECT_EQ(Device()->Count("Draw"), c.bypassed ? 2u : 1u);
        }
        if (c.target != kScreen) GR_PopRenderTargets();
        VertexBuilder_SetProgramHook(nullptr);
    }
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    Graphics_SetBlendMode(0);
    // A released cache (device loss) leaves the device blending.
    auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 3));
    ASSERT_NE(v, nullptr);
    std::memset(v, 0xFF, 48);
    VertexBuilder_Submit();
    EXPECT_TRUE(Device()->BlendBypassed());
    StateCache().Release();
    EXPECT_FALSE(Device()->BlendBypassed());
}

} // namespace
