// The layer drawing state as the render back end sees it: the depth test
// switched with the pending batch flushed first, and the draw depth that
// primitives take.

#include "layers/LayerStore.h"

#include "layers/LayersInstall.h"
#include "layers/draw/LayerDrawing.h"
#include "render/shader/ShaderTestSupport.h"
#include "world/room/RoomRun.h"

#include "assets/header/GameHeader.h"
#include "render/gpu/GpuTestSupport.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/recording/RecordingRenderer.h"
#include "render/surface/Surfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Exercises layer drawing state through three fixtures: a recording renderer that lists flushes
// and depth-test switches, captured GPU batches that expose the vertices of a background colour
// fill, and the frame pipeline with its room callback replaced by a probe. The depth-drawing flag
// and the draw depth are set through the Layer_ calls and read back from the layer code, and in
// the first fixture from the renderer too. This state is reached through free functions and
// outlives a test, so tear-down puts back or resets what a fixture changed.
class LayerDrawState : public ::testing::Test {
protected:
    void SetUp() override {
        m_newMode = Game_Header().newMode;
        m_depthDrawing = Layer_DepthDrawing();
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so a switch made here still goes to the recording
        // renderer.
        Layer_SetDepthDrawing(m_depthDrawing);
        Game_Header().newMode = m_newMode;
    }
    std::vector<DrawKind> Kinds() const {
        std::vector<DrawKind> out;
        for (const DrawRecord& r : m_render.renderer.Draws())
            out.push_back(r.kind);
        return out;
    }
    ScopedRecordingRenderer m_render;
    bool m_newMode = false, m_depthDrawing = false;
};

TEST_F(LayerDrawState, DepthDrawingFlushesTheBatchBeforeSwitchingTheDepthTestOnlyOnAChange) {
    // Starting from off makes the next call a real change; whatever this call recorded is then
    // cleared.
    Layer_SetDepthDrawing(false);
    m_render.renderer.ClearDraws();
    Layer_SetDepthDrawing(true);
    // The flush has to come first, or primitives already batched would be drawn under the new
    // depth test.
    ASSERT_EQ(Kinds(), (std::vector<DrawKind>{DrawKind::Flush, DrawKind::DepthTest}));
    EXPECT_TRUE(m_render.renderer.Draws()[1].depthTest);
    EXPECT_TRUE(m_render.renderer.DepthTest());
    EXPECT_TRUE(Layer_DepthDrawing());
    // The same flag again: no flush, no state change.
    Layer_SetDepthDrawing(true);
    EXPECT_EQ(m_render.renderer.Draws().size(), 2u);
    Layer_SetDepthDrawing(false);
    // The list was not cleared since the first switch, so it holds both pairs, and index 3 is the
    // switch back to off.
    ASSERT_EQ(Kinds(), (std::vector<DrawKind>{DrawKind::Flush, DrawKind::DepthTest, DrawKind::Flush,
                                              DrawKind::DepthTest}));
    EXPECT_FALSE(m_render.renderer.Draws()[3].depthTest);
    EXPECT_FALSE(m_render.renderer.DepthTest());
}

// With newMode or depth drawing on, the depth is clamped to -16000..16000; with both off it
// becomes 0. So 20000 arrives as 16000, and 300 arrives as 300 or as 0 depending on the flags.
TEST_F(LayerDrawState, DrawDepthReachesTheBackEndClampedOrZero) {
    struct Case {
        bool newMode, depthDrawing;
        float depth, drawn;
    };
    const Case cases[] = {
        {true, false, 20000.0f, 16000.0f}, {true, false, -20000.0f, -16000.0f},
        {true, false, 12.5f, 12.5f},       {false, false, 300.0f, 0.0f},
        {false, true, 300.0f, 300.0f},     {false, true, 16000.5f, 16000.0f},
    };
    for (const Case& c : cases) {
        Game_Header().newMode = c.newMode;
        Layer_SetDepthDrawing(c.depthDrawing);
        // No case expects -1, so a depth that never reached the renderer shows up, even in the row
        // that expects 0.
        m_render.renderer.SetDrawDepth(-1.0f);
        Layer_SetDrawDepth(c.depth);
        EXPECT_EQ(m_render.renderer.DrawDepth(), c.drawn) << c.depth << " " << c.newMode << c.depthDrawing;
        EXPECT_EQ(Layer_DrawDepth(), c.drawn);
    }
}

// A background element without a sprite fills the target with its colour:
// untextured, or, under a game shader (which reads texture coordinates), in
// the textured layout with the white texture and corner coordinates.
class LayerColourFill : public shadertest::ShaderFixture {
protected:
    void SetUp() override {
        shadertest::ShaderFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // tested for here.
        if (HasFatalFailure()) return;
        databuilder::ShaderEntry e;
        e.name = "tint";
        e.vertexBlob = shadertest::Blob({}, 0);
        e.pixelBlob = shadertest::Blob({}, 0);
        LoadShaders({e});
        Layers_Install();
        Room_SetCurrent(m_room.get());
    }
    void TearDown() override {
        // The current-room pointer is cleared before the room it names is freed.
        Room_SetCurrent(nullptr);
        m_room.reset(); // its layers go while the layer area is installed
        Layer_SetHooks(nullptr);
        shadertest::ShaderFixture::TearDown();
    }
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
};

