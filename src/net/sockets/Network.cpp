/*
 * Keeps the fixed table that maps socket ids to client sockets, accepted connections and servers,
 * drives them once per step, and turns what happens to them into async events. An id is an index
 * into the table: a slot is claimed first, and freeing it deletes the object it points at.
 * Network_Poll walks the used part of the table, lets servers process, finishes connects, flushes
 * and reads client sockets, then ticks reliable UDP. The table is shared under one re-entrant
 * mutex, so functions that lock may call each other. Address lookup, error texts and a packet dump
 * serve the rest of the networking code.
 */
#include "net/sockets/Network.h"

#include "core/base/Console.h"
#include "core/base/Mutex.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsNative.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/ReliableUdp.h"
#include "world/async/AsyncEvents.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int NetworkConnectTimeout = kNetworkDefaultConnectTimeout;
bool g_network_async_connect = false;
bool NetworkDebug = false;
// From here down, each starting value is set again in Network_ResetLimits; a new limit belongs in
// both places.
int64_t NetworkMaxPacketSize = kNetworkDefaultMaxPacket;
int NetworkPassPackets = kNetworkDefaultPassPackets;
int64_t NetworkPassBytes = kNetworkDefaultPassBytes;
int NetworkServerPassPackets = kNetworkDefaultServerPassPackets;
int64_t NetworkServerPassBytes = kNetworkDefaultServerPassBytes;
int64_t NetworkMaxOutgoing = kNetworkDefaultMaxOutgoing;
int NetworkSendStallTimeout = kNetworkDefaultSendStallTimeout;
int NetworkHandshakeTimeout = kNetworkDefaultHandshakeTimeout;
int64_t NetworkPreHandshakeBytes = kNetworkDefaultPreHandshakeBytes;
int64_t NetworkServerPendingBytes = kNetworkDefaultServerPendingBytes;

// Connect timeout, async-connect flag and debug flag keep their current values; the reliable UDP
// limits are reset along with these.
void Network_ResetLimits() {
    NetworkMaxPacketSize = kNetworkDefaultMaxPacket;
    NetworkPassPackets = kNetworkDefaultPassPackets;
    NetworkPassBytes = kNetworkDefaultPassBytes;
    NetworkServerPassPackets = kNetworkDefaultServerPassPackets;
    NetworkServerPassBytes = kNetworkDefaultServerPassBytes;
    NetworkMaxOutgoing = kNetworkDefaultMaxOutgoing;
    NetworkSendStallTimeout = kNetworkDefaultSendStallTimeout;
    NetworkHandshakeTimeout = kNetworkDefaultHandshakeTimeout;
    NetworkPreHandshakeBytes = kNetworkDefaultPreHandshakeBytes;
    NetworkServerPendingBytes = kNetworkDefaultServerPendingBytes;
    RUDP_ResetLimits();
}

namespace {

// A plain array, so an entry never moves: references stay good while slots are added, and an
// entry's offset from the start is its id.
SocketTableEntry s_socketTable[kNetworkMaxSockets];
// One past the last entry in use: passes look no further.
int s_tableEnd = 0;
// Null until the first Network_Lock creates it, so Network_Unlock may only follow a lock.
Mutex* s_socketMutex = nullptr;
bool s_winsockStarted = false;

} // namespace

bool Network_Loopback() {
    static const bool loopback = [] {
        // Only the exact text "1" turns this on; unset, "true" or "01" leave it off.
        const char* value = std::getenv("RUNNER_NET_LOOPBACK");
        return value && std::strcmp(value, "1") == 0;
    }();
    return loopback;
}

uint32_t Network_ListenAddress(bool loopbackOnly) {
    return loopbackOnly || Network_Loopback() ? platform::SocketLoopbackAddress() : platform::SocketAnyAddress();
}

void Network_Lock() {
    Mutex_CreateLazily(s_socketMutex, "SocketMutex")->Lock();
}

void Network_Unlock() {
    s_socketMutex->Unlock();
}

SocketTableEntry* Network_Entry(int id) {
    // Ids 0 to 1023 pass, 1024 does not. The entry may be a free one, so callers check inUse
    // themselves.
    if (id < 0 || id >= kNetworkMaxSockets) return nullptr;
    return &s_socketTable[id];
}

