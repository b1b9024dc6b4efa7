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
    const int align = Text_GetHAlign();
    Text_SetHAlign(0);
    Text_Draw(x, line.y, copy.data(), -1, -1);
    Text_SetHAlign(align);
}

void (*g_FontInstall_nextGameEnded)() = nullptr;

// The end of a game takes the text state back to its defaults, then
// whatever else was installed for that moment runs.
void FontInstall_GameEnded() {
    Text_ResetState();
    if (g_FontInstall_nextGameEnded) g_FontInstall_nextGameEnded();
}


} // namespace

void Font_Install() {
    RoomRunHooks room = RoomRun_Hooks();
    if (room.gameEnded != FontInstall_GameEnded) {
        g_FontInstall_nextGameEnded = room.gameEnded;
        room.gameEnded = FontInstall_GameEnded;
        RoomRun_SetHooks(room);
    }
    ShellHooks shell = Shell_Hooks();
    shell.fontsFreeAll = &Font_Shutdown;
    shell.textShutdown = &Text_Shutdown;
    Shell_SetHooks(shell);
    Font_InstallRegistry();
    Font_SetFrameSource(DebugOverlay_FrameCounter);
    Highscore_SetTextDrawer(FontInstall_DrawHighscore);
}
