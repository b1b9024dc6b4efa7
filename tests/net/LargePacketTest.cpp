// Large framed packets, whose payload is read straight into the block the
// event's buffer takes over: every byte arrives in order however the stream
// is cut, the connection's state still decides who sees a packet, and an
// announced size costs memory only as the bytes come.
#include "net/NetTestSupport.h"

#include "core/memory/MemoryManager.h"
#include "net/sockets/NetHandshake.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>

namespace socktest {
namespace {

// Payload bytes that differ from their neighbours, so a byte moved or lost
// shows.
std::string LargePayload(size_t size, uint8_t seed) {
    std::string p(size, '\0');
    for (size_t i = 0; i < size; ++i)
        p[i] = char(uint8_t(i * 7 + seed + i / 251));
    return p;
}

class LargePacketTest : public NetWorld {
protected:
    // The accepted connection of a raw server's first client.
    kxSocket* Accepted(int server) {
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventConnect && e.Int("id") == server)
                if (SocketTableEntry* entry = Network_Entry(e.Int("socket"))) return entry->socket;
        return nullptr;
    }
    // Sends on a thread of its own (a large write may not fit the socket
    // buffers before the server reads), stepping until it went and the
    // server read every byte of it.
    bool SendAndDrain(platform::SocketHandle from, const std::string& bytes, kxSocket* reader) {
        std::atomic<bool> sent{false};
        std::thread writer([&] {
            for (size_t at = 0; at < bytes.size();) {
                const long n = platform::SocketSend(from, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += size_t(n);
            }
            sent = true;
        });
        const bool drained = StepUntil([&] { return sent && reader->Available() == 0; });
        writer.join();
        return drained;
    }
    std::vector<std::string> Payloads() const {
        std::vector<std::string> got;
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventData) {
                EXPECT_EQ(e.Int("size"), int(e.bytes.size()));
                got.push_back(e.bytes);
            }
        return got;
    }
};

TEST_F(LargePacketTest, LargePacketsArriveWholeWhereverTheStreamBreaks) {
    const std::string big = LargePayload(65536, 1), bigger = LargePayload(300000, 2);
    const std::string edge = LargePayload(kSocketDirectPacketMin, 3), under = LargePayload(kSocketDirectPacketMin - 1, 4);
    const std::string pBig = SockPacket(big), pBigger = SockPacket(bigger), pSmall = SockPacket("tail");
    auto chunks = [](const std::string& s, size_t n) {
        std::vector<std::string> out;
        for (size_t at = 0; at < s.size(); at += n)
            out.push_back(s.substr(at, n));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> payloads;
    };
    const Case cases[] = {
        {"one packet in one write", {pBig}, {big}},
        {"larger than a first block", {pBigger}, {bigger}},
        {"exactly the direct size, and one byte under", {SockPacket(edge) + SockPacket(under)}, {edge, under}},
        {"small then large in one write", {pSmall + pBig}, {"tail", big}},
        {"large then small in one write", {pBig + pSmall}, {big, "tail"}},
        {"two large back to back", {pBig + pBigger}, {big, bigger}},
        {"a burst: large, less large, small", {pBig + SockPacket(edge) + pSmall}, {big, edge, "tail"}},
        {"split inside the header", {pBig.substr(0, 5), pBig.substr(5)}, {big}},
        {"header alone, then the payload", {pBig.substr(0, 12), pBig.substr(12)}, {big}},
        {"payload in many pieces", chunks(pBigger, 20000), {bigger}},
        {"the next packet's header in the last piece", {pBig.substr(0, 40000), pBig.substr(40000) + pSmall.substr(0, 7), pSmall.substr(7)}, {big, "tail"}},
        {"raw bytes after a large packet", {pBig + "GET / HTTP/1.0\r\n\r\n"}, {big, "GET / HTTP/1.0\r\n\r\n"}},
        {"an empty packet after a large one", {pBig + SockPacket("")}, {big, ""}},
        // Each write read before the next: after a large packet the next read
        // goes straight into a block, whatever comes.
        {"a run of large packets growing and shrinking, then small ones",
         {pBig, pBig, SockPacket(edge), pBigger, pBig, pSmall, pSmall},
         {big, big, edge, bigger, big, "tail", "tail"}},
        {"after a large packet, small ones around a large one", {pBig, pSmall + pSmall + pBig}, {big, "tail", "tail", big}},
        {"after a large packet, the next header alone", {pBig, pBig.substr(0, 12), pBig.substr(12)}, {big, big}},
        {"after a large packet, raw bytes", {pBig, "GET / HTTP/1.0\r\n\r\n"}, {big, "GET / HTTP/1.0\r\n\r\n"}},
        {"after a large packet, another and an empty one", {pBig, pBig + SockPacket("")}, {big, big, ""}},
        {"after a large packet, a smaller one and the next's start",
         {pBig, SockPacket(edge) + pSmall.substr(0, 5), pSmall.substr(5)}, {big, edge, "tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const int server = Server(0, 4, true);
        ASSERT_GE(server, 0);
        PlainClient client(ServerPort(server));
        ASSERT_TRUE(StepUntilEvents(1));
        kxSocket* reader = Accepted(server);
        ASSERT_NE(reader, nullptr);
        // Its packets' headers may be cut by the writes: a framed stream.
        reader->framed = true;
        for (const std::string& w : c.writes)
            ASSERT_TRUE(SendAndDrain(client.handle, w, reader));
        ASSERT_TRUE(StepUntilEvents(1 + c.payloads.size()));
        const std::vector<std::string> got = Payloads();
        ASSERT_EQ(got.size(), c.payloads.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == c.payloads[i]) << "payload " << i << ": " << got[i].size() << " bytes";
        Args destroy;
        destroy.Num(server);
        Call("network_destroy", destroy);
    }
}

TEST_F(LargePacketTest, AClientSocketGetsLargePacketsToo) {
    const RawLink link = ConnectRawClient();
    ASSERT_NE(link.peer, platform::kInvalidSocket);
    const platform::SocketHandle listener = link.listener, peer = link.peer;
    const int socket = link.socket;
    const std::string big = LargePayload(100000, 5);
    const bool drained = SendAndDrain(peer, SockPacket(big) + SockPacket("after"), Network_SocketForId(socket));
    platform::SocketClose(peer);
    ASSERT_TRUE(drained);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[0].Int("id"), socket);
    EXPECT_TRUE(events[0].bytes == big) << events[0].bytes.size() << " bytes";
    EXPECT_EQ(events[1].bytes, "after");
    platform::SocketClose(listener);
}

// A packet larger than the socket's buffers (and its outgoing queue) is
// taken whole and leaves over the next steps: the peer reads the header and
// then every payload byte in order.
TEST_F(LargePacketTest, ALargePacketSentArrivesWithItsHeaderAndEveryByte) {
    const platform::SocketHandle listener = platform::SocketCreate(false);
    ASSERT_EQ(platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0), 0);
    ASSERT_EQ(platform::SocketListen(listener, 1), 0);
    Args create;
    create.Num(0);
    const int socket = int(Call("network_create_socket", create));
    g_network_async_connect = true;
    Args connect;
    connect.Num(socket).Str("127.0.0.1").Num(platform::SocketLocalPort(listener));
    ASSERT_EQ(Call("network_connect_raw_async", connect), socket);
    ASSERT_TRUE(StepUntilEvents(1));
    ASSERT_EQ(events[0].Type(), kNetEventAsyncConnect);
    ASSERT_EQ(events[0].Int("succeeded"), 1);
    const platform::SocketHandle peer = platform::SocketAccept(listener, nullptr, nullptr);
    ASSERT_NE(peer, platform::kInvalidSocket);
    const std::string payload = LargePayload(12 << 20, 9);
    const std::string wanted = SockPacket(payload);
    std::string got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<char> chunk(1 << 16);
        while (got.size() < wanted.size()) {
            const long n = platform::SocketReceive(peer, chunk.data(), chunk.size());
            if (n <= 0) break;
            got.append(chunk.data(), size_t(n));
        }
        done = true;
    });
    Args send;
    send.Num(socket).Num(Buffer(payload)).Num(double(payload.size()));
    EXPECT_EQ(Call("network_send_packet", send), double(wanted.size()));
    // What the socket could not take at once leaves from its queue in the
    // steps after, never blocking the send.
    const bool drained = StepUntil([&] { return done.load(); }, 60000);
    if (!drained) {
        Args destroy; // the reader then sees the connection end
        destroy.Num(socket);
        Call("network_destroy", destroy);
    }
    reader.join();
    EXPECT_TRUE(drained);
    EXPECT_TRUE(got == wanted) << got.size() << " of " << wanted.size() << " bytes";
    platform::SocketClose(peer);
    platform::SocketClose(listener);
}

