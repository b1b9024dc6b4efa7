/*
 * Drives the render state cache and its table of device objects against a null device that records
 * the calls it gets. The usual path is to draw once so the starting states are applied, clear the
 * recorded calls, change states, draw again, then count creations, uploads and bindings or look up
 * the description behind a bound handle. The mapping tests skip the draw and read the Build
 * functions, which turn state values straight into descriptions or constants. The cache, the
 * pending batch and the recorded calls are shared by the helpers, so the order of clearing,
 * setting and drawing decides what a count means.
 */
#include "GpuTestSupport.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared fixture: a draw is what makes the cache push its states to the device, so most tests here
// change states and then call DrawTriangle.
class StateCacheRules : public GpuNullTest {
protected:
    // One untextured triangle, so the batch submits and the cache applies.
    void DrawTriangle() {
        // Three floats and a packed colour make 16 bytes, which must match the stride of 16 passed
        // to the allocation below.
        struct V {
            float x, y, z;
            uint32_t c;
        };
        auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 3));
        // A fatal assertion returns from this helper alone, which is why it must return void; the
        // calling test carries on after it.
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, 0, 0xFFFFFFFFu};
        v[1] = {1, 0, 0, 0xFFFFFFFFu};
        v[2] = {0, 1, 0, 0xFFFFFFFFu};
        // Without the submit the vertices would stay pending and no state would reach the device.
        VertexBuilder_Submit();
    }
};

TEST_F(StateCacheRules, UnchangedStatesBuildNoObjects) {
    // The first draw creates the objects for the starting states, so clearing the calls afterwards
    // leaves only what the later changes cause.
    DrawTriangle();
    Device()->ClearCalls();
    // No draw falls between the two sets, so the 0 never reaches the device and the next draw sees
    // the value the first one used.
    RenderStates().SetRenderState(RS_BlendEnable, 0);
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    DrawTriangle();
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateBlendState"), 0u);
    EXPECT_EQ(Device()->Count("CreateDepthStencilState"), 0u);
    EXPECT_EQ(Device()->Count("CreateRasterState"), 0u);
    // The draws themselves must still arrive; otherwise the zero counts above would prove nothing.
    EXPECT_EQ(Device()->Count("Draw"), 2u);
}

// Constants are sent again only when their bytes differ from what the
// buffer already holds, but the buffer is bound for every draw; a released
// cache (device loss) sends them afresh.
TEST_F(StateCacheRules, ConstantsAreSentOnlyWhenTheyChange) {
    DrawTriangle();
    // The matrices in force at the start, indexed by the same MATRIX_ constants that are used to
    // put them back.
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
        // Every step sets world and view to identity first. A step without a change then puts the
        // saved ones back before drawing, so the matrices were touched but the bytes at draw time
        // are the same.
        GR_SetMatrices(&identity, &identity, step.change ? &identity : &saved[MATRIX_PROJECTION]);
        if (!step.change) GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
        DrawTriangle();
        // World, view and projection share one buffer, so changing all three costs a single
        // upload.
        EXPECT_EQ(Device()->Count("UpdateBuffer"), step.uploads);
        // Binding is counted apart from uploading: a draw with unchanged constants must still bind
        // its buffers.
        EXPECT_GE(Device()->Count("SetConstantBuffer"), 1u);
        if (step.change) {
            // The draws after go back to where they started.
            GR_SetMatrices(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
            // This draw uploads the saved matrices again, so the next step starts with them in the
            // buffer and can expect no upload.
            DrawTriangle();
        }
    }
    StateCache().Release();
    Device()->ClearCalls();
    DrawTriangle();
    // Three vertex slots and one pixel slot make four buffers, and each new buffer needs its first
    // contents, hence four uploads as well.
    EXPECT_EQ(Device()->Count("CreateConstantBuffer"), 4u);
    EXPECT_EQ(Device()->Count("UpdateBuffer"), 4u);
}

TEST_F(StateCacheRules, ChangedBlendRebuildsOnlyBlend) {
    DrawTriangle();
    Device()->ClearCalls();
    // Only a blend state changes here, so depth and stencil must keep their object.
    RenderStates().SetRenderState(RS_SrcBlend, 2);
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateBlendState"), 1u);
    // The object it replaces is kept for a switch back.
    EXPECT_EQ(Device()->Count("ReleaseState"), 0u);
    EXPECT_EQ(Device()->Count("CreateDepthStencilState"), 0u);
    // The lookup gives null for a handle with no live blend object, so it is asserted before the
    // next line dereferences it.
    ASSERT_NE(Device()->BlendOf(Device()->BoundBlend()), nullptr);
    EXPECT_EQ(Device()->BlendOf(Device()->BoundBlend())->src, 2);
}

