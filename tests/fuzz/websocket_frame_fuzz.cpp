// A WebSocket stream's received bytes as the socket decodes them: the first
// byte picks the end (bit 0: a server's connection, whose replies go
// unmasked) and the second the read size; the rest is the peer's bytes,
// handed to NextWebSocketMessage read by read, every message posted as a
// data event. No message may come from outside the bytes read or the
// socket's own blocks, exceed the cap, or leave more held than the cap.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "net/sockets/WebSocketFrame.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size < 2) return 0;
    NetworkMaxPacketSize = 4096;
    const uint64_t cap = uint64_t(NetworkMaxPacketSize) + kPacketHeaderSize;
    const bool serverSide = data[0] & 1;
    const size_t step = 1 + data[1];
    // The bytes live in a block of their own: frames are unmasked in place.
    std::vector<uint8_t> stream(data + 2, data + size);
    {
        // Made once: a server's receive block is large.
        static kxServer server(true);
        kxSocket socket(kSocketWebSocket);
        socket.id = 1;
        socket.state = kClientConnected;
        if (serverSide) socket.owningServer = &server;
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(stream.size() - at, step + (stream[at] % 7));
            const uint8_t* cursor = stream.data() + at;
            const uint8_t* end = cursor + n;
            at += n;
            for (;;) {
                const uint8_t* message = nullptr;
                size_t messageSize = 0;
                const PacketCut cut = socket.NextWebSocketMessage(&cursor, &end, &message, &messageSize);
                if (cut == PacketCut::Broken || cut == PacketCut::Closed) {
                    at = stream.size();
                    break;
                }
                if (cut == PacketCut::Incomplete) break;
                if (cut == PacketCut::Frame) {
                    if (cursor > end) __builtin_trap();
                    if (cursor == end && socket.pendingFrame.empty()) break;
                    continue;
                }
                if (messageSize > cap || cursor > end) __builtin_trap();
                socket.PostData(messageSize, message);
                if (cursor >= end && socket.pendingFrame.empty()) break;
            }
            if (socket.pendingFrame.size() > cap + kWsMaxHeadSize) __builtin_trap();
            if (socket.HeldBytes() > 2 * (cap + kWsMaxHeadSize)) __builtin_trap();
        }
    }
    AsyncRequests_FreeAll();
    DS_FreeAll();
    Buffer_FreeAll();
    NetworkMaxPacketSize = kNetworkDefaultMaxPacket;
    return 0;
}
