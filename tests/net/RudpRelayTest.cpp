// Reliable UDP between sockets of the runtime, through a relay of the test's
// own that drops, repeats, reorders and corrupts datagrams, on a fake clock.
// Datagrams of the test's peers are written from docs/wire-formats.md, with
// zlib's CRC-32.
#include "net/NetTestSupport.h"

#include "net/sockets/ReliableUdp.h"

#include <zlib.h>

#include <algorithm>
#include <set>

namespace socktest {
namespace {

// Microseconds. Only SetUp and Advance change it, so however long a test really waits, no resend
// or acknowledgement timer moves by itself.
int64_t g_fakeNow = 0;
int64_t FakeNow() {
    return g_fakeNow;
}

// Builds the body of an acknowledgement: the acknowledged numbers back to back, four bytes each.
// RudpRelay_Acked reads the same layout back from offset 12.
std::string Numbers(std::initializer_list<uint32_t> numbers) {
    std::string out;
    for (uint32_t n : numbers)
        out += SockU32(n);
    return out;
}

// Sits between two reliable sockets: what A sends to one end goes on to B
// from the other end, and back, so each side's replies find the way. Faults come from a seeded generator, so a run
// repeats exactly.
class LossyRelay {
public:
    // Chances out of 100, each compared with a Roll of 0 to 99, so 0 never happens and 100 would
    // happen on each roll. An empty initialiser gives a faultless relay. Positional initialisers
    // depend on the field order: {15, 10, 10, 15} is drop, duplicate, flip, hold.
    struct Faults {
        int dropPercent = 0;
        int duplicatePercent = 0;
        int flipPercent = 0;
        int holdPercent = 0;
    };
    // One entry per datagram that reached the relay, noted before any fault is rolled. Dropped
    // datagrams are therefore listed too, while the copies the relay makes itself are not.
    struct Seen {
        int64_t at;
        uint32_t type;
    };
    LossyRelay(int portA, int portB, Faults faults) : m_portA(portA), m_portB(portB), m_faults(faults) {}

    // Forwards what arrived on both ends.
    void Pump() {
        // The ends are crossed: what came in on toB leaves from toA, so B sees toA's port as its
        // peer and answers there. Each direction has its own held datagram, so one direction can
        // never overtake or release the other's.
        Forward(toB, m_portB, toA, seenToB, m_heldToB);
        Forward(toA, m_portA, toB, seenToA, m_heldToA);
    }

