// The network built-ins: scripts address sockets and servers by socket id.
#include "net/sockets/Network.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/RValue.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/ReliableUdp.h"

#include <algorithm>

namespace {

void NetBuiltins_Result(RValue* result, double value) {
    RValue_MakeReal(result, value);
}

// A socket id a connect may use: in range, in use, holding a client socket.
kxSocket* NetBuiltins_ClientSocket(int id) {
    // An id out of range gives a null entry, and a slot holding a server is refused, so a server
    // id passed to a connect fails here.
    SocketTableEntry* entry = Network_Entry(id);
    if (!entry || !entry->inUse || entry->server) return nullptr;
    // This can still be null for a slot that is in use but has no socket, so the caller has to
    // test the result and not just the id.
    return entry->socket;
}

// The buffer's first size bytes; false for a negative size (the size is cut
// to the buffer otherwise).
bool NetBuiltins_BufferBytes(IBuffer* buffer, int size, const uint8_t** bytes, int* count) {
    // The null test lets callers pass the result of Buffer_Get straight in: an unknown buffer
    // fails here in the same way as a negative size, without a message.
    if (!buffer || size < 0) return false;
    *count = std::min(size, buffer->size);
    *bytes = buffer->data;
    // An empty send is allowed even when the buffer has no data pointer, because nothing will be
    // read through it. A size of 100 on a buffer of 40 bytes gives a count of 40.
    return *count == 0 || buffer->data != nullptr;
}

// A port outside 0 .. 65535 would reach the system cut to its low 16 bits
// (70000 would listen on 4464): it is refused.
bool NetBuiltins_PortInRange(const char* builtin, int port) {
    if (port >= 0 && port <= kNetworkPortLast) return true;
    // The name passed in is the script's own name for the built-in, since several built-ins share
    // this check.
    Error_Report("%s: port %d is outside 0 to %d", builtin, port, kNetworkPortLast);
    return false;
}

// Returns the new socket's id, or -1 with the slot released again. With bindPort false the port is
// ignored and most kinds get no system handle yet; with it true the handle is created at once and,
// for all kinds but kSocketTcpAlt, bound to the port.
int NetBuiltins_CreateSocket(int kind, bool bindPort, int port) {
    Network_InitWinsock();
    if (kind == kSocketBluetooth) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    // An unknown kind fails without a message. The test relies on kSocketWebSocket being the
    // highest kind accepted here, so a kind numbered above it is refused until this bound moves.
    if (kind < 0 || kind > kSocketWebSocket) return -1;
    // Held from the allocation to the return, so no other holder of the lock finds the slot taken
    // but not yet filled in.
    NetworkLockScope lock;
    const int id = Network_AllocSocketSlot();
    if (id < 0) {
        Error_Report("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new kxSocket(kind);
    SocketTableEntry* entry = Network_Entry(id);
    // From here the table entry holds the socket, which is why the failures below release it by id
    // through Network_FreeSocket and do not delete it themselves.
    entry->socket = socket;
    socket->id = id;
    socket->AllocReceiveBuffer(kSocketReceiveBuffer);
    // The datagram kinds need their handle even without a port to bind, since no connect has to
    // come before their first send. For any other kind the handle is created here only when a port
    // was asked for.
    const bool createNow = bindPort || kind == kSocketUdp || kind == kSocketTcpDatagrams || kind == kSocketTcpDatagrams2;
    if (createNow && !socket->CreateHandle()) {
        Network_FreeSocket(id);
        return -1;
    }
    // A kSocketTcpAlt socket skips the bind: it has its handle from the step above and only
    // records the port below.
    if (bindPort && kind != kSocketTcpAlt && socket->Bind(Network_ListenAddress(), port) != 0) {
        Network_FreeSocket(id);
        return -1;
    }
    if (bindPort) socket->port = port;
    return id;
}

void F_NetworkCreateSocket(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, NetBuiltins_CreateSocket(Arg_GetInt32(args, argc, 0), false, 0));
}

void F_NetworkCreateSocketExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int kind = Arg_GetInt32(args, argc, 0);
    const int port = Arg_GetInt32(args, argc, 1);
    // Set first so that the early return for a bad port leaves -1 as the result.
    NetBuiltins_Result(result, -1);
    if (!NetBuiltins_PortInRange("network_create_socket_ext", port)) return;
    NetBuiltins_Result(result, NetBuiltins_CreateSocket(kind, true, port));
}

// Shared by the plain and raw server built-ins; raw is handed on to the server object. The limits
// and the port are checked before a slot is taken, so those refusals have nothing to undo. Apart
// from Bluetooth, the kind is not checked here but passed to Init.
int Network_CreateServer(int argc, RValue* args, bool raw) {
    Network_InitWinsock();
    const int kind = Arg_GetInt32(args, argc, 0);
    const int port = Arg_GetInt32(args, argc, 1);
    const int maxClients = Arg_GetInt32(args, argc, 2);
    if (maxClients >= kNetworkMaxClients + 1) {
        Error_Report("Maximum number of clients for server must be less than %d on this platform", kNetworkMaxClients);
        return -1;
    }
    if (maxClients < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == kSocketBluetooth) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    // Both built-ins come through here, so the message has to name the one the script called.
    if (!NetBuiltins_PortInRange(raw ? "network_create_server_raw" : "network_create_server", port)) return -1;
    NetworkLockScope lock;
    const int id = Network_AllocSocketSlot();
    if (id < 0) {
        Error_Report("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new kxServer(raw);
    // An optional fourth argument asks for a server on 127.0.0.1 only.
    server->loopbackOnly = argc > 3 && Arg_GetBool(args, argc, 3);
    SocketTableEntry* entry = Network_Entry(id);
    entry->server = server;
    if (server->Init(kind, port, maxClients, false) != 0) {
        // The server is deleted directly and the entry then reset to its defaults, which also
        // clears its server pointer. Without the reset the slot would stay taken and point to a
        // deleted object.
        delete server;
        *entry = SocketTableEntry{};
        return -1;
    }
    // The server learns its id only once Init has succeeded.
    server->SetId(id);
    return id;
}

void F_NetworkCreateServer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, Network_CreateServer(argc, args, false));
}

void F_NetworkCreateServerRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Three arguments, or four with the loopback-only flag.
    if (argc < 3 || argc > 4) {
        Error_Report("Illegal argument count");
        NetBuiltins_Result(result, -1);
        return;
    }
    NetBuiltins_Result(result, Network_CreateServer(argc, args, true));
}

