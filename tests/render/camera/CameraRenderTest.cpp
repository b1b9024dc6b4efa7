// The renderer's side of CCamera::Apply: the camera's matrices and view area
// land in the transform matrices and the default view area, and the
// camera's own matrix math stays equal to the renderer's library.

#include "render/gpu/GpuTestSupport.h"

#include "render/camera/CameraBuiltins.h"
#include "render/camera/CameraRender.h"
#include "shell/services/ShellHooks.h"
#include "support/RoomRunListeners.h"
#include "assets/header/GameHeader.h"
#include "world/camera/Camera.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

namespace {

class CameraRender : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        m_shell = Shell_Hooks();
        m_newMode = Game_Header().newMode;
        Camera_ClearAll();
        RenderCamera_Install();
    }
    void TearDown() override {
        Camera_ClearAll();
        Camera_SetRenderHooks(CameraRenderHooks{});
        Shell_SetHooks(m_shell);
        Game_Header().newMode = m_newMode;
        Room_SetCurrent(nullptr);
        GpuNullTest::TearDown();
    }
    ShellHooks m_shell{};
    // What the installs add to the room change is taken out again.
    SavedRoomRunListeners m_listeners;
    bool m_newMode = false;
};

TEST_F(CameraRender, InstallingSetsTheApplyHooksAndTheShellsRegistration) {
    EXPECT_EQ(Camera_RenderHooks().setMatrices, &RenderCamera_SetMatrices);
    EXPECT_EQ(Camera_RenderHooks().setViewArea, &RenderCamera_SetViewArea);
    EXPECT_EQ(Shell_Hooks().cameraRegisterFunctions, &Camera_RegisterFunctions);
}

int g_cameraRenderEarlierHook = 0;

TEST_F(CameraRender, RoomEndDropsTheViewCopiesOfARoomThatIsNotPersistent) {
    // Installed again after another listener, which still runs, and the
    // cameras still once each.
    RoomRun_AddListener(RoomRunEvent::RoomStarted, [] { ++g_cameraRenderEarlierHook; });
    RoomRun_AddListener(RoomRunEvent::RoomEnded, [] { ++g_cameraRenderEarlierHook; });
    RenderCamera_Install();
    Game_Header().newMode = true;
    g_cameraRenderEarlierHook = 0;
    for (bool persistent : {false, true}) {
        const int source = Camera_Create();
        RoomModel room;
        room.persistent = persistent;
        room.views[0].camera = Camera_Clone(source);
        Room_SetCurrent(&room);
        RoomRun_Notify(RoomRunEvent::RoomStarted);
        EXPECT_EQ(Camera_Manager().CachedViewCamera(1), Camera_Get(room.views[0].camera));
        RoomRun_Notify(RoomRunEvent::RoomEnded);
        EXPECT_EQ(Camera_Get(room.views[0].camera) != nullptr, persistent) << persistent;
        EXPECT_NE(Camera_Get(source), nullptr);
        EXPECT_EQ(Camera_Manager().CachedViewCamera(1), nullptr);
        Room_SetCurrent(nullptr);
    }
    EXPECT_EQ(g_cameraRenderEarlierHook, 4);
}

TEST_F(CameraRender, ApplyUploadsTheViewAndTheFlippedProjection) {
    CCamera* camera = Camera_Get(Camera_Create());
    camera->x = 100;
    camera->y = 50;
    camera->width = 320;
    camera->height = 240;
    camera->dirty = true;
    camera->Apply();
    Matrix view, projection, wvp;
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    GR_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(view.m[i], camera->view[i]) << i;
        EXPECT_EQ(projection.m[i], i % 4 == 1 ? -camera->projection[i] : camera->projection[i]) << i;
    }
    // The area's top-left corner lands at clip (-1, +1): the top of the screen.
    const float corner[3] = {100, 50, 0};
    float clip[4];
    Matrix_TransformPoint(wvp, corner, clip);
    EXPECT_NEAR(clip[0] / clip[3], -1.0f, 1e-5);
    EXPECT_NEAR(clip[1] / clip[3], 1.0f, 1e-5);
    const DefaultViewArea& area = Graphics_DefaultViewArea();
    EXPECT_NEAR(area.x, 100.0f, 1e-3);
    EXPECT_NEAR(area.y, 50.0f, 1e-3);
    EXPECT_NEAR(area.width, 320.0f, 1e-3);
    EXPECT_NEAR(area.height, 240.0f, 1e-3);
    EXPECT_NEAR(area.angle, 0.0f, 1e-3);
    // The culling rectangle covers the area (its margins are the renderer's).
    const ViewRect& rect = Graphics_ViewArea();
    EXPECT_LE(rect.left, 100);
    EXPECT_LE(rect.top, 50);
    EXPECT_GE(rect.right, 420);
    EXPECT_GE(rect.bottom, 290);
}

TEST_F(CameraRender, CameraMathIsTheRenderersMatrixLibrary) {
    const float eye[3] = {12.5f, -40.0f, -16000.0f};
    const float target[3] = {12.5f, -40.0f, 0.0f};
    const float up[3] = {std::sin(-0.6f), std::cos(-0.6f), 0.0f};
    Matrix expected;
    float got[16];
    Matrix_BuildLookAt(&expected, eye, target, up);
    CameraMath_LookAt(got, eye, target, up);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], expected.m[i]) << "look-at " << i;
    Matrix_BuildOrtho(&expected, 640, 480, 0, 32000);
    CameraMath_Ortho(got, 640, 480, 0, 32000);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], expected.m[i]) << "ortho " << i;
    Matrix_BuildPerspective(&expected, 1, -0.75f, 1, 32000);
    CameraMath_Perspective(got, 1, -0.75f, 1, 32000);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], expected.m[i]) << "perspective " << i;
    Matrix product;
    Matrix_BuildLookAt(&product, eye, target, up);
    Matrix ortho;
    Matrix_BuildOrtho(&ortho, 300, 200, 0, 32000);
    Matrix_Multiply(&product, product, ortho);
    Matrix inverse = product;
    ASSERT_TRUE(Matrix_Invert(&inverse));
    float lookAt[16], camOrtho[16], camProduct[16], camInverse[16];
    CameraMath_LookAt(lookAt, eye, target, up);
    CameraMath_Ortho(camOrtho, 300, 200, 0, 32000);
    CameraMath_Multiply(camProduct, lookAt, camOrtho);
    ASSERT_TRUE(CameraMath_Invert(camInverse, camProduct));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(camProduct[i], product.m[i]) << "product " << i;
        EXPECT_EQ(camInverse[i], inverse.m[i]) << "inverse " << i;
    }
    const float singular[16] = {};
    float untouched[16] = {7};
    EXPECT_FALSE(CameraMath_Invert(untouched, singular));
    EXPECT_EQ(untouched[0], 7.0f);
}

} // namespace
