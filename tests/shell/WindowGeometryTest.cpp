// The letterbox of the game image and the mapping of window points to the
// room.

#include "platform/WindowScripted.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "shell/WindowInstall.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "world/input/InputState.h"
#include "world/room/Room.h"
#include "world/step/WorldStep.h"
#include "world/room/RoomRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a scripted window system and a fixture-owned room behind the shell's global state, then
// checks the letterbox rectangle, the mapping of window points to room, view and GUI coordinates,
// and the window requests. Tests set client size, room and view ports first, then call the mapping
// and compare its outputs. Display_Geometry, the view ports, Run_Pacing and Window_Info are
// globals shared by the tests, so SetUp and TearDown put back what a test changes there.
class WindowGeometryTest : public ::testing::Test {
protected:
    platform::WindowScripted ws;
    RoomModel room;
    void SetUp() override {
        platform::WindowSystem_Set(&ws);
        ws.clientWidth = 1920;
        ws.clientHeight = 1080;
        Display_Geometry() = DisplayGeometry{};
        Window_InitViewPorts();
        Run_Pacing().displayResetCountdown = 0;
    }
    void TearDown() override {
        // The current room may point at the fixture's own member, so it is unset before that
        // member is destroyed. The same holds for ws at the end of TearDown.
        Room_SetCurrent(nullptr);
        Display_Geometry() = DisplayGeometry{};
        Window_InitViewPorts();
        Run_Pacing().displayResetCountdown = 0;
        Window_Info().sizeChanged = false;
        Window_Info().pendingWidth = Window_Info().pendingHeight = 0;
        platform::WindowSystem_Set(nullptr);
    }
    void KeepAspect(int surfaceW, int surfaceH) {
        DisplayGeometry& g = Display_Geometry();
        g.keepAspect = true;
        g.surfaceInUse = true;
        g.surfaceWidth = surfaceW;
        g.surfaceHeight = surfaceH;
    }
};

// With keepAspect the surface's shape is fitted into the client area and centred. Pillars: 1080 *
// 1024 / 768 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on each side. Bars: 768 high in 1024,
// leaving 128 above and below. With the aspect off or a zero-sized surface the whole client area
// is returned.
TEST_F(WindowGeometryTest, Letterbox) {
    const struct {
        const char* name;
        int backW, backH, surfaceW, surfaceH;
        bool keep;
        int left, top, right, bottom;
    } cases[] = {
        {"pillars", 1920, 1080, 1024, 768, true, 240, 0, 1680, 1080},
        {"bars", 1024, 1024, 1024, 768, true, 0, 128, 1024, 896},
        {"aspect off", 1920, 1080, 1024, 768, false, 0, 0, 1920, 1080},
        {"zero-sized surface", 1920, 1080, 0, 0, true, 0, 0, 1920, 1080},
    };
    for (const auto& c : cases) {
        ws.clientWidth = c.backW;
        ws.clientHeight = c.backH;
        Display_Geometry() = DisplayGeometry{};
        if (c.keep) KeepAspect(c.surfaceW, c.surfaceH);
        if (c.surfaceW == 0) Display_Geometry().surfaceWidth = Display_Geometry().surfaceHeight = 0;
        // Starting at -1 shows an output that was not written, since 0 is an expected left and
        // top.
        int l = -1, t = -1, r = -1, b = -1;
        Display_GetLetterboxRect(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left) << c.name;
        EXPECT_EQ(t, c.top) << c.name;
        EXPECT_EQ(r, c.right) << c.name;
        EXPECT_EQ(b, c.bottom) << c.name;
    }
}