TEST_F(StateCacheRules, BlendFactorMapping) {
    // Each row gives one state value and the factors expected in the colour and alpha slots.
    // Values 3, 4, 9 and 10 become 5, 6, 7 and 8 in the alpha slot but stay as they are for
    // colour. Values 12, 13, 0, -3 and 99 fall back to 1 in both.
    const struct {
        int32_t given, colour, alpha;
    } cases[] = {{1, 1, 1},  {2, 2, 2},   {3, 3, 5},   {4, 4, 6},   {5, 5, 5},   {6, 6, 6},   {7, 7, 7},
                 {8, 8, 8},  {9, 9, 7},   {10, 10, 8}, {11, 11, 11}, {12, 1, 1}, {13, 1, 1}, {14, 14, 14},
                 {15, 15, 15}, {0, 1, 1}, {-3, 1, 1}, {99, 1, 1}};
    D3DStateCache& cache = StateCache();
    for (const auto& c : cases) {
        // Both states get the same input, so any difference between the two results comes from the
        // mapping and not from the value given.
        cache.SetRenderState(RS_SrcBlend, c.given);
        cache.SetRenderState(RS_SrcBlendAlpha, c.given);
        // The description is computed from the current values alone; no draw is needed to see the
        // mapping.
        gpu::BlendDesc d = cache.BuildBlend();
        EXPECT_EQ(d.src, c.colour) << c.given;
        EXPECT_EQ(d.srcAlpha, c.alpha) << c.given;
    }
}

TEST_F(StateCacheRules, CullFillCompareAndStencilRemaps) {
    D3DStateCache& cache = StateCache();
    // Cull modes 0 to 2 pass through; anything else, negative values included, becomes 0.
    const struct {
        int32_t cull;
        int expected;
    } culls[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : culls) {
        cache.SetRenderState(RS_CullMode, c.cull);
        EXPECT_EQ(cache.BuildRaster().cull, c.expected) << c.cull;
    }
    // Both 1 and 2 select wireframe, while 0 and values above 2 draw solid.
    const struct {
        int32_t fill;
        bool wire;
    } fills[] = {{0, false}, {1, true}, {2, true}, {3, false}, {9, false}};
    for (const auto& f : fills) {
        cache.SetRenderState(RS_FillMode, f.fill);
        EXPECT_EQ(cache.BuildRaster().wireframe, f.wire) << f.fill;
    }
    // A depth function of 0 is replaced by 8, while 7 passes through unchanged.
    cache.SetRenderState(RS_ZFunc, 0);
    EXPECT_EQ(cache.BuildDepthStencil().depthFunc, 8);
    cache.SetRenderState(RS_ZFunc, 7);
    EXPECT_EQ(cache.BuildDepthStencil().depthFunc, 7);
    // A stencil operation of 9 is out of range and falls back to 1.
    cache.SetRenderState(RS_StencilFail, 9);
    EXPECT_EQ(cache.BuildDepthStencil().failOp, 1);
    // The mask is cut to its low byte: 0x12345678 becomes 0x78.
    cache.SetRenderState(RS_StencilReadMask, int32_t(0x12345678));
    EXPECT_EQ(cache.BuildDepthStencil().readMask, 0x78);
    // The scissor flag is on although this test sets no state for it.
    EXPECT_TRUE(cache.BuildRaster().scissor);
}

