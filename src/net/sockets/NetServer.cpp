#include "net/sockets/NetServer.h"

#include "core/base/Console.h"
#include "net/sockets/NetDebugger.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/Network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

kxServer::kxServer(bool isRaw) : raw(isRaw) {
    receive.resize(kServerReceiveBuffer);
}

kxServer::~kxServer() {
    delete listening;
    listening = nullptr;
}

int kxServer::Init(int serverKind, int serverPort, int limit, bool debugger) {
    maxClients = limit;
    kind = serverKind;
    if (kind != kSocketTcp && kind != kSocketUdp && kind != kSocketTcpAlt && kind != kSocketTcpDatagrams &&
        kind != kSocketTcpDatagrams2 && kind != kSocketWebSocket)
        return -1;
    delete listening;
    listening = new kxSocket(kind);
    listening->debuggerClient = debugger;
    if (listening->Open() != 0 || listening->handle == platform::kInvalidSocket) {
        g_DebugConsole->Output("Error: Can't open main server socket\n");
        delete listening;
        listening = nullptr;
        return -1;
    }
    // Connections the server closes first (idle, refused, timed out) stay a
    // minute in TIME_WAIT on its port; the address reuse their sockets take
    // from this one lets a new server bind the port meanwhile. A live
    // listener on the port still refuses it.
    if (kind == kSocketTcp || kind == kSocketTcpAlt || kind == kSocketWebSocket)
        platform::SocketSetReuseAddress(listening->handle, true);
    const int bound = listening->Bind(Network_ListenAddress(loopbackOnly), serverPort);
    if (bound != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete listening;
        listening = nullptr;
        return bound;
    }
    if (kind == kSocketTcp || kind == kSocketTcpAlt || kind == kSocketWebSocket) {
        const int listened = listening->Listen(kNetworkListenBacklog);
        if (listened != 0) {
            g_DebugConsole->Output("cannot listen on selected port");
            delete listening;
            listening = nullptr;
            return listened;
        }
    } else {
        listening->datagramBuffer.assign(size_t(datagramBufferSize), 0);
    }
    // Port 0 asks the system for one; the server reports the one it got.
    port = serverPort != 0 ? serverPort : platform::SocketLocalPort(listening->handle);
    listening->port = port;
    clients.assign(1, listening);
    ++m_listVersion;
    return 0;
}

void kxServer::SetId(int serverId) {
    id = serverId;
    if (listening) listening->id = serverId;
}

bool kxServer::ListsClient(const kxSocket* socket) const {
    return socket != listening && std::find(clients.begin(), clients.end(), socket) != clients.end();
}

bool kxServer::RemoveClient(kxSocket* socket) {
    if (!ListsClient(socket)) return false;
    clients.erase(std::find(clients.begin(), clients.end(), socket));
    ++m_listVersion;
    --clientCount;
    return true;
}

void kxServer::Process() {
    if (!listening || listening->handle == platform::kInvalidSocket) return;
    if (ServesDatagrams()) {
        ProcessDatagrams();
    } else {
        NetworkLockScope lock;
        ProcessStreams();
    }
}

void kxServer::ProcessDatagrams() {
    platform::SocketPollEntry entry{listening->handle, true, false, false, false};
    if (platform::SocketPoll(&entry, 1, 0) <= 0 || !entry.readable) return;
    // Every queued datagram, the empty ones too, until none is left or the
    // step's budget is spent (the kernel keeps the rest for the next step).
    NetPassBudget pass{NetworkServerPassPackets, NetworkServerPassBytes};
    while (pass.packets > 0 && pass.bytes > 0) {
        const int waiting = listening->Available();
        if (waiting > int(receive.size()) && receive.size() < size_t(kSocketMaxReceiveBuffer))
            receive.resize(std::min<size_t>(receive.size() + 32768 * ((size_t(waiting) - receive.size()) / 32768 + 1),
                                            kSocketMaxReceiveBuffer));
        const long got = listening->RecvFrom(receive.data(), int(receive.size()));
        if (got < 0 || (got == 0 && kind != kSocketUdp)) break;
        --pass.packets;
        pass.bytes -= got;
        listening->otherPort = listening->port;
        OnData(listening, receive.data(), size_t(got));
    }
}

