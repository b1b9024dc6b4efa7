// Window-mode switching, the window area, the deferred display reset and the
// display-mode services on the fake display.

#include "render/display/DisplayTestSupport.h"

#include "platform/DialogScripted.h"
#include "render/surface/Surfaces.h"

namespace {

using DisplayModes = DisplayFakeTest;

TEST_F(DisplayModes, FullScreenTakesTheDesktopAndLeavingItRestoresTheEarlierSizeCentred) {
    // The size to return to is put in by hand; the second Display_ApplyMode below uses it when
    // full screen is left.
    Display_State().sizeBeforeFullscreenWidth = 640;
    Display_State().sizeBeforeFullscreenHeight = 480;
    Window_SetFullscreen(true);
    ASSERT_TRUE(Display_ApplyMode());
    // A reference, so the checks after the second Display_ApplyMode see the new state and not a
    // copy from full screen.
    const DisplayModeState& d = Display_State();
    EXPECT_TRUE(window.fullscreen);
    EXPECT_TRUE(d.fullscreenInEffect);
    EXPECT_EQ(d.sharedBytes[0], 1);
    EXPECT_EQ(d.backBufferWidth, 1024);
    EXPECT_EQ(d.backBufferHeight, 768);
    EXPECT_EQ(Display_GetWidth(), 1024);
    int w = 0, h = 0;
    Device()->BackBufferSize(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    ASSERT_NE(GR_ScreenTarget(), nullptr);
    EXPECT_EQ(GR_ScreenTarget()->width, 1024u) << "the screen target follows the back buffer";
    Display_GetWindowArea(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);

    // Drops what the way into full screen logged and called, so the single move and the log line
    // below can only come from the way back.
    log.text.clear();
    window.calls.clear();
    Window_SetFullscreen(false);
    ASSERT_TRUE(Display_ApplyMode());
    EXPECT_FALSE(window.fullscreen);
    EXPECT_EQ(d.sharedBytes[0], 0);
    EXPECT_EQ(d.backBufferWidth, 640);
    EXPECT_EQ(d.backBufferHeight, 480);
    EXPECT_EQ(window.clientWidth, 640);
    EXPECT_EQ(window.clientHeight, 480);
    // Client area centred: ((1024 - 640) / 2, (768 - 480) / 2), less the frame.
    EXPECT_EQ(window.x, 192 - 4);
    // With a frame of 4 and a title bar of 20, the window's outer corner lands at (188, 120),
    // which puts the client area at (192, 144).
    EXPECT_EQ(window.y, 144 - 4 - 20);
    EXPECT_EQ(Moves(), 1);
    EXPECT_NE(log.text.find("Resizing window...\n"), std::string::npos);
    EXPECT_EQ(d.sizeBeforeFullscreenWidth, -1) << "the remembered size is used once";
    EXPECT_EQ(GR_ScreenTarget()->width, 640u);
}

// The swap chain is rebuilt even when the size is unchanged; only the log line and the window move
// depend on a real change.
TEST_F(DisplayModes, TheSameSizeRecreatesTheSwapChainWithoutLogOrMove) {
    const size_t resizes = Device()->Count("ResizeBackBuffer");
    ASSERT_TRUE(Display_ApplyMode());
    EXPECT_EQ(Device()->Count("ResizeBackBuffer"), resizes + 1);
    EXPECT_EQ(Moves(), 0);
    EXPECT_EQ(log.text.find("Resizing"), std::string::npos);
}

TEST_F(DisplayModes, APendingWindowSizeBecomesTheBackBuffer) {
    // A pending size takes precedence over the current one and is used by one Display_ApplyMode
    // only; -1 then marks that nothing is waiting.
    Window_Info().pendingWidth = 800;
    Window_Info().pendingHeight = 600;
    ASSERT_TRUE(Display_ApplyMode());
    EXPECT_EQ(Display_State().backBufferWidth, 800);
    EXPECT_EQ(Display_State().backBufferHeight, 600);
    EXPECT_EQ(Display_State().windowedWidth, 800);
    EXPECT_EQ(Window_Info().pendingWidth, -1) << "the pending size is used up";
    EXPECT_EQ(GR_ScreenTarget()->height, 600u);
}

// The size the back buffer was given is the one a lost device comes back
// with, not the size it was created at.
TEST_F(DisplayModes, ADeviceResetKeepsTheBackBufferSizeTheModeGave) {
    Window_Info().pendingWidth = 800;
    Window_Info().pendingHeight = 600;
    ASSERT_TRUE(Display_ApplyMode());
    GR_ResetDevice();
    int w = 0, h = 0;
    // The device is fetched again after the reset and checked for null, as a pointer taken earlier
    // may no longer be the current one.
    ASSERT_NE(GR_Device(), nullptr);
    GR_Device()->BackBufferSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    ASSERT_NE(GR_ScreenTarget(), nullptr);
    EXPECT_EQ(GR_ScreenTarget()->width, 800u);
}

TEST_F(DisplayModes, TheWindowAreaIsLimitedToTheDisplayAndSetOnce) {
    const size_t viewports = Device()->Count("SetViewport");
    // Each dimension is limited by itself: 2000 is cut to 640, while 300 fits and stays.
    Display_SetWindowArea(2000, 300);
    int w = 0, h = 0;
    Display_GetWindowArea(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 300);
    const size_t after = Device()->Count("SetViewport");
    EXPECT_GT(after, viewports);
    // Asks for the already limited size, so the comparison is with the area in effect and no
    // further viewport is set.
    Display_SetWindowArea(640, 300);
    EXPECT_EQ(Device()->Count("SetViewport"), after) << "the same area changes nothing";
}

// A value of zero or less means "leave as it is"; every other value must equal the current mode.
// So {1920, 0, 0, 0} passes on its width alone, and {0, 0, 0, 16} fails because the depth is 32.
TEST_F(DisplayModes, ModeChangesSucceedOnlyWhenTheyWouldChangeNothing) {
    outputs.mode = {1920, 1080, 60, 32};
    const struct {
        int width, height, frequency, depth;
        bool accepted;
    } cases[] = {
        {0, 0, 60, 0, true},       {0, 0, 75, 0, false},  {1920, 1080, 60, 32, true},
        {800, 600, 0, 0, false},   {0, 0, 0, 16, false},  {0, 0, 0, 0, true},
        {-5, -5, -5, -5, true},    {1920, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.frequency << "/" << c.depth);
        EXPECT_EQ(Display_SetAll(c.width, c.height, c.frequency, c.depth), c.accepted);
        EXPECT_EQ(Display_TestAll(c.width, c.height, c.frequency, c.depth), c.accepted);
    }
    EXPECT_TRUE(Display_SetSize(1920, 1080));
    EXPECT_FALSE(Display_SetFrequency(75));
    EXPECT_TRUE(Display_SetColourDepth(32));
    EXPECT_EQ(Display_GetFrequency(), 60);
    EXPECT_EQ(Display_GetColourDepth(), 32);
    // Without a readable mode there is nothing to compare with, so even the all-zero request,
    // accepted above, is refused, and the queries answer -1.
    outputs.readable = false;
    EXPECT_EQ(Display_GetFrequency(), -1);
    EXPECT_EQ(Display_GetColourDepth(), -1);
    EXPECT_FALSE(Display_SetAll(0, 0, 0, 0));
}

// Walks through the two hooks in frame order. The first, run at countdown 2, gives the window area
// its new size and arms the vsync countdown; the second changes the back buffer and ends the
// countdown, after which presenting works again.
TEST_F(DisplayModes, TheFrameLoopsCountdownAppliesThePendingSizeSkipsOnePresentThenResets) {
    DisplayModes_Install();
    Window_Info().pendingWidth = 600;
    Window_Info().pendingHeight = 400;
    Run_Pacing().displayResetCountdown = 2;
    const ShellHooks& hooks = Shell_Hooks();
    ASSERT_NE(hooks.applyPendingWindowSize, nullptr);
    ASSERT_NE(hooks.displayReset, nullptr);
    hooks.applyPendingWindowSize();
    --Run_Pacing().displayResetCountdown; // as the frame loop does
    int w = 0, h = 0;
    Display_GetWindowArea(&w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(GR_Vsync().resetCountdown, 1);
    // Counted while resetCountdown is 1, the state in which GR_Present must leave the device
    // alone.
    const size_t presents = Device()->Count("Present");
    GR_Present();
    EXPECT_EQ(Device()->Count("Present"), presents) << "nothing is presented just before the reset";
    hooks.displayReset();
    EXPECT_EQ(GR_Vsync().resetCountdown, 0);
    EXPECT_EQ(Display_State().backBufferWidth, 600);
    GR_Present();
    EXPECT_EQ(Device()->Count("Present"), presents + 1);
}

// The surfaces' own install hooks them to the reset: every surface goes,
// the application surface too.
TEST_F(DisplayModes, ResetReleasesSurfacesAppliesTheModeAndClears) {
    Surface_Install();
    const int surface = Surface_Create(16, 8, -1);
    const int app = Surface_Create(64, 32, -1);
    ASSERT_GE(surface, 0);
    ASSERT_GE(app, 0);
    Surface_SetAppSurface(app);
    const size_t clears = Device()->Count("ClearColour");
    EXPECT_TRUE(Display_Reset());
    // Takes the surfaces' callback out again, so that a later display reset in the same process
    // doesn't call it.
    Display_SetSurfaceRelease(nullptr);
    EXPECT_FALSE(Surface_Exists(surface));
    EXPECT_FALSE(Surface_Exists(app));
    EXPECT_EQ(Surface_Count(), 0);
    EXPECT_EQ(Surface_GetAppSurface(), kSurfaceNone);
    EXPECT_GT(Device()->Count("ClearColour"), clears);
}

// An unsupported count becomes 0; it is neither rounded down nor ignored. 3 follows 2 in the table
// and gives 0, so the earlier value isn't kept, and 8 doesn't fall back to 4.
TEST_F(DisplayModes, MsaaKeepsOnlySupportedCounts) {
    // The null device supports 2 and 4 samples.
    const struct {
        int asked, kept;
    } cases[] = {{4, 4}, {2, 2}, {3, 0}, {8, 0}, {0, 0}, {-4, 0}, {64, 0}};
    for (const auto& c : cases) {
        Display_SetMSAA(c.asked);
        EXPECT_EQ(Display_State().msaaSamples, c.kept) << c.asked;
    }
}

TEST_F(DisplayModes, MouseAndOutputQueries) {
    window.globalMouseX = 300;
    window.globalMouseY = 200;
    EXPECT_EQ(Display_GetMouseX(), 300);
    EXPECT_EQ(Display_GetMouseY(), 200);
    // Two outputs side by side: the answer is 1280 and not 2560, so only the first one counts.
    window.displays = {{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}};
    EXPECT_EQ(Display_GetOutputWidth(), 1280);
    EXPECT_EQ(Display_GetOutputHeight(), 1024);
    // Screen (500, 400) lies at client (500 - 4, 400 - 24) of a window at 0, 0.
    Display_SetMousePos(500, 400);
    EXPECT_EQ(window.warpX, 496);
    EXPECT_EQ(window.warpY, 376);
    Window_Info().focus = false;
    // Had the call gone through, warpX would be 10 - 4 = 6; the 496 left from the first call shows
    // that the pointer wasn't moved.
    Display_SetMousePos(10, 10);
    EXPECT_EQ(window.warpX, 496) << "only while the window has the focus";
}

TEST_F(DisplayModes, AFullScreenWindowStepsAsideForAnInteractiveDialogOnly) {
    DisplayModes_Install();
    Window_SetFullscreen(true);
    Display_ApplyMode();
    platform::DialogScripted scripted;
    platform::DialogHost_Set(&scripted);
    // The scripted host goes first, while the window is still up, because the minimized flag set
    // by the second call would hide a wrong answer here.
    Display_BeforeDialog();
    EXPECT_FALSE(window.minimized) << "nobody watches a scripted dialog";
    platform::DialogHost_Set(&platform::DialogHost_Sdl());
    Display_BeforeDialog();
    EXPECT_TRUE(window.minimized);
    // Leaves no dialog host chosen for the tests that follow.
    platform::DialogHost_Set(nullptr);
}

} // namespace
