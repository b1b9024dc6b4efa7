// The texture drawing routines and shapes on Mesa's llvmpipe: texture
// coordinates from the slot's scales reach the right texels, and a filled
// rectangle covers its inclusive corners.

#include "GlTestSupport.h"

#include "render/draw/DrawPrimitives.h"
#include "render/draw/DrawState.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

namespace {

class TextureDrawGl : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        render::Texture_ClearTable();
        Graphics_ResetDrawState();
        Graphics_SetInterpolation(false);
    }
    void TearDown() override {
        Graphics_SetInterpolation(true);
        render::Texture_FreeAll();
        Graphics_ResetDrawState();
        GlDeviceTest::TearDown();
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
        return pixels[size_t(y) * kWidth + size_t(x)];
    }
};

// 3 x 2 texels, allocated 4 x 2: only u up to 3/4 belongs to the image.
constexpr uint32_t kTexels[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};

TEST_F(TextureDrawGl, ScaledImagesSampleTheirOwnTexels) {
    const int id = render::Texture_CreateFromData(3, 2, kTexels, sizeof kTexels);
    ASSERT_GE(id, 0);
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    ASSERT_TRUE(render::Texture_DrawExt(id, 0, 0, 10, 10, 10, 10, 0, 0xFFFFFF, 1));
    // The page entry of the middle column, trimmed one pixel into its frame.
    TexturePageEntry middle{1, 0, 1, 2, 1, 0, 1, 2, 3, 2, int16_t(id)};
    ASSERT_TRUE(render::Texture_DrawPageEntryExt(&middle, 0, 0, 100, 10, 10, 10, 0, 0xFFFFFF, 1));
    std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {15, 15, kTexels[0]}, {25, 15, kTexels[1]}, {35, 15, kTexels[2]}, {15, 25, kTexels[3]},
        {35, 25, kTexels[5]}, {39, 29, kTexels[5]}, {40, 15, 0xFF000000u}, {15, 30, 0xFF000000u},
        {105, 15, 0xFF000000u}, // the trimmed margin stays empty
        {115, 15, kTexels[1]}, {115, 25, kTexels[4]}, {120, 15, 0xFF000000u},
    };
    for (const auto& p : probes)
        EXPECT_EQ(At(pixels, p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(TextureDrawGl, FilledRectanglesCoverTheirInclusiveCorners) {
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    Graphics_SetColour(0x00FF00);
    Graphics_DrawRectangle(50, 10, 59, 19, false);
    std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(At(pixels, 50, 10), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 59, 19), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 60, 10), 0xFF000000u);
    EXPECT_EQ(At(pixels, 50, 20), 0xFF000000u);
    EXPECT_EQ(At(pixels, 49, 10), 0xFF000000u);
}

} // namespace
