#pragma once
// A listening server served without threads: each pass polls every handle
// once with no wait, accepts new clients up to the limit (the rest get
// "QV:BYE"), reads what clients sent, runs the server side of the
// handshake and turns connects, disconnects and packets into networking
// events. A raw server skips the handshake; kind 1 serves datagrams.

#include "net/sockets/NetSocket.h"

#include <cstdint>
#include <vector>

constexpr int kServerDatagramBufferSize = 0x20000;
constexpr int kServerReceiveBuffer = 65536;
constexpr char kServerRefusal[] = "QV:BYE";

class kxServer {
public:
    explicit kxServer(bool raw);
    ~kxServer();
    kxServer(const kxServer&) = delete;
    kxServer& operator=(const kxServer&) = delete;

    // 0, or a negative failure (console lines tell which step).
    int Init(int kind, int port, int maxClients, bool debugger);
    void SetId(int serverId);
    void Process();
    // Acts on one packet of a client by its state; false when the client
    // was dropped (and freed) on the way.
    bool OnData(kxSocket* socket, const uint8_t* packet, size_t size);
    // Whether OnData gives the client's packets to PostData as they are.
    bool PostsPacketsOf(const kxSocket* socket) const {
        return socket->state == kClientConnected && !socket->debuggerClient;
    }
    // True when the server listed the client (now unlisted, count lowered).
    bool RemoveClient(kxSocket* socket);
    bool ListsClient(const kxSocket* socket) const;
    bool ProcessWebSocketUpgrade(kxSocket* socket, const uint8_t* bytes, size_t size);

    bool ServesDatagrams() const { return kind == kSocketUdp || kind == kSocketTcpDatagrams || kind == kSocketTcpDatagrams2; }

    kxSocket* listening = nullptr;
    std::vector<kxSocket*> clients; // the listening socket first
    std::vector<uint8_t> receive;
    int datagramBufferSize = kServerDatagramBufferSize;
    int id = -1;
    bool raw = false;
    int kind = 0;
    int maxClients = 1014;
    int clientCount = 0;
    int port = 0;
    // Listens on 127.0.0.1 only (set before Init).
    bool loopbackOnly = false;

private:
    std::vector<platform::SocketPollEntry> m_pollEntries;
    std::vector<kxSocket*> m_snapshot;
    std::vector<platform::SocketPollEntry> m_results;
    size_t m_rotation = 0;
    // Moves on whenever the client list changes.
    uint64_t m_listVersion = 0;
    void ProcessDatagrams();
    void ProcessStreams();
    // False when nothing more waits to be accepted.
    bool AcceptClient();
    // Closes a client the way a peer's disconnect does: gone from the list
    // and the table, a disconnect event when it had connected.
    void CloseClient(kxSocket* socket);
    // Clients past their handshake deadline or with a stalled send queue go.
    void EnforceDeadlines();
    void Refuse(platform::SocketHandle handle, uint32_t address);
    void DropClient(kxSocket* socket);
};
