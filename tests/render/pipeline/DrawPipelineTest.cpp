// The frame's passes on the null device, with the layer walk and the draw
// events replaced by recorders.
#include "render/gpu/GpuTestSupport.h"

#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/error/RuntimeError.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/recording/RecordingRenderer.h"
#include "render/surface/Surfaces.h"
#include "shell/services/RenderControls.h"
#include "render/pipeline/TextureAccess.h"
#include "world/room/Room.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"

#include <string>
#include <vector>

namespace {

// Drives DrawRoom on the null device and checks what each frame did. The fixture swaps the
// pipeline's hooks for recorders that write to one shared static log, and its SetUp resets that
// log, the pipeline state and the surfaces. A test then shapes the room with AddView, may set
// switches in the log that steer the recorders, runs DrawRoom and reads the log back. Clears are
// counted from the device's own call list, which keeps growing until ClearCalls, so tests that
// count them empty it first. The letterbox test needs none of this and calls its rectangle
// function directly.
struct PipelineTestLog {
    std::vector<std::string> events;
    std::vector<std::string> viewports;
    // Slot 0 of the topmost render target, one entry per drawTheRoom call. Entries pile up over
    // the frames of a test.
    std::vector<GR_Texture*> viewTargets;
    // Both of these hold ClearColour counts sampled while the event is raised, so they show
    // whether the clear came before or after that point.
    size_t batchesAtPostDraw = 0;
    size_t batchesAtPreDraw = 0;
    bool preDrawClears = false; // a pre-draw event runs (and so clears first)
    bool postDrawRuns = true;   // a post-draw event runs
    int strayTarget = -1; // set as target by the post-draw event when >= 0
};

// The hook lambdas capture nothing, so they reach the log through this function. The instance
// outlives a test, which is why SetUp assigns a fresh one.
PipelineTestLog& PipelineTest_Log() {
    static PipelineTestLog log;
    return log;
}

std::string PipelineTest_Viewport() {
    int v[4];
    GR_CurrentViewport(v);
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," + std::to_string(v[3]);
}

// Clears of the whole target reach the device as colour clears.
size_t PipelineTest_Clears() {
    // The cast relies on GpuNullTest having made the null device current. The count covers the
    // calls since the last ClearCalls.
    return static_cast<gpu::NullDevice*>(GR_Device())->Count("ClearColour");
}

class DrawPipelineTest : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        // Copied before the edits below, so that TearDown can put the whole header back.
        saved = Game_Header();
        Game_Header().newMode = false;
        Game_Header().windowWidth = 1280;
        Game_Header().windowHeight = 480;
        Game_Header().infoFlags = 0;
        DrawPipeline_State() = DrawPipelineState{};
        PipelineTest_Log() = PipelineTestLog{};
        Surface_Install();
        // No application-surface size left over from an earlier test.
        Surface_SetAppSize(-1, -1);
        DrawPipelineHooks hooks{};
        // Called with the view's viewport and target already in place, so reading both here shows
        // where that view would draw.
        hooks.drawTheRoom = [](const ViewRect&) {
            PipelineTest_Log().viewports.push_back(PipelineTest_Viewport());
            PipelineTest_Log().viewTargets.push_back(GR_RenderTarget(GR_RenderTargetTop(), 0));
        };
        hooks.performDrawEvent = [](const ViewRect&, int type, int subtype) {
            PipelineTestLog& log = PipelineTest_Log();
            log.events.push_back(std::to_string(type) + "/" + std::to_string(subtype));
            if (subtype == 77) {
                log.batchesAtPostDraw = PipelineTest_Clears();
                // Sets a target without resetting it, which leaves the surface stack one deeper
                // than the pipeline had it.
                if (log.strayTarget >= 0) Surface_SetTarget(0, log.strayTarget);
            }
        };
        // The returned flag tells the pipeline whether the clear has been done. When pre-draw
        // returns true, the post-draw call must no longer ask for one.
        hooks.performDrawEventWithClear = [](const ViewRect&, int type, int subtype, bool clearFirst) {
            PipelineTestLog& log = PipelineTest_Log();
            log.events.push_back(std::to_string(type) + "/" + std::to_string(subtype));
            // Clears only when the pipeline asks and the log says this event runs. With the log's
            // defaults pre-draw returns false and post-draw clears.
            const bool clears = clearFirst && (subtype == 77 ? log.postDrawRuns : log.preDrawClears);
            if (clears) GR_Clear(0xFF000000u, 1.0f, 0, 7);
            if (subtype == 77) {
                // Sampled after the clear above, so a clear made by this very call is included.
                log.batchesAtPostDraw = PipelineTest_Clears();
                if (log.strayTarget >= 0) Surface_SetTarget(0, log.strayTarget);
            } else {
                log.batchesAtPreDraw = PipelineTest_Clears();
            }
            return clears;
        };
        DrawPipeline_SetHooks(hooks);
        room.viewsEnabled = true;
        room.width = 2000;
        room.height = 2000;
        room.showColour = false;
        // The pipeline works on this member itself, so changes a test makes to the room later take
        // effect in the next DrawRoom.
        Room_SetCurrent(&room);
    }
    void TearDown() override {
        // The room is a member of the fixture and dies with it, so the global must let go of it
        // first.
        Room_SetCurrent(nullptr);
        DrawPipeline_SetHooks(DrawPipelineHooks{});
        while (Surface_StackDepth() > 0) Surface_PopTarget();
        // Done once the stack is unwound, so no surface is freed while it is still set as a
        // target.
        Surface_FreeAll();
        DrawPipeline_State() = DrawPipelineState{};
        Game_Header() = saved;
        GpuNullTest::TearDown();
    }
    // The view has the size of its port, so any scaling seen comes from the port scale alone. The
    // index must be a valid slot of room.views.
    void AddView(int index, int x, int y, int w, int h) {
        RoomView& view = room.views[index];
        view.visible = true;
        view.portX = x, view.portY = y, view.portWidth = w, view.portHeight = h;
        view.viewX = 0, view.viewY = 0, view.viewWidth = float(w), view.viewHeight = float(h);
    }

    RoomModel room;
    GameHeader saved;
};

