// Sequences of datagrams into a reliable UDP socket. The input is a list of
// records: a length byte, a control byte and that many bytes. The control
// byte picks the sender (low 4 bits: one of 16 ports on two loopback
// addresses), whether the CRC-32 is set right first (bit 4, so the checks
// behind it are reached), whether the clock moves a second (four with bit 7)
// and the per-step pass runs (bit 5), and whether the socket sends a
// datagram of its own first (bit 6). The socket sits in the table with a
// loopback handle, so acknowledgements and resends really go out, under
// tight resend limits and budget that give peers up within a few passes.
// A posted payload lies within its datagram, and peers and kept datagrams
// stay within their bounds.

#include "DsFuzzSupport.h"

#include "core/base/Crc32.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "net/sockets/ReliableUdp.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

int64_t g_rudpFuzzNow = 0;
int64_t RudpFuzz_Now() {
    return g_rudpFuzzNow;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    RUDP_SetClock(RudpFuzz_Now);
    g_rudpFuzzNow = 1000000;
    NetworkRudpMaxResends = 2;
    NetworkRudpResendTimeout = 8000;
    NetworkRudpResendBytes = 600;
    {
        const int slot = Network_AllocSocketSlot();
        if (slot < 0) __builtin_trap();
        auto* owned = new kxSocket(kSocketUdp);
        kxSocket& socket = *owned;
        socket.id = slot;
        Network_Entry(slot)->socket = owned;
        socket.handle = platform::SocketCreate(true);
        if (socket.handle != platform::kInvalidSocket) {
            platform::SocketBind(socket.handle, platform::SocketLoopbackAddress(), 0);
            platform::SocketSetNonBlocking(socket.handle, true);
        }
        for (size_t at = 0; at + 2 <= size;) {
            const size_t length = std::min<size_t>(data[at], size - at - 2);
            const uint8_t control = data[at + 1];
            std::vector<uint8_t> datagram(data + at + 2, data + at + 2 + length);
            at += 2 + length;
            std::snprintf(socket.addressText, sizeof socket.addressText, "127.0.0.%d", 1 + (control & 1));
            socket.port = 4000 + (control & 15);
            if ((control & 0x10) && datagram.size() >= 4)
                Net_WriteU32(datagram.data(), Common_CRC32(datagram.data() + 4, datagram.size() - 4));
            if (control & 0x40) RUDP_Send(&socket, "127.0.0.1", 9, datagram.data(), int(datagram.size()));
            const uint8_t* payload = nullptr;
            size_t payloadSize = 0;
            if (RUDP_OnPacket(&socket, datagram.data(), datagram.size(), &payload, &payloadSize)) {
                if (payload < datagram.data() || payload + payloadSize != datagram.data() + datagram.size())
                    __builtin_trap();
            }
            if (control & 0x20) {
                g_rudpFuzzNow += (control & 0x80) ? 4000000 : 1100000;
                RUDP_Tick();
            }
            if (RUDP_PeerCount() > kRudpMaxPeers || RUDP_PendingCount() > kRudpMaxPending) __builtin_trap();
        }
        Network_FreeAll();
    }
    // Disconnect events of peers given up are never pumped here.
    AsyncRequests_FreeAll();
    DS_FreeAll();
    Buffer_FreeAll();
    Network_ResetLimits();
    RUDP_SetClock(nullptr);
    return 0;
}