    RawUdp toB; // A sends here; what B sends leaves from here
    RawUdp toA; // B sends here; what A sends leaves from here
    std::vector<Seen> seenToB;
    std::vector<Seen> seenToA;
    int flipped = 0;
    int duplicated = 0;

private:
    // A xorshift step reduced to 0 to 99. The state must never be zero, because zero would map to
    // itself for good. Each call moves the one shared sequence, so adding, removing or reordering
    // rolls changes every later fault of a run.
    int Roll() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return int(m_state % 100);
    }
    void Forward(const RawUdp& in, int toPort, const RawUdp& out, std::vector<Seen>& seen, std::string& held) {
        for (std::string d : in.ReceiveAll()) {
            // The 12 header bytes are the checksum at offset 0, the type at 4 and the number at 8.
            // Anything shorter is still forwarded but leaves no entry.
            if (d.size() >= 12) seen.push_back({g_fakeNow, WordAt(d, 4)});
            if (Roll() < m_faults.dropPercent) continue;
            // The damaged copy travels in addition to the original, which carries on below. The
            // receiver has to reject the copy by its checksum and still deliver the payload from
            // the intact one.
            if (Roll() < m_faults.flipPercent) {
                std::string bad = d;
                // Flips exactly one bit. A roll is below 100, so only the first 100 bytes of a
                // longer datagram can be hit.
                bad[size_t(Roll()) % bad.size()] ^= char(1 << (Roll() % 8));
                out.Send(toPort, bad);
                ++flipped;
            }
            // At most one datagram waits per direction, and an empty string means none does. While
            // one is waiting, no hold roll is made and the next datagram that gets through
            // releases it.
            if (held.empty() && Roll() < m_faults.holdPercent) {
                held = d;
                continue;
            }
            out.Send(toPort, d);
            if (Roll() < m_faults.duplicatePercent) {
                out.Send(toPort, d);
                ++duplicated;
            }
            // A held datagram goes after the one that overtook it.
            if (!held.empty()) out.Send(toPort, held);
            held.clear();
        }
        // With nothing left to overtake it, a held datagram leaves with an even chance on each
        // pump. Without this, the last one of a quiet direction would be lost rather than late.
        if (!held.empty() && Roll() < 50) {
            out.Send(toPort, held);
            held.clear();
        }
    }
    int m_portA;
    int m_portB;
    Faults m_faults;
    // Any non-zero start works. It is the same for each relay, so two relays given the same
    // traffic and faults make the same choices.
    uint64_t m_state = 0x9E3779B97F4A7C15ull;
    std::string m_heldToB;
    std::string m_heldToA;
};

class RudpRelay : public NetWorld {
protected:
    // RUDP_PendingCount and RUDP_PeerCount are asked without naming a socket, so anything left
    // from an earlier test would be counted in this one. The state is emptied before the fake
    // clock, set to 1000 seconds, takes over.
    void SetUp() override {
        NetWorld::SetUp();
        RUDP_FreeAll();
        g_fakeNow = int64_t(1000) * 1000000;
        RUDP_SetClock(FakeNow);
    }
    // The clock and the NetworkRudp limits that some tests overwrite are global, so they must be
    // put back before another test runs.
    void TearDown() override {
        RUDP_SetClock(nullptr);
        Network_ResetLimits();
        NetWorld::TearDown();
    }
    // Creates a UDP socket and then switches reliability on with configuration 2; configuration 3
    // switches it off again. The port is given as 0, so tests learn the real one through PortOf.
    int Reliable() {
        Args create;
        create.Num(kSocketUdp).Num(0);
        const int id = int(Call("network_create_socket_ext", create));
        Args config;
        config.Num(2).Num(id);
        Call("network_set_config", config);
        return id;
    }
    // The looked-up socket is used without a check, so the id must belong to a socket that still
    // exists.
    int PortOf(int id) { return platform::SocketLocalPort(Network_SocketForId(id)->handle); }
    // Returns the runtime's own result: the payload size on a reliable socket, the size with the
    // 12-byte header on a plain one, or a negative code. The buffer is deleted straight after the
    // call, so later resends have to come from bytes the sender kept.
    double SendUdp(int id, int toPort, const std::string& bytes) {
        const int buffer = Buffer(bytes);
        Args a;
        a.Num(id).Str("127.0.0.1").Num(toPort).Num(buffer).Num(double(bytes.size()));
        const double sent = Call("network_send_udp", a);
        Buffer_Delete(buffer);
        return sent;
    }
    // Moves time only. Whatever has become due is sent by the next Step, so a test must step after
    // advancing before it looks for datagrams.
    void Advance(double seconds) { g_fakeNow += int64_t(seconds * 1000000.0); }
    // Steps a little while without the fake clock moving.
    void Settle(int ms = 30) {
        // The condition is never met, so this always runs its full stretch of real time. That is
        // what lets a test claim that nothing arrived, which waiting for a condition could not
        // show.
        StepUntil([] { return false; }, ms);
    }
    // Payloads in the order they were posted, counting from the last time the test cleared events.
    std::vector<std::string> DataOf(int id) const {
        std::vector<std::string> out;
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventData && e.Int("id") == id) out.push_back(e.bytes);
        return out;
    }
    std::vector<NetEvent> Disconnects() const {
        std::vector<NetEvent> out;
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventDisconnect) out.push_back(e);
        return out;
    }
};

// A datagram a test's peer got, with the fake time it arrived at.
struct Arrival {
    int64_t at;
    std::string bytes;
};

TEST_F(RudpRelay, DataDatagramOnTheWire) {
    const int a = Reliable();
    RawUdp peer;
    const std::string payload = std::string(100, 'q');
    EXPECT_EQ(SendUdp(a, peer.port, payload), 100);
    EXPECT_EQ(SendUdp(a, peer.port, "second"), 6);
    std::vector<std::string> got;
    // Receiving empties the peer's queue, so the datagrams are gathered across calls until both
    // are there.
    ASSERT_TRUE(StepUntil([&] {
        for (std::string& d : peer.ReceiveAll())
            got.push_back(d);
        return got.size() >= 2;
    }));
    // 12 header bytes and 100 payload bytes, although the send reported only the payload's 100.
    ASSERT_EQ(got[0].size(), 112u);
    for (const std::string& d : got) {
        EXPECT_EQ(WordAt(d, 0), WireCrc(d));
        EXPECT_EQ(WordAt(d, 4), 1u);
    }
    EXPECT_EQ(got[0].substr(12), payload);
    // Numbers go up by one per datagram. The first is taken as found, since the test assumes
    // nothing about where numbering starts.
    EXPECT_EQ(WordAt(got[1], 8), WordAt(got[0], 8) + 1);
    // The peer never acknowledges, so both datagrams are still being kept for resending.
    EXPECT_EQ(RUDP_PendingCount(), 2u);
    // Only the header went: no payload byte was sent.
    EXPECT_EQ(SendUdp(a, peer.port, ""), -4);
}