// The ports together span 640 x 240 and the window is 1280 x 480, so both scales are 2. The second
// port's left edge moves from 320 to 640.
TEST_F(DrawPipelineTest, TwoViewsScaleTheirPortsToTheApplicationSurface) {
    AddView(0, 0, 0, 320, 240);
    AddView(1, 320, 0, 320, 240);
    DrawRoom();
    EXPECT_EQ(DrawPipeline_State().portScaleX, 2.0f);
    EXPECT_EQ(DrawPipeline_State().portScaleY, 2.0f);
    EXPECT_EQ(PipelineTest_Log().viewports, (std::vector<std::string>{"0,0,640,480", "640,0,640,480"}));
    // Both views drew into the application surface.
    GR_Texture* app = TextureAccess_Get(Surface_GetTexture(Surface_GetAppSurface()));
    // Without this stop, two null targets would match a null surface texture and the next check
    // would pass for nothing.
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(PipelineTest_Log().viewTargets, (std::vector<GR_Texture*>{app, app}));
    EXPECT_EQ(Surface_AppWidth(), 1280);
    EXPECT_EQ(Surface_StackDepth(), 0);
    // 76 and 77 are raised around the clear and the views' drawing. The last three belong to the
    // GUI pass, which is skipped when the surface stack is unbalanced.
    EXPECT_EQ(PipelineTest_Log().events,
              (std::vector<std::string>{"8/76", "8/77", "8/74", "8/64", "8/75"}));
}

TEST_F(DrawPipelineTest, ViewsEnabledButNoneVisibleStillRaiseTheEvents) {
    DrawRoom();
    // Enabled views with none visible do not fall back to drawing the whole room.
    EXPECT_TRUE(PipelineTest_Log().viewports.empty());
    EXPECT_EQ(PipelineTest_Log().events.size(), 5u);
}

