// Surfaces and the surface target stack on the null device.
#include "render/gpu/GpuTestSupport.h"

#include "assets/header/GameHeader.h"
#include "assets/builtins/TextureResidency.h"
#include "assets/image/Bitmap32.h"
#include "assets/services/RenderServices.h"
#include "core/error/RuntimeError.h"
#include "data/buffer/RenderServices.h"
#include "render/camera/CameraRender.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "world/camera/Camera.h"
#include "render/pipeline/TextureAccess.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Works directly on the surface functions, without the built-in table. Each test starts with no
// surfaces and an empty target stack, but ids continue from earlier tests, so tests compute them
// from the ids they are given.
class SurfaceTest : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        // Views without cameras: targets save and restore the default view.
        savedNewMode = Game_Header().newMode;
        Game_Header().newMode = false;
        Surface_Install();
    }
    void TearDown() override {
        while (Surface_StackDepth() > 0) Surface_PopTarget();
        // Runs once the loop above has popped all targets, and before the base class takes the
        // device down.
        Surface_FreeAll();
        BufferSurface_SetHooks(nullptr);
        Game_Header().newMode = savedNewMode;
        GpuNullTest::TearDown();
    }
    bool savedNewMode = false;
    // The message Error_Report raised while running body, "" when none.
    template <typename Body>
    static std::string Raised(Body body) {
        // A body that raises nothing gives an empty string, so comparing with an expected message
        // also proves that something was raised.
        try {
            body();
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "";
    }
    // Joins x, y, width and height into one string, so a test compares all four at once and a
    // failure prints the whole rectangle.
    static std::string Viewport() {
        int v[4];
        GR_CurrentViewport(v);
        return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
               std::to_string(v[3]);
    }
};

// The two limits have nearly the same message, differing only in the case of the first letter.
// This one is for the GPU's target levels, the next for the surface stack's own entries, so the
// tests can tell which limit was hit.
const char* const kSurfaceTest_FullGpu =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
const char* const kSurfaceTest_FullStack =
    "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";