// Switched off, the socket sends plain framed packets and posts datagrams
// whole, while what it kept stays kept and is still sent again.
TEST_F(RudpRelay, SwitchedOffSendsPlainPacketsAndKeepsWhatItKept) {
    const int a = Reliable();
    RawUdp peer;
    EXPECT_EQ(SendUdp(a, peer.port, "kept"), 4);
    peer.Send(PortOf(a), Datagram(1, 41, "heard"));
    Settle();
    // The datagram sent and the one heard belong to the same address and port, so they share one
    // peer entry.
    ASSERT_EQ(RUDP_PeerCount(), 1u);
    // Throws away the first sending of "kept", so that the next datagram seen is the plain packet.
    peer.ReceiveAll();
    Args off;
    off.Num(3).Num(a);
    Call("network_set_config", off);
    // A plain send counts its header: 12 bytes and the 5 of "plain" make 17.
    EXPECT_EQ(SendUdp(a, peer.port, "plain"), 17);
    // A well-formed reliable datagram. With the mode off it is posted with its header instead of
    // being unwrapped to "whole".
    const std::string again = Datagram(1, 42, "whole");
    peer.Send(PortOf(a), again);
    std::vector<std::string> got;
    ASSERT_TRUE(StepUntil([&] {
        for (std::string& d : peer.ReceiveAll())
            got.push_back(d);
        return !got.empty() && DataOf(a).size() >= 2;
    }));
    EXPECT_EQ(got[0], SockPacket("plain"));
    EXPECT_EQ(DataOf(a), (std::vector<std::string>{"heard", again}));
    // Both lists are kept: the data datagram and the acknowledgement owed
    // for number 41 go out in their time.
    EXPECT_EQ(RUDP_PeerCount(), 1u);
    // Only "kept" is waiting; the plain packet was not added to the list.
    EXPECT_EQ(RUDP_PendingCount(kRudpData), 1u);
    // Far enough to pass both the acknowledgement delay of about one second and the resend delay
    // of about three.
    Advance(3.5);
    got.clear();
    ASSERT_TRUE(StepUntil([&] {
        for (std::string& d : peer.ReceiveAll())
            got.push_back(d);
        return got.size() >= 2;
    }));
    std::set<uint32_t> types;
    for (const std::string& d : got)
        types.insert(WordAt(d, 4));
    EXPECT_EQ(types, (std::set<uint32_t>{1, 2}));
}

