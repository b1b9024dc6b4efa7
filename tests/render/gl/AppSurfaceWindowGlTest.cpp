// The room drawn straight into the window when the application surface is
// the window's size: the window shows what the copied surface would, also
// when the frame reads the surface part-way; the surface is drawn for real
// whenever the window cannot stand in.
#include "GlTestSupport.h"

#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "render/gpu/Display.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/pipeline/TextureAccess.h"
#include "render/surface/Surfaces.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <string>
#include <vector>

namespace {

struct AppWindowCase {
    const char* name;
    bool readMidRoom = false;    // the room grabs the surface's pixels part-way
    bool postDrawAudience = false;
    bool preDrawDraws = false;
    bool roomColour = true;      // the room's colour clears the surface first
    int surfaceWidth = GlDeviceTest::kWidth;
    bool windowStandsIn = true;
    int viewPortX = -1; // >= 0: one view, its port from there to the right edge
};

struct AppWindowLog {
    const AppWindowCase* c = nullptr;
    std::vector<bool> roomInWindow; // per frame: the room's target was the window
    std::vector<std::vector<uint32_t>> midRoom; // per frame, what the read part-way gave
};

AppWindowLog& AppWindow_Log() {
    static AppWindowLog log;
    return log;
}

class AppSurfaceWindow : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        if (IsSkipped()) return;
        saved = Game_Header();
        Game_Header().newMode = false;
        Game_Header().infoFlags = 0;
        Surface_Install();
        DrawPipelineHooks hooks{};
        hooks.drawTheRoom = [](const ViewRect&) {
            AppWindowLog& log = AppWindow_Log();
            log.roomInWindow.push_back(GR_RenderTarget(GR_RenderTargetTop(), 0) == GR_ScreenTarget());
            RoomModel* room = Room_Current();
            if (room->showColour) GR_Clear(room->colour | 0xFF000000u, 1.0f, 0, 7);
            Graphics_SetBlendMode(0);
            GlTest_Rect(10, 10, 60, 40, 0xFF0000FFu);
            GlTest_Rect(40, 30, 60, 40, 0x8000FF00u);
            if (log.c->readMidRoom) {
                CBitmap32* grabbed = Surface_GrabPixels(Surface_GetAppSurface(), 0, 0, kWidth, kHeight);
                ASSERT_NE(grabbed, nullptr);
                log.midRoom.emplace_back(grabbed->Pixels(), grabbed->Pixels() + kWidth * kHeight);
                delete grabbed;
            }
            GlTest_Rect(70, 50, 50, 50, 0x60FF8000u);
            VertexBuilder_Submit();
        };
        hooks.performDrawEvent = [](const ViewRect&, int, int) {};
        hooks.performDrawEventWithClear = [](const ViewRect&, int, int subtype, bool) {
            if (subtype == 76 && AppWindow_Log().c->preDrawDraws) {
                GlTest_Rect(0, 0, 20, 20, 0xFFFFFFFFu);
                VertexBuilder_Submit();
            }
            return false;
        };
        hooks.drawEventHasAudience = [](int subtype) { return subtype == 77 && AppWindow_Log().c->postDrawAudience; };
        DrawPipeline_SetHooks(hooks);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            Room_SetCurrent(nullptr);
            DrawPipeline_SetHooks(DrawPipelineHooks{});
            while (Surface_StackDepth() > 0) Surface_PopTarget();
            Surface_FreeAll();
            DrawPipeline_State() = DrawPipelineState{};
            Surface_SetAppSize(-1, -1);
            Game_Header() = saved;
        }
        GlDeviceTest::TearDown();
    }
    // One frame of the room; the window's pixels after it.
    std::vector<uint32_t> Frame(const AppWindowCase& c) {
        AppWindow_Log().c = &c;
        room.viewsEnabled = c.viewPortX >= 0;
        if (room.viewsEnabled) {
            RoomView& view = room.views[0];
            view.visible = true;
            view.portX = c.viewPortX, view.portY = 0;
            view.portWidth = kWidth - c.viewPortX, view.portHeight = kHeight;
            view.viewX = 0, view.viewY = 0;
            view.viewWidth = float(view.portWidth), view.viewHeight = float(kHeight);
        }
        room.width = kWidth;
        room.height = kHeight;
        room.showColour = c.roomColour;
        room.colour = 0x403020;
        Room_SetCurrent(&room);
        DrawRoom();
        std::vector<uint32_t> pixels = ReadScreen();
        Graphics_EndScene();
        GR_PresentFrame();
        EXPECT_TRUE(Start_Frame());
        return pixels;
    }
    // Two frames with the stand-in allowed, then one with it refused: the
    // same pixels (where the room clears the surface first, so frames do not
    // build on each other) and the same read part-way. A read ends the
    // stand-in for the frames after it.
    void Compare(const AppWindowCase& c) {
        Game_Header().windowWidth = uint32_t(c.surfaceWidth);
        Game_Header().windowHeight = kHeight;
        DrawPipeline_State() = DrawPipelineState{};
        Surface_SetAppSize(-1, -1);
        AppWindow_Log() = AppWindowLog{};
        const std::vector<uint32_t> first = Frame(c);
        const std::vector<uint32_t> second = Frame(c);
        const bool later = c.windowStandsIn && !c.readMidRoom;
        EXPECT_EQ(AppWindow_Log().roomInWindow, (std::vector<bool>{c.windowStandsIn, later}));
        Surface_RefuseAppWindow();
        const std::vector<uint32_t> drawn = Frame(c);
        EXPECT_FALSE(AppWindow_Log().roomInWindow.back());
        ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight));
        if (c.roomColour) {
            EXPECT_EQ(first, drawn);
            EXPECT_EQ(second, drawn);
        }
        const auto& reads = AppWindow_Log().midRoom;
        ASSERT_EQ(reads.size(), c.readMidRoom ? 3u : 0u);
        if (c.readMidRoom) {
            EXPECT_EQ(reads[0], reads[2]);
            EXPECT_EQ(reads[1], reads[2]);
        }
        Surface_FreeAll();
    }

    RoomModel room;
    GameHeader saved;
};