TEST_F(StateCacheRules, FogRangeAndPixelMaterial) {
    D3DStateCache& cache = StateCache();
    // The reciprocal of end minus start: 0 to 100 gives 1 / 100 = 0.01 and -10 to 10 gives 1 / 20
    // = 0.05. An empty range (50, 50) or a reversed one (80, 10) gives 1.0, which avoids dividing
    // by zero or turning the fog round.
    const struct {
        float start, end, rcp;
    } cases[] = {{0, 100, 0.01f}, {50, 50, 1.0f}, {80, 10, 1.0f}, {-10, 10, 0.05f}};
    for (const auto& c : cases) {
        // Render states are stored as 32-bit integers, so a float travels as its bit pattern and
        // not as a converted number.
        cache.SetRenderState(RS_FogStart, RenderState_FloatBits(c.start));
        cache.SetRenderState(RS_FogEnd, RenderState_FloatBits(c.end));
        EXPECT_FLOAT_EQ(cache.BuildVertexMaterial().rcpfogrange, c.rcp);
    }
    cache.SetRenderState(RS_FogEnable, 1);
    // The lowest byte becomes component 0: 0x80 gives 128 / 255, the next byte 0xFF gives 1, and
    // the third byte 0x00 gives 0.
    cache.SetRenderState(RS_FogColour, int32_t(0xFF00FF80u));
    cache.SetRenderState(RS_AlphaTestEnable, 1);
    // The reference is scaled from 0..255 to 0..1, so 51 becomes 51 / 255 = 0.2.
    cache.SetRenderState(RS_AlphaRef, 51);
    PixelMaterialConstants p = cache.BuildPixelMaterial();
    EXPECT_EQ(p.fogenable, 1);
    // The factor 0.003921569 is 1 / 255 rounded, written out so the expected value is computed
    // with the same constant.
    EXPECT_FLOAT_EQ(p.fogcol[0], 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(p.fogcol[1], 1.0f * 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(p.fogcol[2], 0.0f);
    EXPECT_EQ(p.alphatestenable, 1);
    EXPECT_FLOAT_EQ(p.alpharef, 0.2f);
}

TEST_F(StateCacheRules, DepthWriteFollowsTestInOldFormat) {
    D3DStateCache& cache = StateCache();
    // In the old format a depth write needs the depth test as well, so write on with test off
    // comes out as no write.
    cache.SetNewFormat(false);
    cache.SetRenderState(RS_ZWriteEnable, 1);
    cache.SetRenderState(RS_ZTestEnable, 0);
    EXPECT_FALSE(cache.BuildDepthStencil().depthWrite);
    cache.SetNewFormat(true);
    // Both states are set again after the switch, so the same inputs are compared under the new
    // format, where the write flag stands by itself.
    cache.SetRenderState(RS_ZWriteEnable, 1);
    cache.SetRenderState(RS_ZTestEnable, 0);
    EXPECT_TRUE(cache.BuildDepthStencil().depthWrite);
    // Leaves the old format selected, so the new one does not outlast this test.
    cache.SetNewFormat(false);
}

TEST_F(StateCacheRules, SamplerChangesWaitForATexture) {
    GR_Texture* texture = GR_Texture_Create(4, 4, 0, 0, 6);
    DrawTriangle();
    Device()->ClearCalls();
    // Stage 3 has no texture yet. The change must stay pending through the next draw without
    // making a sampler, and must not be lost either.
    RenderStates().SetSamplerState(3, SS_AddressU, 0);
    DrawTriangle();
    EXPECT_EQ(Device()->Count("CreateSampler"), 0u);
    GR_SetTexture(3, texture);
    DrawTriangle();
    // Binding a texture lets the waiting change through. One sampler is made, as only stage 3 asks
    // for a description not seen before.
    ASSERT_EQ(Device()->Count("CreateSampler"), 1u);
    // Without this flag the loop would pass even if no sampler were ever bound.
    bool found = false;
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "SetSamplers") {
            // The binding call covers a run of stages from 0 up to the highest one in use, so a
            // texture on stage 3 alone still gives a count of 4.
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
    // Slot 0 of the vertex stage holds the matrices; its size is checked below.
    gpu::Handle matrices = Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, 0);
    ASSERT_NE(Device()->BufferBytes(matrices), nullptr);
    // Three matrices of sixteen 4-byte floats: 3 * 64 = 192 bytes.
    EXPECT_EQ(Device()->BufferBytes(matrices)->size(), 192u);
}

TEST_F(StateCacheRules, LightSlots) {
    // The colour is unpacked from the low byte up: 0x00 gives 0, 0x80 gives 128 / 255 and 0xFF
    // gives 1. The top byte is 0 here, yet the fourth component is expected to be 1, so alpha is
    // not taken from the argument.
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
    // Defining a light does not switch it on; that takes the separate enable call further down.
    EXPECT_EQ(GR_Lights().lights[2].enabled, 0);

    DrawTriangle(); // clears the light bit
    // The next checks look for this bit staying clear, so it has to be clear before they start.
    ASSERT_EQ(StateCache().Dirty() & kStateCacheLightBit, 0u);
    // Indices 8 and -1 lie outside the light slots. The calls must be ignored without even marking
    // the lights as changed.
    GR_SetLightDirectional(8, 1, 1, 1, 0xFFFFFFu);
    GR_EnableLight(-1, true);
    GR_EnableLight(8, true);
    EXPECT_EQ(StateCache().Dirty() & kStateCacheLightBit, 0u);

    GR_EnableLight(2, true);
    // Packed the same way as light colours: the low byte 0x99 is component 0 and 0x33 is component
    // 2.
    GR_SetAmbientColour(0x336699);
    LightingConstants c = StateCache().BuildLighting();
    EXPECT_FLOAT_EQ(c.ambientcol[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(c.ambientcol[2], 0x33 / 255.0f);
    // For a directional light the first three posrange components hold its direction, here (0, 0,
    // 1). Light 2 also keeps index 2 in the constants rather than being packed to the front.
    EXPECT_FLOAT_EQ(c.dirlights[2].posrange[2], 1.0f);
    EXPECT_FLOAT_EQ(c.dirlights[2].colour[0], 1.0f);
    // Unused slots hold (0, 1, 0, 1) and no colour.
    EXPECT_FLOAT_EQ(c.pointlights[2].posrange[1], 1.0f);
    // Slot 2 is directional now, so its entry among the point lights must hold the unused values,
    // not leftovers from when it was a point light.
    EXPECT_FLOAT_EQ(c.pointlights[2].colour[0], 0.0f);
    EXPECT_FLOAT_EQ(c.dirlights[5].posrange[3], 1.0f);
}

TEST_F(StateCacheRules, SaveRestoreMarksObjectsDirty) {
    D3DStateCache& cache = StateCache();
    DrawTriangle();
    cache.Save();
    // Written straight into the values, past SetRenderState, so the restore has to bring the old
    // value back without any record of a change.
    cache.Values().cullMode = 2;
    cache.Restore();
    EXPECT_EQ(cache.Values().cullMode, 0);
    // The mask covers bits 1 to 13; bit 0 is left out of the check. The restore cannot know which
    // values were altered, so all of these must come back marked.
    EXPECT_EQ(cache.Dirty() & 0x3FFEu, 0x3FFEu);
}

// At namespace scope because the program hook is a lambda without captures and can reach the
// handle no other way.
gpu::Handle s_stateCacheUserProgram = 0;

// Opaque draws over the white texture skip blends that cannot change them;
// anything that could make a source alpha below 1, or a blend or target
// where source * 1 + destination * 0 is not the source, keeps blending.
TEST_F(StateCacheRules, OpaqueDrawsBypassOnlyBlendsThatLeaveThemAsTheyAre) {
    // The screen and the colour surface allow the bypass; the float surface does not.
    enum Target { kScreen, kColourSurface, kFloatSurface };
    const struct {
        const char* name;
        uint32_t colour;
        bool ownTexture;
        bool blend;
        int blendMode;
        Target target;
        bool userProgram;
        // Whether an opaque batch is expected to skip blending under this row's settings.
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
    // Each texel is opaque white, yet a batch using this texture must keep blending: the decision
    // does not look into a texture's pixels.
    const std::vector<uint32_t> pixels(4 * 4, 0xFFFFFFFFu);
    GR_Texture* own = GR_Texture_CreateFromPixels(pixels.data(), 4, 4, nullptr);
    GR_Texture* colourSurface = GR_Texture_Create(16, 16, 0, kTexCreateRenderTarget, 6);
    // Differs from the surface above only in its last argument, the format, which is what makes
    // the outcome differ.
    GR_Texture* floatSurface = GR_Texture_Create(16, 16, 0, kTexCreateRenderTarget, 10);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(colourSurface, nullptr);
    ASSERT_NE(floatSurface, nullptr);
    ASSERT_GE(Device()->CreateProgram("", "", &s_stateCacheUserProgram), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second to last set of conditions leaves a hook behind unless it is cleared, so each
        // row sets its own blend state, mode, hook and target from scratch.
        RenderStates().SetRenderState(RS_BlendEnable, c.blend);
        Graphics_SetBlendMode(c.blendMode);
        if (c.userProgram)
            VertexBuilder_SetProgramHook([](uint32_t, gpu::Handle* program, gpu::Handle*) {
                *program = s_stateCacheUserProgram;
            });
        if (c.target != kScreen) {
            // Pushed here and popped after the stride loop, so one row's target never carries over
            // to the next.
            GR_PushRenderTargets();
            GR_SetRenderTarget(0, c.target == kColourSurface ? colourSurface : floatSurface);
        }
        // Each built-in layout: the alpha sits at a different offset in each.
        for (uint32_t stride : {16u, 24u, 36u}) {
            SCOPED_TRACE(stride);
            // Cleared for each layout, because the draw count at the end of the loop body is per
            // layout.
            Device()->ClearCalls();
            auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, c.ownTexture ? own : nullptr,
                                                                     stride, 3));
            ASSERT_NE(v, nullptr);
            std::memset(v, 0, size_t(stride) * 3);
            // Offset of the packed colour: 12 after a position in the 16-byte layout, 8 in the
            // 24-byte layout and 24 in the 36-byte one.
            const size_t at = stride == 16 ? 12 : stride == 24 ? 8 : 24;
            for (int i = 0; i < 3; i++) std::memcpy(v + size_t(i) * stride + at, &c.colour, 4);
            // One vertex of three translucent is enough to keep the blend.
            if (c.bypassed) {
                VertexBuilder_Submit();
                // The opaque batch is checked on its own first, so the translucent one that
                // follows has to switch blending back on.
                EXPECT_TRUE(Device()->BlendBypassed());
                v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, stride, 3));
                ASSERT_NE(v, nullptr);
                std::memset(v, 0, size_t(stride) * 3);
                for (int i = 0; i < 3; i++) std::memcpy(v + size_t(i) * stride + at, &c.colour, 4);
                // Alpha is the top byte of the colour, byte 3 in little-endian memory. Changing it
                // in the last vertex catches a scan that stops early.
                v[size_t(2) * stride + at + 3] = 0xFE;
            }
            VertexBuilder_Submit();
            EXPECT_FALSE(Device()->BlendBypassed());
            // A bypassed row draws an opaque batch and then a translucent one; the other rows draw
            // once.
            EXPECT_EQ(Device()->Count("Draw"), c.bypassed ? 2u : 1u);
        }
        if (c.target != kScreen) GR_PopRenderTargets();
        VertexBuilder_SetProgramHook(nullptr);
    }
    // Blending on with mode 0 is the setting under which an opaque batch is bypassed, as the check
    // after the submit needs.
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    Graphics_SetBlendMode(0);
    // A released cache (device loss) leaves the device blending.
    auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, 16, 3));
    ASSERT_NE(v, nullptr);
    // 48 bytes are three 16-byte vertices, so each colour becomes 0xFFFFFFFF with full alpha. The
    // positions hold no usable numbers, but this check depends on the alpha alone.
    std::memset(v, 0xFF, 48);
    VertexBuilder_Submit();
    EXPECT_TRUE(Device()->BlendBypassed());
    StateCache().Release();
    // No draw follows the release, so it is the release itself that must lift the bypass from the
    // device.
    EXPECT_FALSE(Device()->BlendBypassed());
}

