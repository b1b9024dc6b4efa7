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
constexpr int64_t kNetworkDefaultMaxPacket = 16 << 20;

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

// RUNNER_NET_LOOPBACK=1: servers bind 127.0.0.1 and broadcasts go there.
bool Network_Loopback();
uint32_t Network_ListenAddress();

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