TEST_F(DrawPipelineTest, ClearsOnceBeforePreDrawOrBeforePostDraw) {
    AddView(0, 0, 0, 640, 480);
    room.clearDisplayBuffer = true;
    Device()->ClearCalls();
    // No pre-draw event ran: the clear comes just before the post-draw events.
    DrawRoom();
    EXPECT_EQ(PipelineTest_Log().batchesAtPreDraw, 0u);
    EXPECT_EQ(PipelineTest_Log().batchesAtPostDraw, 1u);
    // The total equals the count at post-draw, so nothing later in the frame cleared again.
    EXPECT_EQ(PipelineTest_Clears(), 1u);
    // A pre-draw event cleared: no second clear.
    Device()->ClearCalls();
    PipelineTest_Log().preDrawClears = true;
    DrawRoom();
    EXPECT_EQ(PipelineTest_Log().batchesAtPreDraw, 1u);
    EXPECT_EQ(PipelineTest_Clears(), 1u);
}

// The clear owed before post-draw is left out only where nothing can show
// it: no post-draw event runs and the application surface's copy then
// covers the whole window.
TEST_F(DrawPipelineTest, AClearTheApplicationSurfaceCoversIsLeftOut) {
    AddView(0, 0, 0, 640, 480);
    room.clearDisplayBuffer = true;
    const struct {
        const char* name;
        bool postDrawRuns, autoDraw;
        int surfaceWidth, surfaceHeight;
        bool keepAspect;
        uint32_t writeMask;
        size_t clears; // of the window's target
    } cases[] = {
        {"covered, no post-draw event", false, true, 640, 480, false, 15, 0},
        {"covered, a post-draw event runs", true, true, 640, 480, false, 15, 1},
        {"stretched over the window", false, true, 320, 240, false, 15, 0},
        {"letterboxed: bars show the clear", false, true, 640, 240, true, 15, 1},
        {"not drawn automatically", false, false, 640, 480, false, 15, 1},
        {"copied through a colour write mask", false, true, 640, 480, false, 7, 1},
    };
    // Kept so that each case changes the aspect bit alone and leaves the other flags as they were.
    const uint32_t savedFlags = Game_Header().infoFlags;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineTest_Log().postDrawRuns = c.postDrawRuns;
        DrawPipeline_State().appSurfaceAutoDraw = c.autoDraw;
        Game_Header().infoFlags = c.keepAspect ? (savedFlags | kHeaderKeepAspect) : (savedFlags & ~kHeaderKeepAspect);
        Graphics_ResizeAppSurface(c.surfaceWidth, c.surfaceHeight);
        RenderStates().SetRenderState(RS_ColourWriteEnable, int32_t(c.writeMask));
        // A resize is only taken up by the next DrawRoom, so one frame runs uncounted. ClearCalls
        // then drops its clears before the frame that is measured.
        DrawRoom(); // takes the new size
        ASSERT_EQ(Surface_AppWidth(), c.surfaceWidth);
        Device()->ClearCalls();
        DrawRoom();
        EXPECT_EQ(PipelineTest_Clears(), c.clears);
    }
    // The fixture's own TearDown does not touch the write mask, so it is put back here.
    RenderStates().SetRenderState(RS_ColourWriteEnable, 15);
    Game_Header().infoFlags = savedFlags;
    DrawPipeline_State().appSurfaceAutoDraw = true;
}

