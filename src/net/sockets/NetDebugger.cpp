/*
 * Connects the socket layer with a remote debugger that is reached only through installed hooks.
 * In one direction, kxServer reports its debugger clients here and the calls are passed on to the
 * hooks; in the other, the NetDebug_ functions let the debugger open, serve and close a server
 * without knowing the socket classes. A server is opened with NetDebug_Listen, served repeatedly,
 * and its clients are closed before it is destroyed.
 */
#include "net/sockets/NetDebugger.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"

namespace {

NetDebuggerHooks g_hooks{};

} // namespace

// The table is copied, so the caller's may go away; null removes all hooks.
void NetDebugger_SetHooks(const NetDebuggerHooks* hooks) {
    g_hooks = hooks ? *hooks : NetDebuggerHooks{};
}

void NetDebugger_ClientGone() {
    if (g_hooks.clientGone) g_hooks.clientGone();
}

void NetDebugger_ClientConnected(kxSocket* socket) {
    if (g_hooks.clientConnected) g_hooks.clientConnected(socket);
}

// With no hook installed the answer is true, which keeps the connection open and ignores the
// packet.
bool NetDebugger_Packet(kxSocket* socket, const uint8_t* packet, size_t size) {
    return !g_hooks.packet || g_hooks.packet(socket, packet, size);
}

// Takes one client at a time. Port 0 lets the system choose, and NetDebug_Port then tells which.
// Null means the socket could not be opened, bound or listened on.
kxServer* NetDebug_Listen(int port) {
    auto* server = new kxServer(false);
    // The debugger is for this machine only.
    server->loopbackOnly = true;
    if (server->Init(kSocketTcp, port, 1, true) != 0) {
        delete server;
        return nullptr;
    }
    return server;
}

void NetDebug_Serve(kxServer* server) {
    server->Process();
}

int NetDebug_Port(const kxServer* server) {
    return server->port;
}

size_t NetDebug_BufferBytes(const kxServer* server) {
    return server->receive.capacity();
}

// Compares pointers only and does not read the client.
bool NetDebug_HasClient(const kxServer* server, const kxSocket* client) {
    return server->ListsClient(client);
}

// Does not call the clientGone hook, unlike the server's own closing of a debugger client.
void NetDebug_CloseClient(kxServer* server, kxSocket* client) {
    client->CloseHandle();
    server->RemoveClient(client);
    delete client;
}

void NetDebug_CloseClients(kxServer* server, void (*closed)(kxSocket* client)) {
    // Runs backwards because RemoveClient erases from this same list.
    for (size_t i = server->clients.size(); i-- > 0;) {
        kxSocket* client = server->clients[i];
        if (client == server->listening) continue;
        client->CloseHandle();
        server->RemoveClient(client);
        // The client is already unlisted but not yet deleted, so the callback may read it but must
        // not keep or delete it.
        if (closed) closed(client);
        delete client;
    }
}

// The destructor deletes the listening socket but not accepted clients, so close those first.
void NetDebug_Destroy(kxServer* server) {
    delete server;
}

long NetDebug_Write(kxSocket* connection, const void* bytes, int length) {
    return connection->Write(bytes, length);
}

int64_t NetDebug_Now() {
    return Net_Now();
}

// False means the id has no socket, and *sent is then untouched; the outcome of the send itself is
// in *sent. The lock covers both lookup and send.
bool NetDebug_SendDatagram(int socketId, const char* host, int port, const void* bytes, int size, long* sent) {
    NetworkLockScope lock;
    SocketTableEntry* entry = Network_Entry(socketId);
    if (!entry || !entry->socket) return false;
    *sent = entry->socket->SendToPacket(host, port, bytes, size, true);
    return true;
}

void NetDebug_FreeSocket(int socketId) {
    Network_FreeSocket(socketId);
}