TEST_F(AppSurfaceWindow, TheWindowShowsWhatTheCopiedSurfaceWould) {
    ASSERT_TRUE(GR_ScreenTargetIsWindow()) << "llvmpipe's window has alpha, depth and stencil";
    const AppWindowCase cases[] = {
        {"the window stands in"},
        // Before the read the window's pixels go into the surface, and the
        // rest of the frame draws into the surface.
        {"a read part-way", true, false, false, true, kWidth, true},
        {"a post-draw event", false, true, false, true, kWidth, false},
        {"the pre-draw pass drew", false, false, true, true, kWidth, false},
        {"the room leaves the surface as it was", false, false, false, false, kWidth, false},
        {"a surface narrower than the window", false, false, false, true, kWidth - 40, false},
        {"a view whose port covers the surface", false, false, false, true, kWidth, true, 0},
        {"a view that leaves a strip uncleared", false, false, false, true, kWidth, false, 10},
    };
    for (const AppWindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Compare(c);
    }
    EXPECT_TRUE(GlTest_Messages().empty());
}

// Once the surface has been used by anything but the frame's own passes, the
// window no longer stands in.
TEST_F(AppSurfaceWindow, AUseOfTheSurfaceEndsTheStandIn) {
    ASSERT_TRUE(GR_ScreenTargetIsWindow());
    const AppWindowCase plain{"plain"};
    Game_Header().windowWidth = kWidth;
    Game_Header().windowHeight = kHeight;
    AppWindow_Log() = AppWindowLog{};
    Frame(plain);
    EXPECT_GE(Surface_GetTexture(Surface_GetAppSurface()), 0);
    Frame(plain);
    EXPECT_EQ(AppWindow_Log().roomInWindow, (std::vector<bool>{true, false}));
}

} // namespace