TEST_F(WindowGeometryTest, PointsWithoutViewsMapByTheRoomScale) {
    int x = 0, y = 0;
    // No room: window pixels as they are.
    Window_PointToRoom(100, 50, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    room.width = 960;
    room.height = 540;
    Room_SetCurrent(&room);
    // The room is half the client size, so 100 becomes 50 and 51 becomes 25.5, which is cut to 25.
    Window_PointToRoom(100, 51, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
    // A point in the left margin maps to a negative room x.
    KeepAspect(1024, 768);
    room.width = 1024;
    room.height = 768;
    Window_PointToRoom(0, 0, &x, &y);
    // The picture starts 240 pixels in, so window x 0 lies about 170 room pixels left of the room.
    // The result must not be clamped to 0.
    EXPECT_LT(x, 0);
}

TEST_F(WindowGeometryTest, OverlappingViewsTheHigherIndexWins) {
    ws.clientWidth = 640;
    ws.clientHeight = 480;
    room.width = 2000;
    room.height = 2000;
    room.views[0].visible = true;
    room.views[1].visible = true;
    Room_SetCurrent(&room);
    // Both ports cover the window; view 0 shows (0,0), view 1 shows (1000,500).
    Window_SetViewPort(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, -1);
    Window_SetViewPort(1, 0, 0, 640, 480, 1000, 500, 320, 240, 0, -1, -1);
    int x = 0, y = 0;
    // View 1 shows 320 x 240 room pixels in a 640 x 480 port, half a room pixel per window pixel:
    // 1000 + 64 / 2 = 1032 and 500 + 48 / 2 = 524.
    Window_PointToRoom(64, 48, &x, &y);
    EXPECT_EQ(x, 1032);
    EXPECT_EQ(y, 524);
    EXPECT_EQ(Window_FindViewAt(64, 48), 1);
    // A view drawn into a surface is no candidate.
    room.views[1].surface = 3;
    // The search falls back to view 0, whose port and view have the same size and origin, so the
    // point comes back as it went in.
    Window_PointToRoom(64, 48, &x, &y);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(Window_FindViewAt(64, 48), 0);
    // Round trip through view 0.
    int wx = 0, wy = 0;
    // The way back to the window rounds to the nearest pixel: 47.6 gives 48, where cutting would
    // give 47.
    Window_RoomToViewPoint(0, 64.4f, 47.6f, &wx, &wy);
    EXPECT_EQ(wx, 64);
    EXPECT_EQ(wy, 48);
}

TEST_F(WindowGeometryTest, ZeroSizesLeaveTheOutputsUnchanged) {
    // A port of width 0 has no scale to divide by. The 7 and 9 below are markers that must survive
    // the call.
    Window_SetViewPort(2, 0, 0, 0, 480, 0, 0, 640, 480, 0, -1, -1);
    int x = 7, y = 9;
    Window_ViewPointToRoom(2, 10, 10, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    Display_Geometry().displayWidth = 0;
    ws.clientWidth = 0;
    room.width = 100;
    Room_SetCurrent(&room);
    // No view is visible here, so the room scale is used, and with a client width of 0 it cannot
    // be formed.
    Window_PointToRoom(10, 10, &x, &y);
    EXPECT_EQ(x, 7);
    // Index 40 names no port set up here and must leave the outputs alone as well.
    Window_ViewPointToRoom(40, 1, 1, &x, &y);
    EXPECT_EQ(x, 7);
}

TEST_F(WindowGeometryTest, RotatedViewMapsAroundItsCentre) {
    ws.clientWidth = 200;
    ws.clientHeight = 200;
    Window_SetViewPort(0, 0, 0, 200, 200, 0, 0, 200, 200, 90, -1, -1);
    int x = 0, y = 0;
    // The centre stays; a point right of it turns a quarter.
    Window_ViewPointToRoom(0, 100, 100, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    // The point lies 50 to the right of the centre (100, 100). At 90 degrees that offset becomes
    // 50 downwards, as y grows down, giving (100, 150).
    Window_ViewPointToRoom(0, 150, 100, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 150);
}

TEST_F(WindowGeometryTest, WindowOperations) {
    int w = -1, h = -1;
    Window_SetSize(800, 600);
    Window_GetRequestedSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // A new size is not applied at once: it is recorded and a countdown of 10 is started for the
    // display reset.
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 10);
    // The reset applies this size: the size message of the resize comes
    // while the countdown runs and is dropped.
    EXPECT_EQ(Window_Info().pendingWidth, 800);
    EXPECT_EQ(Window_Info().pendingHeight, 600);
    // A side below 1 changes nothing that was recorded before it.
    const int ignored[][2] = {{0, 300}, {300, 0}, {-1, 300}, {300, -5}};
    for (const auto& size : ignored) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        // Set to 0 so that a refused size that still started a reset would show up as 10.
        Run_Pacing().displayResetCountdown = 0;
        Window_SetSize(size[0], size[1]);
        Window_GetRequestedSize(&w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        EXPECT_EQ(Run_Pacing().displayResetCountdown, 0);
        EXPECT_EQ(Window_Info().pendingWidth, 800);
    }
    Run_Pacing().displayResetCountdown = 1;
    Window_SetSize(640, 480);
    EXPECT_EQ(Run_Pacing().displayResetCountdown, 1) << "a reset about to happen is kept";
    Window_SetColour(0x12345678);
    // The top byte is dropped, leaving a 24-bit colour.
    EXPECT_EQ(Window_GetColour(), 0x345678u);
    Window_SetCaption("Driftling");
    EXPECT_EQ(ws.caption, "Driftling");
    // A null caption is stored as an empty one, so the getter still returns a readable string.
    Window_SetCaption(nullptr);
    EXPECT_STREQ(Window_GetCaption(), "");
}

TEST_F(WindowGeometryTest, VisibleRectsAndGuiPoints) {
    ws.displays = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    std::vector<double> rects;
    ASSERT_EQ(Window_GetVisibleRects(1800, 100, 2000, 200, &rects), 2);
    // Eight numbers per display: the part of the asked rectangle on it, then the display's own
    // rectangle, both as left, top, right, bottom. The rectangle from 1800 to 2000 is split at
    // 1920, where the second display begins.
    const std::vector<double> expected = {1800, 100, 1920, 200, 0,    0, 1920, 1080,
                                          1920, 100, 2000, 200, 1920, 0, 3200, 1024};
    EXPECT_EQ(rects, expected);
    // This rectangle lies below both displays. The reused vector is refilled, not appended to:
    // index 14 is the right edge of the second display.
    ASSERT_EQ(Window_GetVisibleRects(0, 2000, 10, 2100, &rects), 2);
    EXPECT_EQ(rects[0], 0.0);
    EXPECT_EQ(rects[14], 3200.0) << "no overlap leaves the first four at 0, the output still given";
    float gx = 0, gy = 0;
    // The matrix holds the scales at 0 and 5 and the offsets at 12 and 13, so x is 100 * 0.5 + 10
    // = 60 and y is 30 * 2 - 1 = 59.
    float* m = Display_Geometry().windowToGui;
    m[0] = 0.5f;
    m[5] = 2.0f;
    m[12] = 10.0f;
    m[13] = -1.0f;
    GUI_TransformPoint(100, 30, &gx, &gy);
    EXPECT_EQ(gx, 60.0f);
    EXPECT_EQ(gy, 59.0f);
}

TEST_F(WindowGeometryTest, InstalledMouseReadsInRoomCoordinates) {
    // Window_Install replaces hooks shared by the whole process, so both sets are copied first and
    // put back at the end.
    const ShellHooks shell = Shell_Hooks();
    const StepHooks step = WorldStep_Hooks();
    Window_Install();
    EXPECT_EQ(WorldStep_Hooks().inputUpdate, &IO_Update);
    IO_ResetState();
    IO_Init();
    IO_Update();
    room.width = 960;
    room.height = 540;
    Room_SetCurrent(&room);
    // A staged move is seen after the next IO_Update. The device readers then scale it to the room
    // at the time of the call: 300 / 2 = 150, and 101 / 2 is cut to 50.
    IO_StageMouseMove(300, 101);
    IO_Update();
    EXPECT_EQ(Window_GetDeviceMouseX(0), 150);
    EXPECT_EQ(Window_GetDeviceMouseY(0), 50);
    EXPECT_EQ(Window_GetMouseX(), 300);
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Window_GetDeviceMouseX(0), 300) << "the raw position without a room";
    IO_Shutdown();
    IO_SetWindowHooks(InputWindowHooks{});
    IO_ResetState();
    Shell_SetHooks(shell);
    WorldStep_SetHooks(step);
}

TEST_F(WindowGeometryTest, InstalledStartUpClearsTheStagedPointerSlots) {
    const ShellHooks shell = Shell_Hooks();
    Window_Install();
    ASSERT_NE(Shell_Hooks().initCommonControls, nullptr);
    // A pass that ended with pointers held leaves them pressed in staging.
    for (int slot : {0, 1, kPointerSlots - 1}) {
        IO_Staging().pointers[slot].state = kPointerPressed;
        IO_Staging().pointers[slot].x = 40;
        IO_Staging().pointers[slot].y = 30;
    }
    Shell_Hooks().initCommonControls();
    for (int slot = 0; slot < kPointerSlots; ++slot) {
        EXPECT_EQ(IO_Staging().pointers[slot].state, 0u) << slot;
        EXPECT_EQ(IO_Staging().pointers[slot].x, 0) << slot;
        EXPECT_EQ(IO_Staging().pointers[slot].y, 0) << slot;
    }
    IO_SetWindowHooks(InputWindowHooks{});
    IO_ResetState();
    Shell_SetHooks(shell);
}

} // namespace
