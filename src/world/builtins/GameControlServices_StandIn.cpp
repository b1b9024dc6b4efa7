// Debugger flags until the remote debugger provides them (never paused),
// and the timer resolution the shell installs: until it does, a resolution
// is only remembered.
#include "world/builtins/GameControlServices.h"

namespace {
int g_standInResolution = -1;
SchedulerHooks g_schedulerHooks{};
} // namespace

void GameControl_SetSchedulerHooks(const SchedulerHooks& hooks) {
    g_schedulerHooks = hooks;
}

int Scheduler_GetResolution() {
    if (g_schedulerHooks.get) return g_schedulerHooks.get();
    return g_standInResolution;
}
void Scheduler_SetResolution(int milliseconds) {
    if (g_schedulerHooks.set) {
        g_schedulerHooks.set(milliseconds);
        return;
    }
    g_standInResolution = milliseconds < 1 ? -1 : milliseconds;
}
bool Debug_GamePaused() {
    return false;
}
bool Debug_RestartInProgress() {
    return false;
}