void kxServer::CloseClient(kxSocket* socket) {
    const int clientId = socket->id;
    const int clientPort = socket->port;
    const int clientOtherPort = socket->otherPort;
    char address[64];
    std::memcpy(address, socket->addressText, sizeof address);
    address[sizeof address - 1] = 0;
    g_DebugConsole->Output("Client(%d) Disconnected: %s\n", clientId, address);
    const bool wasDebugger = socket->debuggerClient;
    if (wasDebugger) NetDebugger_ClientGone();
    RemoveClient(socket);
    socket->CloseHandle();
    const int previousState = socket->state;
    socket->state = kClientClosed;
    if (wasDebugger) {
        delete socket;
    } else {
        Network_FreeSocketByPointer(socket);
        // Only a client the game was told of goes with an event: one still
        // greeted or awaiting its upgrade (numbered above connected) never
        // had its connect posted.
        if (previousState == kClientConnected)
            Network_PostConnectEvent(id, clientId, clientPort, clientOtherPort, address, false);
    }
}

void kxServer::EnforceDeadlines() {
    const int64_t now = Net_Now();
    const int64_t handshakeLimit = int64_t(NetworkHandshakeTimeout) * 1000;
    for (size_t i = 1; i < clients.size();) {
        kxSocket* socket = clients[i];
        const bool unproven = socket->state == kClientGreeted || socket->state == kClientAwaitingUpgrade;
        if (unproven && now - socket->acceptedAt > handshakeLimit) {
            g_DebugConsole->Output("Client(%d) handshake timed out: %s\n", socket->id, socket->addressText);
            CloseClient(socket);
            continue;
        }
        if (!socket->FlushOutgoing()) {
            g_DebugConsole->Output("Client(%d) reads nothing: %s\n", socket->id, socket->addressText);
            CloseClient(socket);
            continue;
        }
        ++i;
    }
}

void kxServer::ProcessStreams() {
    EnforceDeadlines();
    // The handle list is rebuilt in place each pass; an idle pass allocates
    // nothing.
    std::vector<platform::SocketPollEntry>& entries = m_pollEntries;
    entries.clear();
    bool backlog = false;
    for (kxSocket* socket : clients) {
        entries.push_back({socket->handle, true, false, false, false});
        backlog = backlog || socket->HasBacklog();
    }
    const int ready = platform::SocketPoll(entries.data(), entries.size(), 0);
    if (ready < 0) {
        Network_LogWSAError();
        return;
    }
    if (ready == 0 && !backlog) return;
    // Handling one client may add or drop others: work from a copy.
    m_snapshot = clients;
    m_results = entries;
    // While the list is as copied, every client of the copy is still listed.
    const uint64_t version = m_listVersion;
    auto listed = [&](const kxSocket* socket) { return m_listVersion == version || ListsClient(socket); };
    NetPassBudget pass{NetworkServerPassPackets, NetworkServerPassBytes};
    // The bytes all clients hold for unfinished packets, against the cap;
    // counted (over every client, most of them idle) only once a client
    // holds any after its read.
    constexpr size_t kHeldUncounted = SIZE_MAX;
    size_t held = kHeldUncounted;
    // The listening socket first, then the clients from a place that moves
    // on each pass, so a spent budget never starves the same clients.
    const size_t clientsNow = m_snapshot.size() - 1;
    const size_t first = clientsNow > 0 ? m_rotation++ % clientsNow : 0;
    for (size_t k = 0; k < m_snapshot.size(); ++k) {
        const size_t i = k == 0 ? 0 : 1 + (first + k - 1) % clientsNow;
        kxSocket* socket = m_snapshot[i];
        if (socket == listening) {
            if (!m_results[i].readable) continue;
            for (int n = 0; n < kNetworkAcceptsPerPass && AcceptClient(); ++n) {
            }
            continue;
        }
        const bool readable = m_results[i].readable;
        if (!readable && !socket->HasBacklog()) continue;
        // A client dropped earlier in this pass is gone.
        if (!listed(socket)) continue;
        // The step's budget spent: the rest waits for the next step.
        if (pass.packets <= 0 || pass.bytes <= 0) break;
        // Each connection gets its own share of what is left.
        NetPassBudget own{std::min(pass.packets, NetworkPassPackets), std::min(pass.bytes, NetworkPassBytes)};
        const NetPassBudget before = own;
        // Needed only once the count is kept: most passes never count.
        const size_t heldBefore = held != kHeldUncounted ? socket->HeldBytes() : 0;
        const bool open = socket->ProcessData(this, &own, readable);
        pass.packets -= before.packets - own.packets;
        pass.bytes -= before.bytes - own.bytes;
        if (!listed(socket)) continue;
        if (open) {
            const size_t holds = socket->HeldBytes();
            if (held != kHeldUncounted) held = held - heldBefore + holds;
            // A client holding nothing is never the one over the cap.
            if (holds == 0) continue;
            if (held == kHeldUncounted) {
                held = 0;
                for (size_t c = 1; c < clients.size(); ++c)
                    held += clients[c]->HeldBytes();
            }
            if (held <= size_t(NetworkServerPendingBytes)) continue;
            g_DebugConsole->Output("Client(%d) holds too much unfinished: %s\n", socket->id, socket->addressText);
            held -= holds;
        } else if (held != kHeldUncounted) {
            held -= heldBefore;
        }
        CloseClient(socket);
    }
}

