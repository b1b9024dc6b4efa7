// The loading splash drawn through the shell's splash frames on the null
// device: black, then the built-in picture letterboxed into the window area
// with interpolation on; its frames are not steps, and the picture goes at
// the end.
#include "render/display/DisplayTestSupport.h"

#include "assets/image/BuiltinImages.h"
#include "assets/image/ImageDecode.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/base/Timing.h"
#include "render/display/SplashDrawing.h"
#include "render/texture/TextureTable.h"
#include "shell/CommandLine.h"
#include "shell/Splash.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class SplashDrawing : public DisplayFakeTest {
protected:
    void SetUp() override {
        DisplayFakeTest::SetUp();
        clock = {[](void* user) { return *static_cast<int64_t*>(user); },
                 [](int64_t us, void* user) { *static_cast<int64_t*>(user) += us; }, &now};
        Timing_SetPlatformForTest(&clock);
        BuiltinImages_Init();
        savedFlags = Game_Header().infoFlags;
        Game_Header().infoFlags = kHeaderBuiltinSplash;
        ShellHooks hooks = Shell_Hooks();
        hooks.startFrame = [] { Start_Frame(); };
        hooks.endFrame = [](bool drawn) { End_Frame(drawn); };
        hooks.drawSplash = &Platform_DrawSplash;
        Shell_SetHooks(hooks);
    }
    void TearDown() override {
        Game_Header().infoFlags = savedFlags;
        Timing_SetPlatformForTest(nullptr);
        DisplayFakeTest::TearDown();
    }
    int64_t now = 1000000;
    TimingPlatform clock{};
    uint32_t savedFlags = 0;
};

TEST_F(SplashDrawing, FiveFramesOfThePictureLetterboxedOnBlack) {
    Graphics_SetInterpolation(false);
    const uint32_t steps = GR_CaptureFrameCounter();
    const int slotsBefore = render::Texture_Count();
    Device()->ClearCalls();
    GpuTest_Batches().clear();
    Runner_Splash();

    EXPECT_EQ(Device()->Count("Present"), 5u);
    EXPECT_GE(Device()->Count("ClearColour"), 5u);
    // Each frame one fan with the picture.
    std::vector<const BatchObservation*> fans;
    for (const BatchObservation& b : GpuTest_Batches())
        if (b.kind == PR_TRIANGLEFAN && b.vertexCount > 0 && b.texture != GR_ScreenTarget()) fans.push_back(&b);
    ASSERT_EQ(fans.size(), 5u);
    // One fan of four corners, drawn as its two triangles, letterboxed.
    EXPECT_EQ(fans[0]->fanSizes, (std::vector<int>{4}));
    ASSERT_EQ(fans[0]->bytes.size(), 6 * sizeof(TriangleVertex));
    TriangleVertex drawn[6];
    std::memcpy(drawn, fans[0]->bytes.data(), sizeof drawn);
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const TriangleVertex& v : drawn) {
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
    // The picture is wider than the 640 x 480 window: bands above and below.
    size_t size = 0;
    const uint8_t* image = BuiltinImage_Data(17, &size);
    int32_t pictureWidth = 0, pictureHeight = 0;
    ASSERT_TRUE(Image_GetPNGSize(image, size, &pictureWidth, &pictureHeight));
    ASSERT_GT(pictureWidth * 3, pictureHeight * 4);
    const float band = (480.0f - 640.0f * float(pictureHeight) / float(pictureWidth)) / 2.0f;
    EXPECT_NEAR(left, 0.0f, 1e-3);
    EXPECT_NEAR(right, 640.0f, 1e-3);
    EXPECT_NEAR(top, band, 1e-3);
    EXPECT_NEAR(bottom, 480.0f - band, 1e-3);
    // Drawn with interpolation on (linear filtering), whatever the game set.
    EXPECT_EQ(fans[0]->states.samplers[0].magFilter, 1);
    EXPECT_EQ(fans[0]->states.samplers[0].minFilter, 1);

    // The splash's frames are not steps, and the picture and the setting go.
    EXPECT_EQ(GR_CaptureFrameCounter(), steps);
    EXPECT_FALSE(Graphics_GetInterpolation());
    for (int id = slotsBefore; id < render::Texture_Count(); ++id) EXPECT_FALSE(render::Texture_Exists(id)) << id;
}

TEST_F(SplashDrawing, HeadlessDrawsNoSplash) {
    const bool headless = Shell_Options().headless;
    Shell_Options().headless = true;
    Device()->ClearCalls();
    Runner_Splash();
    EXPECT_EQ(Device()->Count("Present"), 0u);
    Shell_Options().headless = headless;
}

} // namespace