// stepwise: the connect and handshake only start (the asynchronous forms).
int NetBuiltins_Connect(const char* builtin, int argc, RValue* args, bool raw, bool checkCount,
                        bool stepwise = false) {
    Network_InitWinsock();
    const int id = Arg_GetInt32(args, argc, 0);
    // A negative id is reported, while an id that is too large, unused or held by a server fails
    // further down with a plain -1. This test comes before the one for the argument count, so a
    // call wrong in both ways reports the index.
    if (id < 0) {
        Error_Report("Illegal socket index");
        return -1;
    }
    // Needed for network_connect and its asynchronous form, which are registered to accept any
    // number of arguments. The raw forms are registered with exactly three and pass false.
    if (checkCount && argc != 3) {
        Error_Report("Illegal argument count");
        return -1;
    }
    const char* host = Arg_GetString(args, argc, 1);
    const int port = Arg_GetInt32(args, argc, 2);
    if (!NetBuiltins_PortInRange(builtin, port)) return -1;
    NetworkLockScope lock;
    kxSocket* socket = NetBuiltins_ClientSocket(id);
    if (!socket) return -1;
    // Each handshake step stepped without the setting may take what the
    // synchronous connect waits for it.
    socket->handshakeTimeout = stepwise && !g_network_async_connect ? kHandshakeSyncTimeout : 0;
    // A web socket goes through ConnectWrap even in the raw forms, with the third argument false
    // to carry the raw choice. Other raw sockets take the bare Connect.
    if (raw && socket->kind != kSocketWebSocket) return socket->Connect(host, port, stepwise);
    return socket->ConnectWrap(host, port, !raw, stepwise);
}

void F_NetworkConnect(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, NetBuiltins_Connect("network_connect", argc, args, false, true));
}

void F_NetworkConnectRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, NetBuiltins_Connect("network_connect_raw", argc, args, true, false));
}

void NetBuiltins_ConnectAsync(RValue* result, int argc, RValue* args, bool raw) {
    // Held over both the connect and the event, so nothing else that takes the lock runs between
    // them. NetBuiltins_Connect takes it again on the same thread, so the lock has to stay
    // re-entrant.
    NetworkLockScope lock;
    // Never a wait in the step: the connect and any upgrade or handshake go
    // on in the per-step pass, which posts their outcome.
    const int outcome = NetBuiltins_Connect(raw ? "network_connect_raw_async" : "network_connect_async", argc,
                                            args, raw, !raw, true);
    // Only a negative outcome counts as failure; zero or more means the connect has started, not
    // that it is finished.
    if (outcome < 0) {
        NetBuiltins_Result(result, -1);
        return;
    }
    // Read again because the connect returns an outcome, while the script is to get the socket id
    // back.
    const int id = Arg_GetInt32(args, argc, 0);
    // With the setting, an event at once as well (the pass posts the second).
    if (g_network_async_connect) Network_PostAsyncConnectEvent(id, true);
    NetBuiltins_Result(result, id);
}

void F_NetworkConnectAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_ConnectAsync(result, argc, args, false);
}

void F_NetworkConnectRawAsync(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_ConnectAsync(result, argc, args, true);
}

