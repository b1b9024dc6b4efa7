// The timer resolution until the shell installs its scheduler: a resolution
// is only remembered.
#include "world/builtins/GameControlServices.h"

namespace {
int g_rememberedResolution = -1;
SchedulerHooks g_schedulerHooks{};
} // namespace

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