void kxServer::Refuse(platform::SocketHandle handle, uint32_t address) {
    char text[16];
    platform::SocketAddressText(address, text, sizeof text);
    g_DebugConsole->Output("Client Refused: %s\n", text);
    const long sent = platform::SocketSend(handle, kServerRefusal, 6);
    if (sent != 6) g_DebugConsole->Output("send error");
    platform::SocketClose(handle);
}

bool kxServer::AcceptClient() {
    const platform::SocketHandle handle = listening->Accept();
    // Nothing was accepted: no entry, count or socket is left behind.
    if (handle == platform::kInvalidSocket) return false;
    uint32_t peer = listening->peerAddress;
    if (clientCount >= maxClients) {
        Refuse(handle, peer);
        return true;
    }
    const bool debugger = listening->debuggerClient;
    int slot = -1;
    if (!debugger) {
        slot = Network_AllocSocketSlot();
        // A full table refuses the client as a full server does.
        if (slot < 0) {
            Refuse(handle, peer);
            return true;
        }
    }
    platform::SocketSetNonBlocking(handle, true);
    auto* socket = new kxSocket(handle, kind, true);
    socket->owningServer = this;
    socket->debuggerClient = debugger;
    socket->acceptedAt = Net_Now();
    if (!debugger) {
        SocketTableEntry* entry = Network_Entry(slot);
        entry->accepted = true;
        entry->socket = socket;
    }
    ++clientCount;
    clients.push_back(socket);
    ++m_listVersion;
    socket->ReadPeerName();
    g_DebugConsole->Output("Client(%d) Connected: %s\n", slot, socket->addressText);
    socket->port = port;
    socket->id = slot;
    if (debugger) socket->datagramBuffer.assign(size_t(datagramBufferSize), 0);
    if (!raw && kind != kSocketWebSocket) {
        socket->state = kClientGreeted;
        const long sent = socket->Write(kHandshakeGreeting, kHandshakeGreetingSize);
        if (sent != kHandshakeGreetingSize) {
            // The peer is gone already (connected and reset): it is cleaned
            // up as any client that leaves before answering, count, entry
            // and all.
            g_DebugConsole->Output("send error");
            DropClient(socket);
        }
        return true;
    }
    if (kind == kSocketWebSocket) {
        socket->state = kClientAwaitingUpgrade;
    } else if (raw) {
        socket->state = kClientConnected;
        Network_PostConnectEvent(id, slot, socket->port, socket->otherPort, socket->addressText, true);
    }
    return true;
}

void kxServer::DropClient(kxSocket* socket) {
    RemoveClient(socket);
    if (socket->debuggerClient) {
        delete socket;
        return;
    }
    Network_FreeSocketByPointer(socket);
}

bool kxServer::OnData(kxSocket* socket, const uint8_t* packet, size_t size) {
    if (socket->state == kClientAwaitingUpgrade) {
        if (!ProcessWebSocketUpgrade(socket, packet, size)) {
            DropClient(socket);
            return false;
        }
        return true;
    }
    if (socket->state == kClientGreeted) {
        if (!Handshake_AnswerIsValid(packet, size)) {
            g_DebugConsole->Output("ERROR: login failed\n");
            DropClient(socket);
            return false;
        }
        uint8_t reply[kHandshakeReplySize];
        Handshake_WriteReply(reply);
        if (kind == kSocketWebSocket)
            socket->WriteWebSocketFrame(reply, kHandshakeReplySize, false);
        else
            socket->Write(reply, kHandshakeReplySize);
        socket->state = kClientConnected;
        if (socket->debuggerClient)
            NetDebugger_ClientConnected(socket);
        else
            Network_PostConnectEvent(id, socket->id, socket->port, socket->otherPort, socket->addressText, true);
        return true;
    }
    if (socket->state != kClientConnected && !ServesDatagrams()) return true;
    if (socket->debuggerClient) {
        // Nothing of a debugger connection is the game's: the debugger takes
        // every packet and closes a connection that has not sent its token.
        if (NetDebugger_Packet(socket, packet, size)) return true;
        CloseClient(socket);
        return false;
    }
    socket->PostData(size, packet);
    return true;
}