TEST_F(SurfaceTest, IdsAreNotReusedWhileTheCounterIsAhead) {
    // The counter runs for the whole program: work from wherever it is.
    const int first = Surface_Create(8, 8, -1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(Surface_Create(8, 8, -1), first + 1);
    EXPECT_EQ(Surface_Create(8, 8, -1), first + 2);
    Surface_Free(first + 1, false);
    EXPECT_FALSE(Surface_Exists(first + 1));
    // The id freed just above stays unused; the new surface takes the next number from the
    // counter.
    EXPECT_EQ(Surface_Create(4, 4, -1), first + 3);
    EXPECT_EQ(Surface_GetWidth(first + 3), 4);
    // A surface that cannot get a texture is not filed.
    EXPECT_EQ(Surface_Create(0, 4, -1), -1);
    EXPECT_EQ(Surface_Create(100000, 4, -1), -1);
    // Four surfaces were made and one freed, which leaves 3. The two refused sizes added no
    // record.
    EXPECT_EQ(Surface_Count(), 3);
    // An explicit id needs an existing record.
    EXPECT_EQ(Surface_Create(4, 4, first + 1), -1);
}

// There are two limits: 8 GPU levels and 17 stack entries. Changing targets reaches the first,
// repeating one target reaches the second.
TEST_F(SurfaceTest, StackLimits) {
    // Each push below changes target 0 and so takes a GPU level: eight fit.
    std::vector<int> ids;
    // All ids differ, so no push repeats the current target and each one needs a level of its own.
    for (int i = 0; i < 10; ++i) ids.push_back(Surface_Create(4, 4, -1));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(Surface_SetTarget(0, ids[size_t(i)])) << i;
    EXPECT_EQ(Raised([&] { Surface_SetTarget(0, ids[8]); }), kSurfaceTest_FullGpu);
    // The refused push leaves its entry on the stack.
    EXPECT_EQ(Surface_StackDepth(), 9);
    // The ninth push changed no target although its entry remains, so the loop below needs nine
    // pops to empty the stack.
    EXPECT_EQ(Surface_GetTarget(), ids[7]);
    while (Surface_StackDepth() > 0) EXPECT_TRUE(Surface_PopTarget());
    EXPECT_EQ(Surface_GetTarget(), -1);

    // Pushes repeating the current target take no GPU level: 17 entries fit.
    EXPECT_TRUE(Surface_SetTarget(0, ids[0]));
    // Sixteen repeats on top of the first push make 17 entries.
    for (int i = 1; i < 17; ++i) EXPECT_TRUE(Surface_SetTarget(0, ids[0])) << i;
    EXPECT_EQ(Surface_StackDepth(), 17);
    EXPECT_EQ(Raised([&] { Surface_SetTarget(0, ids[0]); }), kSurfaceTest_FullStack);
    // This refusal comes before an entry is added, so the depth stays at 17, unlike the GPU
    // refusal above.
    EXPECT_EQ(Surface_StackDepth(), 17);
    // Only the first push took a level; the 16 repeats share it.
    EXPECT_EQ(GR_RenderTargetTop(), 1);
}

TEST_F(SurfaceTest, UnbalancedPopAndUnknownTarget) {
    EXPECT_EQ(Raised([] { Surface_PopTarget(); }),
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    // No surface has been created in this test yet, so id 5 names nothing.
    EXPECT_EQ(Raised([] { Surface_SetTarget(0, 5); }), "Trying to set a surface target that does not exist.");
    // An unusable target slot is answered with false and no message, even though the surface
    // itself is valid.
    EXPECT_FALSE(Surface_SetTarget(4, Surface_Create(4, 4, -1)));
    // None of the three refusals leaves an entry behind, unlike a push refused for lack of a GPU
    // level.
    EXPECT_EQ(Surface_StackDepth(), 0);
}

TEST_F(SurfaceTest, PushAndPopRestoreTheViewport) {
    const int a = Surface_Create(32, 16, -1);
    Graphics_SetViewport(10, 20, 300, 200);
    // The viewport and the default view are separate state. They get different positions here, so
    // the test sees whether each is saved and restored on its own.
    Graphics_SetDefaultView(5, 6, 300, 200, 0);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_EQ(Viewport(), "0,0,32,16");
    // The default view takes the surface's size too, so drawing maps one unit to one pixel of the
    // 32 x 16 target.
    EXPECT_EQ(Graphics_DefaultViewArea().width, 32.0f);
    EXPECT_EQ(GR_RenderTarget(GR_RenderTargetTop(), 0), TextureAccess_Get(Surface_GetTexture(a)));
    // Setting the same target again: an entry, nothing else changes, and its
    // pop restores nothing but the targets.
    Graphics_SetViewport(1, 2, 3, 4);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_EQ(Surface_StackDepth(), 2);
    ASSERT_TRUE(Surface_PopTarget());
    // The inner pop leaves the viewport set between the two pushes alone. The outer pop then
    // brings back the one from before the first push.
    EXPECT_EQ(Viewport(), "1,2,3,4");
    ASSERT_TRUE(Surface_PopTarget());
    EXPECT_EQ(Viewport(), "10,20,300,200");
    EXPECT_EQ(Graphics_DefaultViewArea().x, 5.0f);
    EXPECT_EQ(Graphics_DefaultViewArea().width, 300.0f);
    EXPECT_EQ(GR_RenderTargetTop(), 0);
}

TEST_F(SurfaceTest, WithCamerasATargetSavesTheActiveCameraAndItsPopRestoresTheView) {
    // Selects the camera path, where a push saves the active camera instead of the default view.
    // TearDown puts the mode back.
    Game_Header().newMode = true;
    RenderCamera_Install();
    if (!Camera_Get(Camera_DefaultId())) Camera_CreateDefault(); // as a game's load makes it
    CCamera* camera = Camera_Manager().CreateCamera();
    // Position and size differ from the surface's, so a view that was not restored cannot match by
    // chance.
    camera->x = 10, camera->y = 20, camera->width = 100, camera->height = 50;
    camera->BuildOrthoAt(60, 45);
    Camera_Manager().SetActiveCamera(camera->id);
    // Sends the camera's matrices to the device; the view read next is the reference for the state
    // after the pop.
    camera->Apply();
    Matrix before;
    GR_GetMatrix(MATRIX_VIEW, &before);
    float cameraView[16];
    // Copied out because the camera object stays alive through the push and pop, and its own array
    // could change meanwhile.
    std::copy(camera->view, camera->view + 16, cameraView);
    const int a = Surface_Create(32, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    // The default camera shows the surface.
    CCamera* active = Camera_GetActive();
    ASSERT_NE(active, nullptr);
    // The game's camera is set aside, not altered: the default camera becomes active and takes the
    // surface's width.
    EXPECT_EQ(active->id, Camera_DefaultId());
    EXPECT_EQ(active->width, 32.0f);
    EXPECT_EQ(Viewport(), "0,0,32,16");
    ASSERT_TRUE(Surface_PopTarget());
    // The saved rectangle is shown again, with the saved camera's matrices.
    Matrix after;
    GR_GetMatrix(MATRIX_VIEW, &after);
    for (int i = 0; i < 16; ++i) {
        // Compares the device's matrix and the active camera's own copy, without tolerance, so
        // both must come back exactly.
        EXPECT_EQ(after.m[i], before.m[i]) << i;
        EXPECT_EQ(Camera_GetActive()->view[i], cameraView[i]) << i;
    }
    // The camera is made inactive before it is destroyed, so the manager is not left with an
    // active camera that no longer exists.
    Camera_Manager().SetActiveCamera(-1);
    Camera_Manager().DestroyCamera(camera->id);
}

TEST_F(SurfaceTest, ResizeIsRefusedWhileOnTheStack) {
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    // Makes b the current target, so a check of the current target alone would miss a. The resize
    // has to look through the saved entries as well.
    ASSERT_TRUE(Surface_SetTarget(0, b));
    // a is saved in b's entry only.
    EXPECT_EQ(Raised([&] { Surface_Resize(a, 16, 16); }),
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    EXPECT_EQ(Surface_GetWidth(a), 8);
    ASSERT_TRUE(Surface_PopTarget());
    ASSERT_TRUE(Surface_PopTarget());
    // Once both entries are popped, the same surface can be resized and keeps its id.
    EXPECT_TRUE(Surface_Resize(a, 16, 12));
    EXPECT_EQ(Surface_GetWidth(a), 16);
    EXPECT_EQ(Surface_GetHeight(a), 12);
    EXPECT_TRUE(Surface_Exists(a));
}

TEST_F(SurfaceTest, ApplicationSurfaceSurvivesFreeButNotFreeAll) {
    const int app = Surface_Create(64, 48, -1);
    Surface_SetAppSurface(app);
    Surface_SetAppSize(64, 48);
    // Freeing the application surface does nothing and raises nothing; the id stays valid.
    Surface_Free(app, false);
    EXPECT_TRUE(Surface_Exists(app));
    // Drops the texture but keeps the record, which is what allows the surface to be made again
    // under the same id below.
    EXPECT_TRUE(Surface_ReleaseTexture(app));
    EXPECT_EQ(Surface_GetWidth(app), 1); // the cache follows a lost texture
    // Passing an id refills its existing record instead of taking a new number. For a freed id,
    // which has no record, the same call gives -1.
    EXPECT_EQ(Surface_Create(32, 24, app), app);
    EXPECT_EQ(Surface_GetWidth(app), 32);
    // Also forgets which id was the application surface, so no stale id remains.
    Surface_FreeAll();
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetAppSurface(), kSurfaceNone);
}

TEST_F(SurfaceTest, GrabOutsideTheSurfaceClearsWhatLiesOutside) {
    const int a = Surface_Create(4, 4, -1);
    GR_Texture* texture = TextureAccess_Get(Surface_GetTexture(a));
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> pixels(16);
    // Adding 1 makes each pixel distinct, and the alpha byte makes each non-zero, so a 0 in the
    // grabbed image can only be cleared area.
    for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | (i + 1);
    GR_Texture_WriteRegion(pixels.data(), texture, 0, 0, 4, 4);
    // The caller owns the returned bitmap, so it goes into a unique_ptr.
    std::unique_ptr<CBitmap32> grabbed(Surface_GrabPixels(a, -2, -2, 4, 4));
    ASSERT_NE(grabbed, nullptr);
    ASSERT_EQ(grabbed->GetWidth(), 4);
    ASSERT_EQ(grabbed->GetHeight(), 4);
    const uint32_t* out = grabbed->Pixels();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // The grab starts at (-2, -2), so its first two rows and columns lie outside the
            // surface and must be 0.
            EXPECT_EQ(out[y * 4 + x], 0u);
            // Surface pixels appear shifted by 2 both ways: surface pixel (1, 1), number 5, lands
            // at (3, 3), number 15.
            EXPECT_EQ(out[(y + 2) * 4 + x + 2], pixels[size_t(y * 4 + x)]);
        }
    // The grab succeeds, but the overhang is still written to the debug output.
    EXPECT_NE(debug.text.find("Trying to grab data from outside surface bounds: x = -2, y = -2, w = 4, h = 4"),
              std::string::npos);
    EXPECT_EQ(Surface_GrabPixels(99, 0, 0, 1, 1), nullptr);
}

TEST_F(SurfaceTest, SpriteBuiltinsGrabThroughTheRenderBackEnd) {
    GpuRenderServices_Install();
    const int a = Surface_Create(2, 2, -1);
    const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    GR_Texture_WriteRegion(pixels, TextureAccess_Get(Surface_GetTexture(a)), 0, 0, 2, 2);
    CBitmap32 out;
    // This overload fills a bitmap given by the caller. Taking one column from x = 1 over two rows
    // picks pixels 1 and 3 of the 2 x 2 image.
    ASSERT_TRUE(Surface_GrabPixels(a, 1, 0, 1, 2, &out));
    ASSERT_EQ(out.GetWidth(), 1);
    ASSERT_EQ(out.GetHeight(), 2);
    EXPECT_EQ(out.Pixels()[0], pixels[1]);
    EXPECT_EQ(out.Pixels()[1], pixels[3]);
    EXPECT_FALSE(Surface_GrabPixels(a + 1, 0, 0, 1, 1, &out));
    // Installed by this test alone, so it is removed here; the fixture's TearDown does not do it.
    RenderServices_Install(nullptr);
}

TEST_F(SurfaceTest, BufferCopiesCheckBothSides) {
    const int a = Surface_Create(2, 2, -1);
    // The hooks set by Surface_Install are what lets the buffer functions find surfaces.
    ASSERT_TRUE(BufferSurface_Exists(a));
    EXPECT_EQ(BufferSurface_Width(a), 2);
    const uint32_t in[4] = {1, 2, 3, 4};
    EXPECT_TRUE(BufferSurface_Write(a, in, 0, 0, 2, 2));
    uint32_t* out = BufferSurface_Read(a, 0, 0, 2, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(in, in + 4));
    // The block returned by the read belongs to the caller and is released through the memory
    // manager.
    MemoryManager::Free(out);
    // Rectangles that leave the surface are refused whole.
    EXPECT_FALSE(BufferSurface_Write(a, in, 1, 1, 2, 2));
    EXPECT_EQ(BufferSurface_Read(a, -1, 0, 2, 2), nullptr);
    // Three columns do not fit a surface 2 wide, and no part is returned. Surface_GrabPixels, by
    // contrast, accepts an overhang and clears it.
    EXPECT_EQ(BufferSurface_Read(a, 0, 0, 3, 1), nullptr);
    EXPECT_FALSE(BufferSurface_Exists(a + 1));
}

TEST_F(SurfaceTest, DeviceLossFreesEverySurface) {
    Surface_Create(8, 8, -1);
    const int b = Surface_Create(8, 8, -1);
    // One surface is the current target at the moment of the reset. The refusal that protects a
    // target from an ordinary free does not apply here.
    ASSERT_TRUE(Surface_SetTarget(0, b));
    GR_ResetDevice();
    EXPECT_EQ(Surface_Count(), 0);
    EXPECT_EQ(Surface_StackDepth(), 0);
    // The stack and the GPU's target levels are emptied together, so neither refers to a surface
    // that is gone.
    EXPECT_EQ(GR_RenderTargetTop(), 0);
    // New surfaces work on the new device.
    EXPECT_GE(Surface_Create(8, 8, -1), 0);
}

} // namespace