TEST_F(LayerColourFill, AGameShaderGetsTheTexturedLayoutWithTheWhiteTexture) {
    RoomModel* room = m_room.get();
    CLayer* layer = Layer_Create(room, 0, "colour");
    auto fill = Layer_NewElement(kElementBackground);
    fill->spriteIndex = -1;
    fill->blend = 0x0000FF;
    fill->alpha = 1.0f;
    Layer_AddElement(room, layer, std::move(fill), true);
    struct Case {
        int shader;
        uint32_t stride;
        bool white;
    };
    // Shader -1 means none and 0 is the one loaded in SetUp. A quad of four vertices takes 4 * 16
    // = 64 bytes in the plain layout and 4 * 24 = 96 in the textured one.
    for (const Case c : {Case{-1, 16, false}, Case{0, 24, true}}) {
        SCOPED_TRACE(c.shader);
        layer->shader = c.shader;
        // Cleared on each pass, so that batch 0 belongs to the shader being tried.
        GpuTest_Batches().clear();
        Graphics_DrawLayers(ViewRect{0, 0, 640, 480});
        ASSERT_EQ(GpuTest_Batches().size(), 1u);
        const BatchObservation& batch = GpuTest_Batches()[0];
        EXPECT_EQ(batch.stride, c.stride);
        EXPECT_EQ(batch.bytes.size(), 4 * c.stride);
        // The second operand keeps a null texture from counting as white when GR_WhiteTexture() is
        // null as well.
        EXPECT_EQ(batch.texture == GR_WhiteTexture() && batch.texture, c.white);
        if (!c.white) continue;
        GpuTestVertex24 v[4];
        std::memcpy(v, batch.bytes.data(), sizeof v);
        // Each row is u, v, x, y. Positions run from -1 to 1 and not in pixels, so the 640 x 480
        // view does not appear in them.
        const float corners[4][4] = {{0, 0, -1, -1}, {0, 1, -1, 1}, {1, 0, 1, -1}, {1, 1, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((std::vector<float>{v[i].u, v[i].v, v[i].x, v[i].y}),
                      (std::vector<float>(corners[i], corners[i] + 4)))
                << i;
            // Alpha 1.0 becomes 0xFF in the top byte, above the blend value 0x0000FF.
            EXPECT_EQ(v[i].colour, 0xFF0000FFu);
        }
    }
}

// The frame draws the room with depth drawing off, whatever had it on, so a
// legacy room's draw depth stays 0; the flag comes back afterwards. The
// pipeline reaches the flag through the hooks the layer drawing installs.
class FrameDepthDrawing : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        m_header = Game_Header();
        Game_Header().newMode = false;
        DrawPipeline_State() = DrawPipelineState{};
        Surface_Install();
        LayerDrawing_Install();
        // Copied after LayerDrawing_Install, so the hooks it installed are kept and only
        // drawTheRoom is replaced.
        DrawPipelineHooks hooks = DrawPipeline_Hooks();
        hooks.drawTheRoom = [](const ViewRect&) {
            Seen().push_back(Layer_DepthDrawing());
            // With newMode false, 300 turns into 0 only if depth drawing is off at this moment;
            // with it on, 300 would be recorded.
            Layer_SetDrawDepth(300.0f);
            Depths().push_back(Layer_DrawDepth());
        };
        DrawPipeline_SetHooks(hooks);
        Seen().clear();
        Depths().clear();
        Room_SetCurrent(&m_room);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr);
        Layer_SetDepthDrawing(false);
        DrawPipeline_SetHooks(DrawPipelineHooks{});
        while (Surface_StackDepth() > 0) Surface_PopTarget();
        // The target stack is emptied first, so no surface is freed while it is still a target.
        Surface_FreeAll();
        DrawPipeline_State() = DrawPipelineState{};
        Game_Header() = m_header;
        GpuNullTest::TearDown();
    }
    static std::vector<bool>& Seen() {
        static std::vector<bool> seen;
        return seen;
    }
    static std::vector<float>& Depths() {
        static std::vector<float> depths;
        return depths;
    }
    RoomModel m_room;
    GameHeader m_header;
};

TEST_F(FrameDepthDrawing, TheRoomDrawsWithDepthDrawingOffAndTheFlagComesBack) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        Seen().clear();
        Depths().clear();
        Layer_SetDepthDrawing(before);
        DrawRoom();
        // Comparing with a one-element vector also proves that the room callback ran exactly once.
        EXPECT_EQ(Seen(), std::vector<bool>{false});
        EXPECT_EQ(Depths(), std::vector<float>{0.0f});
        EXPECT_EQ(Layer_DepthDrawing(), before);
    }
}

} // namespace
