// Window pixels and room points through a view's camera: the top of a view
// port shows the top of the camera's area, both ways.

#include "platform/WindowScripted.h"
#include "shell/WindowGeometry.h"
#include "world/camera/Camera.h"

#include <gtest/gtest.h>

namespace {

class CameraWindowMapping : public ::testing::Test {
protected:
    platform::WindowScripted ws;
    void SetUp() override {
        platform::WindowSystem_Set(&ws);
        ws.clientWidth = 640;
        ws.clientHeight = 480;
        Display_Geometry() = DisplayGeometry{};
        Display_Geometry().cameras = true;
        Window_InitViewPorts();
        Camera_ClearAll();
    }
    void TearDown() override {
        Camera_ClearAll();
        Display_Geometry() = DisplayGeometry{};
        Window_InitViewPorts();
        platform::WindowSystem_Set(nullptr);
    }
};

TEST_F(CameraWindowMapping, PortCornersShowTheCamerasCorners) {
    // A 320 x 240 area at (1000, 500) shown in the port (0, 0, 640, 480).
    CCamera* camera = Camera_Get(Camera_Create());
    camera->x = 1000;
    camera->y = 500;
    camera->width = 320;
    camera->height = 240;
    camera->Rebuild();
    Window_SetViewPort(0, 0, 0, 640, 480, 1000, 500, 320, 240, 0, -1, camera->id);
    struct Case {
        const char* name;
        int windowX, windowY;
        int roomX, roomY; // by hand: half a room unit per window pixel
    };
    const Case cases[] = {
        {"TopLeft", 0, 0, 1000, 500},
        {"Centre", 320, 240, 1160, 620},
        {"NearBottomRight", 600, 400, 1300, 700},
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        Window_ViewPointToRoom(0, c.windowX, c.windowY, &x, &y);
        EXPECT_EQ(x, c.roomX) << c.name;
        EXPECT_EQ(y, c.roomY) << c.name;
        int wx = -1, wy = -1;
        Window_RoomToViewPoint(0, float(c.roomX), float(c.roomY), &wx, &wy);
        // Back again: truncated, so a float just under a pixel edge may land
        // on the pixel before, never further and never mirrored.
        EXPECT_NEAR(wx, c.windowX, 1) << c.name;
        EXPECT_NEAR(wy, c.windowY, 1) << c.name;
    }
}

} // namespace