// Going back and forth between states already seen binds the objects made
// the first time: nothing is made or released again, and every draw gets
// the descriptions its states ask for.
TEST_F(StateCacheRules, AlternatingStatesMakeEachObjectOnce) {
    GR_Texture* texture = GR_Texture_Create(4, 4, 0, 0, 6);
    ASSERT_NE(texture, nullptr);
    GR_SetTexture(1, texture);
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    // Picks one of two sets that differ in blend, sampler, raster and depth at once, so each
    // switch needs another object of all four kinds.
    auto select = [](int which) {
        Graphics_SetBlendMode(which); // normal or additive
        RenderStates().SetSamplerState(1, SS_MipBias, RenderState_FloatBits(which ? 0.75f : 0.5f));
        RenderStates().SetRenderState(RS_CullMode, which + 1);
        RenderStates().SetRenderState(RS_ZFunc, which + 3);
    };
    // Set 0 is drawn before the calls are cleared, so its objects are already made and count
    // towards the live total below.
    select(0);
    DrawTriangle();
    Device()->ClearCalls();
    const size_t live = Device()->LiveResources();
    const D3DStateCache& cache = StateCache();
    for (int round = 1; round <= 6; round++) {
        SCOPED_TRACE(round);
        // Rounds 1 to 6 select sets 1, 0, 1, 0, 1, 0, so each round is a real switch and set 1 is
        // new only in round 1.
        select(round % 2);
        DrawTriangle();
        const gpu::BlendDesc* blend = Device()->BlendOf(Device()->BoundBlend());
        const gpu::SamplerDesc* sampler = Device()->SamplerOf(Device()->BoundSampler(1));
        const gpu::RasterDesc* raster = Device()->RasterOf(Device()->BoundRaster());
        const gpu::DepthStencilDesc* depth = Device()->DepthStencilOf(Device()->BoundDepthStencil());
        // The lookups give null for released handles, so a kept object dropped too early is caught
        // here before it is read.
        ASSERT_TRUE(blend && sampler && raster && depth);
        // The description the bound object was made with is compared with one freshly built from
        // the current states, which catches a wrong object being picked from the table.
        EXPECT_TRUE(*blend == cache.BuildBlend());
        // A fixed expectation as well, since comparing with BuildBlend alone would miss a mode
        // that never changed the states.
        EXPECT_EQ(blend->dst, round % 2 ? 2 : 6);
        EXPECT_TRUE(*sampler == cache.BuildSampler(1));
        EXPECT_EQ(sampler->lodBias, round % 2 ? 0.75f : 0.5f);
        EXPECT_TRUE(*raster == cache.BuildRaster());
        EXPECT_TRUE(*depth == cache.BuildDepthStencil());
    }
    // The second set of states made one object of each kind, once.
    for (const char* op : {"CreateBlendState", "CreateSampler", "CreateRasterState", "CreateDepthStencilState"})
        EXPECT_EQ(Device()->Count(op), 1u) << op;
    EXPECT_EQ(Device()->Count("ReleaseState"), 0u);
    // Reusing an object still means binding it: six switches, six bindings.
    EXPECT_EQ(Device()->Count("SetBlendState"), 6u);
    // One new object of each of the four kinds, all still held.
    EXPECT_EQ(Device()->LiveResources(), live + 4);
}