// Until the handshake is answered, a large packet is still the answer the
// server checks, never data for the game.
TEST_F(LargePacketTest, ALargePacketInsteadOfTheHandshakeAnswerIsALoginFailure) {
    const int server = Server(0, 4, false);
    PlainClient client(ServerPort(server));
    std::string greeting;
    std::thread reader([&] { greeting = client.Receive(kHandshakeGreetingSize); });
    StepUntil([&] { return Network_CountInUse() == 2; });
    reader.join();
    ASSERT_EQ(greeting.size(), size_t(kHandshakeGreetingSize));
    std::atomic<bool> sent{false};
    std::thread writer([&] {
        client.Send(SockPacket(LargePayload(40000, 6)));
        sent = true;
    });
    EXPECT_TRUE(StepUntil([&] { return sent && Network_CountInUse() == 1; }));
    writer.join();
    EXPECT_NE(CapturedLog().find("ERROR: login failed"), std::string::npos);
    for (const NetEvent& e : events)
        EXPECT_NE(e.Type(), kNetEventData);
}

TEST_F(LargePacketTest, APeerLeavingMidPacketIsADisconnectWithoutData) {
    const int server = Server(0, 4, true);
    PlainClient client(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    kxSocket* reader = Accepted(server);
    ASSERT_NE(reader, nullptr);
    const std::string packet = SockPacket(LargePayload(100000, 7));
    ASSERT_TRUE(SendAndDrain(client.handle, packet.substr(0, 30000), reader));
    EXPECT_EQ(reader->PacketBlockFilled(), 30000u - kPacketHeaderSize);
    client.Close();
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(Types(), (std::vector<int>{kNetEventConnect, kNetEventDisconnect}));
    EXPECT_EQ(Network_CountInUse(), 1);
}

// A peer announcing the largest packet allowed gets a block as large as its
// bytes so far (within the first block's size), growing as the rest comes.
TEST_F(LargePacketTest, AnAnnouncedSizeCostsMemoryOnlyAsTheBytesArrive) {
    const int server = Server(0, 4, true);
    PlainClient client(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    kxSocket* reader = Accepted(server);
    ASSERT_NE(reader, nullptr);
    const std::string payload = LargePayload(size_t(kNetworkDefaultMaxPacket), 8);
    const std::string packet = SockPacket(payload);
    ASSERT_TRUE(SendAndDrain(client.handle, packet.substr(0, 50000), reader));
    EXPECT_EQ(reader->PacketBlockFilled(), 50000u - kPacketHeaderSize);
    EXPECT_LE(reader->PacketBlockCapacity(), kSocketPacketBlockFirst);
    ASSERT_TRUE(SendAndDrain(client.handle, packet.substr(50000), reader));
    ASSERT_TRUE(StepUntilEvents(2));
    ASSERT_EQ(events[1].Type(), kNetEventData);
    EXPECT_EQ(events[1].Int("size"), int(payload.size()));
    EXPECT_TRUE(events[1].bytes == payload);
}

// In a run of large packets each read takes its block only when it comes:
// clients waiting for their next packet hold none, urgent data between the
// packets (a readable client with nothing to read) included, and every
// payload still arrives whole and in order.
TEST_F(LargePacketTest, ClientsBetweenLargePacketsHoldNoBlock) {
    constexpr int kClients = 4;
    constexpr int kRounds = 3;
    for (const bool urgentBetween : {false, true}) {
        SCOPED_TRACE(urgentBetween ? "urgent data between" : "packets only");
        events.clear();
        const int server = Server(0, 8, true);
        std::vector<std::unique_ptr<PlainClient>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<PlainClient>(ServerPort(server)));
        ASSERT_TRUE(StepUntilEvents(size_t(kClients)));
        std::map<int, int> clientOf; // socket id -> client
        for (int i = 0; i < kClients; ++i)
            clientOf[events[size_t(i)].Int("socket")] = i;
        const uint64_t blocksBefore = MemoryManager::HeapBlockCount();
        std::vector<std::vector<std::string>> sent(kClients);
        for (int round = 0; round < kRounds; ++round) {
            if (urgentBetween && round == 1) {
                const char mark = '!';
                for (auto& c : clients)
                    ASSERT_EQ(send(c->handle, &mark, 1, MSG_OOB), 1);
                for (int i = 0; i < 20; ++i)
                    Step();
            }
            for (int i = 0; i < kClients; ++i) {
                // Sizes differ by client and round, so a block kept from
                // an earlier packet would not simply fit.
                sent[size_t(i)].push_back(
                    LargePayload(kSocketDirectPacketMin + 5000 * size_t(i + round), uint8_t(i * 3 + round)));
                clients[size_t(i)]->Send(SockPacket(sent[size_t(i)].back()));
            }
            ASSERT_TRUE(StepUntilEvents(size_t(kClients * (round + 2))));
        }
        std::vector<std::vector<std::string>> got(kClients);
        for (size_t e = size_t(kClients); e < events.size(); ++e) {
            ASSERT_EQ(events[e].Type(), kNetEventData);
            got[size_t(clientOf.at(events[e].Int("id")))].push_back(events[e].bytes);
        }
        for (int i = 0; i < kClients; ++i)
            EXPECT_TRUE(got[size_t(i)] == sent[size_t(i)]) << "client " << i;
        // The delivered packets' blocks are gone with their buffers; no
        // client keeps one for a packet that has not come.
        EXPECT_EQ(MemoryManager::HeapBlockCount(), blocksBefore);
        // The next case starts with these clients gone.
        const size_t before = events.size();
        clients.clear();
        ASSERT_TRUE(StepUntilEvents(before + size_t(kClients)));
    }
}

// A large packet with a flood of small ones behind it in one write: only
// the large one gets a block of its own; the small ones are read a piece at
// a time (at most a large packet's worth), never all that waits at once.
TEST_F(LargePacketTest, SmallPacketsBehindALargeOneAreNotReadAllAtOnce) {
    const int server = Server(0, 4, true);
    PlainClient client(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    kxSocket* reader = Accepted(server);
    ASSERT_NE(reader, nullptr);
    const std::string big = LargePayload(65536, 9);
    constexpr size_t kSmall = 20000;
    std::string write = SockPacket(big);
    for (size_t i = 0; i < kSmall; ++i)
        write += SockPacket(std::string(1, char('a' + i % 26)));
    std::thread writer([&] {
        for (size_t at = 0; at < write.size();) {
            const long n = platform::SocketSend(client.handle, write.data() + at, write.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
    });
    // Held once the large packet went (before, its own block counts).
    size_t most = 0;
    const bool all = StepUntil(
        [&] {
            if (events.size() >= 2) most = std::max(most, reader->HeldBytes());
            return events.size() >= 2 + kSmall;
        },
        60000);
    writer.join();
    ASSERT_TRUE(all);
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, big.size() + kPacketHeaderSize);
    ASSERT_EQ(events.size(), 2 + kSmall);
    EXPECT_TRUE(events[1].bytes == big);
    for (size_t i = 0; i < kSmall; ++i)
        ASSERT_EQ(events[2 + i].bytes, std::string(1, char('a' + i % 26))) << "packet " << i;
}

TEST_F(LargePacketTest, TheDebugDumpShowsALargePacketWithItsHeader) {
    struct DebugOn {
        DebugOn() { NetworkDebug = true; }
        ~DebugOn() { NetworkDebug = false; }
    } debugOn;
    const int server = Server(0, 4, true);
    PlainClient client(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    kxSocket* reader = Accepted(server);
    ASSERT_NE(reader, nullptr);
    CapturedLog().clear();
    ASSERT_TRUE(SendAndDrain(client.handle, SockPacket(std::string(kSocketDirectPacketMin, 'A')), reader));
    ASSERT_TRUE(StepUntilEvents(2));
    const std::string& log = CapturedLog();
    EXPECT_NE(log.find("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 00 40 00 00 41 41 41 41"), std::string::npos);
    // 16396 bytes: the last line starts at 0x4000 and holds the last 12.
    EXPECT_NE(log.find("00004000 ::  41 41 41 41 41 41 41 41 41 41 41 41\t"), std::string::npos);
    EXPECT_EQ(log.find("00004010 ::"), std::string::npos);
}

// After a large packet the next read goes straight into a block, without
// asking what waits. Whatever comes instead must reach the events exactly
// as counted reads cut it: each write is read by the pass before the next
// (on a socket pair), and the events hold the payloads the plain cutter
// gives for the same writes, each write one read of at most a chunk.
class ReadAfterLargeTest : public NetWorld {
protected:
    void TearDown() override {
        Network_ResetLimits();
        NetWorld::TearDown();
    }
    static std::vector<std::string> Cut(const std::vector<std::string>& writes) {
        kxSocket model(kSocketTcp);
        model.framed = true;
        std::vector<std::string> out;
        for (const std::string& w : writes)
            for (size_t from = 0; from < w.size(); from += size_t(kSocketReadChunk)) {
                const auto* cursor = reinterpret_cast<const uint8_t*>(w.data()) + from;
                const uint8_t* end = cursor + std::min(w.size() - from, size_t(kSocketReadChunk));
                while (cursor < end) {
                    const uint8_t* packet = nullptr;
                    size_t size = 0;
                    const PacketCut cut = model.NextPacket(&cursor, &end, &packet, &size);
                    if (cut == PacketCut::Broken) return out;
                    if (cut != PacketCut::Packet) break;
                    const auto* bytes = reinterpret_cast<const char*>(packet);
                    if (size >= kPacketHeaderSize && Net_ReadU32(packet) == kPacketMagic &&
                        Net_ReadU32(packet + 4) == kPacketHeaderSize)
                        out.emplace_back(bytes + kPacketHeaderSize,
                                         std::min<size_t>(Net_ReadU32(packet + 8), size - kPacketHeaderSize));
                    else
                        out.emplace_back(bytes, size);
                }
            }
        return out;
    }
    // The payloads of the data events the reads give; *heldBack: a step's
    // budget left bytes for a later step.
    std::vector<std::string> Read(const std::vector<std::string>& writes, bool* heldBack = nullptr) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Room for the longest write before anything is read.
        const int room = 256 << 10;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        events.clear();
        {
            kxSocket reader(fds[0], kSocketTcp, true);
            // A framed stream: a header cut by the writes waits for its rest.
            reader.framed = true;
            bool open = true;
            for (size_t i = 0; i < writes.size() && open; ++i) {
                EXPECT_EQ(send(fds[1], writes[i].data(), writes[i].size(), MSG_DONTWAIT), ssize_t(writes[i].size()));
                for (int pass = 0; open && (reader.Available() > 0 || reader.HasBacklog()); ++pass) {
                    open = reader.ProcessData(nullptr);
                    if (heldBack) *heldBack = *heldBack || reader.HasBacklog();
                    if (pass > 100000) {
                        ADD_FAILURE() << "the reads do not end";
                        break;
                    }
                }
            }
            Async_DispatchPending();
        }
        close(fds[1]);
        std::vector<std::string> got;
        for (const NetEvent& e : events)
            got.push_back(e.bytes);
        return got;
    }
    static std::string Raw(size_t size) {
        std::string r(size, '\0');
        for (size_t i = 0; i < size; ++i)
            r[i] = char('a' + (i * 7 + i / 26) % 26);
        return r;
    }
};

TEST_F(ReadAfterLargeTest, AStreamSplitAnywhereArrivesAsCountedReadsCutIt) {
    const std::string target = SockPacket(LargePayload(kSocketDirectPacketMin, 11)) + SockPacket("tail") + "GET /";
    // Every byte near the start, near where the read after the smaller lead
    // ends and near the end; every 97th between (the payload's inside).
    std::vector<size_t> splits;
    const size_t asked = kSocketDirectPacketMin + 2 * kPacketHeaderSize;
    for (size_t at = 1; at <= target.size(); ++at)
        if (at < 128 || (at + 64 > asked && at < asked + 64) || at + 64 > target.size() || at % 97 == 0)
            splits.push_back(at);
    // Leads smaller and larger than what follows: the read after them asks
    // for less than the rest of the stream, or for more.
    for (const size_t lead : {size_t(kSocketDirectPacketMin), size_t(65536)}) {
        const std::string first = SockPacket(LargePayload(lead, 12));
        for (const size_t at : splits) {
            std::vector<std::string> writes{first, target.substr(0, at)};
            if (at < target.size()) writes.push_back(target.substr(at));
            const std::vector<std::string> got = Read(writes);
            const std::vector<std::string> wanted = Cut(writes);
            ASSERT_EQ(wanted.size(), 4u + (at > target.size() - 5 && at < target.size() ? 1 : 0)) << at;
            ASSERT_TRUE(got == wanted) << "lead " << lead << ", split at " << at << ": " << got.size() << " events";
        }
    }
}

TEST_F(ReadAfterLargeTest, WhateverFollowsALargePacketIsCutAsCountedReadsCutIt) {
    const std::string lead = SockPacket(LargePayload(kSocketDirectPacketMin, 21));
    const std::string leadLong = SockPacket(LargePayload(65536, 22));
    const std::string edge = SockPacket(LargePayload(kSocketDirectPacketMin, 23));
    const std::string longer = SockPacket(LargePayload(17000, 24));
    std::string smalls;
    for (int i = 0; i < 40; ++i)
        smalls += SockPacket(std::string(1 + i % 5, char('A' + i % 26)));
    std::string header = edge.substr(0, kPacketHeaderSize);
    std::string tooLarge = SockPacket("").substr(0, 8) + SockU32(uint32_t(kNetworkDefaultMaxPacket + 1));
    struct Case {
        const char* name;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"raw bytes shorter than a header", {lead, "GET"}},
        {"raw bytes as long as a header", {lead, Raw(kPacketHeaderSize)}},
        {"raw bytes past the block the read asks for", {lead, Raw(20000)}},
        {"raw bytes of a whole chunk", {lead, Raw(size_t(kSocketReadChunk))}},
        {"raw bytes past a chunk", {leadLong, Raw(40000)}},
        {"an empty packet", {lead, SockPacket("")}},
        {"a header alone, then its payload", {lead, header, edge.substr(kPacketHeaderSize)}},
        {"a large packet's header and its start, then the rest",
         {lead, edge.substr(0, 100), edge.substr(100)}},
        {"a smaller large packet with raw bytes after it", {leadLong, edge + Raw(100)}},
        {"a large packet with the next one's start after it",
         {leadLong, longer + edge.substr(0, 9000), edge.substr(9000) + "end"}},
        {"small packets, then a large one's start", {lead, smalls + edge.substr(0, 5000), edge.substr(5000)}},
        {"a header announcing more than a packet may hold", {lead, tooLarge + Raw(50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> wanted = Cut(c.writes);
        ASSERT_GE(wanted.size(), 1u);
        EXPECT_TRUE(Read(c.writes) == wanted);
    }
}

TEST_F(ReadAfterLargeTest, BytesHeldBackByTheBudgetKeepTheirOrderAndTheirReads) {
    NetworkPassPackets = 3;
    const std::string lead = SockPacket(LargePayload(kSocketDirectPacketMin, 31));
    const std::string leadLong = SockPacket(LargePayload(65536, 32));
    std::string smalls;
    for (int i = 0; i < 2500; ++i)
        smalls += SockPacket(std::to_string(i % 10000).append(4 - std::to_string(i % 10000).size(), '.'));
    struct Case {
        const char* name;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"small packets and raw bytes within a read", {lead, smalls.substr(0, 640) + "end"}},
        {"small packets over two reads, raw bytes last", {leadLong, smalls + "end"}},
        {"a large packet after small ones", {lead, smalls.substr(0, 160) + SockPacket(LargePayload(20000, 33))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool heldBack = false;
        const std::vector<std::string> got = Read(c.writes, &heldBack);
        EXPECT_TRUE(heldBack);
        EXPECT_TRUE(got == Cut(c.writes)) << got.size() << " events";
    }
}

} // namespace
} // namespace socktest