TEST_F(DrawPipelineTest, UnbalancedSurfaceStackSkipsTheGuiPass) {
    AddView(0, 0, 0, 640, 480);
    // A valid surface id is 0 or above, which is what arms the stray target in the post-draw
    // recorder.
    PipelineTest_Log().strayTarget = Surface_Create(16, 16, -1);
    std::string message;
    try {
        DrawRoom();
    } catch (const KXQVLException& e) {
        message = e.Message();
    }
    // The message stays empty when nothing is thrown, so this also fails if DrawRoom returns
    // normally.
    EXPECT_EQ(message, "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_EQ(PipelineTest_Log().events, (std::vector<std::string>{"8/76", "8/77"}));
    // The exception must not leave the flag set for the next frame.
    EXPECT_FALSE(DrawPipeline_State().guiPass);
}

TEST_F(DrawPipelineTest, TurningTheApplicationSurfaceOffFreesIt) {
    // Switched as application_surface_enable switches it.
    DrawPipeline_InstallControls();
    const RenderControls& controls = Render_Controls();
    ASSERT_NE(controls.enableAppSurface, nullptr);
    AddView(0, 0, 0, 640, 480);
    DrawRoom();
    // A size of the game's own, unlike the window's and the back buffer's.
    Graphics_ResizeAppSurface(320, 200);
    DrawRoom();
    const int app = Surface_GetAppSurface();
    ASSERT_TRUE(Surface_Exists(app));
    ASSERT_EQ(Surface_GetWidth(app), 320);
    controls.enableAppSurface(false);
    // Read between frames, when no surface is pushed, so the top of the stack is the window's own
    // target.
    GR_Texture* window = GR_RenderTarget(GR_RenderTargetTop(), 0);
    DrawRoom();
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetAppSurface(), kSurfaceNone);
    EXPECT_FALSE(controls.appSurfaceEnabled());
    // Views then draw straight into the window's target.
    EXPECT_EQ(PipelineTest_Log().viewTargets.back(), window);
    // Back on: made again at the size it had.
    controls.enableAppSurface(true);
    DrawRoom();
    const int again = Surface_GetAppSurface();
    ASSERT_TRUE(Surface_Exists(again));
    EXPECT_EQ(Surface_GetWidth(again), 320);
    EXPECT_EQ(Surface_GetHeight(again), 200);
    // Removes the controls installed at the start, which TearDown leaves alone.
    Render_SetControls(RenderControls{});
}

TEST_F(DrawPipelineTest, CursorSpriteIsDrawnLastAtTheMouse) {
    ScopedRecordingRenderer recording;
    Sprite_Init();
    const int index = Sprite_CreateEmpty();
    // 64 pixels make the 8 x 8 opaque white bitmap passed below.
    std::vector<uint32_t> pixels(64, 0xFFFFFFFFu);
    Sprite_Get(index)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 8, 8), false, true, false, false, 0,
                                        0, true);
    Run_State().cursorSprite = index;
    Run_State().stepCount = 3;
    IO_State().rawX[0] = 33, IO_State().rawY[0] = 44;
    DrawRoom();
    const std::vector<DrawRecord>& draws = recording.renderer.Draws();
    ASSERT_FALSE(draws.empty());
    // The last record is the cursor's, whatever else the frame drew before it, and it sits at the
    // raw mouse position.
    EXPECT_EQ(draws.back().x, 33.0f);
    EXPECT_EQ(draws.back().y, 44.0f);
    // Culling is off only for the cursor's draw.
    EXPECT_FALSE(DrawPipeline_State().cullingOff);
    // The fixture does not save the run, input or sprite state. The index is reset before the
    // registry is emptied, so no later frame looks up a freed sprite.
    Run_State().cursorSprite = -1;
    IO_State().rawX[0] = IO_State().rawY[0] = 0;
    Sprite_Free();
    Sprite_Init();
}

TEST(DrawPipelineLetterbox, KeepAspectTable) {
    struct Case {
        float sw, sh, w, h;
        bool keep;
        AppSurfaceRect expected;
    };
    // With the aspect kept, the surface grows until one side fits and the spare space is split
    // evenly. For 1280 x 720 in 1920 x 1200, the width fits at a scale of 1.5, the height becomes
    // 1080, and (1200 - 1080) / 2 gives y = 60. Without it, the whole window is filled.
    const Case cases[] = {
        {640, 480, 1000, 480, true, {180, 0, 640, 480}},
        {640, 480, 640, 800, true, {0, 160, 640, 480}},
        {640, 480, 1280, 960, true, {0, 0, 1280, 960}},
        {640, 480, 1000, 480, false, {0, 0, 1000, 480}},
        {1280, 720, 1920, 1200, true, {0, 60, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const AppSurfaceRect r = Graphics_AppSurfaceRect(c.sw, c.sh, c.w, c.h, c.keep);
        // Compared exactly, without a tolerance, so the results must land on the whole numbers of
        // the table.
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.expected.height) << c.w << "x" << c.h;
    }
}

} // namespace
