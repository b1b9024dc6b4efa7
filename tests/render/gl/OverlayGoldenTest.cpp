// The debug overlay golden frame: the highscore table drawn with the
// built-in font, the overlay's frame-rate line and timing bars over it, on
// the fake clock so that the bars and the rate are the same every run.

#include "GoldenSupport.h"

#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"
#include "data/misc/MiscServices.h"
#include "render/display/DebugOverlay.h"
#include "render/display/DebugTiming.h"
#include "render/display/DisplayModes.h"
#include "render/draw/DrawState.h"
#include "render/font/BuiltinFont.h"
#include "render/font/FontInstall.h"
#include "render/font/FontRegistry.h"
#include "render/font/Text.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "shell/MainLoop.h"
#include "shell/WindowGeometry.h"
#include "shell/services/ShellHooks.h"
#include "support/RoomRunListeners.h"
#include "world/highscore/Highscore.h"
#include "world/room/RoomRun.h"

namespace {

// Adds fonts, the texture table, the highscore table and a hand-driven clock to the golden
// fixture. Much of what it changes is global, so SetUp saves the shell hooks, newMode and the
// overlay flags, and TearDown puts them back.
class OverlayGolden : public Golden {
protected:
    void SetUp() override {
        Golden::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before anything needs the device.
        if (IsSkipped() || HasFatalFailure()) return;
        m_shell = Shell_Hooks();
        render::Texture_ClearTable();
        BuiltinFont_ForgetDebugTexture();
        GpuRenderServices_Install();
        Font_Install();
        Font_Init();
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = true;
        Text_ResetState();
        // Both callbacks work on m_now through the user pointer: the first reads the time, the
        // second moves it forward by the wait asked for. Waiting therefore takes no real time.
        m_clock = {[](void* user) { return *static_cast<int64_t*>(user); },
                   [](int64_t us, void* user) { *static_cast<int64_t*>(user) += us; }, &m_now};
        Timing_SetPlatformForTest(&m_clock);
        m_flags = Shell_DebugOverlayFlags();
        Window_SetCurrentSize(kWidth, kHeight);
        Display_State() = DisplayModeState{};
        Display_SyncFromDevice();
        // At 50 frames a second a frame has 20000 us; the test's own steps add up to 15000.
        Run_Pacing().targetFps = 50;
        Highscore_Init();
        DebugOverlay_ResetState();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            Highscore_Clear();
            Run_Pacing() = FramePacing{};
            Display_State() = DisplayModeState{};
            Window_SetCurrentSize(0, 0);
            Shell_DebugOverlayFlags() = m_flags;
            // Unhooked while m_clock and m_now still exist, since both are members of this
            // fixture.
            Timing_SetPlatformForTest(nullptr);
            Text_Shutdown();
            Font_Init();
            Highscore_SetTextDrawer(nullptr);
            render::Texture_FreeAll();
            BuiltinFont_ForgetDebugTexture();
            RenderServices_Install(nullptr);
            Game_Header().newMode = m_newMode;
            Shell_SetHooks(m_shell);
        }
        // The base comes last because it shuts the graphics down, and the textures above are freed
        // before that.
        Golden::TearDown();
    }
    void Advance(int64_t us) { m_now += us; }

private:
    ShellHooks m_shell{};
    // What the installs add to the room change is taken out again.
    SavedRoomRunListeners m_listeners;
    bool m_newMode = false;
    // In microseconds, so the clock starts at one second.
    int64_t m_now = 1000000;
    TimingPlatform m_clock{};
    int m_flags = 0;
};

// Only Advance and waits through the fake clock move the time. From 1000000 the test's steps open
// Update at 1002000 and Draw at 1008000, close both at 1012000 and reach 1015000 before the
// overlay is drawn.
TEST_F(OverlayGolden, HighscoreTableWithTheOverlay) {
    GR_Clear(0xFF302418u, 1.0f, 0, 3);
    VertexBuilder_Submit();
    DebugTiming_Reset();
    const struct {
        const char* name;
        int score;
    } entries[] = {{"Ada", 9100}, {"Bo", 7420}, {"Cy", 5000}, {"Dee", 3150}, {"Eve", 1200}};
    for (const auto& e : entries) Highscore_Add(e.name, e.score);

    Advance(2000);
    DebugTiming_Begin(0xFF0000FFu, "Update");
    Advance(6000);
    // Draw opens while Update is still open, which is why two End calls follow.
    DebugTiming_Begin(0xFF00FF00u, "Draw");
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x40E0FF);
    for (const HighscoreLine& line : Highscore_Layout(6, 22, 154, 122)) Highscore_DrawText(line);
    Advance(4000);
    DebugTiming_End();
    DebugTiming_End();
    Advance(3000);

    // Set after the timed part; TearDown restores the flags saved in SetUp.
    Shell_DebugOverlayFlags() = kDebugOverlayFrameRate;
    DebugOverlay_Draw();
    Check("highscore_overlay");
}

} // namespace
