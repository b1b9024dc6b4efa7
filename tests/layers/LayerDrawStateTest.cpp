// The layer drawing state as the render back end sees it: the depth test
// switched with the pending batch flushed first, and the draw depth that
// primitives take.

#include "layers/LayerStore.h"

#include "assets/header/GameHeader.h"
#include "render/recording/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LayerDrawState : public ::testing::Test {
protected:
    void SetUp() override {
        m_newMode = Game_Header().newMode;
        m_depthDrawing = Layer_DepthDrawing();
    }
    void TearDown() override {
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
    Layer_SetDepthDrawing(false);
    m_render.renderer.ClearDraws();
    Layer_SetDepthDrawing(true);
    ASSERT_EQ(Kinds(), (std::vector<DrawKind>{DrawKind::Flush, DrawKind::DepthTest}));
    EXPECT_TRUE(m_render.renderer.Draws()[1].depthTest);
    EXPECT_TRUE(m_render.renderer.DepthTest());
    EXPECT_TRUE(Layer_DepthDrawing());
    // The same flag again: no flush, no state change.
    Layer_SetDepthDrawing(true);
    EXPECT_EQ(m_render.renderer.Draws().size(), 2u);
    Layer_SetDepthDrawing(false);
    ASSERT_EQ(Kinds(), (std::vector<DrawKind>{DrawKind::Flush, DrawKind::DepthTest, DrawKind::Flush,
                                              DrawKind::DepthTest}));
    EXPECT_FALSE(m_render.renderer.Draws()[3].depthTest);
    EXPECT_FALSE(m_render.renderer.DepthTest());
}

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
        m_render.renderer.SetDrawDepth(-1.0f);
        Layer_SetDrawDepth(c.depth);
        EXPECT_EQ(m_render.renderer.DrawDepth(), c.drawn) << c.depth << " " << c.newMode << c.depthDrawing;
        EXPECT_EQ(Layer_DrawDepth(), c.drawn);
    }
}

} // namespace
