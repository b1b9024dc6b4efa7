#pragma once
// Reliable delivery over UDP for sockets switched to it.

#include <cstddef>
#include <cstdint>

class kxSocket;

// Sends one framed packet reliably; bytes sent or a negative failure.
long RUDP_Send(kxSocket* socket, const char* host, int port, const uint8_t* payload, int size);
// A received datagram: the payload to post (set into *payload, *size), or
// false when it carries nothing for scripts.
bool RUDP_OnPacket(kxSocket* socket, const uint8_t* datagram, size_t length, const uint8_t** payload, size_t* size);
// Resends what is due (each per-step pass).
void RUDP_Tick();
