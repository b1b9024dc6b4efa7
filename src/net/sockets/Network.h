#pragma once
// The socket table: 1024 entries addressed by socket id, each holding a
// client socket (or accepted connection) or a server, guarded by the
// re-entrant "SocketMutex" (taken before "DsMutex"; no script runs under
// it). Also the settings, the networking events (ev_other 68) and the
// per-step pass that drives every socket and server.

#include <cstdint>

class kxSocket;
class kxServer;

constexpr int kNetworkMaxSockets = 1024;
constexpr int kNetworkMaxClients = 1014;
constexpr int kNetworkEventSubtype = 68;
constexpr int kNetworkDefaultConnectTimeout = 50000;
// The longest connect wait network_set_config sets (milliseconds): a longer
// or negative one is taken as this.
constexpr int kNetworkMaxConnectTimeout = 60000;
// The last port number: a larger one would be cut to 16 bits.
constexpr int kNetworkPortLast = 65535;
constexpr int64_t kNetworkDefaultMaxPacket = 16 << 20;
// What one step takes from a peer: packets (datagrams) and bytes handed on
// per connection and per server; the rest waits in the kernel or in the
// connection's own queue for later steps, in order.
// Each packet handed on holds its event (a map of 256 buckets, a record
// and a buffer, several KiB) until the pump, so a step's count of packets,
// not only their bytes, bounds the step's time and memory.
constexpr int kNetworkDefaultPassPackets = 64;
constexpr int64_t kNetworkDefaultPassBytes = 4 << 20;
constexpr int kNetworkDefaultServerPassPackets = 128;
constexpr int64_t kNetworkDefaultServerPassBytes = 16 << 20;
// Bytes a connection queues for a peer that reads slowly; a send that does
// not fit is refused whole. A queue that moves nothing for the stall time
// closes the connection.
constexpr int64_t kNetworkDefaultMaxOutgoing = 4 << 20;
constexpr int kNetworkDefaultSendStallTimeout = 10000;
// A server's client must finish the handshake (or WebSocket upgrade) within
// this many milliseconds, sending at most the pre-handshake bytes; all of a
// server's connections together hold at most the pending cap of unfinished
// packets.
constexpr int kNetworkDefaultHandshakeTimeout = 5000;
constexpr int64_t kNetworkDefaultPreHandshakeBytes = 16384;
constexpr int64_t kNetworkDefaultServerPendingBytes = 64 << 20;
// Listen backlog and connections accepted per server pass.
constexpr int kNetworkListenBacklog = 128;
constexpr int kNetworkAcceptsPerPass = 64;

// Networking event types ("type").
constexpr int kNetEventConnect = 1;
constexpr int kNetEventDisconnect = 2;
constexpr int kNetEventData = 3;
constexpr int kNetEventAsyncConnect = 4;

struct SocketTableEntry {
    bool inUse = false;
    bool accepted = false;
    kxSocket* socket = nullptr;
    kxServer* server = nullptr;
};

// Settings.
extern int NetworkConnectTimeout; // milliseconds
extern bool g_network_async_connect;
extern bool NetworkDebug; // packet dumps ("-networkdebug")
// Largest packet a connection may announce; a larger one closes it.
extern int64_t NetworkMaxPacketSize;
extern int NetworkPassPackets;
extern int64_t NetworkPassBytes;
extern int NetworkServerPassPackets;
extern int64_t NetworkServerPassBytes;
extern int64_t NetworkMaxOutgoing;
extern int NetworkSendStallTimeout; // milliseconds
extern int NetworkHandshakeTimeout; // milliseconds
extern int64_t NetworkPreHandshakeBytes;
extern int64_t NetworkServerPendingBytes;
// Every setting above back at its default (tests).
void Network_ResetLimits();

// RUNNER_NET_LOOPBACK=1 (tests): servers bind 127.0.0.1 and broadcasts go
// there. Read once, at the first server or broadcast, never again: libcurl
// reads the environment on worker threads.
bool Network_Loopback();
// The address a server binds: 127.0.0.1 when it asked for loopback only.
uint32_t Network_ListenAddress(bool loopbackOnly = false);

void Network_Lock();
void Network_Unlock();
class NetworkLockScope {
public:
    NetworkLockScope() { Network_Lock(); }
    ~NetworkLockScope() { Network_Unlock(); }
    NetworkLockScope(const NetworkLockScope&) = delete;
    NetworkLockScope& operator=(const NetworkLockScope&) = delete;
};

SocketTableEntry* Network_Entry(int id); // null outside 0..1023
int Network_AllocSocketSlot();
void Network_FreeSocket(int id);
int Network_FreeSocketByPointer(kxSocket* socket);
void Network_FreeAll();
// Every entry cleared (registration).
void Network_ClearTable();
void Network_ProcessServers();
void Network_Poll();
int Network_CountInUse();

// The entry's socket (a server's listening socket) for an id valid for
// sending and configuration, else null.
kxSocket* Network_SocketForId(int id);

// A connection closed on this side (stalled send queue, limits): its
// disconnect event, ids as the socket of a client has them.
void Network_PostClosedEvent(const kxSocket* socket);
void Network_PostConnectEvent(int serverId, int socketId, int port, int otherPort, const char* ip, bool connected);
// ip and port: those of the receiving socket (a server's listening socket).
void Network_PostDataEvent(int socketId, int bufferId, int size);
void Network_PostAsyncConnectEvent(int socketId, bool succeeded);

void Network_InitWinsock();
void Network_LogWSAError();
// The text Network_LogWSAError writes for an error code, or null.
const char* Network_WSAErrorText(int code);
// "localhost" is 127.0.0.1 without a lookup.
bool Network_ResolveAddress(const char* host, uint32_t* address);
// Dotted text, or false.
bool Network_ResolveToText(const char* host, char text[16]);
void Network_HexDump(const uint8_t* bytes, int length);

// Built-in registration (the "Networking.." group).
void Network_Register();
// network_server_port, the runner's own, after every listed group.
void Network_RegisterAdditions();
