// Stand-in until the remote debugger exists: never connected, output dropped.
#include "core/services/DebuggerServices.h"

bool Debug_IsConnected() {
    return false;
}
void Debug_QueueOutput(const char*) {}
