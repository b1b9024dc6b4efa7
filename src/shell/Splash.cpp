/*
 * Decides whether a game has a splash, works out where its picture sits and shows it through the
 * graphics hooks. Each frame is started, drawn, ended and followed by a message pump, so window
 * events are still handled while the picture is held.
 */
#include "shell/Splash.h"

#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "shell/CommandLine.h"
#include "shell/services/ShellHooks.h"

namespace {

constexpr int kSplashFrames = 5;
constexpr int64_t kSplashHoldMicroseconds = 500000;
int s_splashFramesDrawn = 0;

} // namespace

// Compares the two aspect ratios and halves the uncovered share. A 400 by 300 picture in a 1600 by
// 900 window gives t / w = 0.75 and m = 0.125, so x runs from 0.125 to 0.875.
SplashRect Splash_Letterbox(float windowWidth, float windowHeight, float pictureWidth, float pictureHeight) {
    SplashRect r{0.0f, 0.0f, 1.0f, 1.0f};
    if (pictureHeight == 0.0f || windowHeight == 0.0f) return r;
    const float t = pictureWidth / pictureHeight;
    const float w = windowWidth / windowHeight;
    if (w > t) {
        const float m = (1.0f - t / w) / 2.0f;
        r.x0 = m;
        r.x1 = 1.0f - m;
    } else if (t > w) {
        const float m = (1.0f - w / t) / 2.0f;
        r.y0 = m;
        r.y1 = 1.0f - m;
    }
    return r;
}

bool Splash_IsBuiltin() {
    // The header's flag: the options chunk is read only after the splash.
    return (Game_Header().infoFlags & kHeaderBuiltinSplash) != 0;
}

bool Platform_HasSplash() {
    if (Splash_IsBuiltin()) return true;
    return LoadSave_BundleFileExists("splash.png");
}

int Splash_FramesDrawn() {
    return s_splashFramesDrawn;
}

void Runner_Splash() {
    const ShellHooks& hooks = Shell_Hooks();
    if (Shell_Options().headless || !hooks.drawSplash) return;
    if (hooks.hasSplash ? !hooks.hasSplash() : !Platform_HasSplash()) return;
    for (int frame = 0; frame < kSplashFrames; ++frame) {
        Shell_Call(hooks.startFrame);
        hooks.drawSplash(frame);
        // The counter is never reset: the first splash sleeps four times (2 s), one after a
        // restart five times (2.5 s).
        if (s_splashFramesDrawn > 0) Timing_Sleep(kSplashHoldMicroseconds, false);
        ++s_splashFramesDrawn;
        Shell_Call(hooks.endFrame, true);
        Platform_ProcessMessages();
    }
    hooks.drawSplash(-1);
}