TEST_F(RudpRelay, BadAndRepeatedDatagramsPostNothing) {
    const int a = Reliable();
    RawUdp peer;
    const std::string from = "127.0.0.1:" + std::to_string(peer.port);
    // Offset 14 is the third payload byte, so "flipped" becomes "flIpped" while the checksum still
    // describes the old text.
    std::string flipped = Datagram(1, 0x70000002, "flipped");
    flipped[14] ^= 0x20;
    const std::string good = Datagram(1, 0x70000001, "first");
    struct Case {
        const char* name;
        std::string datagram;
        const char* event; // the payload posted, or nullptr
        std::string line;  // on the console, or empty
    };
    // The cases run in order against one socket and one peer, and the second is a repeat only
    // because the first was accepted. The console prints numbers in decimal, so 0x70000001 appears
    // as 1879048193. The short ones miss by a single byte: 11 of the 12 header bytes, and 7 of the
    // 8 an unsequenced datagram needs.
    const Case cases[] = {
        {"new data", good, "first", ""},
        {"the same again", good, nullptr, "Already received packet 1879048193 from " + from + "\n"},
        {"a flipped byte", flipped, nullptr,
         "RELY: crc on incoming packet from " + from + " does not match, discarding!\n"},
        {"an unknown type", Datagram(7, 0x70000003, "x"), nullptr,
         "RELY: malformed packet from " + from + " (unknown type).  discarding!\n"},
        {"shorter than a header", Datagram(1, 0x70000004, "").substr(0, 11), nullptr,
         "RELY: malformed packet from " + from + " (too short).  discarding!\n"},
        {"unsequenced, short", SockU32(0) + SockU32(0).substr(0, 3), nullptr,
         "RELY: malformed packet from " + from + " (too short).  discarding!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        peer.Send(PortOf(a), c.datagram);
        Settle();
        EXPECT_EQ(DataOf(a), c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        if (!c.line.empty()) {
            EXPECT_NE(CapturedLog().find(c.line), std::string::npos) << CapturedLog();
        }
    }
    // An unsequenced datagram carries its payload from offset 8, unchecked
    // for repeats.
    std::string plain = SockU32(0) + SockU32(0) + "plain";
    // The checksum is worked out while its own field is still zero and is written in afterwards.
    plain.replace(0, 4, SockU32(WireCrc(plain)));
    events.clear();
    peer.Send(PortOf(a), plain);
    peer.Send(PortOf(a), plain);
    Settle();
    EXPECT_EQ(DataOf(a), (std::vector<std::string>{"plain", "plain"}));
}

// The numbers one acknowledgement of the socket's carries.
std::vector<uint32_t> RudpRelay_Acked(const std::string& ack) {
    // Reads whole words after the 12-byte header. A datagram with nothing after the header gives
    // an empty list, and a trailing piece shorter than four bytes is ignored.
    std::vector<uint32_t> numbers;
    for (size_t at = 12; at + 4 <= ack.size(); at += 4)
        numbers.push_back(WordAt(ack, at));
    return numbers;
}

// A repeat is acknowledged again (the sender resends only because our
// acknowledgement did not reach it), and a sender that restarts on its
// port, numbering from 1 again, is heard: its datagrams carry other bytes
// under the numbers of its last run.
TEST_F(RudpRelay, RepeatsAreAcknowledgedAgainAndARestartedSenderIsHeard) {
    const int a = Reliable();
    RawUdp peer;
    const std::string from = "127.0.0.1:" + std::to_string(peer.port);
    // What the socket's next acknowledgements say (their resends left out).
    std::set<uint32_t> seen;
    // Advancing 1.1 seconds lets the owed acknowledgement go out. Unacknowledged ones are also
    // resent under their old number, so each is counted only the first time its own number, at
    // offset 8, is seen.
    auto acknowledged = [&] {
        Advance(1.1);
        Settle();
        std::vector<uint32_t> numbers;
        for (const std::string& ack : peer.ReceiveOfType(2))
            if (seen.insert(WordAt(ack, 8)).second)
                for (uint32_t n : RudpRelay_Acked(ack))
                    numbers.push_back(n);
        return numbers;
    };
    peer.Send(PortOf(a), Datagram(1, 1, "one-a"));
    peer.Send(PortOf(a), Datagram(1, 2, "one-b"));
    Settle();
    EXPECT_EQ(acknowledged(), (std::vector<uint32_t>{1, 2}));
    // Our acknowledgement was lost: the sender resends 2, twice.
    peer.Send(PortOf(a), Datagram(1, 2, "one-b"));
    // Two repeats arriving before the next acknowledgement put the number 2 in it once, not twice.
    peer.Send(PortOf(a), Datagram(1, 2, "one-b"));
    Settle();
    EXPECT_NE(CapturedLog().find("Already received packet 2 from " + from + "\n"), std::string::npos);
    EXPECT_EQ(acknowledged(), (std::vector<uint32_t>{2}));
    // The sender restarts on its port and numbers from 1 again.
    const std::set<uint32_t> earlier = seen;
    // Numbers 1 and 2 return with different bytes, which is what tells a restart from a repeat.
    // Number 3 was not used before.
    for (uint32_t n = 1; n <= 3; ++n)
        peer.Send(PortOf(a), Datagram(1, n, "two-" + std::to_string(n)));
    Settle();
    EXPECT_NE(CapturedLog().find("RELY: " + from + " numbers its packets afresh\n"), std::string::npos);
    EXPECT_EQ(DataOf(a), (std::vector<std::string>{"one-a", "one-b", "two-1", "two-2", "two-3"}));
    EXPECT_EQ(acknowledged(), (std::vector<uint32_t>{1, 2, 3}));
    // Its own repeats are still repeats.
    peer.Send(PortOf(a), Datagram(1, 2, "two-2"));
    Settle();
    EXPECT_EQ(DataOf(a).size(), 5u);
    EXPECT_EQ(acknowledged(), (std::vector<uint32_t>{2}));
    // What acknowledged the earlier run is not resent to the new one: it
    // would cancel the new datagrams of those numbers. The new run's
    // acknowledgements are, until it acknowledges them.
    Advance(3.5);
    Settle();
    size_t resent = 0;
    for (const std::string& ack : peer.ReceiveOfType(2)) {
        EXPECT_EQ(earlier.count(WordAt(ack, 8)), 0u) << RudpRelay_Acked(ack).size();
        ++resent;
    }
    // The loop above would also pass with no acknowledgements at all, so at least one resend is
    // required.
    EXPECT_GT(resent, 0u);
}

TEST_F(RudpRelay, ResendsUntilTheRightPeerAcknowledges) {
    const int a = Reliable();
    RawUdp peer;
    RawUdp stranger;
    EXPECT_EQ(SendUdp(a, peer.port, "keep me"), 7);
    std::vector<std::string> first;
    ASSERT_TRUE(StepUntil([&] { return !(first = peer.ReceiveOfType(1)).empty(); }));
    const uint32_t sequence = WordAt(first[0], 8);
    // An acknowledgement from another address cancels nothing.
    stranger.Send(PortOf(a), Datagram(2, 0x71000001, Numbers({sequence})));
    Settle();
    struct Moment {
        double after; // seconds since the first send
        size_t copies;
    };
    // A resend is due about three seconds after the last sending, not at fixed multiples of three.
    // The copy seen at 3.05 makes the next one due near 6.05, so 6.0 still shows none and 6.2
    // shows one.
    const Moment moments[] = {{2.9, 0}, {3.05, 1}, {6.0, 0}, {6.2, 1}};
    double now = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.after);
        // Moments count from the first send, so only the difference is added: 2.9, then 0.15, 2.95
        // and 0.2 seconds.
        Advance(m.after - now);
        now = m.after;
        Settle();
        const std::vector<std::string> copies = peer.ReceiveOfType(1);
        ASSERT_EQ(copies.size(), m.copies);
        for (const std::string& copy : copies)
            EXPECT_EQ(copy, first[0]);
    }
    // The right peer's acknowledgement ends the resends.
    peer.Send(PortOf(a), Datagram(2, 0x71000002, Numbers({sequence})));
    Settle();
    // Each advance is longer than the resend delay, so a datagram still being kept would show up
    // within these four rounds.
    for (int i = 0; i < 4; ++i) {
        Advance(3.1);
        Settle(10);
    }
    EXPECT_TRUE(peer.ReceiveOfType(1).empty());
}