// Takes the lowest free slot, or gives -1 when the table is full. With 0, 1 and 3 in use it
// returns 2 and the table end stays 4; the next call returns 4 and moves the end to 5.
int Network_AllocSocketSlot() {
    NetworkLockScope lock;
    for (int i = 0; i < kNetworkMaxSockets; ++i) {
        SocketTableEntry& entry = s_socketTable[i];
        if (entry.inUse) continue;
        // Cleared before it is claimed, so no pointer or accepted flag from an earlier user shows
        // through.
        entry = SocketTableEntry{};
        entry.inUse = true;
        if (i >= s_tableEnd) s_tableEnd = i + 1;
        return i;
    }
    return -1;
}

// Deletes whatever the slot owns and gives the id back. An id above the range is logged, while a
// negative or already free one returns quietly, so freeing twice does no harm as long as the slot
// was not claimed again.
void Network_FreeSocket(int id) {
    if (id >= kNetworkMaxSockets) {
        g_DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    if (id < 0) return;
    NetworkLockScope lock;
    SocketTableEntry& entry = s_socketTable[id];
    if (!entry.inUse) return;
    // Marked free before anything is torn down: a nested call for the same id, which the
    // re-entrant lock would let in, stops at the check above.
    entry.inUse = false;
    entry.accepted = false;
    if (kxServer* server = entry.server) {
        entry.server = nullptr;
        // Every connection it accepted goes, listed or not.
        for (SocketTableEntry& other : s_socketTable) {
            if (!other.accepted || !other.socket) continue;
            // RemoveClient runs first so that the server drops the connection from its list. If it
            // was not listed, owningServer decides; a connection belonging to another server is
            // left alone.
            if (!server->RemoveClient(other.socket) && other.socket->owningServer != server) continue;
            RUDP_ForgetSocket(int(&other - s_socketTable));
            delete other.socket;
            other = SocketTableEntry{};
        }
        delete server;
    }
    if (kxSocket* socket = entry.socket) {
        entry.socket = nullptr;
        // Servers hold pointers to their clients, so each one must let go of this socket before it
        // is deleted.
        for (SocketTableEntry& other : s_socketTable)
            if (other.inUse && other.server) other.server->RemoveClient(socket);
        socket->CloseHandle();
        socket->state = kClientClosed;
        delete socket;
    }
    RUDP_ForgetSocket(id);
    entry = SocketTableEntry{};
    // The end moves down only past free slots at the tail. With 0, 1, 4 and 7 in use, freeing 7
    // takes it from 8 to 5; freeing 1 instead would leave it at 8.
    while (s_tableEnd > 0 && !s_socketTable[s_tableEnd - 1].inUse)
        --s_tableEnd;
}

// Returns the id that was freed, or -1 if no entry holds the socket. A server's listening socket
// is not found this way, since only the entry's own socket pointer is compared.
int Network_FreeSocketByPointer(kxSocket* socket) {
    NetworkLockScope lock;
    for (int i = 0; i < s_tableEnd; ++i) {
        if (s_socketTable[i].inUse && s_socketTable[i].socket == socket) {
            Network_FreeSocket(i);
            return i;
        }
    }
    return -1;
}

// Freeing a server also frees its accepted connections, so later ids in the loop may already be
// empty; Network_FreeSocket passes over those.
void Network_FreeAll() {
    for (int i = 0; i < kNetworkMaxSockets; ++i)
        Network_FreeSocket(i);
    NetworkLockScope lock;
    RUDP_FreeAll();
}

// Only forgets the entries: nothing is closed or deleted, unlike Network_FreeAll.
void Network_ClearTable() {
    NetworkLockScope lock;
    for (SocketTableEntry& entry : s_socketTable)
        entry = SocketTableEntry{};
    s_tableEnd = 0;
}

int Network_CountInUse() {
    NetworkLockScope lock;
    int count = 0;
    for (const SocketTableEntry& entry : s_socketTable)
        count += entry.inUse ? 1 : 0;
    return count;
}

// Takes no lock itself. The pointer stays good only while the caller holds the lock, since another
// thread could free the socket afterwards.
kxSocket* Network_SocketForId(int id) {
    if (id < 0 || id >= kNetworkMaxSockets) return nullptr;
    const SocketTableEntry& entry = s_socketTable[id];
    if (!entry.inUse) return nullptr;
    if (entry.server) return entry.server->listening;
    return entry.socket;
}

void Network_ProcessServers() {
    NetworkLockScope lock;
    for (int i = 0; i < s_tableEnd; ++i) {
        SocketTableEntry& entry = s_socketTable[i];
        if (entry.inUse && entry.server) entry.server->Process();
    }
}

void Network_Poll() {
    NetworkLockScope lock;
    // Accepting may add entries past the end as the pass goes.
    for (int i = 0; i < s_tableEnd; ++i) {
        SocketTableEntry& entry = s_socketTable[i];
        if (!entry.inUse) continue;
        if (entry.server) {
            entry.server->Process();
            continue;
        }
        kxSocket* socket = entry.socket;
        if (!socket) continue;
        socket->PollConnect();
        // Accepted connections get only the connect poll here; the flush and read below are for
        // client sockets whose connect is finished.
        if (entry.accepted || socket->connecting) continue;
        // A failed flush closes the handle but keeps the entry in use, so the id cannot go to a
        // new socket until it is freed.
        if (!socket->FlushOutgoing()) {
            g_DebugConsole->Output("Socket(%d): the peer reads nothing, closing.\n", socket->id);
            socket->CloseHandle();
            socket->DropOutgoing();
            Network_PostClosedEvent(socket);
            continue;
        }
        // Tested after the flush, so a socket still in its handshake can send what it has queued.
        if (socket->receive.empty() || socket->handshaking) continue;
        // A fresh budget for each socket, by default 64 packets or 4194304 bytes, so one busy peer
        // cannot use up another's share of the step.
        NetPassBudget pass{NetworkPassPackets, NetworkPassBytes};
        if (socket->kind == kSocketTcp || socket->kind == kSocketTcpAlt || socket->kind == kSocketWebSocket) {
            // For the TCP kinds a false result alone does not end the connection; streamBroken
            // must be set too. The handle check keeps an already closed socket from being closed
            // and reported again.
            const bool open = socket->ProcessData(nullptr, &pass);
            // A WebSocket stream that broke, or that its peer closed, cannot
            // go on: the connection ends; so does any stream that can no
            // longer be cut into packets (what follows would be misread).
            if (!open && (socket->kind == kSocketWebSocket || socket->streamBroken) &&
                socket->handle != platform::kInvalidSocket) {
                socket->CloseHandle();
                socket->DropOutgoing();
                Network_PostClosedEvent(socket);
            }
        } else
            socket->ReceiveDatagrams(&pass);
    }
    // Runs once per step, after the sockets have been read and under the same lock.
    RUDP_Tick();
}

void Network_PostClosedEvent(const kxSocket* socket) {
    Network_PostConnectEvent(socket->id, socket->id, socket->port, socket->otherPort, socket->addressText, false);
}

void Network_PostConnectEvent(int serverId, int socketId, int port, int otherPort, const char* ip, bool connected) {
    // Number pairs carry a null text, so a null ip is replaced by an empty string to keep "ip" a
    // string entry.
    const DsMapPair pairs[] = {
        {"type", double(connected ? kNetEventConnect : kNetEventDisconnect), nullptr},
        {"id", double(serverId), nullptr},
        {"socket", double(socketId), nullptr},
        {"port", double(port), nullptr},
        {"other_port", double(otherPort), nullptr},
        {"ip", 0, ip ? ip : ""},
    };
    // The count must match the pairs listed above.
    const int map = DS_CreateMapFromPairs(6, pairs);
    Async_QueueEvent(map, kNetworkEventSubtype);
}

void Network_PostDataEvent(int socketId, int bufferId, int size) {
    // A step may post hundreds: the keys' strings are made once.
    static const DsMapKey keys[] = {DS_MakeMapKey("type"), DS_MakeMapKey("id"),   DS_MakeMapKey("buffer"),
                                    DS_MakeMapKey("size"), DS_MakeMapKey("ip"),   DS_MakeMapKey("port")};
    static const RValue noAddress = [] {
        RValue v;
        RValue_MakeString(&v, "");
        return v;
    }();
    NetworkLockScope lock;
    // The socket may be gone by now; the event is still posted, with an empty address and port 0.
    kxSocket* socket = Network_SocketForId(socketId);
    // The values are copied into the map; the address string is the
    // socket's own, shared rather than made for every event.
    RValue values[6];
    // Values pair with the keys by position: type, id, buffer, size, ip, port. The assertion below
    // compares only the counts, so a change of order must be made in both arrays.
    RValue_MakeReal(&values[0], double(kNetEventData));
    RValue_MakeReal(&values[1], double(socketId));
    RValue_MakeReal(&values[2], double(bufferId));
    RValue_MakeReal(&values[3], double(size));
    values[4] = socket ? *socket->AddressValue() : noAddress;
    RValue_MakeReal(&values[5], double(socket ? socket->port : 0));
    static_assert(sizeof keys / sizeof keys[0] == sizeof values / sizeof values[0], "a key for each value");
    const int map = DS_CreateMapFromKeyValues(6, keys, values);
    Async_QueueEventWithBuffer(map, bufferId, kNetworkEventSubtype);
}

// "socket" and "id" carry the same number. The event goes out even if the id no longer has a
// socket, with an empty ip and port 0.
void Network_PostAsyncConnectEvent(int socketId, bool succeeded) {
    NetworkLockScope lock;
    const kxSocket* socket = Network_SocketForId(socketId);
    const DsMapPair pairs[] = {
        {"type", double(kNetEventAsyncConnect), nullptr},
        {"socket", double(socketId), nullptr},
        {"id", double(socketId), nullptr},
        {"succeeded", succeeded ? 1.0 : 0.0, nullptr},
        {"ip", 0, socket ? socket->addressText : ""},
        {"port", double(socket ? socket->port : 0), nullptr},
    };
    const int map = DS_CreateMapFromPairs(6, pairs);
    Async_QueueEvent(map, kNetworkEventSubtype);
}

void Network_InitWinsock() {
    // POSIX sockets need no start-up; the flag keeps the once-only shape.
    s_winsockStarted = true;
}

// Each text ends in its own newline, so the caller prints it as it is. A code not listed gives
// null and nothing is logged.
const char* Network_WSAErrorText(int code) {
    switch (code) {
    case 10004: return "Error (WSAEINTR): interrupted system call\n";
    case 10009: return "Error (WSAEBADF): bad file number\n";
    case 10013: return "Error (WSAEACCES): permission denied\n";
    case 10014: return "Error (WSAEFAULT): bad address\n";
    case 10022: return "Error (WSAEINVAL): invalid argument\n";
    case 10024: return "Error (WSAEMFILE): too many open files\n";
    case 10035: return "Error (WSAEWOULDBLOCK): operation would block\n";
    case 10036: return "Error (WSAEINPROGRESS): operation now in progress\n";
    case 10037: return "Error (WSAEALREADY): operation already in progress\n";
    case 10038: return "Error (WSAENOTSOCK): socket operation on non-socket\n";
    case 10039: return "Error (WSAEDESTADDRREQ): destination address required\n";
    case 10040: return "Error (WSAEDESTADDRREQ): message too long\n";
    case 10041: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
    case 10042: return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n";
    case 10043: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
    case 10045: return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
    case 10060: return "Error (WSAETIMEDOUT): Connection timed out.\n";
    case 10061: return "Error (WSAECONNREFUSED): Connection refused.\n";
    case 10108: return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
    default: return nullptr;
    }
}

// Call it straight after the failing socket call, before another one can replace the last error.
void Network_LogWSAError() {
    if (const char* text = Network_WSAErrorText(platform::SocketLastError())) g_DebugConsole->Output("%s", text);
}

bool Network_ResolveAddress(const char* host, uint32_t* address) {
    if (!host) return false;
    // The match is exact and case-sensitive: "LocalHost" goes to the resolver.
    if (std::strcmp(host, "localhost") == 0) {
        *address = platform::SocketLoopbackAddress();
        return true;
    }
    return platform::SocketResolveIPv4(host, address);
}

bool Network_ResolveToText(const char* host, char text[16]) {
    uint32_t address = 0;
    if (!Network_ResolveAddress(host, &address)) return false;
    platform::SocketAddressText(address, text, 16);
    return true;
}

// Twenty bytes give two lines, at offsets 00000000 and 00000010, with 16 and 4 bytes. A length of
// zero or less prints nothing.
void Network_HexDump(const uint8_t* bytes, int length) {
    for (int offset = 0; offset < length; offset += 16) {
        // A full line needs 12 characters for the offset, 48 for the hex, a tab and 32 for the
        // text: 93 and a terminator, well within 160.
        char line[160];
        int at = std::snprintf(line, sizeof line, "%08x :: ", offset);
        const int count = length - offset < 16 ? length - offset : 16;
        for (int i = 0; i < count; ++i)
            at += std::snprintf(line + at, sizeof line - size_t(at), " %02x", bytes[offset + i]);
        at += std::snprintf(line + at, sizeof line - size_t(at), "\t");
        for (int i = 0; i < count; ++i) {
            // Unsigned, because isalnum is undefined for negative values. Only letters and digits
            // show as themselves; spaces and punctuation become dots as well.
            const unsigned char c = bytes[offset + i];
            at += std::snprintf(line + at, sizeof line - size_t(at), " %c", std::isalnum(c) ? c : '.');
        }
        g_DebugConsole->Output("%s\n", line);
    }
}
