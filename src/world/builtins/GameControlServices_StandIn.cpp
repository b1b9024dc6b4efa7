// Timer resolution and debugger flags until the shell and the remote
// debugger provide them: a resolution remembered as set, never paused.
#include "world/builtins/GameControlServices.h"

namespace {
int g_resolution = -1;
}

int Scheduler_GetResolution() {
    return g_resolution;
}
void Scheduler_SetResolution(int milliseconds) {
    g_resolution = milliseconds;
}
bool Debug_GamePaused() {
    return false;
}
bool Debug_RestartInProgress() {
    return false;
}