TEST_F(RudpRelay, TwoHundredFiftyFourthNumberFlushesAtOnce) {
    const int a = Reliable();
    RawUdp peer;
    std::vector<uint32_t> sent;
    auto sendData = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const uint32_t number = 5000 + uint32_t(sent.size());
            sent.push_back(number);
            peer.Send(PortOf(a), Datagram(1, number, "n"));
        }
        // Waits until each datagram has been posted, so the count of owed numbers is exact before
        // silence is checked. A failed assertion here leaves only the lambda, not the test.
        ASSERT_TRUE(StepUntil([&] { return DataOf(a).size() == sent.size(); }));
    };
    // The fake clock stands still throughout this test, so no timer can send the acknowledgement
    // and only the count of owed numbers can.
    sendData(253);
    Settle();
    EXPECT_TRUE(peer.ReceiveOfType(2).empty());
    sendData(1);
    std::vector<std::string> acks;
    ASSERT_TRUE(StepUntil([&] { return !(acks = peer.ReceiveOfType(2)).empty(); }));
    ASSERT_EQ(acks.size(), 1u);
    // A full acknowledgement is 12 + 254 * 4 = 1028 bytes.
    ASSERT_EQ(acks[0].size(), 12 + 254 * 4u);
    std::vector<uint32_t> numbers;
    for (size_t at = 12; at < acks[0].size(); at += 4)
        numbers.push_back(WordAt(acks[0], at));
    EXPECT_EQ(numbers, sent);
}

