// Peers that flood, stop reading, reset, sit idle or send urgent data: every
// step stays short and hands on a bounded number of packets, nothing is lost
// or reordered, a send never blocks or cuts a packet, and slots come back.
#include "net/NetTestSupport.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace socktest {
namespace {

using HostileClock = std::chrono::steady_clock;

double Hostile_Ms(HostileClock::time_point since) {
    return std::chrono::duration<double, std::milli>(HostileClock::now() - since).count();
}

// A payload that tells its sender and place in the stream.
std::string Hostile_Indexed(uint32_t sender, uint32_t index) {
    return SockU32(sender) + SockU32(index);
}

// Reads the greeting, answers (followed by extra bytes in the same write)
// and reads the reply; false when any of it went wrong.
bool Hostile_Handshake(PlainClient& c, const std::string& after = "") {
    if (c.Receive(kHandshakeGreetingSize).size() != size_t(kHandshakeGreetingSize)) return false;
    uint8_t answer[kHandshakeAnswerSize];
    Handshake_WriteAnswer(answer);
    c.Send(std::string(reinterpret_cast<const char*>(answer), sizeof answer) + after);
    return c.Receive(kHandshakeReplySize).size() == size_t(kHandshakeReplySize);
}

class HostilePeerTest : public NetWorld {
protected:
    void SetUp() override {
        NetWorld::SetUp();
        Network_ResetLimits();
    }
    void TearDown() override {
        NetWorld::TearDown();
        Network_ResetLimits();
    }
    struct Watch {
        bool done = false;
        double longestMs = 0;
        size_t mostEvents = 0; // data events one step delivered
    };
    // Steps until pred holds (bounded against a hang), noting the longest
    // step and the most data events a step gave.
    Watch StepWatching(const std::function<bool()>& pred, int ms = 20000) {
        Watch w;
        const auto limit = HostileClock::now() + std::chrono::milliseconds(ms);
        while (!(w.done = pred()) && HostileClock::now() < limit) {
            const size_t before = events.size();
            const auto start = HostileClock::now();
            Step();
            w.longestMs = std::max(w.longestMs, Hostile_Ms(start));
            size_t data = 0;
            for (size_t i = before; i < events.size(); ++i)
                data += events[i].Type() == kNetEventData ? 1 : 0;
            w.mostEvents = std::max(w.mostEvents, data);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return w;
    }
    size_t Count(int type) const {
        return size_t(std::count_if(events.begin(), events.end(), [&](const NetEvent& e) { return e.Type() == type; }));
    }
    kxServer* ServerOf(int id) { return Network_Entry(id)->server; }
};

// Bursts far beyond a step's budget, from one or two connections of a
// framed server: each step hands on at most the budgets, every packet
// arrives once and in order.
TEST_F(HostilePeerTest, PacketBurstsAreSpreadOverStepsInOrder) {
    struct Case {
        int senders;
        uint32_t packets; // per sender
    };
    for (const Case& c : {Case{1, 6000}, Case{2, 3000}}) {
        events.clear();
        NetworkPassPackets = 200;
        NetworkServerPassPackets = 300;
        const int server = Server(kSocketTcp, 10, false);
        ASSERT_GE(server, 0);
        std::vector<std::unique_ptr<PlainClient>> clients;
        for (int s = 0; s < c.senders; ++s) {
            clients.push_back(std::make_unique<PlainClient>(ServerPort(server)));
            std::thread stepper([&] { StepUntil([&] { return Count(kNetEventConnect) >= size_t(s + 1); }); });
            const bool shook = Hostile_Handshake(*clients.back());
            stepper.join();
            ASSERT_TRUE(shook);
        }
        // Each sender writes its whole burst at once, from a thread, as the
        // pair may not hold it all.
        std::vector<std::thread> writers;
        for (int s = 0; s < c.senders; ++s) {
            writers.emplace_back([&, s] {
                std::string burst;
                for (uint32_t i = 0; i < c.packets; ++i)
                    burst += SockPacket(Hostile_Indexed(uint32_t(s), i));
                clients[size_t(s)]->Send(burst);
            });
        }
        const size_t total = size_t(c.senders) * c.packets;
        const int liveBefore = Buffer_CountLive();
        const Watch w = StepWatching([&] { return Count(kNetEventData) >= total; });
        for (std::thread& t : writers)
            t.join();
        ASSERT_TRUE(w.done) << Count(kNetEventData) << " of " << total;
        EXPECT_LE(w.mostEvents, size_t(NetworkServerPassPackets));
        EXPECT_LT(w.longestMs, 2000.0);
        std::vector<uint32_t> next(size_t(c.senders), 0);
        for (const NetEvent& e : events) {
            if (e.Type() != kNetEventData) continue;
            ASSERT_EQ(e.bytes.size(), 8u);
            const uint32_t sender = Net_ReadU32(reinterpret_cast<const uint8_t*>(e.bytes.data()));
            const uint32_t index = Net_ReadU32(reinterpret_cast<const uint8_t*>(e.bytes.data() + 4));
            ASSERT_LT(sender, uint32_t(c.senders));
            ASSERT_EQ(index, next[sender]++) << "sender " << sender;
        }
        // Every event's buffer went with its event.
        EXPECT_EQ(Buffer_CountLive(), liveBefore);
        Args d;
        d.Num(server);
        Call("network_destroy", d);
    }
}

// A client socket's own reads and a UDP server's datagrams keep to the
// budget too.
TEST_F(HostilePeerTest, ClientReadsAndDatagramsKeepToTheBudget) {
    NetworkPassPackets = 100;
    NetworkServerPassPackets = 50;
    // A plain listener that floods the runner's raw client.
    const platform::SocketHandle listener = platform::SocketCreate(false);
    platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0);
    platform::SocketListen(listener, 4);
    const int port = platform::SocketLocalPort(listener);
    Args a;
    a.Num(kSocketTcp);
    const int socket = int(Call("network_create_socket", a));
    Args c;
    c.Num(socket).Str("127.0.0.1").Num(port);
    ASSERT_EQ(Call("network_connect_raw", c), 0);
    const platform::SocketHandle peer = platform::SocketAccept(listener, nullptr, nullptr);
    ASSERT_NE(peer, platform::kInvalidSocket);
    constexpr uint32_t kBurst = 3000;
    std::thread writer([&] {
        std::string burst;
        for (uint32_t i = 0; i < kBurst; ++i)
            burst += SockPacket(Hostile_Indexed(0, i));
        platform::SocketSend(peer, burst.data(), burst.size());
    });
    const Watch w = StepWatching([&] { return Count(kNetEventData) >= kBurst; });
    writer.join();
    ASSERT_TRUE(w.done);
    EXPECT_LE(w.mostEvents, size_t(NetworkPassPackets));
    for (uint32_t i = 0; i < kBurst; ++i)
        ASSERT_EQ(Net_ReadU32(reinterpret_cast<const uint8_t*>(events[i].bytes.data() + 4)), i);

