// WebSocket frames: a client's frame encoded (copied and masked) and decoded
// (unmasked in place by the decoder of the server's side of the connection,
// the only side that takes masked frames) at 125 B, 64 KiB and 1 MiB,
// against a bare loop that copies and unmasks the same bytes once.
// Reliable UDP: 10,000 datagrams sent between two reliable sockets over
// loopback until every one is delivered and acknowledged, against bare
// sendto/recvfrom of the same datagrams (report only).

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"
#include "data/buffer/BufferTable.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "net/sockets/ReliableUdp.h"
#include "net/sockets/WebSocketFrame.h"
#include "platform/Sockets.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Installed as both the debug and the log console. Those globals keep its address, so it has
// static storage and outlives every benchmark.
DummyConsole g_wsBenchQuiet;
// Raised once per async event the handler receives. The reliable UDP run zeroes it and then reads
// it as the number of datagrams delivered.
long g_wsBenchEvents = 0;
// Simulated time for the reliable UDP layer. It stands still until the benchmark moves it, so the
// speed of the machine has no influence on that layer's clock.
int64_t g_wsBenchNow = 0;

int64_t WsBench_Now() {
    return g_wsBenchNow;
}

void WsBench_Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("RUNNER_NET_LOOPBACK", "1", 1);
    g_DebugConsole = &g_wsBenchQuiet;
    g_LogConsole = &g_wsBenchQuiet;
    Network_Register();
    Async_SetEventHandler([](int, void*) { ++g_wsBenchEvents; }, nullptr);
}

// Calls a builtin by name, scanning the registry from the start on each call, so timed sends
// include that scan. The text lands at argument position textAt: four numbers with textAt 1 become
// number, text, number, number, number. The arrays hold at most 8 arguments, text included. A
// result of -1 means an unknown name or a non-real result, or is the builtin's own return value.
double WsBench_Call(const char* builtin, std::initializer_list<double> numbers, const char* text = nullptr,
                    int textAt = -1) {
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(i, &name, &routine, nullptr);
        if (!name || std::strcmp(name, builtin) != 0) continue;
        HeldValue held[8];
        RValue args[8];
        int n = 0;
        for (double number : numbers) {
            // Inserting the text advances n past textAt, so it goes in once and the remaining
            // numbers shift up by one.
            if (n == textAt) RValue_MakeString(&held[n++].value, text);
            RValue_MakeReal(&held[n++].value, number);
        }
        // Covers text that follows the last number, such as two numbers with textAt 2. The default
        // of -1 never matches n.
        if (n == textAt) RValue_MakeString(&held[n++].value, text);
        for (int k = 0; k < n; ++k)
            args[k] = held[k].value;
        HeldValue result;
        routine(&result.value, nullptr, nullptr, n, args);
        return result.value.Kind() == RValueKind::Real ? result.value.real : -1;
    }
    return -1;
}

std::vector<uint8_t> WsBench_Payload(size_t size) {
    std::vector<uint8_t> payload(size);
    // The cast keeps the low 8 bits: the bytes start 7, 138, 13 (269 - 256). Since 131 is odd, all
    // 256 values appear before the pattern repeats.
    for (size_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i * 131 + 7);
    return payload;
}

