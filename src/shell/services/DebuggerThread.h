#pragma once
// The remote debugger's polling thread, run while a modal dialog blocks the
// main thread so that a connected debugger is still served. Stand-in bodies
// (DebuggerThread_StandIn.cpp) until the debugger is built: no thread.

void Debug_StartThread();
void Debug_StopThread();
