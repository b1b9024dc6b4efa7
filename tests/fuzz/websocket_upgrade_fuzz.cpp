// Both sides of the WebSocket upgrade against hostile bytes. The first byte
// picks the side (bit 0: the client reading the server's reply, else a
// server's connection reading the request) and, for a server, whether it is
// raw (bit 1); for a client, whether it is framed (bit 1). Bit 2 cuts what
// the peer sent in two reads, the first read before the second is sent.
// The rest is what the peer sent. In a reply "@@ACCEPT@@" stands for the
// accept value of the key the client just sent, so the frames after a right
// reply are reached.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "net/sockets/WebSocketFrame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string UpgradeFuzz_ReadAll(int fd) {
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        out.append(chunk, size_t(got));
    return out;
}

void UpgradeFuzz_Client(const uint8_t* data, size_t size, bool framed, bool split) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) __builtin_trap();
    {
        kxSocket client(fds[0], kSocketWebSocket, true);
        client.id = 1;
        client.SendUpgradeRequest("127.0.0.1", 80);
        const std::string request = UpgradeFuzz_ReadAll(fds[1]);
        const size_t keyAt = request.find("Sec-WebSocket-Key: ");
        if (keyAt == std::string::npos) __builtin_trap();
        const std::string key = request.substr(keyAt + 19, 24);
        char accept[kWsAcceptSize];
        WebSocket_AcceptKey(key, accept);
        std::string reply(reinterpret_cast<const char*>(data), size);
        const size_t mark = reply.find("@@ACCEPT@@");
        if (mark != std::string::npos) reply.replace(mark, 10, accept);
        // An unfinished head keeps the connection and waits for the rest.
        int result = kUpgradeReplyPending;
        const size_t first = split ? reply.size() / 2 : reply.size();
        for (const std::string& piece : {reply.substr(0, first), reply.substr(first)}) {
            if (result != kUpgradeReplyPending) break;
            if (!piece.empty() && send(fds[1], piece.data(), piece.size(), MSG_DONTWAIT) != ssize_t(piece.size()))
                __builtin_trap();
            result = client.ReadUpgradeReply(0, framed);
            if (result < 0 || result > kUpgradeReplyPending) __builtin_trap();
            if ((result == 0) != (client.handle == platform::kInvalidSocket)) __builtin_trap();
        }
        if (client.pendingFrame.size() > reply.size()) __builtin_trap();
    }
    close(fds[1]);
}

// The request reaches the server as its reads cut it (in two, when split):
// the head is taken once its blank line is there, or a start that cannot be
// a request at once; a head past its bound is refused.
void UpgradeFuzz_Server(const uint8_t* data, size_t size, bool raw, bool split) {
    kxServer server(raw);
    kxSocket socket(kSocketWebSocket);
    socket.id = 1;
    socket.owningServer = &server;
    socket.state = kClientAwaitingUpgrade;
    const size_t first = split ? size / 2 : size;
    const size_t reads[2][2] = {{0, first}, {first, size}};
    std::string copy(reinterpret_cast<const char*>(data), size);
    for (const auto& read : reads) {
        const auto* cursor = reinterpret_cast<const uint8_t*>(copy.data()) + read[0];
        const uint8_t* end = reinterpret_cast<const uint8_t*>(copy.data()) + read[1];
        if (cursor == end) continue;
        const uint8_t* message = nullptr;
        size_t length = 0;
        const PacketCut cut = socket.NextWebSocketMessage(&cursor, &end, &message, &length);
        if (socket.pendingFrame.size() > size) __builtin_trap();
        if (cut == PacketCut::Incomplete) continue;
        // A head is refused only past its bound, and none longer is taken.
        if (cut == PacketCut::Closed) {
            if (read[1] <= kWsMaxHead) __builtin_trap();
            return;
        }
        if (cut != PacketCut::Packet || length == 0 || length > size || length > kWsMaxHead) __builtin_trap();
        const bool upgraded = server.ProcessWebSocketUpgrade(&socket, message, length);
        if (upgraded && socket.state != (raw ? kClientConnected : kClientGreeted)) __builtin_trap();
        if (!upgraded && socket.state != kClientAwaitingUpgrade) __builtin_trap();
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size < 1 || size > 65536) return 0;
    if (data[0] & 1)
        UpgradeFuzz_Client(data + 1, size - 1, (data[0] & 2) != 0, (data[0] & 4) != 0);
    else
        UpgradeFuzz_Server(data + 1, size - 1, (data[0] & 2) != 0, (data[0] & 4) != 0);
    AsyncRequests_FreeAll();
    DS_FreeAll();
    Buffer_FreeAll();
    return 0;
}