TEST_F(RudpRelay, AcknowledgementsOfAcknowledgementsAboutOnceASecond) {
    const int a = Reliable();
    const int b = Reliable();
    LossyRelay relay(PortOf(a), PortOf(b), {});
    // A sends to the relay's port, not to B's, and B's answers come back from that same port.
    EXPECT_EQ(SendUdp(a, relay.toB.port, "hello"), 5);
    const int64_t start = g_fakeNow;
    while (g_fakeNow - start <= 5000000) {
        // Several rounds per tenth of a second let a datagram cross the relay and be handled
        // before the clock moves, so the times recorded reflect the timers and not the polling.
        for (int i = 0; i < 3; ++i) {
            relay.Pump();
            Step();
        }
        Advance(0.1);
    }
    EXPECT_EQ(DataOf(b), std::vector<std::string>{"hello"});
    // The single data datagram starts an exchange in which acknowledgements are acknowledged in
    // turn. The bounds check that both directions keep going without growing into a flood.
    for (const auto* seen : {&relay.seenToA, &relay.seenToB}) {
        std::vector<int64_t> acks;
        for (const LossyRelay::Seen& s : *seen)
            if (s.type == 2) acks.push_back(s.at);
        EXPECT_GE(acks.size(), 3u);
        EXPECT_LE(acks.size(), 5u);
        for (size_t i = 1; i < acks.size(); ++i) {
            EXPECT_GT(acks[i] - acks[i - 1], 1000000);
            EXPECT_LT(acks[i] - acks[i - 1], 1600000);
        }
    }
}

