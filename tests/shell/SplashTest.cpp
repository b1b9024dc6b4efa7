// The loading splash: the picture letterboxed into the window, when a game
// has one, and the five frames with their half-second holds.

#include "shell/Splash.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "core/base/Timing.h"
#include "core/services/ShellServices.h"
#include "shell/CommandLine.h"
#include "shell/MainLoop.h"
#include "shell/services/ShellHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

TEST(Splash, ThePictureKeepsItsAspectInsideTheWindow) {
    const struct {
        const char* label;
        float windowW, windowH, pictureW, pictureH;
        SplashRect expected;
    } cases[] = {
        {"same aspect fills the window", 1920, 1080, 960, 540, {0, 0, 1, 1}},
        {"a wider picture gets bands above and below", 800, 800, 1600, 800, {0, 0.25f, 1, 0.75f}},
        {"a narrower picture is pillarboxed", 1600, 800, 800, 800, {0.25f, 0, 0.75f, 1}},
        {"no picture height fills the window", 640, 480, 100, 0, {0, 0, 1, 1}},
        {"no window height fills the window", 640, 0, 100, 100, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const SplashRect r = Splash_Letterbox(c.windowW, c.windowH, c.pictureW, c.pictureH);
        EXPECT_FLOAT_EQ(r.x0, c.expected.x0);
        EXPECT_FLOAT_EQ(r.y0, c.expected.y0);
        EXPECT_FLOAT_EQ(r.x1, c.expected.x1);
        EXPECT_FLOAT_EQ(r.y1, c.expected.y1);
    }
}

TEST(Splash, AGameHasOneWithTheHeadersBuiltinFlagOrASplashFileInItsFolder) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("splash_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Platform_SetDataDirectory(dir.string().c_str());
    // The header and options are shared by the whole process, so their flags are kept here and put
    // back after the last case.
    const uint32_t headerFlags = Game_Header().infoFlags;
    const uint32_t optionFlags = Game_Options().flags;
    const struct {
        const char* label;
        uint32_t headerFlags, optionFlags;
        bool file, splash;
    } cases[] = {
        {"neither flag nor file", 0, 0, false, false},
        {"splash.png in the game's folder", 0, 0, true, true},
        {"the header's info flag", 0x10000u, 0, false, true},
        // The options chunk is read after the splash; its bit 16 means nothing.
        {"the same bit of the options' flags", 0, 0x10000u, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Game_Header().infoFlags = c.headerFlags;
        Game_Options().flags = c.optionFlags;
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the check below looks for it.
        if (c.file) std::ofstream(dir / "splash.png") << "png";
        EXPECT_EQ(Platform_HasSplash(), c.splash);
        // Removing a file that isn't there is no error, so this runs for every case and the next
        // one starts without a picture.
        std::filesystem::remove(dir / "splash.png");
    }
    Game_Header().infoFlags = headerFlags;
    Game_Options().flags = optionFlags;
    Platform_SetDataDirectory(nullptr);
    std::filesystem::remove_all(dir);
}

std::vector<std::string> g_splashLog;
void Splash_StartFrame() {
    g_splashLog.push_back("start");
}
void Splash_EndFrame(bool drawn) {
    g_splashLog.push_back(drawn ? "end drawn" : "end");
}
void Splash_Draw(int frame) {
    // The clock counts microseconds: 500000 is logged as "500 ms".
    g_splashLog.push_back("draw " + std::to_string(frame) + " at " + std::to_string(Timing_Time() / 1000) + " ms");
}
bool Splash_Yes() {
    return true;
}

// The hooks log each call with the fake clock's time. The process's first splash skips one hold,
// giving 4 x 500000 = 2000000; a later one has all five, 2500000.
TEST(Splash, FiveFramesHoldThePictureHalfASecondEachAfterTheFirstOfTheProcess) {
    ShellHooks hooks{};
    hooks.startFrame = Splash_StartFrame;
    hooks.endFrame = Splash_EndFrame;
    hooks.drawSplash = Splash_Draw;
    hooks.hasSplash = Splash_Yes;
    Shell_SetHooks(hooks);
    Shell_ResetOptions();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        g_splashLog.clear();
        // Read before the splash runs, since its frames raise the count. Another test may have
        // drawn frames already, so run 0 need not be the first.
        const bool first = Splash_FramesDrawn() == 0;
        MainLoop_UseFakeClock(true);
        Runner_Splash();
        // Taken while the fake clock is still on; after the switch back this would no longer be
        // the time held.
        const int64_t held = Timing_Time();
        MainLoop_UseFakeClock(false);
        EXPECT_EQ(held, first ? 2000000 : 2500000);
        // Five frames of start, draw and end make 15 entries, and the closing draw of frame -1 is
        // the 16th. Index 4 is therefore the second frame's draw.
        ASSERT_EQ(g_splashLog.size(), 16u);
        EXPECT_EQ(g_splashLog[0], "start");
        EXPECT_EQ(g_splashLog[1], "draw 0 at 0 ms");
        EXPECT_EQ(g_splashLog[2], "end drawn");
        EXPECT_EQ(g_splashLog[4], first ? "draw 1 at 0 ms" : "draw 1 at 500 ms");
        EXPECT_EQ(g_splashLog.back(), first ? "draw -1 at 2000 ms" : "draw -1 at 2500 ms");
    }
    // Headless shows none.
    g_splashLog.clear();
    // The hooks are still set and still report a splash, so only the option can keep the log
    // empty.
    Runner_ParseCommandLine("r -headless");
    Runner_Splash();
    EXPECT_TRUE(g_splashLog.empty());
    Shell_ResetOptions();
    CommandLine_Release();
    Shell_ResetHooks();
}

} // namespace
