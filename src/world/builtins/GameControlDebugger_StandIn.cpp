// The remote debugger's flags until the debugger is built: never paused,
// never restarting.
#include "world/builtins/GameControlServices.h"

bool Debug_GamePaused() {
    return false;
}
bool Debug_RestartInProgress() {
    return false;
}
