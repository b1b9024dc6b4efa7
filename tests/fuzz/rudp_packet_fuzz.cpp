// Sequences of datagrams into a reliable UDP socket. The input is a list of
// records: a length byte, a control byte and that many bytes. The control
// byte picks the sender (low 4 bits: one of 16 addresses and ports), whether
// the CRC-32 is set right first (bit 4, so the checks behind it are
// reached), whether the clock moves a second and the per-step pass runs
// (bit 5), and whether the socket sends a datagram of its own first (bit 6).
// A posted payload lies within its datagram, and peers and kept datagrams
// stay within their bounds.

#include "DsFuzzSupport.h"

#include "core/base/Crc32.h"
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
    {
        kxSocket socket(kSocketUdp);
        socket.id = -1; // not in the table: acknowledgements go nowhere
        for (size_t at = 0; at + 2 <= size;) {
            const size_t length = std::min<size_t>(data[at], size - at - 2);
            const uint8_t control = data[at + 1];
            std::vector<uint8_t> datagram(data + at + 2, data + at + 2 + length);
            at += 2 + length;
            std::snprintf(socket.addressText, sizeof socket.addressText, "10.0.0.%d", control & 15);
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
                g_rudpFuzzNow += 1100000;
                RUDP_Tick();
            }
            if (RUDP_PeerCount() > kRudpMaxPeers || RUDP_PendingCount() > kRudpMaxPending) __builtin_trap();
        }
    }
    RUDP_FreeAll();
    RUDP_SetClock(nullptr);
    return 0;
}
