// The client side of a connection's handshake against a hostile server, on
// a real socket pair. The first byte picks the carriage (bit 0: WebSocket,
// else framed TCP); the rest is a list of writes, each a length byte and
// that many bytes, which the server end sends one after the other while the
// client's per-step handshake pass runs. Whatever the server sends, the pass
// must end (failed or completed) or wait, never read past what arrived.

#include "DsFuzzSupport.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Passes per write: enough for a step to advance twice.
constexpr int kHandshakeFuzzPasses = 3;
constexpr int kHandshakeFuzzWrites = 32;

// Empties what the client wrote to the server end, so its writes never
// block on a full pair.
void HandshakeFuzz_Drain(int fd) {
    uint8_t sink[4096];
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    if (size < 1 || size > 4096) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) __builtin_trap();
    int result = kHandshakePending;
    {
        const bool webSocket = (data[0] & 1) != 0;
        kxSocket client(fds[0], webSocket ? kSocketWebSocket : kSocketTcp, true);
        client.framed = true;
        client.id = 1;
        client.port = 1;
        std::strcpy(client.addressText, "127.0.0.1");
        result = ProcessQVSHandshake(&client);
        size_t at = 1;
        for (int w = 0; w < kHandshakeFuzzWrites && at < size && result == kHandshakePending; ++w) {
            const size_t wanted = data[at++];
            const size_t length = std::min(wanted, size - at);
            if (length > 0 && send(fds[1], data + at, length, MSG_DONTWAIT) != ssize_t(length)) __builtin_trap();
            at += length;
            for (int pass = 0; pass < kHandshakeFuzzPasses && result == kHandshakePending; ++pass) {
                result = ProcessQVSHandshake(&client);
                HandshakeFuzz_Drain(fds[1]);
            }
        }
        if (result < kHandshakeFailed || result > kHandshakeCompleted) __builtin_trap();
        // The socket closes its end as it goes.
    }
    close(fds[1]);
    return 0;
}