// One row of a field check: the name shown when it fails, and a function that alters that one
// field of a default description.
template <class Desc>
struct StateCacheFieldChange {
    const char* field;
    void (*change)(Desc&);
};

// Equal descriptions get one object, asked for again without a device call;
// a description differing in any one field gets an object of its own, made
// with exactly that description.
template <class Desc, size_t N>
void StateCache_CheckEveryField(gpu::NullDevice* device, gpu::Handle (D3DStateCache::*object)(const Desc&),
                                const Desc* (gpu::NullDevice::*described)(gpu::Handle) const,
                                const StateCacheFieldChange<Desc> (&changes)[N]) {
    // The object functions are called directly, so no draw or render state decides which
    // description is asked for.
    D3DStateCache& cache = StateCache();
    const gpu::Handle first = (cache.*object)(Desc{});
    ASSERT_NE(first, gpu::kNone);
    std::vector<gpu::Handle> seen{first};
    // Taken after the object exists, so the repeated request below must leave the total as it is.
    size_t calls = device->Calls().size();
    EXPECT_EQ((cache.*object)(Desc{}), first);
    EXPECT_EQ(device->Calls().size(), calls);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.field);
        Desc changed{};
        c.change(changed);
        // A row that sets a field to its default would ask for the first object again and test
        // nothing, so it is stopped here.
        ASSERT_FALSE(changed == Desc{});
        const gpu::Handle handle = (cache.*object)(changed);
        ASSERT_NE(handle, gpu::kNone);
        // Compared with all handles so far and not just the first, because two different changes
        // might also be mistaken for each other.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), handle), 0);
        seen.push_back(handle);
        const Desc* made = (device->*described)(handle);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(*made == changed);
        // Read again, because making the new object has added to the recorded calls.
        calls = device->Calls().size();
        EXPECT_EQ((cache.*object)(changed), handle);
        EXPECT_EQ(device->Calls().size(), calls);
    }
    // The default object must have survived all the additions, so a list of changes has to stay
    // within the room of the table.
    EXPECT_EQ((cache.*object)(Desc{}), first);
}