double NetBuiltins_Send(int argc, RValue* args, bool withHeader) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int bufferId = Arg_GetInt32(args, argc, 1);
    const int size = Arg_GetInt32(args, argc, 2);
    NetworkLockScope lock;
    kxSocket* socket = Network_SocketForId(id);
    if (!socket) return -1;
    const uint8_t* bytes = nullptr;
    int count = 0;
    // A missing buffer or a negative size gives -1 without a message, unlike
    // network_send_broadcast, which reports a missing buffer.
    if (!NetBuiltins_BufferBytes(Buffer_Get(bufferId), size, &bytes, &count)) return -1;
    // Web sockets have their own framing, so they are sorted out first and the header choice is
    // passed along as a flag. For other kinds it picks between WritePacket and Write.
    if (socket->kind == kSocketWebSocket) return double(socket->WriteWebSocketFrame(bytes, count, withHeader));
    return double(withHeader ? socket->WritePacket(bytes, count) : socket->Write(bytes, count));
}

void F_NetworkSendPacket(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, NetBuiltins_Send(argc, args, true));
}

void F_NetworkSendRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_Result(result, NetBuiltins_Send(argc, args, false));
}

void F_NetworkSendBroadcast(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int port = Arg_GetInt32(args, argc, 1);
    const int bufferId = Arg_GetInt32(args, argc, 2);
    const int size = Arg_GetInt32(args, argc, 3);
    // Stands for each of the early returns below; only a broadcast that was tried replaces it.
    NetBuiltins_Result(result, -1);
    if (!NetBuiltins_PortInRange("network_send_broadcast", port)) return;
    NetworkLockScope lock;
    kxSocket* socket = Network_SocketForId(id);
    if (!socket) return;
    IBuffer* buffer = Buffer_Get(bufferId);
    // NetBuiltins_BufferBytes would refuse a null buffer too, but silently; testing here is what
    // gives the script a message.
    if (!buffer) {
        Error_Report("Illegal Buffer ID");
        return;
    }
    const uint8_t* bytes = nullptr;
    int count = 0;
    if (!NetBuiltins_BufferBytes(buffer, size, &bytes, &count)) return;
    const int sent = socket->Broadcast(port, bytes, count);
    // Broadcast returns 0 for success, which is turned into the number of bytes sent: 300 bytes
    // asked of a buffer of 256 gives 256. Any other value is passed on unchanged.
    NetBuiltins_Result(result, sent == 0 ? count : sent);
}

double Network_SendUDP(int id, const char* host, int port, int bufferId, int size, bool framed) {
    NetworkLockScope lock;
    kxSocket* socket = Network_SocketForId(id);
    if (!socket) return -1;
    const uint8_t* bytes = nullptr;
    int count = 0;
    if (!NetBuiltins_BufferBytes(Buffer_Get(bufferId), size, &bytes, &count)) return -1;
    // Only framed sends use the reliable path, and only after option 2 of network_set_config has
    // switched it on for this socket. RUDP_Send keeps a copy of the datagram for resending and
    // returns a count without its own header. The raw built-in bypasses this even on a reliable
    // socket.
    if (framed && socket->reliableUdp) return double(RUDP_Send(socket, host, port, bytes, count));
    return double(socket->SendToPacket(host, port, bytes, count, framed));
}

void NetBuiltins_SendUdp(RValue* result, int argc, RValue* args, bool framed) {
    const int id = Arg_GetInt32(args, argc, 0);
    const char* host = Arg_GetString(args, argc, 1);
    const int port = Arg_GetInt32(args, argc, 2);
    const int bufferId = Arg_GetInt32(args, argc, 3);
    const int size = Arg_GetInt32(args, argc, 4);
    Network_InitWinsock();
    NetBuiltins_Result(result, -1);
    // The port is checked here because Network_SendUDP takes it as given.
    if (!NetBuiltins_PortInRange(framed ? "network_send_udp" : "network_send_udp_raw", port)) return;
    NetBuiltins_Result(result, Network_SendUDP(id, host, port, bufferId, size, framed));
}

void F_NetworkSendUdp(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_SendUdp(result, argc, args, true);
}

void F_NetworkSendUdpRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetBuiltins_SendUdp(result, argc, args, false);
}

void F_NetworkResolve(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Network_InitWinsock();
    char text[16] = {};
    // A failed look-up gives the script an empty string, whatever the call may have left in the
    // array.
    if (!Network_ResolveToText(Arg_GetString(args, argc, 0), text)) text[0] = 0;
    RValue_MakeString(result, text);
}

void F_NetworkDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The id goes on unchecked and the result is left untouched, so scripts get no sign of whether
    // anything was freed.
    Network_FreeSocket(Arg_GetInt32(args, argc, 0));
}

