// Golden frames: scenes drawn on llvmpipe and compared with tests/golden/
// within the tolerance of tools/pngdiff. RUNNER_UPDATE_GOLDENS=1 (see
// scripts/update-goldens.sh) writes the frames instead of comparing.

#include "GoldenSupport.h"

namespace {

GR_Texture* Golden_Checker(uint32_t a, uint32_t b, int size) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) pixels[size_t(y) * size + x] = ((x + y) & 1) ? a : b;
    return GR_Texture_CreateFromPixels(pixels.data(), uint32_t(size), uint32_t(size), nullptr);
}

TEST_F(Golden, BatchScene) {
    GR_Clear(0xFF402010u, 1.0f, 0, 3);
    Graphics_SetInterpolation(false);
    // Plain colour, with per-corner colours.
    auto* v = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, nullptr, 16, 4));
    ASSERT_NE(v, nullptr);
    v[0] = {5, 5, 0, 0xFF0000FFu};
    v[1] = {55, 5, 0, 0xFF00FF00u};
    v[2] = {5, 45, 0, 0xFFFF0000u};
    v[3] = {55, 45, 0, 0xFFFFFFFFu};
    // Textured and tinted.
    GR_Texture* checker = Golden_Checker(0xFFFFFFFFu, 0xFF202020u, 8);
    GlTest_Quad(checker, 65, 5, 40, 40, 0xFF80FFFFu);
    // Alpha test: the low-alpha squares are discarded.
    GR_Texture* holes = Golden_Checker(0xFF00C0FFu, 0x4000C0FFu, 4);
    RenderStates().SetRenderState(RS_AlphaTestEnable, 1);
    RenderStates().SetRenderState(RS_AlphaRef, 128);
    GlTest_Quad(holes, 115, 5, 40, 40, 0xFFFFFFFFu);
    RenderStates().SetRenderState(RS_AlphaTestEnable, 0);
    // Fog half way: the view puts z = 0 at 16000 from the eye.
    Graphics_SetFog(true, 0x00FF00, 15900, 16100);
    GlTest_Rect(5, 60, 50, 50, 0xFFFF0000u);
    Graphics_SetFog(false, 0, 0, 0);
    // Blending: half-transparent over the checker and the background.
    GlTest_Rect(85, 30, 60, 60, 0x80FFFFFFu);
    // A fan and a line strip.
    auto* fan = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_TRIANGLEFAN, nullptr, 16, 5));
    ASSERT_NE(fan, nullptr);
    fan[0] = {70, 100, 0, 0xFF00FFFFu};
    fan[1] = {60, 90, 0, 0xFF00FFFFu};
    fan[2] = {80, 90, 0, 0xFF0080FFu};
    fan[3] = {80, 110, 0, 0xFF0000FFu};
    fan[4] = {60, 110, 0, 0xFF000080u};
    auto* line = static_cast<GlTestVertex16*>(VertexBuilder_AllocVerts(PR_LINESTRIP, nullptr, 16, 3));
    ASSERT_NE(line, nullptr);
    line[0] = {100.5f, 100.5f, 0, 0xFFFFFFFFu};
    line[1] = {150.5f, 100.5f, 0, 0xFFFFFFFFu};
    line[2] = {150.5f, 115.5f, 0, 0xFFFFFFFFu};
    Check("batch_scene");
    Graphics_SetInterpolation(true);
}

TEST_F(Golden, WrapAndFilterScene) {
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    std::vector<uint32_t> gradient(4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) gradient[size_t(y) * 4 + x] = 0xFF000000u | uint32_t(x * 80) | uint32_t(y * 80) << 8;
    GR_Texture* texture = GR_Texture_CreateFromPixels(gradient.data(), 4, 4, nullptr);
    const struct {
        bool repeat, linear;
        float x, y;
    } cells[] = {{true, false, 5, 5}, {false, false, 85, 5}, {true, true, 5, 62}, {false, true, 85, 62}};
    for (const auto& cell : cells) {
        Graphics_SetTextureRepeat(cell.repeat);
        Graphics_SetInterpolation(cell.linear);
        GlTest_Quad(texture, cell.x, cell.y, 70, 53, 0xFFFFFFFFu, -0.5f, -0.5f, 2.0f, 2.0f);
    }
    Graphics_SetTextureRepeat(false);
    Graphics_SetInterpolation(true);
    Check("wrap_filter_scene");
}

} // namespace

namespace {

TEST(PngDiffRule, ToleranceOfChannelsAndShare) {
    // 1000 pixels: one may differ (0.1 %), by at most 2 per channel.
    std::vector<uint8_t> a(1000 * 4, 100);
    const struct {
        int pixelsChanged;
        int by;
        bool passes;
    } cases[] = {{0, 0, true}, {1, 2, true}, {1, 3, false}, {2, 1, false}, {1, -2, true}};
    for (const auto& c : cases) {
        std::vector<uint8_t> b = a;
        for (int i = 0; i < c.pixelsChanged; i++) b[size_t(i) * 4 * 7 + 1] = uint8_t(100 + c.by);
        PngDiffResult r = PngDiff_Compare(a.data(), 1000, 1, b.data(), 1000, 1);
        EXPECT_EQ(r.Passes(), c.passes) << c.pixelsChanged << " by " << c.by;
    }
    EXPECT_FALSE(PngDiff_Compare(a.data(), 1000, 1, a.data(), 500, 2).Passes());
}

} // namespace