TEST_F(StateCacheRules, EveryDescriptionFieldTellsObjectsApart) {
    // Nothing finds the fields by itself: a field added to a description needs a row here. The
    // value must differ from the default, or the helper stops at that row.
    const StateCacheFieldChange<gpu::BlendDesc> blends[] = {
        {"enable", [](gpu::BlendDesc& d) { d.enable = true; }},
        {"src", [](gpu::BlendDesc& d) { d.src = 5; }},
        {"dst", [](gpu::BlendDesc& d) { d.dst = 6; }},
        {"srcAlpha", [](gpu::BlendDesc& d) { d.srcAlpha = 5; }},
        {"dstAlpha", [](gpu::BlendDesc& d) { d.dstAlpha = 6; }},
        {"writeMask", [](gpu::BlendDesc& d) { d.writeMask = 7; }},
    };
    const StateCacheFieldChange<gpu::DepthStencilDesc> depths[] = {
        {"depthEnable", [](gpu::DepthStencilDesc& d) { d.depthEnable = true; }},
        {"depthWrite", [](gpu::DepthStencilDesc& d) { d.depthWrite = true; }},
        {"depthFunc", [](gpu::DepthStencilDesc& d) { d.depthFunc = 4; }},
        {"stencilEnable", [](gpu::DepthStencilDesc& d) { d.stencilEnable = true; }},
        {"readMask", [](gpu::DepthStencilDesc& d) { d.readMask = 0x0F; }},
        {"writeMask", [](gpu::DepthStencilDesc& d) { d.writeMask = 0xF0; }},
        {"failOp", [](gpu::DepthStencilDesc& d) { d.failOp = 2; }},
        {"depthFailOp", [](gpu::DepthStencilDesc& d) { d.depthFailOp = 3; }},
        {"passOp", [](gpu::DepthStencilDesc& d) { d.passOp = 4; }},
        {"stencilFunc", [](gpu::DepthStencilDesc& d) { d.stencilFunc = 3; }},
    };
    // The scissor row sets false because a default description already has it on.
    const StateCacheFieldChange<gpu::RasterDesc> rasters[] = {
        {"wireframe", [](gpu::RasterDesc& d) { d.wireframe = true; }},
        {"cull", [](gpu::RasterDesc& d) { d.cull = 2; }},
        {"scissor", [](gpu::RasterDesc& d) { d.scissor = false; }},
    };
    // The three filter flags also start out true, so their rows switch them off.
    const StateCacheFieldChange<gpu::SamplerDesc> samplers[] = {
        {"minLinear", [](gpu::SamplerDesc& d) { d.minLinear = false; }},
        {"magLinear", [](gpu::SamplerDesc& d) { d.magLinear = false; }},
        {"mipLinear", [](gpu::SamplerDesc& d) { d.mipLinear = false; }},
        {"anisotropic", [](gpu::SamplerDesc& d) { d.anisotropic = true; }},
        {"wrapU", [](gpu::SamplerDesc& d) { d.wrapU = true; }},
        {"wrapV", [](gpu::SamplerDesc& d) { d.wrapV = true; }},
        {"minLod", [](gpu::SamplerDesc& d) { d.minLod = 1.0f; }},
        {"maxLod", [](gpu::SamplerDesc& d) { d.maxLod = 4.0f; }},
        {"lodBias", [](gpu::SamplerDesc& d) { d.lodBias = -0.5f; }},
        {"maxAnisotropy", [](gpu::SamplerDesc& d) { d.maxAnisotropy = 4; }},
    };
    {
        SCOPED_TRACE("blend");
        // The member pointers pair the cache function that finds or makes an object with the
        // device function that tells how it was made.
        StateCache_CheckEveryField(Device(), &D3DStateCache::BlendObject, &gpu::NullDevice::BlendOf, blends);
    }
    {
        SCOPED_TRACE("depth and stencil");
        StateCache_CheckEveryField(Device(), &D3DStateCache::DepthStencilObject,
                                   &gpu::NullDevice::DepthStencilOf, depths);
    }
    {
        SCOPED_TRACE("raster");
        StateCache_CheckEveryField(Device(), &D3DStateCache::RasterObject, &gpu::NullDevice::RasterOf, rasters);
    }
    {
        SCOPED_TRACE("sampler");
        StateCache_CheckEveryField(Device(), &D3DStateCache::SamplerObject, &gpu::NullDevice::SamplerOf,
                                   samplers);
    }
}

