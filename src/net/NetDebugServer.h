#pragma once
// What the remote debugger (an area above) uses of networking: one TCP
// server on 127.0.0.1 whose clients pass the handshake before their
// messages come to the debugger's entries, writes on a connection, and the
// datagram ping to the development environment. Servers and connections
// stay opaque outside the networking area.

#include <cstddef>
#include <cstdint>

class kxServer;
class kxSocket;

// What a debugger server's clients call; installed when the debugger
// starts its server. Without them a debugger client's messages are dropped.
struct NetDebuggerHooks {
    // The client left.
    void (*clientGone)();
    // The client passed the handshake.
    void (*clientConnected)(kxSocket* socket);
    // One packet of the client, a debugger message (magic, 44, total
    // size, ...) or not; false when the client is to be closed.
    bool (*packet)(kxSocket* socket, const uint8_t* packet, size_t size);
};
// Null restores the entries that drop everything.
void NetDebugger_SetHooks(const NetDebuggerHooks* hooks);

// A server for one client on 127.0.0.1:port (0: any free port), whatever
// the networking's own loopback setting; null when it cannot listen.
kxServer* NetDebug_Listen(int port);
// One pass without waiting: clients accepted, read and answered.
void NetDebug_Serve(kxServer* server);
// The port the server listens on.
int NetDebug_Port(const kxServer* server);
// The bytes the server keeps for reading.
size_t NetDebug_BufferBytes(const kxServer* server);
// Whether the client is still one of the server's.
bool NetDebug_HasClient(const kxServer* server, const kxSocket* client);
// Closes one client of the server and frees it.
void NetDebug_CloseClient(kxServer* server, kxSocket* client);
// Closes every client; closed hears of each after it is closed and before
// it is freed.
void NetDebug_CloseClients(kxServer* server, void (*closed)(kxSocket* client));
// Frees the server and its listening socket.
void NetDebug_Destroy(kxServer* server);
// Writes bytes on a connection; what the socket's write returns.
long NetDebug_Write(kxSocket* connection, const void* bytes, int length);
// The networking clock (monotonic µs).
int64_t NetDebug_Now();

// Sends one framed datagram from the networking socket id to host:port;
// false (nothing sent) without such a socket, else sent is the result.
bool NetDebug_SendDatagram(int socketId, const char* host, int port, const void* bytes, int size, long* sent);
// Frees the networking socket id.
void NetDebug_FreeSocket(int socketId);
