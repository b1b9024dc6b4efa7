#include "render/font/FontInstall.h"

#include "render/font/FontRegistry.h"
#include "render/font/Text.h"
#include "render/display/DebugOverlay.h"
#include "shell/services/ShellHooks.h"
#include "world/highscore/Highscore.h"
#include "world/room/RoomRun.h"

#include <string>

namespace {

void FontInstall_DrawHighscore(const HighscoreLine& line) {
    std::string copy = line.text;
    float x = line.x;
    if (line.alignRight) {
        std::string measured = line.text;
        x -= float(Text_StringWidth(measured.data(), -1));
    }
    // Drawn with the current alignment, as any other text.
    Text_Draw(x, line.y, copy.data(), -1, -1);
}

} // namespace

void Font_Install() {
    // The end of a game takes the text state back to its defaults.
    RoomRun_AddListener(RoomRunEvent::GameEnded, Text_ResetState);
    ShellHooks shell = Shell_Hooks();
    shell.fontsFreeAll = &Font_Shutdown;
    shell.textShutdown = &Text_Shutdown;
    Shell_SetHooks(shell);
    Font_InstallRegistry();
    Font_SetFrameSource(DebugOverlay_FrameCounter);
    Highscore_SetTextDrawer(FontInstall_DrawHighscore);
}
