#pragma once
// What the core needs of the remote debugger. The bodies in
// DebuggerServices_StandIn.cpp stand in until the debugger is built: no
// debugger is ever connected.

bool Debug_IsConnected();
// Appends console text to the debugger's output buffer.
void Debug_QueueOutput(const char* text);
