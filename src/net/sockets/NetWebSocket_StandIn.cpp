// WebSocket carriage for sockets of kind 6 is not built yet: upgrades fail,
// so such connections are refused on both sides and frames are never sent.
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"

long kxSocket::WriteWebSocketFrame(const void*, int, bool) {
    return -1;
}

bool kxSocket::SendUpgradeRequest(const char*, int) {
    return false;
}

int kxSocket::ReadUpgradeReply(int, bool) {
    return 0;
}

bool kxServer::ProcessWebSocketUpgrade(kxSocket*, const uint8_t*, size_t) {
    return false;
}
