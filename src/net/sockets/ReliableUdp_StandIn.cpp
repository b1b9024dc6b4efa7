// Reliable UDP is not built yet: its sockets send and receive plain framed
// datagrams, with no acknowledgement or resend.
#include "net/sockets/ReliableUdp.h"

#include "net/sockets/NetSocket.h"

long RUDP_Send(kxSocket* socket, const char* host, int port, const uint8_t* payload, int size) {
    return socket->SendToPacket(host, port, payload, size, true);
}

bool RUDP_OnPacket(kxSocket*, const uint8_t* datagram, size_t length, const uint8_t** payload, size_t* size) {
    *payload = datagram;
    *size = length;
    return true;
}

void RUDP_Tick() {}