// The port a server listens on: the one the system chose when it was made
// on port 0, so a local peer can be told where to connect. -1 for an id
// that holds no server.
void F_NetworkServerPort(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    NetworkLockScope lock;
    const SocketTableEntry* entry = Network_Entry(Arg_GetInt32(args, argc, 0));
    // The tests run left to right, so the server is read only from an entry that exists and is in
    // use.
    NetBuiltins_Result(result, entry && entry->inUse && entry->server ? entry->server->port : -1);
}

void F_NetworkSetTimeout(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int readMs = Arg_GetInt32(args, argc, 1);
    const int writeMs = Arg_GetInt32(args, argc, 2);
    NetworkLockScope lock;
    kxSocket* socket = Network_SocketForId(id);
    // Without a socket the result is -1; otherwise it is whatever SetTimeouts returns.
    NetBuiltins_Result(result, socket ? socket->SetTimeouts(readMs, writeMs) : -1);
}

void F_NetworkSetConfig(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int option = Arg_GetInt32(args, argc, 0);
    // The default for every option; only option 4 and an unknown option replace it.
    NetBuiltins_Result(result, 0);
    switch (option) {
    case 0: {
        // The synchronous connect waits on the main thread: never for good
        // (a negative wait would be none at all to the system), nor longer
        // than the bound.
        const int wait = Arg_GetInt32(args, argc, 1);
        // A negative wait and one over the bound both become the bound, while 0 is kept as it is.
        NetworkConnectTimeout = wait < 0 || wait > kNetworkMaxConnectTimeout ? kNetworkMaxConnectTimeout : wait;
        return;
    }
    // One setting for all sockets. When on, network_connect_async and its raw form post an event
    // at once, and the handshake time limit set in NetBuiltins_Connect becomes 0.
    case 1: g_network_async_connect = Arg_GetBool(args, argc, 1); return;
    // These three act on one socket, so their second argument is a socket id and not a value.
    case 2:
    case 3:
    case 4: {
        const int id = Arg_GetInt32(args, argc, 1);
        NetworkLockScope lock;
        SocketTableEntry* entry = Network_Entry(id);
        // An id out of range or not in use is ignored: the result stays 0.
        if (!entry || !entry->inUse) return;
        // Handled before the server test below, whose messages concern reliable UDP only.
        if (option == 4) {
            kxSocket* socket = Network_SocketForId(id);
            NetBuiltins_Result(result, socket ? socket->SetLingerOn() : -1);
            return;
        }
        // Reports an error, yet the result stays 0, so a script cannot tell this refusal from
        // success by the return value.
        if (entry->server) {
            Error_Report(option == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                     : "unable to disable reliable UDP on a server it must be a socket");
            return;
        }
        // Option 2 switches the flag on and option 3 switches it off. Network_SendUDP reads it at
        // each framed send, so a change counts from the next one.
        if (entry->socket) entry->socket->reliableUdp = option == 2;
        return;
    }
    default:
        Error_Report("network_set_config : unknown parameter");
        NetBuiltins_Result(result, -1);
        return;
    }
}

} // namespace

void Network_Register() {
    // Empties the socket table before any built-in can be called on it.
    Network_ClearTable();
    // The order of the rows matters, since a row added in the middle would shift the index of
    // those after it. The two server rows allow three or four arguments. The rows that accept any
    // count leave it to NetBuiltins_Connect to report a wrong one.
    static const BuiltinRow kRows[] = {
        {"network_create_socket", F_NetworkCreateSocket, 1},
        {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
        {"network_create_server", F_NetworkCreateServer, 3, 3, 4},
        {"network_create_server_raw", F_NetworkCreateServerRaw, 3, 3, 4},
        {"network_connect", F_NetworkConnect, 3, 0, kAnyArgumentCount},
        {"network_connect_raw", F_NetworkConnectRaw, 3},
        {"network_connect_async", F_NetworkConnectAsync, 3, 0, kAnyArgumentCount},
        {"network_connect_raw_async", F_NetworkConnectRawAsync, 3},
        {"network_send_packet", F_NetworkSendPacket, 3},
        {"network_send_raw", F_NetworkSendRaw, 3},
        {"network_send_broadcast", F_NetworkSendBroadcast, 4},
        {"network_send_udp", F_NetworkSendUdp, 5},
        {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
        {"network_resolve", F_NetworkResolve, 1},
        {"network_destroy", F_NetworkDestroy, 1},
        {"network_set_timeout", F_NetworkSetTimeout, 3},
        {"network_set_config", F_NetworkSetConfig, 2},
    };
    Builtin_Register(kRows);
}

void Network_RegisterAdditions() {
    // The runner's own: after every listed built-in, so it shifts no index.
    static const BuiltinRow kRows[] = {{"network_server_port", F_NetworkServerPort, 1}};
    Builtin_Register(kRows);
}
