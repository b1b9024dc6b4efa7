#pragma once
// What a debugger server's clients call of the remote debugger, through the
// entries it installs (net/NetDebugServer.h).

#include "net/NetDebugServer.h"

#include <cstddef>
#include <cstdint>

class kxSocket;

// The client left: breakpoints reset, not paused, not connected.
void NetDebugger_ClientGone();
// The client passed the handshake.
void NetDebugger_ClientConnected(kxSocket* socket);
// One packet of a debugger client, a debugger message (magic, 44, total
// size, ...) or not; false when the client is to be closed.
bool NetDebugger_Packet(kxSocket* socket, const uint8_t* packet, size_t size);
