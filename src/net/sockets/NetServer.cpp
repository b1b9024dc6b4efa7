#include "net/sockets/NetServer.h"

#include "core/base/Console.h"
#include "net/sockets/NetDebugger.h"
#include "net/sockets/NetHandshake.h"
#include "net/sockets/Network.h"

#include <algorithm>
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
    const int bound = listening->Bind(Network_ListenAddress(), serverPort);
    if (bound != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete listening;
        listening = nullptr;
        return bound;
    }
    if (kind == kSocketTcp || kind == kSocketTcpAlt || kind == kSocketWebSocket) {
        const int listened = listening->Listen(5);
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
    // Every queued datagram, the empty ones too, until none is left.
    for (;;) {
        const int waiting = listening->Available();
        if (waiting > int(receive.size()) && receive.size() < size_t(kSocketMaxReceiveBuffer))
            receive.resize(std::min<size_t>(receive.size() + 32768 * ((size_t(waiting) - receive.size()) / 32768 + 1),
                                            kSocketMaxReceiveBuffer));
        const long got = listening->RecvFrom(receive.data(), int(receive.size()));
        if (got < 0 || (got == 0 && kind != kSocketUdp)) break;
        listening->otherPort = listening->port;
        OnData(listening, receive.data(), size_t(got));
    }
}

void kxServer::ProcessStreams() {
    // The handle list is rebuilt in place each pass; an idle pass allocates
    // nothing.
    std::vector<platform::SocketPollEntry>& entries = m_pollEntries;
    entries.clear();
    for (kxSocket* socket : clients)
        entries.push_back({socket->handle, true, false, false, false});
    const int ready = platform::SocketPoll(entries.data(), entries.size(), 0);
    if (ready < 0) {
        Network_LogWSAError();
        return;
    }
    if (ready == 0) return;
    // Handling one client may add or drop others: work from a copy.
    const std::vector<kxSocket*> snapshot = clients;
    const std::vector<platform::SocketPollEntry> results = entries;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if (!results[i].readable) continue;
        kxSocket* socket = snapshot[i];
        if (socket == listening) {
            AcceptClient();
            continue;
        }
        // A client dropped earlier in this pass is gone.
        if (!ListsClient(socket)) continue;
        if (socket->ProcessData(this)) continue;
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
            if (previousState >= kClientConnected)
                Network_PostConnectEvent(id, clientId, clientPort, clientOtherPort, address, false);
        }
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

void kxServer::AcceptClient() {
    const platform::SocketHandle handle = listening->Accept();
    // Nothing was accepted: no entry, count or socket is left behind.
    if (handle == platform::kInvalidSocket) return;
    uint32_t peer = listening->peerAddress;
    if (clientCount >= maxClients) {
        Refuse(handle, peer);
        return;
    }
    const bool debugger = listening->debuggerClient;
    int slot = -1;
    if (!debugger) {
        slot = Network_AllocSocketSlot();
        // A full table refuses the client as a full server does.
        if (slot < 0) {
            Refuse(handle, peer);
            return;
        }
    }
    auto* socket = new kxSocket(handle, kind, true);
    socket->owningServer = this;
    socket->debuggerClient = debugger;
    if (!debugger) {
        SocketTableEntry* entry = Network_Entry(slot);
        entry->accepted = true;
        entry->socket = socket;
    }
    ++clientCount;
    clients.push_back(socket);
    socket->ReadPeerName();
    g_DebugConsole->Output("Client(%d) Connected: %s\n", slot, socket->addressText);
    socket->port = port;
    if (!raw && kind != kSocketWebSocket) {
        socket->state = kClientGreeted;
        const long sent = socket->Write(kHandshakeGreeting, kHandshakeGreetingSize);
        if (sent != kHandshakeGreetingSize) {
            clients.erase(std::find(clients.begin(), clients.end(), socket));
            g_DebugConsole->Output("send error");
        }
    }
    if (debugger) socket->datagramBuffer.assign(size_t(datagramBufferSize), 0);
    socket->id = slot;
    if (kind == kSocketWebSocket) {
        socket->state = kClientAwaitingUpgrade;
    } else if (raw) {
        socket->state = kClientConnected;
        Network_PostConnectEvent(id, slot, socket->port, socket->otherPort, socket->addressText, true);
    }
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
    if (socket->debuggerClient && size >= 8 && Net_ReadU32(packet) == kDebugPacketMagic &&
        Net_ReadU32(packet + 4) == kDebugPacketWord) {
        NetDebugger_Packet(socket, packet, size);
        return true;
    }
    socket->PostData(size, packet);
    return true;
}