// What the cache keeps goes with the device: a release hands every kept
// object back, and a reset device is given objects of its own.
TEST_F(StateCacheRules, KeptObjectsGoWithTheDevice) {
    std::vector<gpu::Handle> blends, rasters;
    // Modes 0 to 3 go with cull values 0, 1, 2, 0, so the last round returns to a cull value
    // already seen while its blend mode is new.
    for (int mode = 0; mode < 4; mode++) {
        Graphics_SetBlendMode(mode);
        RenderStates().SetRenderState(RS_CullMode, mode % 3);
        DrawTriangle();
        blends.push_back(Device()->BoundBlend());
        rasters.push_back(Device()->BoundRaster());
    }
    for (size_t i = 0; i < blends.size(); i++) {
        // Objects no longer bound must still be alive at this point, otherwise the release below
        // would have nothing to prove.
        EXPECT_NE(Device()->BlendOf(blends[i]), nullptr) << i;
        EXPECT_NE(Device()->RasterOf(rasters[i]), nullptr) << i;
    }
    StateCache().Release();
    for (size_t i = 0; i < blends.size(); i++) {
        EXPECT_EQ(Device()->BlendOf(blends[i]), nullptr) << i;
        EXPECT_EQ(Device()->RasterOf(rasters[i]), nullptr) << i;
    }
    // Fills the cache again, so the device is reset while objects are being kept for it.
    DrawTriangle();
    GR_ResetDevice();
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(stats->devicesDestroyed, 1);
    // Nothing was alive when the old device went, so the kept objects were handed back before it
    // was destroyed and not after.
    EXPECT_EQ(stats->liveAtLastDestroy, 0u);
    // The states of the modes drawn above, on the new device.
    for (int mode = 3; mode >= 0; mode--) {
        // The modes run backwards here. A handle remembered from the old device would show up as a
        // missing or wrong description.
        SCOPED_TRACE(mode);
        Graphics_SetBlendMode(mode);
        RenderStates().SetRenderState(RS_CullMode, mode % 3);
        DrawTriangle();
        const gpu::BlendDesc* blend = Device()->BlendOf(Device()->BoundBlend());
        const gpu::RasterDesc* raster = Device()->RasterOf(Device()->BoundRaster());
        ASSERT_TRUE(blend && raster);
        EXPECT_TRUE(*blend == StateCache().BuildBlend());
        EXPECT_TRUE(*raster == StateCache().BuildRaster());
    }
}