void BM_FrameRoundTrip(benchmark::State& state) {
    WsBench_Setup();
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> payload = WsBench_Payload(size);
    std::vector<uint8_t> frame;
    // A client's frames are masked: they are decoded where a server took the
    // connection (a client refuses a masked frame).
    kxServer server(true);
    kxSocket socket(kSocketWebSocket);
    // The socket is put together by hand, with no handshake or real connection: an owning server
    // and a connected state are set directly.
    socket.owningServer = &server;
    socket.state = kClientConnected;
    uint32_t key = 0x1234567u;
    for (auto _ : state) {
        // Unsigned arithmetic wraps, giving a new mask on each iteration. The bare loop uses the
        // same start and step, so both see the same keys.
        key = key * 1664525u + 1013904223u;
        // Decoding unmasks inside frame, so every iteration has to encode again from the untouched
        // payload.
        WebSocket_EncodeFrame(&frame, kWsBinary, true, key, nullptr, 0, payload.data(), payload.size());
        const uint8_t* cursor = frame.data();
        const uint8_t* end = cursor + frame.size();
        const uint8_t* message = nullptr;
        size_t messageSize = 0;
        if (socket.NextWebSocketMessage(&cursor, &end, &message, &messageSize) != PacketCut::Packet ||
            messageSize != size) {
            state.SkipWithError("the frame did not decode");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        benchmark::DoNotOptimize(message);
    }
    // The payload counts once per iteration although it is both encoded and decoded, which keeps
    // the figure comparable with the bare loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_BareCopyUnmask(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> payload = WsBench_Payload(size);
    std::vector<uint8_t> out(size);
    uint32_t key = 0x1234567u;
    for (auto _ : state) {
        key = key * 1664525u + 1013904223u;
        uint8_t mask[4];
        std::memcpy(mask, &key, 4);
        // The mask repeats every four bytes: byte 5 uses mask[1], because 5 & 3 is 1.
        for (size_t i = 0; i < size; ++i)
            out[i] = payload[i] ^ mask[i & 3];
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the writes to out as observed, so the loop cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

constexpr int kRudpBenchDatagrams = 10000;
constexpr int kRudpBenchBatch = 100;
constexpr size_t kRudpBenchPayload = 64;

void BM_RudpDeliveredAndAcknowledged(benchmark::State& state) {
    WsBench_Setup();
    RUDP_SetClock(WsBench_Now);
    const std::string payload(kRudpBenchPayload, 'r');
    for (auto _ : state) {
        state.PauseTiming();
        RUDP_FreeAll();
        // The previous iteration may have moved the clock forward, so it returns to the same
        // start, after the old reliable state is freed.
        g_wsBenchNow = int64_t(1) << 40;
        const double a = WsBench_Call("network_create_socket_ext", {double(kSocketUdp), 0});
        const double b = WsBench_Call("network_create_socket_ext", {double(kSocketUdp), 0});
        WsBench_Call("network_set_config", {2, a});
        WsBench_Call("network_set_config", {2, b});
        // The sockets are created with port 0, so the port the system picked has to be asked for.
        const int portB = platform::SocketLocalPort(Network_SocketForId(int(b))->handle);
        const int buffer = Buffer_Create(int(payload.size()), 0, 1);
        Buffer_WriteBytesById(buffer, payload.data(), int(payload.size()));
        g_wsBenchEvents = 0;
        state.ResumeTiming();
        // The inner loop advances sent; 10,000 datagrams make 100 batches of 100.
        for (int sent = 0; sent < kRudpBenchDatagrams;) {
            for (int i = 0; i < kRudpBenchBatch && sent < kRudpBenchDatagrams; ++i, ++sent)
                WsBench_Call("network_send_udp", {a, double(portB), double(buffer), double(payload.size())},
                             "127.0.0.1", 1);
            // Until the batch is in: the kernel's queue never overflows.
            for (int spin = 0; spin < 1000 && g_wsBenchEvents < sent; ++spin) {
                // Polling comes first so that what it takes in can reach the event handler in the
                // same spin. The limit of 1000 spins keeps a lost datagram from hanging the run.
                Network_Poll();
                Async_DispatchPending();
            }
        }
        // Every data datagram acknowledged; a second passes per round.
        for (int round = 0; round < 100 && RUDP_PendingCount(kRudpData) > 0; ++round) {
            // Simulated time moves without real waiting: at most 100 rounds of 1.1 seconds, or 110
            // seconds.
            g_wsBenchNow += 1100000;
            Network_Poll();
            Async_DispatchPending();
        }
        state.PauseTiming();
        // The count must match exactly, so surplus events fail the run just as missing ones do.
        if (g_wsBenchEvents != kRudpBenchDatagrams || RUDP_PendingCount(kRudpData) > 0)
            state.SkipWithError("not every datagram was delivered and acknowledged");
        Buffer_Delete(buffer);
        Network_FreeAll();
        // The timer has to be running again before the next iteration pauses it.
        state.ResumeTiming();
    }
    RUDP_SetClock(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRudpBenchDatagrams);
}

void BM_BareSendRecv(benchmark::State& state) {
    // Adds the header size to the payload, so the bare datagrams carry the reliable protocol's
    // header bytes too.
    const std::string datagram(kRudpBenchPayload + kRudpHeaderSize, 'r');
    platform::SocketHandle from = platform::SocketCreate(true);
    platform::SocketHandle to = platform::SocketCreate(true);
    platform::SocketBind(from, platform::SocketLoopbackAddress(), 0);
    platform::SocketBind(to, platform::SocketLoopbackAddress(), 0);
    // Lets the drain loop below end on a negative result when nothing is waiting, instead of
    // blocking.
    platform::SocketSetNonBlocking(to, true);
    const int port = platform::SocketLocalPort(to);
    char chunk[2048];
    for (auto _ : state) {
        int received = 0;
        for (int sent = 0; sent < kRudpBenchDatagrams;) {
            for (int i = 0; i < kRudpBenchBatch && sent < kRudpBenchDatagrams; ++i, ++sent)
                platform::SocketSendTo(from, datagram.data(), datagram.size(), platform::SocketLoopbackAddress(),
                                       port);
            // Datagrams not yet in are picked up after a later batch; those still missing after
            // the last one count as lost.
            while (received < sent && platform::SocketReceiveFrom(to, chunk, sizeof chunk, nullptr, nullptr) >= 0)
                ++received;
        }
        if (received != kRudpBenchDatagrams) state.SkipWithError("datagrams lost on loopback");
    }
    platform::SocketClose(from);
    platform::SocketClose(to);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRudpBenchDatagrams);
}

BENCHMARK(BM_FrameRoundTrip)->Arg(125)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_BareCopyUnmask)->Arg(125)->Arg(65536)->Arg(1 << 20);
// A fixed iteration count adds "/iterations:5" to the benchmark's name, and the table in main
// relies on that spelling.
BENCHMARK(BM_RudpDeliveredAndAcknowledged)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareSendRecv)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // Rows find their benchmarks by full registered name, so a changed argument or iteration count
    // must be changed here too: 1 << 20 appears as 1048576.
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"frame round trip 125 B", "BM_FrameRoundTrip/125", "BM_BareCopyUnmask/125", 0},
                                    {"frame round trip 64 KiB", "BM_FrameRoundTrip/65536", "BM_BareCopyUnmask/65536",
                                     0.5},
                                    {"frame round trip 1 MiB", "BM_FrameRoundTrip/1048576",
                                     "BM_BareCopyUnmask/1048576", 0.5},
                                    {"reliable UDP, 10,000 datagrams", "BM_RudpDeliveredAndAcknowledged/iterations:5",
                                     "BM_BareSendRecv/iterations:5", 0},
                                });
}
