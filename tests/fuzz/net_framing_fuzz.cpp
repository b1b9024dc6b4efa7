// Received network bytes as the socket cuts them: the input's first bytes
// choose the mode (stream or datagram) and the read sizes, the rest is the
// peer's bytes, handed to NextPacket read by read and every packet posted as
// a data event the way a connection or a UDP socket does.
// No packet may reach past the bytes read, bytes kept between reads stay
// within the packet cap, and a data event never holds more than arrived.

#include "DsFuzzSupport.h"

#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "world/async/AsyncEvents.h"

#include <cstdint>
#include <cstring>

namespace {

// Events are checked and freed in rounds of this many: each holds two maps
// and a buffer, and thousands of them an input cost more than the cutting.
constexpr int kFramingFuzzEventRound = 32;

// Each queued event's payload is at most what came in; the events go.
void FramingFuzz_CheckAndFreeEvents(size_t length) {
    for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next) {
        const auto* event = static_cast<const ASYNC_EVENT_DATA*>(record->userData);
        const IBuffer* buffer = event ? Buffer_Get(event->bufferId) : nullptr;
        if (!buffer || size_t(buffer->size) > length) __builtin_trap();
    }
    AsyncRequests_FreeAll();
    DS_FreeAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size < 2) return 0;
    // A small cap so that refusals are reached.
    NetworkMaxPacketSize = 4096;
    const bool datagrams = data[0] & 1;
    const size_t step = 1 + data[1];
    const uint8_t* bytes = data + 2;
    const size_t length = size - 2;
    {
        kxSocket socket(datagrams ? kSocketUdp : kSocketTcp);
        size_t posted = 0;
        int events = 0;
        auto post = [&](size_t n, const uint8_t* bytes) {
            socket.PostData(n, bytes);
            posted += n;
            if (++events % kFramingFuzzEventRound == 0) FramingFuzz_CheckAndFreeEvents(length);
        };
        for (size_t at = 0; at < length;) {
            // Read sizes vary with the bytes so cuts land everywhere.
            const size_t n = std::min(length - at, step + (bytes[at] % 7));
            const uint8_t* read = bytes + at;
            at += n;
            if (datagrams) {
                post(n, read);
                continue;
            }
            const uint8_t* cursor = read;
            const uint8_t* end = read + n;
            for (;;) {
                const uint8_t* packet = nullptr;
                size_t packetSize = 0;
                const PacketCut cut = socket.NextPacket(&cursor, &end, &packet, &packetSize);
                if (cut == PacketCut::Broken) {
                    at = length;
                    break;
                }
                if (cut == PacketCut::Incomplete) break;
                if (packet + packetSize != cursor || cursor > end) __builtin_trap();
                post(packetSize, packet);
                if (cursor >= end) break;
            }
            if (socket.pending.size() > size_t(NetworkMaxPacketSize) + kPacketHeaderSize) __builtin_trap();
        }
        if (posted > length) __builtin_trap();
    }
    FramingFuzz_CheckAndFreeEvents(length);
    // Grown buffer tables are released only here.
    Buffer_FreeAll();
    NetworkMaxPacketSize = kNetworkDefaultMaxPacket;
    return 0;
}
