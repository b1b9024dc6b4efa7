// Framed loopback throughput: clients write one framed packet each, the
// runner's per-step pass turns every packet into a data event with its
// buffer and map and the pump delivers them; the reference is a bare poll()
// loop over the same kind of accepted connections that only reads the bytes.
// Also one pass over 1014 idle clients against a bare poll of the same
// descriptors, and net_flood: hostile peers of a framed server (one write of
// 40,000 empty packets, then a steady flood from two peers) with the longest
// step and the resident memory against the bytes in flight.

#include "RatioReporter.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/RValue.h"
#include "data/services/AsyncRequests.h"
#include "net/sockets/NetSocket.h"
#include "net/sockets/Network.h"
#include "platform/Sockets.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

DummyConsole g_netBenchQuiet;
long g_netBenchEvents = 0;
long g_netBenchBytes = 0;

std::string NetBench_Packet(size_t size) {
    std::string p(12 + size, 'x');
    const uint32_t header[3] = {kPacketMagic, kPacketHeaderSize, uint32_t(size)};
    std::memcpy(p.data(), header, 12);
    return p;
}

void NetBench_Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("RUNNER_NET_LOOPBACK", "1", 1);
    g_DebugConsole = &g_netBenchQuiet;
    g_LogConsole = &g_netBenchQuiet;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Network_Register();
    Async_SetEventHandler(
        [](int, void*) {
            ++g_netBenchEvents;
        },
        nullptr);
}

// The built-in's own routine makes a raw server of the kind (0 TCP, 6
// WebSocket) on a port the system picks.
int NetBench_CreateRawServer(int maxClients, int kind = 0) {
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(i, &name, &routine, nullptr);
        if (!name || std::strcmp(name, "network_create_server_raw") != 0) continue;
        RValue args[3];
        RValue_MakeReal(&args[0], kind);
        RValue_MakeReal(&args[1], 0);
        RValue_MakeReal(&args[2], maxClients);
        RValue result;
        RValue_MakeReal(&result, -1);
        routine(&result, nullptr, nullptr, 3, args);
        return int(result.real);
    }
    return -1;
}

// A raw server of the runner with n connected plain clients.
struct RunnerServer {
    int server = -1;
    std::vector<platform::SocketHandle> clients;
    // False when the server or a client could not be made.
    bool Make(int n) {
        NetBench_Setup();
        server = NetBench_CreateRawServer(n);
        if (server < 0) return false;
        const int port = Network_SocketForId(server)->port;
        for (int i = 0; i < n; ++i) {
            const platform::SocketHandle h = platform::SocketCreate(false);
            if (h < 0 || platform::SocketConnect(h, platform::SocketLoopbackAddress(), port) != 0) return false;
            platform::SocketSetNoDelay(h, true);
            clients.push_back(h);
            // The backlog is small and a pass accepts one client: accept
            // each before the next connects.
            for (int pass = 0; pass < 1000 && Network_CountInUse() < i + 2; ++pass)
                Network_Poll();
        }
        Async_DispatchPending();
        return Network_CountInUse() == n + 1;
    }
    ~RunnerServer() {
        for (platform::SocketHandle h : clients)
            platform::SocketClose(h);
        Network_FreeAll();
        Async_DispatchPending();
    }
};

