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

#include <algorithm>
#include <array>
#include <cmath>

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

// The camera's matrices, worked out by hand for inputs whose results are
// plain (row vectors, as the renderer multiplies them).
TEST_F(CameraRender, CameraMathIsTheRenderersMatrixLibrary) {
    const auto expectMatrix = [](const float got[16], const std::array<float, 16>& expected, const char* name) {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got[i], expected[size_t(i)], 1e-6f * std::max(1.0f, std::fabs(expected[size_t(i)])))
                << name << " " << i;
    };
    float got[16];
    const float eye[3] = {10, 20, -100}, target[3] = {10, 20, 0};
    // Looking down +z with y up: no turn, the eye moved to the origin.
    const float yUp[3] = {0, 1, 0};
    CameraMath_LookAt(got, eye, target, yUp);
    expectMatrix(got, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, -20, 100, 1}, "look-at");
    // Up along +x: the view's x axis is world -y, its y axis world +x.
    const float xUp[3] = {1, 0, 0};
    CameraMath_LookAt(got, eye, target, xUp);
    expectMatrix(got, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 20, -10, 100, 1}, "rolled look-at");
    CameraMath_Ortho(got, 640, 480, 0, 32000);
    expectMatrix(got, {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1.0f / 32000, 0, 0, 0, 0, 1}, "ortho");
    CameraMath_Ortho(got, 300, -200, 1, 32000);
    expectMatrix(got, {2.0f / 300, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1.0f / 31999, 0, 0, 0, -1.0f / 31999, 1},
                 "ortho with y down and a near plane");
    CameraMath_Perspective(got, 1, -0.75f, 1, 32000);
    expectMatrix(got, {2, 0, 0, 0, 0, -8.0f / 3, 0, 0, 0, 0, 32000.0f / 31999, 1, 0, 0, -32000.0f / 31999, 0},
                 "perspective");
    // The view then the projection: scaled, the eye's offset scaled with it;
    // the inverse undoes both.
    float lookAt[16], ortho[16], product[16], inverse[16];
    CameraMath_LookAt(lookAt, eye, target, yUp);
    CameraMath_Ortho(ortho, 300, 200, 0, 32000);
    CameraMath_Multiply(product, lookAt, ortho);
    expectMatrix(product,
                 {2.0f / 300, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1.0f / 32000, 0, -20.0f / 300, -0.2f, 100.0f / 32000, 1},
                 "product");
    ASSERT_TRUE(CameraMath_Invert(inverse, product));
    expectMatrix(inverse, {150, 0, 0, 0, 0, 100, 0, 0, 0, 0, 32000, 0, 10, 20, -100, 1}, "inverse");
    const float singular[16] = {};
    float untouched[16] = {7};
    EXPECT_FALSE(CameraMath_Invert(untouched, singular));
    EXPECT_EQ(untouched[0], 7.0f);
}

} // namespace