    // Datagrams: the kernel may drop some of a burst, never reorder them.
    events.clear();
    const int udp = Server(kSocketUdp, 10, false);
    ASSERT_GE(udp, 0);
    const platform::SocketHandle sender = platform::SocketCreate(true);
    for (uint32_t i = 0; i < 400; ++i) {
        const std::string d = Hostile_Indexed(1, i);
        platform::SocketSendTo(sender, d.data(), d.size(), platform::SocketLoopbackAddress(), ServerPort(udp));
    }
    size_t seen = 0;
    const Watch u = StepWatching([&] {
        const bool quiet = events.size() == seen && seen > 0;
        seen = events.size();
        return quiet;
    });
    EXPECT_TRUE(u.done);
    EXPECT_GT(events.size(), size_t(NetworkServerPassPackets));
    EXPECT_LE(u.mostEvents, size_t(NetworkServerPassPackets));
    uint32_t last = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const uint32_t index = Net_ReadU32(reinterpret_cast<const uint8_t*>(events[i].bytes.data() + 4));
        if (i > 0) {
            EXPECT_GT(index, last);
        }
        last = index;
    }
    platform::SocketClose(sender);
    platform::SocketClose(peer);
    platform::SocketClose(listener);
}

// The whole packets a stalled peer finally reads, in order; false when the
// stream holds anything but whole packets (a cut one may only end it).
bool Hostile_WholePackets(platform::SocketHandle h, uint32_t* count) {
    std::string stream;
    char chunk[65536];
    long got;
    platform::SocketSetNonBlocking(h, true);
    while ((got = platform::SocketReceiveNow(h, chunk, sizeof chunk)) > 0)
        stream.append(chunk, size_t(got));
    *count = 0;
    size_t at = 0;
    while (stream.size() - at >= 12) {
        const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
        if (Net_ReadU32(p) != kPacketMagic || Net_ReadU32(p + 4) != 12) return false;
        const size_t size = Net_ReadU32(p + 8);
        if (stream.size() - at - 12 < size) break;
        if (Net_ReadU32(p + 12) != *count) return false;
        ++*count;
        at += 12 + size;
    }
    return true;
}