// Past the room of the tables, every draw still gets its descriptions, the
// objects bound are never the ones released, and the device holds no more
// than the room of each kind.
TEST_F(StateCacheRules, StatesBeyondTheTableRoomStayRight) {
    GR_Texture* texture = GR_Texture_Create(4, 4, 0, 0, 6);
    ASSERT_NE(texture, nullptr);
    GR_SetTexture(1, texture);
    GR_SetTexture(2, texture);
    RenderStates().SetRenderState(RS_BlendEnable, 1);
    // Stage 2 gets a bias that never changes again, so its sampler stays bound while stage 1
    // pushes new ones through the same table.
    RenderStates().SetSamplerState(2, SS_MipBias, RenderState_FloatBits(0.25f));
    DrawTriangle();
    const gpu::Handle stage2 = Device()->BoundSampler(2);
    ASSERT_NE(Device()->SamplerOf(stage2), nullptr);
    // Counted after the first draw, so the objects for the starting states are already included in
    // the limit checked at the end.
    const size_t live = Device()->LiveResources();
    Device()->ClearCalls();
    // Twice the room plus five, so both tables have to make space many times over.
    constexpr int kRounds = 2 * StateObjectTable::kCapacity + 5;
    const D3DStateCache& cache = StateCache();
    for (int i = 0; i < kRounds; i++) {
        SCOPED_TRACE(i);
        // Source and destination factors count like two base-11 digits: i = 0 gives (1, 1), i = 10
        // gives (11, 1) and i = 11 gives (1, 2). A pair first repeats after 121 rounds.
        RenderStates().SetRenderState(RS_SrcBlend, 1 + i % 11);
        RenderStates().SetRenderState(RS_DestBlend, 1 + i / 11 % 11);
        // Steps of 1 / 8 are exact in a float, so each round asks for a new sampler: 1.0, 1.125,
        // 1.25 and so on, never the 0.25 of stage 2.
        RenderStates().SetSamplerState(1, SS_MipBias, RenderState_FloatBits(1.0f + float(i) / 8));
        DrawTriangle();
        const gpu::BlendDesc* blend = Device()->BlendOf(Device()->BoundBlend());
        const gpu::SamplerDesc* sampler = Device()->SamplerOf(Device()->BoundSampler(1));
        const gpu::SamplerDesc* kept = Device()->SamplerOf(Device()->BoundSampler(2));
        ASSERT_TRUE(blend && sampler && kept);
        EXPECT_TRUE(*blend == cache.BuildBlend());
        EXPECT_TRUE(*sampler == cache.BuildSampler(1));
        // This sampler was made before all the others, yet it must not be released to make room,
        // because it is still bound.
        EXPECT_EQ(Device()->BoundSampler(2), stage2);
        EXPECT_TRUE(*kept == cache.BuildSampler(2));
    }
    // Well past the room of both tables.
    EXPECT_GT(Device()->Count("CreateBlendState"), size_t(2 * StateObjectTable::kCapacity));
    EXPECT_GT(Device()->Count("CreateSampler"), size_t(2 * StateObjectTable::kCapacity));
    EXPECT_GT(Device()->Count("ReleaseState"), 0u);
    // Blend states and samplers are the two kinds that grow here, each by at most one full table.
    EXPECT_LE(Device()->LiveResources(), live + 2 * StateObjectTable::kCapacity);
}

} // namespace

// A full table makes room by releasing the entry used longest ago that is
// not bound; clearing it releases everything it holds.
TEST(StateObjectTableTest, AFullTableReleasesTheLeastRecentlyUsedUnboundEntry) {
    // A device of its own, apart from the fixture, so the live count at the end covers just the
    // objects made here.
    gpu::NullDevice device;
    StateObjectTable table;
    constexpr int kCapacity = StateObjectTable::kCapacity;
    auto key = [](int i) {
        StateObjectTable::Key k{};
        // The number is copied in at byte 5, so all keys begin with the same five zero bytes and a
        // lookup that compares only the start would mix them up.
        std::memcpy(k.bytes + 5, &i, sizeof i);
        return k;
    };
    std::vector<gpu::Handle> made;
    auto add = [&](int i, const gpu::Handle* bound, int boundCount) {
        gpu::BlendDesc desc;
        // Gives each object its own description, so they can be told apart on the device.
        desc.src = 100 + i;
        gpu::Handle handle = gpu::kNone;
        ASSERT_EQ(device.CreateBlendState(desc, &handle), gpu::kOk);
        // Entries are added in order of i, so made[i] is the handle stored under key(i).
        made.push_back(handle);
        table.Add(key(i), handle, &device, bound, boundCount);
    };
    for (int i = 0; i < kCapacity; i++) add(i, nullptr, 0);
    EXPECT_EQ(table.Size(), kCapacity);
    EXPECT_EQ(device.Count("ReleaseState"), 0u);
    // 0 and 1 bound, 2 used again: 3, 4 and 5 are the oldest free entries.
    const gpu::Handle bound[2] = {made[0], made[1]};
    // The lookup itself counts as a use, which moves entry 2 behind the others in the order of
    // release.
    EXPECT_EQ(table.Find(key(2)), made[2]);
    for (int i = kCapacity; i < kCapacity + 3; i++) add(i, bound, 2);
    EXPECT_EQ(table.Size(), kCapacity);
    // One release for each of the three additions: a full table gives up one entry at a time.
    EXPECT_EQ(device.Count("ReleaseState"), 3u);
    for (int i = 0; i < kCapacity + 3; i++) {
        const bool released = i >= 3 && i <= 5;
        // Checks the device and the table separately: an entry must be gone from both or present
        // in both.
        EXPECT_EQ(device.BlendOf(made[i]) == nullptr, released) << i;
        EXPECT_EQ(table.Find(key(i)), released ? gpu::kNone : made[i]) << i;
    }
    table.Clear(&device);
    EXPECT_EQ(table.Size(), 0);
    // Three objects went when room was made and the rest with the clear, including the two that
    // were passed as bound.
    EXPECT_EQ(device.LiveResources(), 0u);
    EXPECT_EQ(table.Find(key(0)), gpu::kNone);
}