void BM_RunnerFramed(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const int n = int(state.range(1));
    RunnerServer s;
    if (!s.Make(n)) {
        state.SkipWithError("the server or its clients could not be made");
        return;
    }
    const std::string packet = NetBench_Packet(size);
    for (auto _ : state) {
        g_netBenchEvents = 0;
        for (platform::SocketHandle h : s.clients)
            if (platform::SocketSend(h, packet.data(), packet.size()) != long(packet.size())) {
                state.SkipWithError("a send fell short");
                return;
            }
        for (int spins = 0; g_netBenchEvents < n; ++spins) {
            Network_Poll();
            Async_DispatchPending();
            if (spins > 10000000) {
                state.SkipWithError("packets were lost");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(size));
}
BENCHMARK(BM_RunnerFramed)->Args({64, 1})->Args({64, 100})->Args({65536, 1})->Args({65536, 100});

// The reference: the same clients, accepted by a plain listener, read with
// poll() and recv() until every byte arrived.
void BM_BarePoll(benchmark::State& state) {
    NetBench_Setup();
    const size_t size = size_t(state.range(0));
    const int n = int(state.range(1));
    const platform::SocketHandle listener = platform::SocketCreate(false);
    platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0);
    platform::SocketListen(listener, 128);
    const int port = platform::SocketLocalPort(listener);
    std::vector<platform::SocketHandle> clients, accepted;
    for (int i = 0; i < n; ++i) {
        clients.push_back(platform::SocketCreate(false));
        platform::SocketConnect(clients.back(), platform::SocketLoopbackAddress(), port);
        accepted.push_back(platform::SocketAccept(listener, nullptr, nullptr));
        platform::SocketSetNoDelay(clients.back(), true);
    }
    std::vector<pollfd> fds;
    for (platform::SocketHandle h : accepted)
        fds.push_back({h, POLLIN, 0});
    const std::string packet = NetBench_Packet(size);
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        for (platform::SocketHandle h : clients)
            platform::SocketSend(h, packet.data(), packet.size());
        size_t wanted = packet.size() * size_t(n), got = 0;
        while (got < wanted) {
            poll(fds.data(), fds.size(), 1000);
            for (pollfd& f : fds) {
                if (!(f.revents & POLLIN)) continue;
                const long r = platform::SocketReceive(f.fd, buffer.data(), buffer.size());
                if (r > 0) got += size_t(r);
            }
        }
        g_netBenchBytes += long(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(size));
    for (platform::SocketHandle h : clients)
        platform::SocketClose(h);
    for (platform::SocketHandle h : accepted)
        platform::SocketClose(h);
    platform::SocketClose(listener);
}
BENCHMARK(BM_BarePoll)->Args({64, 1})->Args({64, 100})->Args({65536, 1})->Args({65536, 100});

// Not a goal's reference: the same bare reader, but each packet kept in a
// block of its own until the pass ends, as the runner must keep each one for
// its event. Shows how much of the gap to the bare reader is the keeping.
void BM_BarePollKeep(benchmark::State& state) {
    NetBench_Setup();
    const size_t size = size_t(state.range(0));
    const int n = int(state.range(1));
    const platform::SocketHandle listener = platform::SocketCreate(false);
    platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0);
    platform::SocketListen(listener, 128);
    const int port = platform::SocketLocalPort(listener);
    std::vector<platform::SocketHandle> clients, accepted;
    for (int i = 0; i < n; ++i) {
        clients.push_back(platform::SocketCreate(false));
        platform::SocketConnect(clients.back(), platform::SocketLoopbackAddress(), port);
        accepted.push_back(platform::SocketAccept(listener, nullptr, nullptr));
        if (accepted.back() < 0) {
            state.SkipWithError("accept failed");
            return;
        }
        platform::SocketSetNoDelay(clients.back(), true);
    }
    std::vector<pollfd> fds;
    for (platform::SocketHandle h : accepted)
        fds.push_back({h, POLLIN, 0});
    const std::string packet = NetBench_Packet(size);
    std::vector<char*> kept;
    std::vector<size_t> got(static_cast<size_t>(n), 0);
    for (auto _ : state) {
        for (platform::SocketHandle h : clients)
            platform::SocketSend(h, packet.data(), packet.size());
        size_t done = 0;
        std::fill(got.begin(), got.end(), 0);
        for (int i = 0; i < n; ++i) {
            kept.push_back(static_cast<char*>(std::malloc(packet.size())));
            if (!kept.back()) {
                state.SkipWithError("out of memory");
                return;
            }
        }
        while (done < size_t(n)) {
            if (poll(fds.data(), fds.size(), 1000) <= 0) {
                state.SkipWithError("packets were lost");
                for (char* block : kept)
                    std::free(block);
                return;
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN) || got[i] == packet.size()) continue;
                char* block = kept[i];
                const long r = platform::SocketReceive(fds[i].fd, block + got[i], packet.size() - got[i]);
                if (r > 0 && (got[i] += size_t(r)) == packet.size()) ++done;
            }
        }
        g_netBenchBytes += long(done);
        // The pass's events are delivered: their blocks go.
        for (char* block : kept)
            std::free(block);
        kept.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * int64_t(size));
    for (platform::SocketHandle h : clients)
        platform::SocketClose(h);
    for (platform::SocketHandle h : accepted)
        platform::SocketClose(h);
    platform::SocketClose(listener);
}
BENCHMARK(BM_BarePollKeep)->Args({65536, 1})->Args({65536, 100});

