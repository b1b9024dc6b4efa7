#pragma once
// Reliable delivery over UDP for sockets switched to it: framed sends carry a
// CRC-32, a type and a sequence number, are kept and resent until the peer
// acknowledges them; receivers drop corrupt datagrams and duplicates and
// acknowledge in batches (see docs/wire-formats.md). Main thread, under the
// socket lock.

#include <cstddef>
#include <cstdint>

class kxSocket;

constexpr uint32_t kRudpUnsequenced = 0;
constexpr uint32_t kRudpData = 1;
constexpr uint32_t kRudpAck = 2;
constexpr size_t kRudpHeaderSize = 12;
constexpr size_t kRudpUnsequencedHeaderSize = 8;
// Sequence numbers a peer's ring holds; at most one less are pending.
constexpr int kRudpRingSize = 255;
constexpr float kRudpAckDelay = 1.0f;
constexpr float kRudpResendDelay = 3.0f;
// Bounds against a flood of senders and a peer that never acknowledges.
constexpr size_t kRudpMaxPeers = 1024;
constexpr size_t kRudpMaxPending = 4096;
// A destination that leaves one kept datagram unacknowledged through this
// many resends, or this long after its first sending, is given up with a
// disconnect event: a spoofed sender must not make us resend for ever.
constexpr int kRudpDefaultMaxResends = 10;
constexpr int kRudpDefaultResendTimeout = 30000;
// Resent bytes one address gets within any second; a resend that does not
// fit waits. One datagram larger than the budget goes out alone.
constexpr int64_t kRudpDefaultResendBytes = 64 << 10;

// Settings, beside the network's other limits.
extern int NetworkRudpMaxResends;
extern int NetworkRudpResendTimeout; // milliseconds
extern int64_t NetworkRudpResendBytes; // per address and second
// The settings above back at their defaults.
void RUDP_ResetLimits();

// Sends one framed packet reliably: the payload bytes sent, -4 when no more
// than the header went out, or the send's negative failure.
long RUDP_Send(kxSocket* socket, const char* host, int port, const uint8_t* payload, int size);
// A datagram the socket received from its addressText and port: the
// payload to post (set into *payload, *size), or false when it carries
// nothing for scripts.
bool RUDP_OnPacket(kxSocket* socket, const uint8_t* datagram, size_t length, const uint8_t** payload, size_t* size);
// Flushes due acknowledgements and resends what is due (each per-step pass).
void RUDP_Tick();

// Forgets every peer and kept datagram (the sequence counter goes on).
void RUDP_FreeAll();
// Forgets what a socket that goes leaves behind: its kept datagrams and the
// senders it heard from. A socket that later takes its id must neither
// resend them nor post their acknowledgements as data.
void RUDP_ForgetSocket(int socketId);
size_t RUDP_PeerCount();
// Kept datagrams, or only those of one type (kRudpData, kRudpAck).
size_t RUDP_PendingCount(int type = -1);
// The clock in microseconds the delays are measured with (tests fake it);
// null restores the network's own.
void RUDP_SetClock(int64_t (*now)());
