// The remote debugger is not built yet and nothing creates a debugger
// server; its clients' messages are dropped.
#include "net/sockets/NetDebugger.h"

void NetDebugger_ClientGone() {}

void NetDebugger_ClientConnected(kxSocket*) {}

void NetDebugger_Packet(kxSocket*, const uint8_t*, size_t) {}