// Resident bytes of the process.
long NetBench_Resident() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A framed server of the runner and peers that finished the handshake.
struct FloodServer {
    int server = -1;
    std::vector<platform::SocketHandle> peers;
    bool Make(int n) {
        NetBench_Setup();
        RValue args[3];
        RValue_MakeReal(&args[0], 0);
        RValue_MakeReal(&args[1], 0);
        RValue_MakeReal(&args[2], n);
        for (int i = 0; i < Builtin_Count() && server < 0; ++i) {
            const char* name = nullptr;
            BuiltinRoutine routine = nullptr;
            Code_Function_GetArguments(i, &name, &routine, nullptr);
            if (!name || std::strcmp(name, "network_create_server") != 0) continue;
            RValue result;
            RValue_MakeReal(&result, -1);
            routine(&result, nullptr, nullptr, 3, args);
            server = int(result.real);
        }
        if (server < 0) return false;
        const int port = Network_SocketForId(server)->port;
        for (int i = 0; i < n; ++i) {
            const platform::SocketHandle h = platform::SocketCreate(false);
            if (h < 0 || platform::SocketConnect(h, platform::SocketLoopbackAddress(), port) != 0) return false;
            peers.push_back(h);
            std::atomic<bool> done{false};
            std::thread stepper([&] {
                while (!done) {
                    Network_Poll();
                    Async_DispatchPending();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            char greeting[kHandshakeGreetingSize];
            uint8_t answer[kHandshakeAnswerSize];
            Handshake_WriteAnswer(answer);
            char reply[kHandshakeReplySize];
            const bool shook = platform::SocketReceive(h, greeting, sizeof greeting) == long(sizeof greeting) &&
                               platform::SocketSend(h, answer, sizeof answer) == long(sizeof answer) &&
                               platform::SocketReceive(h, reply, sizeof reply) == long(sizeof reply);
            done = true;
            stepper.join();
            if (!shook) return false;
        }
        Async_DispatchPending();
        return true;
    }
    ~FloodServer() {
        for (platform::SocketHandle h : peers)
            platform::SocketClose(h);
        Network_FreeAll();
        Async_DispatchPending();
    }
};

struct FloodFigures {
    double longestMs = 0;    // wall clock of the step, preemption included
    double longestCpuMs = 0; // the main thread's own time in the step
    long residentGrowth = 0;
    long mostInFlight = 0;
    long slowSteps = 0; // over the goal in wall clock
    long steps = 0;
    double MemoryRatio() const { return double(residentGrowth) / double(std::max(1L, mostInFlight)); }
};

constexpr double kFloodStepGoalMs = 20;
constexpr double kFloodMemoryGoal = 2;

double NetBench_ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The game's step as far as the network goes: the network pass, then the
// pump delivering every event it queued. Steps (with a short rest between,
// as a game does) until done says so, noting the longest step, the resident
// growth over base and the most bytes in flight (written by the peers, not
// yet delivered as events).
template <typename Done>
void NetBench_StepFlood(FloodFigures* f, long base, const std::atomic<long>& sent, Done done) {
    while (!done()) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = NetBench_ThreadCpuMs();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const long eventsBefore = g_netBenchEvents;
        Network_Poll();
        const double polled = NetBench_ThreadCpuMs() - cpu;
        Async_DispatchPending();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double used = NetBench_ThreadCpuMs() - cpu;
        ++f->steps;
        f->longestMs = std::max(f->longestMs, ms);
        f->longestCpuMs = std::max(f->longestCpuMs, used);
        f->slowSteps += ms > kFloodStepGoalMs ? 1 : 0;
        if (getenv("NETFLOOD_TRACE") && used > 5) {
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            auto ms_of = [](const timeval& a, const timeval& b) {
                return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_usec - a.tv_usec) / 1e3;
            };
            std::printf("step of %.2f ms CPU (pass %.2f, system %.2f, minor faults %ld), %ld events\n", used, polled,
                        ms_of(before.ru_stime, after.ru_stime), after.ru_minflt - before.ru_minflt,
                        g_netBenchEvents - eventsBefore);
        }
        f->residentGrowth = std::max(f->residentGrowth, NetBench_Resident() - base);
        f->mostInFlight = std::max(f->mostInFlight, sent.load() - g_netBenchEvents * long(kPacketHeaderSize));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void NetBench_PrintFlood(const char* phase, const FloodFigures& f) {
    std::printf("net_flood %s: longest step %.2f ms (%.2f ms of CPU; %ld of %ld steps over %.0f ms; goal <= %.0f ms "
                "%s), resident growth %ld bytes for %ld in flight (%.2fx; goal <= %.0fx %s)\n",
                phase, f.longestMs, f.longestCpuMs, f.slowSteps, f.steps, kFloodStepGoalMs, kFloodStepGoalMs,
                bench::Verdict(f.steps > 0, f.longestMs <= kFloodStepGoalMs), f.residentGrowth, f.mostInFlight,
                f.MemoryRatio(), kFloodMemoryGoal,
                bench::Verdict(f.mostInFlight > 0, f.MemoryRatio() <= kFloodMemoryGoal));
}

// One write of 40,000 empty framed packets after the handshake, then 8 s
// of steady flood from two peers. Before the base is taken, a few thousand
// packets go through as in a game already running: the memory manager's
// pools and the event records' first blocks are not memory the flood holds.
void BM_NetFlood(benchmark::State& state) {
    for (auto _ : state) {
        FloodServer s;
        if (!s.Make(2)) {
            state.SkipWithError("the server or its peers could not be made");
            return;
        }
        const std::string empty = NetBench_Packet(0);
        std::atomic<long> sent{0};
        {
            constexpr long kWarm = 4000;
            std::string warm;
            for (long i = 0; i < kWarm; ++i)
                warm += empty;
            g_netBenchEvents = 0;
            FloodFigures ignored;
            // Both peers, so steps reach the server's whole budget as in
            // the steady flood.
            for (platform::SocketHandle h : s.peers)
                for (size_t at = 0; at < warm.size();) {
                    const long n = platform::SocketSend(h, warm.data() + at, warm.size() - at);
                    if (n <= 0) {
                        state.SkipWithError("the warm-up could not be sent");
                        return;
                    }
                    at += size_t(n);
                }
            NetBench_StepFlood(&ignored, NetBench_Resident(), sent,
                               [&] { return g_netBenchEvents >= kWarm * long(s.peers.size()); });
        }
        // The peers' own bytes are made before the base: they stand for
        // another process's memory, not the runner's.
        constexpr long kBurst = 40000;
        std::string packets;
        for (long i = 0; i < kBurst; ++i)
            packets += empty;
        const std::string chunk = packets.substr(0, 1000 * kPacketHeaderSize);
        FloodFigures burst, steady;
        g_netBenchEvents = 0;
        const long base = NetBench_Resident();
        std::thread writer([&] {
            if (platform::SocketSend(s.peers[0], packets.data(), packets.size()) == long(packets.size()))
                sent += long(packets.size());
        });
        burst.mostInFlight = long(packets.size());
        NetBench_StepFlood(&burst, base, sent, [&] { return g_netBenchEvents >= kBurst; });
        writer.join();
        NetBench_PrintFlood("burst", burst);
        std::atomic<bool> stop{false};
        std::atomic<int> running{int(s.peers.size())};
        std::vector<std::thread> floods;
        for (platform::SocketHandle h : s.peers)
            floods.emplace_back([&, h] {
                while (!stop) {
                    const long n = platform::SocketSend(h, chunk.data(), chunk.size());
                    if (n <= 0) break;
                    sent += n;
                }
                --running;
            });
        // A smoke run floods for half a second: its figures judge nothing.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(bench::BenchUnit_Smoke() ? 500 : 8000);
        NetBench_StepFlood(&steady, base, sent, [&] { return std::chrono::steady_clock::now() > end; });
        stop = true;
        // The peers stop once their last write went in.
        while (running > 0) {
            Network_Poll();
            Async_DispatchPending();
        }
        for (std::thread& t : floods)
            t.join();
        NetBench_PrintFlood("steady", steady);
        const double longest = std::max(burst.longestMs, steady.longestMs);
        const double worstMemory = std::max(burst.MemoryRatio(), steady.MemoryRatio());
        state.counters["longest_step_ms"] = longest;
        state.counters["longest_step_cpu_ms"] = std::max(burst.longestCpuMs, steady.longestCpuMs);
        state.counters["steps_over_20ms"] = double(burst.slowSteps + steady.slowSteps);
        state.counters["burst_memory_x"] = burst.MemoryRatio();
        state.counters["steady_memory_x"] = steady.MemoryRatio();
        state.counters["events"] = double(g_netBenchEvents);
        std::printf("net_flood: longest step %.2f ms (goal <= %.0f ms %s), resident memory at most %.2fx the bytes "
                    "in flight (goal <= %.0fx %s)\n",
                    longest, kFloodStepGoalMs, bench::Verdict(true, longest <= kFloodStepGoalMs), worstMemory,
                    kFloodMemoryGoal, bench::Verdict(true, worstMemory <= kFloodMemoryGoal));
    }
}
BENCHMARK(BM_NetFlood)->Name("net_flood")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kNetBenchIdle = 1014;

void BM_RunnerIdlePass(benchmark::State& state) {
    RunnerServer s;
    if (!s.Make(kNetBenchIdle)) {
        state.SkipWithError("the idle clients could not be connected");
        return;
    }
    for (auto _ : state)
        Network_Poll();
}
BENCHMARK(BM_RunnerIdlePass);

void BM_BareIdlePoll(benchmark::State& state) {
    NetBench_Setup();
    const platform::SocketHandle listener = platform::SocketCreate(false);
    platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0);
    platform::SocketListen(listener, 128);
    const int port = platform::SocketLocalPort(listener);
    std::vector<platform::SocketHandle> clients;
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (int i = 0; i < kNetBenchIdle; ++i) {
        clients.push_back(platform::SocketCreate(false));
        platform::SocketConnect(clients.back(), platform::SocketLoopbackAddress(), port);
        const platform::SocketHandle a = platform::SocketAccept(listener, nullptr, nullptr);
        if (a < 0) {
            state.SkipWithError("accept failed");
            return;
        }
        fds.push_back({a, POLLIN, 0});
    }
    for (auto _ : state) {
        // The same handle list rebuilt and polled, as a pass does.
        std::vector<pollfd> copy = fds;
        benchmark::DoNotOptimize(poll(copy.data(), copy.size(), 0));
    }
    for (platform::SocketHandle h : clients)
        platform::SocketClose(h);
    for (size_t i = 1; i < fds.size(); ++i)
        platform::SocketClose(fds[i].fd);
    platform::SocketClose(listener);
}
BENCHMARK(BM_BareIdlePoll);

// net_flood's WebSocket row: 20 upgraded connections of a raw WebSocket
// server each send empty masked pings as fast as they can (reading the
// pongs back) for 2 s while the main thread steps; the longest step of
// each round, the median of 5 rounds reported.
constexpr int kPingFloodPeers = 20;
constexpr int kPingFloodRounds = 5;

struct PingFloodServer {
    int server = -1;
    std::vector<platform::SocketHandle> peers;
    bool Make(int n) {
        NetBench_Setup();
        server = NetBench_CreateRawServer(n, kSocketWebSocket);
        if (server < 0) return false;
        const int port = Network_SocketForId(server)->port;
        static const char kUpgrade[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                                       "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        for (int i = 0; i < n; ++i) {
            const platform::SocketHandle h = platform::SocketCreate(false);
            if (h < 0 || platform::SocketConnect(h, platform::SocketLoopbackAddress(), port) != 0) return false;
            peers.push_back(h);
            platform::SocketSetReceiveTimeout(h, 5000);
            std::atomic<bool> done{false};
            std::thread stepper([&] {
                while (!done) {
                    Network_Poll();
                    Async_DispatchPending();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            std::string reply;
            bool sent = platform::SocketSend(h, kUpgrade, sizeof kUpgrade - 1) == long(sizeof kUpgrade - 1);
            while (sent && reply.find("\r\n\r\n") == std::string::npos) {
                char chunk[256];
                const long got = platform::SocketReceive(h, chunk, sizeof chunk);
                if (got <= 0) break;
                reply.append(chunk, size_t(got));
            }
            done = true;
            stepper.join();
            if (reply.rfind("HTTP/1.1 101", 0) != 0) return false;
        }
        Async_DispatchPending();
        return true;
    }
    ~PingFloodServer() {
        for (platform::SocketHandle h : peers)
            platform::SocketClose(h);
        Network_FreeAll();
        Async_DispatchPending();
    }
};

void BM_NetFloodWebSocketPings(benchmark::State& state) {
    for (auto _ : state) {
        // Empty pings, masked as a client must.
        std::string pings;
        const uint8_t ping[6] = {0x89, 0x80, 0x12, 0x34, 0x56, 0x78};
        while (pings.size() < 48 * 1024)
            pings.append(reinterpret_cast<const char*>(ping), sizeof ping);
        std::vector<FloodFigures> rounds;
        long totalSent = 0;
        const int roundCount = bench::BenchUnit_Smoke() ? 1 : kPingFloodRounds;
        for (int round = 0; round < roundCount; ++round) {
            PingFloodServer s;
            if (!s.Make(kPingFloodPeers)) {
                state.SkipWithError("the WebSocket server or its peers could not be made");
                return;
            }
            std::atomic<bool> stop{false};
            std::atomic<long> sent{0};
            std::vector<std::thread> floods;
            for (platform::SocketHandle h : s.peers)
                floods.emplace_back([&, h] {
                    char answers[4096];
                    while (!stop) {
                        const long n = platform::SocketSend(h, pings.data(), pings.size());
                        if (n <= 0) break;
                        sent += n;
                        while (platform::SocketReceiveNow(h, answers, sizeof answers) > 0) {
                        }
                    }
                });
            FloodFigures f;
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(bench::BenchUnit_Smoke() ? 500 : 2000);
            NetBench_StepFlood(&f, NetBench_Resident(), sent, [&] { return std::chrono::steady_clock::now() > end; });
            stop = true;
            // A peer blocked in a send returns once its connection ends.
            for (platform::SocketHandle h : s.peers)
                ::shutdown(h, SHUT_RDWR);
            for (std::thread& t : floods)
                t.join();
            totalSent += sent;
            rounds.push_back(f);
        }
        std::sort(rounds.begin(), rounds.end(),
                  [](const FloodFigures& a, const FloodFigures& b) { return a.longestMs < b.longestMs; });
        const FloodFigures& median = rounds[rounds.size() / 2];
        long slow = 0, steps = 0;
        for (const FloodFigures& f : rounds) {
            slow += f.slowSteps;
            steps += f.steps;
        }
        std::printf("net_flood websocket pings: longest step %.2f ms, median of %d rounds (%.2f to %.2f ms; %.2f ms "
                    "of CPU; %ld of %ld steps over %.0f ms; %d peers, %.1f MB of pings sent a round; goal <= %.0f ms %s)\n",
                    median.longestMs, int(rounds.size()), rounds.front().longestMs, rounds.back().longestMs,
                    median.longestCpuMs, slow, steps, kFloodStepGoalMs, kPingFloodPeers,
                    double(totalSent) / 1e6 / double(rounds.size()),
                    kFloodStepGoalMs, bench::Verdict(steps > 0, median.longestMs <= kFloodStepGoalMs));
        state.counters["longest_step_ms"] = median.longestMs;
        state.counters["longest_step_cpu_ms"] = median.longestCpuMs;
        state.counters["steps_over_20ms"] = double(slow);
    }
}
BENCHMARK(BM_NetFloodWebSocketPings)
    ->Name("net_flood/websocket_pings")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Goals are speed-ups (reference time / ours): 0.8 is "at least 0.8x as
    // fast", 1/1.5 is "at most 1.5x as slow".
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"framed 64 KiB, 1 client", "BM_RunnerFramed/65536/1", "BM_BarePoll/65536/1", 0.8},
                                    {"framed 64 KiB, 100 clients", "BM_RunnerFramed/65536/100", "BM_BarePoll/65536/100", 0.8},
                                    {"framed 64 B, 1 client", "BM_RunnerFramed/64/1", "BM_BarePoll/64/1", 0.3},
                                    {"framed 64 B, 100 clients", "BM_RunnerFramed/64/100", "BM_BarePoll/64/100", 0.3},
                                    {"idle pass, 1014 clients", "BM_RunnerIdlePass", "BM_BareIdlePoll", 1.0 / 1.5},
                                    // Report only: a bare reader that keeps each packet.
                                    {"framed 64 KiB, 1 client, vs keeping", "BM_RunnerFramed/65536/1", "BM_BarePollKeep/65536/1", 0},
                                    {"framed 64 KiB, 100 clients, vs keeping", "BM_RunnerFramed/65536/100", "BM_BarePollKeep/65536/100", 0},
                                });
}