// A peer that accepts and never reads: sends return at once, whole or
// refused whole, and once the queue stops moving the connection closes with
// its disconnect event. On both sides: a client socket and a server's
// client.
TEST_F(HostilePeerTest, APeerThatNeverReadsNeitherBlocksNorGetsCutPackets) {
    NetworkMaxOutgoing = 512 << 10;
    NetworkSendStallTimeout = 300;
    std::string payload(65536, 'p');
    for (bool serverSide : {false, true}) {
        events.clear();
        int from = -1, watched = -1;
        platform::SocketHandle reader = platform::kInvalidSocket, listener = platform::kInvalidSocket;
        std::unique_ptr<PlainClient> client;
        int server = -1;
        if (serverSide) {
            server = Server(kSocketTcp, 4, true);
            client = std::make_unique<PlainClient>(ServerPort(server));
            ASSERT_TRUE(StepUntilEvents(1));
            from = watched = events[0].Int("socket");
            reader = client->handle;
        } else {
            listener = platform::SocketCreate(false);
            platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0);
            platform::SocketListen(listener, 4);
            Args a;
            a.Num(kSocketTcp);
            from = watched = int(Call("network_create_socket", a));
            Args c;
            c.Num(from).Str("127.0.0.1").Num(platform::SocketLocalPort(listener));
            ASSERT_EQ(Call("network_connect_raw", c), 0);
            reader = platform::SocketAccept(listener, nullptr, nullptr);
        }
        double longestSend = 0;
        uint32_t accepted = 0, refused = 0;
        for (uint32_t i = 0; i < 200; ++i) {
            std::memcpy(payload.data(), SockU32(accepted).data(), 4);
            Args s;
            s.Num(from).Num(Buffer(payload)).Num(double(payload.size()));
            const auto start = HostileClock::now();
            const double sent = Call("network_send_packet", s);
            longestSend = std::max(longestSend, Hostile_Ms(start));
            if (sent == double(payload.size() + 12)) {
                ++accepted;
            } else {
                ASSERT_EQ(sent, -1) << "a send went in part";
            }
            refused += sent < 0 ? 1 : 0;
            Step();
        }
        EXPECT_GT(refused, 0u);
        EXPECT_LT(longestSend, 1000.0);
        const Watch w = StepWatching([&] {
            return std::any_of(events.begin(), events.end(), [&](const NetEvent& e) {
                return e.Type() == kNetEventDisconnect && e.Int("socket") == watched;
            });
        });
        EXPECT_TRUE(w.done) << (serverSide ? "server side" : "client side");
        uint32_t whole = 0;
        EXPECT_TRUE(Hostile_WholePackets(reader, &whole));
        EXPECT_LE(whole, accepted);
        if (!serverSide) platform::SocketClose(reader);
        if (listener != platform::kInvalidSocket) platform::SocketClose(listener);
        Args d;
        d.Num(serverSide ? server : from);
        Call("network_destroy", d);
    }
}

// Connections reset before the server greets them, and silent ones past
// the handshake deadline, give their slots back without an event; a real
// client then gets in, and destroying the server frees every entry.
TEST_F(HostilePeerTest, ResetAndSilentPeersGiveTheirSlotsBack) {
    NetworkHandshakeTimeout = 300;
    const int server = Server(kSocketTcp, 5, false);
    ASSERT_GE(server, 0);
    for (int i = 0; i < 10; ++i) {
        const platform::SocketHandle h = platform::SocketCreate(false);
        ASSERT_EQ(platform::SocketConnect(h, platform::SocketLoopbackAddress(), ServerPort(server)), 0);
        platform::SocketSetLinger(h, true, 0);
        platform::SocketClose(h);
    }
    std::vector<std::unique_ptr<PlainClient>> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(std::make_unique<PlainClient>(ServerPort(server)));
    ASSERT_TRUE(StepUntil([&] { return ServerOf(server)->clientCount == 5; }));
    // All of them are gone once the deadline passed.
    const Watch w = StepWatching([&] { return ServerOf(server)->clientCount == 0 && Network_CountInUse() == 1; });
    ASSERT_TRUE(w.done) << ServerOf(server)->clientCount << " clients, " << Network_CountInUse() << " entries";
    EXPECT_TRUE(events.empty());
    PlainClient real(ServerPort(server));
    std::thread stepper([&] { StepUntilEvents(1); });
    const bool shook = Hostile_Handshake(real);
    stepper.join();
    EXPECT_TRUE(shook);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type(), kNetEventConnect);
    Args d;
    d.Num(server);
    Call("network_destroy", d);
    EXPECT_EQ(Network_CountInUse(), 0);
}

