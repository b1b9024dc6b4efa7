// The timer resolution until the shell installs its scheduler (a resolution
// is only remembered), and the debugger's flags until a debugger server
// installs them (never paused, never restarting).
#include "world/builtins/GameControlServices.h"

namespace {
int g_rememberedResolution = -1;
SchedulerHooks g_schedulerHooks{};
GameDebuggerHooks g_debuggerHooks{};
} // namespace

void GameControl_SetDebuggerHooks(const GameDebuggerHooks* hooks) {
    g_debuggerHooks = hooks ? *hooks : GameDebuggerHooks{};
}

bool Debug_GamePaused() {
    return g_debuggerHooks.gamePaused && g_debuggerHooks.gamePaused();
}

bool Debug_RestartInProgress() {
    return g_debuggerHooks.restartInProgress && g_debuggerHooks.restartInProgress();
}

void GameControl_SetSchedulerHooks(const SchedulerHooks& hooks) {
    g_schedulerHooks = hooks;
}

int Scheduler_GetResolution() {
    if (g_schedulerHooks.get) return g_schedulerHooks.get();
    return g_rememberedResolution;
}
void Scheduler_SetResolution(int milliseconds) {
    if (g_schedulerHooks.set) {
        g_schedulerHooks.set(milliseconds);
        return;
    }
    g_rememberedResolution = milliseconds < 1 ? -1 : milliseconds;
}