TEST_F(RudpRelay, LossyRelayDeliversEveryPayloadOnceUnaltered) {
    const int a = Reliable();
    const int b = Reliable();
    LossyRelay relay(PortOf(a), PortOf(b), {15, 10, 10, 15});
    std::vector<std::string> toB, toA;
    for (int i = 0; i < 40; ++i) {
        std::string payload = "to B #" + std::to_string(i) + ":";
        // The lengths run from 0 to 273 extra bytes and the filler letter changes with each
        // payload, so a mixed-up or truncated one cannot pass for another.
        payload += std::string(size_t(i * 7 % 300), char('a' + i % 26));
        toB.push_back(payload);
        EXPECT_EQ(SendUdp(a, relay.toB.port, payload), double(payload.size()));
        if (i % 4 == 0) {
            toA.push_back("to A #" + std::to_string(i));
            SendUdp(b, relay.toA.port, toA.back());
        }
    }
    // Compares as multisets because the relay reorders datagrams and order is not promised. A
    // missing, altered or doubly delivered payload still makes them differ.
    auto delivered = [&] {
        std::multiset<std::string> gotB, gotA;
        for (const std::string& s : DataOf(b))
            gotB.insert(s);
        for (const std::string& s : DataOf(a))
            gotA.insert(s);
        return gotB == std::multiset<std::string>(toB.begin(), toB.end()) &&
               gotA == std::multiset<std::string>(toA.begin(), toA.end());
    };
    int rounds = 0;
    // At a quarter second per round this allows 100 seconds of fake time, enough for many resends
    // of a datagram that keeps being lost.
    while (!delivered() && rounds++ < 400) {
        relay.Pump();
        Step();
        relay.Pump();
        Step();
        Advance(0.25);
    }
    ASSERT_TRUE(delivered()) << "after " << rounds << " rounds";
    // Late resends and repeats change nothing; every data datagram ends
    // up acknowledged.
    for (int i = 0; i < 60; ++i) {
        relay.Pump();
        Step();
        Advance(0.25);
    }
    EXPECT_TRUE(delivered());
    // The last 6 of the 15 extra seconds span about two resend delays, so data still
    // unacknowledged would have been seen here.
    const int64_t quietFrom = g_fakeNow - 6000000;
    for (const auto* seen : {&relay.seenToA, &relay.seenToB})
        for (const LossyRelay::Seen& s : *seen)
            if (s.at >= quietFrom) {
                EXPECT_NE(s.type, 1u);
            }
    // Shows that the seeded faults really occurred; without them the test would pass on a clean
    // link and prove little.
    EXPECT_GT(relay.flipped, 0);
    EXPECT_GT(relay.duplicated, 0);
    const std::string log = CapturedLog();
    EXPECT_NE(log.find("RELY: crc on incoming packet from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("Already received packet "), std::string::npos);
}

TEST_F(RudpRelay, PeerThatNeverAcknowledgesIsDroppedOnce) {
    struct Case {
        const char* name;
        int maxResends;
        int timeoutMs;
        size_t dataCopies; // first sending included
    };
    // Each case puts the other limit out of reach. Three resends plus the first sending make 4
    // copies. With seven seconds, copies leave at about 0, 3 and 6 seconds and the drop comes
    // before the next, making 3.
    const Case cases[] = {
        {"after three resends", 3, 600000, 4},
        {"seven seconds after the first sending", 1000, 7000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RUDP_FreeAll();
        events.clear();
        CapturedLog().clear();
        NetworkRudpMaxResends = c.maxResends;
        NetworkRudpResendTimeout = c.timeoutMs;
        const int a = Reliable();
        RawUdp peer;
        // The peer talks once, so we owe it an acknowledgement as well.
        peer.Send(PortOf(a), Datagram(1, 0x72000001, "hi"));
        ASSERT_TRUE(StepUntil([&] { return DataOf(a).size() == 1; }));
        EXPECT_EQ(SendUdp(a, peer.port, "keep"), 4);
        std::vector<Arrival> arrivals;
        int64_t droppedAt = -1;
        // 160 quarter seconds are 40 seconds, well beyond either limit, so a second disconnect or
        // a late datagram would have time to appear.
        for (int i = 0; i < 160; ++i) {
            Advance(0.25);
            Step();
            for (std::string& d : peer.ReceiveAll())
                arrivals.push_back({g_fakeNow, std::move(d)});
            if (droppedAt < 0 && !Disconnects().empty()) droppedAt = g_fakeNow;
        }
        const std::vector<NetEvent> gone = Disconnects();
        // Both a data datagram and an acknowledgement were waiting on this peer, yet the socket
        // reports the loss once.
        ASSERT_EQ(gone.size(), 1u);
        EXPECT_EQ(gone[0].Int("id"), a);
        EXPECT_EQ(gone[0].Int("socket"), a);
        EXPECT_EQ(gone[0].Int("port"), PortOf(a));
        EXPECT_EQ(gone[0].Int("other_port"), peer.port);
        EXPECT_EQ(gone[0].map.at("ip"), "127.0.0.1");
        size_t dataCopies = 0, acks = 0;
        for (const Arrival& arrival : arrivals) {
            // Strictly earlier: even the step that drops the peer may not send it a last datagram.
            EXPECT_LT(arrival.at, droppedAt) << "a datagram after the peer was dropped";
            const uint32_t type = WordAt(arrival.bytes, 4);
            dataCopies += type == kRudpData && arrival.bytes.substr(12) == "keep";
            acks += type == kRudpAck;
        }
        EXPECT_EQ(dataCopies, c.dataCopies);
        EXPECT_GE(acks, 2u);
        EXPECT_EQ(RUDP_PendingCount(), 0u);
        EXPECT_EQ(RUDP_PeerCount(), 0u);
        const std::string line = "RELY: no acknowledgement from 127.0.0.1:" + std::to_string(peer.port);
        EXPECT_NE(CapturedLog().find(line), std::string::npos) << CapturedLog();
        Network_FreeAll();
    }
}

TEST_F(RudpRelay, PeersThatAcknowledgeAreNeverDropped) {
    // Tight limits on purpose. The 20 seconds below are four times the timeout, so a peer whose
    // acknowledgements did not count as signs of life would be dropped.
    NetworkRudpMaxResends = 1;
    NetworkRudpResendTimeout = 5000;
    const int a = Reliable();
    const int b = Reliable();
    LossyRelay relay(PortOf(a), PortOf(b), {});
    EXPECT_EQ(SendUdp(a, relay.toB.port, "hello"), 5);
    const int64_t start = g_fakeNow;
    while (g_fakeNow - start <= 20000000) {
        for (int i = 0; i < 3; ++i) {
            relay.Pump();
            Step();
        }
        Advance(0.1);
    }
    EXPECT_EQ(DataOf(b), std::vector<std::string>{"hello"});
    EXPECT_TRUE(Disconnects().empty());
    // Acknowledgements still go both ways at the end.
    for (const auto* seen : {&relay.seenToA, &relay.seenToB}) {
        ASSERT_FALSE(seen->empty());
        EXPECT_EQ(seen->back().type, kRudpAck);
        EXPECT_GT(seen->back().at, g_fakeNow - 2000000);
    }
}

TEST_F(RudpRelay, ResendsToOneAddressStayWithinItsBudget) {
    // With 500-byte datagrams this budget allows 8 resends a second. The two limits below are set
    // far out of reach so that no peer is dropped while its datagrams wait their turn.
    NetworkRudpResendBytes = 4000;
    NetworkRudpMaxResends = 1000;
    NetworkRudpResendTimeout = 600000;
    const int a = Reliable();
    // Two ports of one address share the address's budget.
    RawUdp first, second;
    const std::string payload(488, 'p'); // 500-byte datagrams
    std::set<uint32_t> unacknowledged;
    for (int i = 0; i < 100; ++i) {
        SendUdp(a, i % 2 ? second.port : first.port, payload);
    }
    std::vector<Arrival> resends;
    // All 100 first sendings, 50000 bytes, are collected before the clock moves, so the budget
    // holds back resends and not first sendings.
    for (const RawUdp* peer : {&first, &second})
        for (std::string& d : peer->ReceiveAll())
            unacknowledged.insert(WordAt(d, 8));
    ASSERT_EQ(unacknowledged.size(), 100u);
    for (int i = 0; i < 300; ++i) {
        Advance(0.1);
        Step();
        for (const RawUdp* peer : {&first, &second})
            for (std::string& d : peer->ReceiveAll())
                resends.push_back({g_fakeNow, std::move(d)});
    }
    ASSERT_FALSE(resends.empty());
    std::set<uint32_t> resent;
    size_t largestSecond = 0;
    // Measures the one-second window that opens at each resend. The busiest window can always be
    // taken to start at a datagram, so checking these finds the true peak, including bursts across
    // a whole-second boundary.
    for (const Arrival& from : resends) {
        size_t bytes = 0;
        for (const Arrival& r : resends)
            if (r.at >= from.at && r.at < from.at + 1000000) bytes += r.bytes.size();
        largestSecond = std::max(largestSecond, bytes);
        resent.insert(WordAt(from.bytes, 8));
    }
    EXPECT_LE(largestSecond, 4000u);
    // What did not fit waited rather than being lost: every datagram went
    // out again, at the budget's pace.
    EXPECT_EQ(resent, unacknowledged);
    // Waiting for the budget removes nothing from the list, and neither peer acknowledged
    // anything.
    EXPECT_EQ(RUDP_PendingCount(), 100u);
    // Of the 30 seconds, the first 3 pass before a resend is due. The other 27 at 8 a second give
    // 216, less one second's worth of slack: at least 208.
    EXPECT_GE(resends.size(), size_t(27 * 8 - 8));
    EXPECT_TRUE(Disconnects().empty());
}

TEST_F(RudpRelay, NumberZeroFromANewSenderIsDeliveredOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> before; // what the sender sent first
    };
    // Zero is also what an unset "last number" would look like, so it must not be taken for a
    // repeat whether the sender is unknown, has sent a higher number or has only acknowledged.
    const Case cases[] = {
        {"as its first datagram", {}},
        {"after a later number", {Datagram(1, 7, "seven")}},
        {"after an acknowledgement", {Datagram(2, 5, "")}},
    };
    const int a = Reliable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case has its own port, so the one socket treats it as a sender with
        // its own numbering.
        RawUdp peer;
        for (const std::string& d : c.before)
            peer.Send(PortOf(a), d);
        Settle();
        // Cleared after the earlier datagrams were handled, so that "seven" and its console output
        // do not count below.
        events.clear();
        CapturedLog().clear();
        const std::string zero = Datagram(1, 0, "zero");
        peer.Send(PortOf(a), zero);
        Settle();
        EXPECT_EQ(DataOf(a), std::vector<std::string>{"zero"});
        EXPECT_EQ(CapturedLog().find("Already received packet"), std::string::npos) << CapturedLog();
        // The second copy is a real repeat: it must add no event and must name number 0 on the
        // console.
        peer.Send(PortOf(a), zero);
        Settle();
        EXPECT_EQ(DataOf(a), std::vector<std::string>{"zero"});
        const std::string line = "Already received packet 0 from 127.0.0.1:" + std::to_string(peer.port) + "\n";
        EXPECT_NE(CapturedLog().find(line), std::string::npos) << CapturedLog();
    }
}

} // namespace
} // namespace socktest