// Unfinished packets are bounded: a client may hold little before its
// handshake, and all clients of a server together at most the pending cap.
TEST_F(HostilePeerTest, UnfinishedPacketsAreCapped) {
    // Before the handshake: a header announcing 16 MiB, then its bytes.
    const int framed = Server(kSocketTcp, 5, false);
    PlainClient early(ServerPort(framed));
    ASSERT_TRUE(StepUntil([&] { return ServerOf(framed)->clientCount == 1; }));
    ASSERT_EQ(early.Receive(kHandshakeGreetingSize).size(), size_t(kHandshakeGreetingSize));
    early.Send(SockU32(kPacketMagic) + SockU32(12) + SockU32(16 << 20));
    for (int i = 0; i < 20; ++i)
        Step();
    std::thread writer([&] { early.Send(std::string(1 << 20, 'x')); });
    size_t mostHeld = 0;
    const Watch w = StepWatching([&] {
        for (size_t i = 1; i < ServerOf(framed)->clients.size(); ++i)
            mostHeld = std::max(mostHeld, ServerOf(framed)->clients[i]->HeldBytes());
        return ServerOf(framed)->clientCount == 0;
    });
    early.Shutdown();
    writer.join();
    early.Close();
    EXPECT_TRUE(w.done);
    EXPECT_LE(mostHeld, size_t(NetworkPreHandshakeBytes));
    EXPECT_TRUE(events.empty());

    // Across a raw server's clients.
    NetworkServerPendingBytes = 1 << 20;
    const int raw = Server(kSocketTcp, 5, true);
    std::vector<std::unique_ptr<PlainClient>> peers;
    for (int i = 0; i < 3; ++i)
        peers.push_back(std::make_unique<PlainClient>(ServerPort(raw)));
    ASSERT_TRUE(StepUntil([&] { return Count(kNetEventConnect) == 3; }));
    std::vector<std::thread> writers;
    for (auto& p : peers)
        writers.emplace_back([&p] { p->Send(SockU32(kPacketMagic) + SockU32(12) + SockU32(8 << 20) + std::string(600000, 'y')); });
    size_t mostTotal = 0;
    const Watch t = StepWatching([&] {
        size_t total = 0;
        for (size_t i = 1; i < ServerOf(raw)->clients.size(); ++i)
            total += ServerOf(raw)->clients[i]->HeldBytes();
        mostTotal = std::max(mostTotal, total);
        return Count(kNetEventDisconnect) >= 1;
    });
    for (auto& p : peers)
        p->Shutdown();
    for (std::thread& th : writers)
        th.join();
    for (auto& p : peers)
        p->Close();
    EXPECT_TRUE(t.done);
    EXPECT_LE(mostTotal, size_t(NetworkServerPendingBytes));
}

// Small faults: urgent data is ignored, a packet written with the
// handshake answer is kept, and a burst of connects is accepted quickly.
TEST_F(HostilePeerTest, UrgentDataAnswerWithPacketAndConnectBursts) {
    const int raw = Server(kSocketTcp, 1014, true);
    PlainClient urgent(ServerPort(raw));
    ASSERT_TRUE(StepUntilEvents(1));
    const char mark = '!';
    ASSERT_EQ(send(urgent.handle, &mark, 1, MSG_OOB), 1);
    for (int i = 0; i < 20; ++i)
        Step();
    urgent.Send("after");
    ASSERT_TRUE(StepUntil([&] { return Count(kNetEventData) == 1 || Count(kNetEventDisconnect) == 1; }));
    EXPECT_EQ(Count(kNetEventDisconnect), 0u);
    ASSERT_EQ(Count(kNetEventData), 1u);
    EXPECT_EQ(events.back().bytes, "after");

    events.clear();
    const int framed = Server(kSocketTcp, 4, false);
    PlainClient eager(ServerPort(framed));
    std::thread stepper([&] { StepUntil([&] { return Count(kNetEventData) >= 1; }); });
    const bool shook = Hostile_Handshake(eager, SockPacket("first"));
    stepper.join();
    ASSERT_TRUE(shook);
    ASSERT_EQ(Types(), (std::vector<int>{kNetEventConnect, kNetEventData}));
    EXPECT_EQ(events[1].bytes, "first");

    // Bursts of connects, each closed at once: a burst well within the
    // backlog is never dropped (a dropped connect is retried only after a
    // second) and all of it is accepted within a few steps.
    events.clear();
    constexpr int kBursts = 4, kPerBurst = 50;
    double slowest = 0;
    for (int b = 0; b < kBursts; ++b) {
        std::vector<platform::SocketHandle> made;
        for (int i = 0; i < kPerBurst; ++i) {
            const auto start = HostileClock::now();
            const platform::SocketHandle h = platform::SocketCreate(false);
            platform::SocketConnect(h, platform::SocketLoopbackAddress(), ServerPort(raw));
            slowest = std::max(slowest, Hostile_Ms(start));
            made.push_back(h);
        }
        size_t steps = 0;
        const Watch w = StepWatching([&] { return ++steps && Count(kNetEventConnect) >= size_t((b + 1) * kPerBurst); });
        EXPECT_TRUE(w.done);
        EXPECT_LE(steps, 5u);
        for (platform::SocketHandle h : made)
            platform::SocketClose(h);
    }
    EXPECT_LT(slowest, 900.0);
}

} // namespace
} // namespace socktest
