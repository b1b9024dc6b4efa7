// The window area follows each room the game enters: the room's size, or
// with views the extent of the visible ports, within the display; entered
// through the room run's own start, so the pipeline's hook is what acts.

#include "render/gpu/GpuTestSupport.h"

#include "render/display/DisplayModes.h"
#include "render/gpu/Viewport.h"
#include "render/pipeline/DrawPipeline.h"
#include "core/services/ShellServices.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <string>
#include <vector>

namespace {

struct RoomAreaCase {
    const char* name;
    int width, height;
    bool views;
    std::vector<RoomView> ports;
    int areaWidth, areaHeight;
};

RoomView RoomArea_Port(bool visible, int x, int y, int w, int h) {
    RoomView view;
    view.visible = visible;
    view.portX = x, view.portY = y, view.portWidth = w, view.portHeight = h;
    return view;
}

class RoomWindowArea : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        DrawPipeline_Install();
        Room_Init();
        Run_SetPendingRoom(kRoomNone);
        Display_GetWindowArea(&m_savedWidth, &m_savedHeight);
    }
    void TearDown() override {
        Run_GameEnd();
        Room_FreeAll();
        Room_SetCurrent(nullptr);
        Display_SetWindowArea(m_savedWidth, m_savedHeight);
        GpuNullTest::TearDown();
    }
    int AddRoom(const RoomAreaCase& c) {
        const int index = Room_Add();
        RoomModel* room = Room_Get(index);
        room->width = c.width;
        room->height = c.height;
        room->viewsEnabled = c.views;
        for (size_t i = 0; i < c.ports.size() && i < 8; ++i) room->views[i] = c.ports[i];
        return index;
    }

    int m_savedWidth = 0, m_savedHeight = 0;
};

TEST_F(RoomWindowArea, EveryRoomStartSizesTheWindowAreaToThatRoom) {
    const std::vector<RoomAreaCase> cases = {
        {"no views: the room's size", 500, 400, false, {RoomArea_Port(true, 0, 0, 100, 100)}, 500, 400},
        {"views: the visible ports' extent", 2000, 2000, true,
         {RoomArea_Port(true, 10, 20, 300, 200), RoomArea_Port(false, 0, 0, 900, 900),
          RoomArea_Port(true, 100, 5, 150, 100)},
         310, 220},
        {"views, none visible: at least 8 x 8", 2000, 2000, true, {RoomArea_Port(false, 0, 0, 900, 900)}, 8, 8},
        {"back to a plain room", 320, 240, false, {}, 320, 240},
    };
    std::vector<int> rooms;
    for (const RoomAreaCase& c : cases) rooms.push_back(AddRoom(c));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (i == 0)
            Run_RoomStart(rooms[i], true);
        else
            SwitchRoom(rooms[i]);
        ASSERT_EQ(Room_Current(), Room_Running(rooms[i]));
        int w = 0, h = 0;
        Display_GetWindowArea(&w, &h);
        EXPECT_EQ(w, cases[i].areaWidth);
        EXPECT_EQ(h, cases[i].areaHeight);
    }
    // Entering the first room again sizes the area again.
    SwitchRoom(rooms[0]);
    int w = 0, h = 0;
    Display_GetWindowArea(&w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
}

// The pipeline's install hooks the view variables to the renderer: a write
// to a view's area, port or angle marks the bounds culling tests against.
TEST_F(RoomWindowArea, ViewVariableWritesMarkTheRenderersViewBounds) {
    Graphics_UpdateViewBounds();
    ASSERT_FALSE(Graphics_ViewBoundsDirty());
    Variable_InvalidateViewBounds();
    EXPECT_TRUE(Graphics_ViewBoundsDirty());
    Graphics_UpdateViewBounds();
    EXPECT_FALSE(Graphics_ViewBoundsDirty());
}

} // namespace
