// No remote debugger yet: nothing to serve while a dialog is open.
#include "shell/services/DebuggerThread.h"

void Debug_StartThread() {}
void Debug_StopThread() {}
