// Servers and packet framing against peers on loopback: the test's own
// plain sockets for byte-exact streams, Python's standard library for
// independent ones.
#include "net/NetTestSupport.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#ifdef RUNNER_PROGRAM
#include "support/AssemblyGame.h"
#include "vm/support/CallScript.h"
#endif

#include <netinet/in.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace socktest {
namespace {

class SocketServerTest : public NetWorld {};

TEST_F(SocketServerTest, FramedStreamsAreCutIntoPacketsWhereverTheyBreak) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> payloads;
    };
    const std::string one = SockPacket("hello"), two = SockPacket("world!");
    const Case cases[] = {
        {"split in the payload", {one.substr(0, 14), one.substr(14)}, {"hello"}},
        // A raw server's client: each read is the peer's own bytes, a
        // header's start too (the rest has no header of its own).
        {"split in the header", {one.substr(0, 5), one.substr(5)}, {one.substr(0, 5), one.substr(5)}},
        {"two in one read", {one + two}, {"hello", "world!"}},
        {"one and a half", {one + two.substr(0, 9), two.substr(9)}, {"hello", two.substr(0, 9), two.substr(9)}},
        {"empty payload", {SockPacket("")}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const int server = Server(0, 4, true);
        ASSERT_GE(server, 0);
        PlainClient client(ServerPort(server));
        ASSERT_TRUE(StepUntilEvents(1));
        for (const std::string& w : c.writes) {
            client.Send(w);
            // Each write reaches the server in a pass of its own.
            const size_t before = events.size();
            StepUntil([&] { return events.size() > before; }, 200);
        }
        ASSERT_TRUE(StepUntilEvents(1 + c.payloads.size()));
        std::vector<std::string> got;
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventData) {
                got.push_back(e.bytes);
                EXPECT_EQ(e.Int("size"), int(e.bytes.size()));
            }
        EXPECT_EQ(got, c.payloads);
        Args destroy;
        destroy.Num(server);
        Call("network_destroy", destroy);
    }
}

TEST_F(SocketServerTest, ARawReadIsOneEventAndAHugeHeaderClosesTheConnection) {
    const int server = Server(0, 4, true);
    PlainClient client(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    client.Send("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[1].bytes, "GET / HTTP/1.0\r\n\r\n");

    // A header announcing a gigabyte: the connection goes, nothing is kept.
    client.Send(SockU32(0xDEADC0DE) + SockU32(12) + SockU32(1u << 30) + "x");
    ASSERT_TRUE(StepUntilEvents(3));
    EXPECT_EQ(events[2].Type(), kNetEventDisconnect);
    EXPECT_EQ(Network_CountInUse(), 1);
    // A header whose size runs past the bytes posts only the bytes there.
    const std::string lying = SockU32(0xDEADC0DE) + SockU32(12) + SockU32(3) + "abc";
    kxSocket probe(kSocketTcp);
    probe.id = -1;
    probe.PostData(lying.size() - 1, reinterpret_cast<const uint8_t*>(lying.data()));
    Async_DispatchPending();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].bytes, "ab");
}

// The sign-in's listener: a browser-like client sends its redirect, the
// script answers with network_send_raw.
TEST_F(SocketServerTest, HttpClientRedirectReachesARawServerAndGetsTheAnswer) {
    const int server = Server(0, 4, true);
    ASSERT_GE(server, 0);
    PythonPeer peer(root,
                    "import http.client, sys\n"
                    "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
                    "c.request('GET', '/?code=X&state=Y')\n"
                    "r = c.getresponse()\n"
                    "print(r.status, r.getheader('Location'))\n"
                    "c.close()\n",
                    std::to_string(ServerPort(server)));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[0].Type(), kNetEventConnect);
    EXPECT_EQ(events[0].Int("id"), server);
    EXPECT_EQ(events[0].map.at("ip"), "127.0.0.1");
    EXPECT_EQ(events[0].Int("port"), ServerPort(server));
    ASSERT_EQ(events[1].Type(), kNetEventData);
    EXPECT_EQ(events[1].bytes.rfind("GET /?code=X&state=Y HTTP/1.1\r\n", 0), 0u) << events[1].bytes;
    const int client = events[1].Int("id");
    EXPECT_EQ(client, events[0].Int("socket"));

    const int answer = Buffer("HTTP/1.1 301 Moved Permanently\r\nLocation: https://example.invalid/done\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
    Args send;
    send.Num(client).Num(answer).Num(Buffer_Get(answer)->size);
    EXPECT_EQ(Call("network_send_raw", send), Buffer_Get(answer)->size);
    ASSERT_TRUE(StepUntilEvents(3));
    EXPECT_EQ(Types(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(events[2].Int("socket"), client);
    peer.Join();
    EXPECT_EQ(peer.output, "301 https://example.invalid/done\n");
}

TEST_F(SocketServerTest, ClientsBeyondTheLimitAreToldGoodbye) {
    const int server = Server(0, 1, true);
    PlainClient first(ServerPort(server));
    ASSERT_TRUE(StepUntilEvents(1));
    PlainClient second(ServerPort(server));
    std::string refusal;
    std::thread reader([&] { refusal = second.Receive(16); });
    StepUntil([&] { return Network_CountInUse() > 2; }, 300);
    reader.join();
    EXPECT_EQ(refusal, "QV:BYE");
    EXPECT_EQ(Network_CountInUse(), 2);
    first.Send("still here");
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[1].bytes, "still here");
}

// Connections the server closed first wait in TIME_WAIT on its port; the
// next server on that port (as the sign-in listener's next flow opens)
// still binds it, while a live listener there is still refused.
TEST_F(SocketServerTest, APortIsFreeAgainAfterTheServerClosedItsClientsFirst) {
    const int server = Server(0, 2, true);
    const int port = ServerPort(server);
    {
        PlainClient client(port);
        ASSERT_TRUE(StepUntilEvents(1));
        Args closing;
        closing.Num(events[0].Int("socket"));
        Call("network_destroy", closing);
        EXPECT_EQ(client.Receive(1), "");
    }
    Args a;
    a.Num(0).Num(port).Num(2);
    EXPECT_LT(Call("network_create_server_raw", a), 0);
    Args closing;
    closing.Num(server);
    Call("network_destroy", closing);
    const double again = Call("network_create_server_raw", a);
    EXPECT_GE(again, 0);
}

// The raw server takes a fourth argument, the loopback-only flag, and no
// other count.
TEST_F(SocketServerTest, ARawServerTakesThreeOrFourArguments) {
    struct Case {
        std::vector<double> arguments;
        bool made;
    } cases[] = {
        {{0, 0, 2}, true},
        {{0, 0, 2, 1}, true},
        {{0, 0, 2, 0}, true},
        {{0, 0}, false},
        {{0, 0, 2, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        Args a;
        for (double v : c.arguments)
            a.Num(v);
        double id = -1;
        if (c.made) {
            id = Call("network_create_server_raw", a);
            EXPECT_GE(id, 0);
        } else {
            EXPECT_STREQ(Raise([&] { id = Call("network_create_server_raw", a); }).Message(),
                         "Illegal argument count");
        }
        if (id >= 0) {
            Args closing;
            closing.Num(id);
            Call("network_destroy", closing);
        }
    }
}

// A server made on port 0 tells the port the system gave it, and a client
// reaches it there; ids that hold no server have no port.
TEST_F(SocketServerTest, AServerOnPortZeroTellsThePortItGot) {
    for (const int kind : {0, 1, 6}) {
        SCOPED_TRACE(kind);
        const int server = Server(kind, 2, true);
        ASSERT_GE(server, 0);
        Args asked;
        asked.Num(server);
        const double port = Call("network_server_port", asked);
        EXPECT_GT(port, 0);
        EXPECT_EQ(port, ServerPort(server));
        Call("network_destroy", asked);
        EXPECT_EQ(Call("network_server_port", asked), -1) << "a destroyed server";
    }
    const int server = Server(0, 2, true);
    Args asked;
    asked.Num(server);
    events.clear();
    PlainClient client(int(Call("network_server_port", asked)));
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Type(), kNetEventConnect);
    Args make;
    make.Num(0);
    const int socket = int(Call("network_create_socket", make));
    ASSERT_GE(socket, 0);
    for (const int id : {socket, events[0].Int("socket"), 1023, -1, 1024})
        EXPECT_EQ(Call("network_server_port", Args().Num(id)), -1) << id;
}

// The address of a data event follows its datagram's sender even when
// senders take turns: the text kept for the socket's events is not reused
// once it differs.
TEST_F(SocketServerTest, EachDatagramsEventCarriesItsOwnSendersAddress) {
    const int server = Server(kSocketUdp, 4, false);
    ASSERT_GE(server, 0);
    const uint32_t first = platform::SocketLoopbackAddress(), second = htonl(INADDR_LOOPBACK + 1);
    platform::SocketHandle senders[2];
    for (int i = 0; i < 2; ++i) {
        senders[i] = platform::SocketCreate(true);
        ASSERT_EQ(platform::SocketBind(senders[i], i == 0 ? first : second, 0), 0);
    }
    // All sent before the server's pass: one pass reads them in turn.
    const std::vector<int> order = {1, 0, 0, 1, 0};
    for (size_t n = 0; n < order.size(); ++n) {
        const std::string payload = "d" + std::to_string(n);
        ASSERT_EQ(platform::SocketSendTo(senders[order[n]], payload.data(), payload.size(), first, ServerPort(server)),
                  long(payload.size()));
    }
    ASSERT_TRUE(StepUntilEvents(order.size()));
    ASSERT_EQ(events.size(), order.size());
    for (size_t n = 0; n < order.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(events[n].bytes, "d" + std::to_string(n));
        EXPECT_EQ(events[n].map.at("ip"), order[n] == 0 ? "127.0.0.1" : "127.0.0.2");
    }
    for (platform::SocketHandle h : senders)
        platform::SocketClose(h);
}

TEST_F(SocketServerTest, UdpServerAndSocketGetDatagramsWithTheSender) {
    const int server = Server(1, 4, false);
    ASSERT_GE(server, 0);
    // The listening socket's port follows each datagram's sender from now on.
    const int serverPort = ServerPort(server);
    PythonPeer peer(root,
                    "import socket, sys\n"
                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                    "s.bind(('127.0.0.1', 0))\n"
                    "print(s.getsockname()[1], flush=True)\n"
                    "s.sendto(b'', ('127.0.0.1', int(sys.argv[1])))\n"
                    "s.sendto(b'ping', ('127.0.0.1', int(sys.argv[1])))\n",
                    std::to_string(serverPort));
    peer.Join();
    ASSERT_TRUE(StepUntilEvents(2));
    const std::string senderPort = peer.output.substr(0, peer.output.find('\n'));
    EXPECT_EQ(events[0].bytes, "");
    EXPECT_EQ(events[1].bytes, "ping");
    for (const NetEvent& e : events) {
        EXPECT_EQ(e.Type(), kNetEventData);
        EXPECT_EQ(e.Int("id"), server);
        EXPECT_EQ(e.map.at("ip"), "127.0.0.1");
        EXPECT_EQ(e.map.at("port"), senderPort);
    }

    // A UDP socket sends framed and raw datagrams to the server.
    Args make;
    make.Num(1);
    const int socket = int(Call("network_create_socket", make));
    const int buffer = Buffer("data");
    Args framed;
    framed.Num(socket).Str("localhost").Num(serverPort).Num(buffer).Num(4);
    EXPECT_EQ(Call("network_send_udp", framed), 16);
    Args raw;
    raw.Num(socket).Str("127.0.0.1").Num(serverPort).Num(buffer).Num(99);
    EXPECT_EQ(Call("network_send_udp_raw", raw), 4);
    Args nowhere;
    nowhere.Num(socket).Str("no such host.invalid").Num(9).Num(buffer).Num(4);
    // A host that does not resolve is a failed send.
    EXPECT_EQ(Call("network_send_udp_raw", nowhere), -2);
    EXPECT_NE(CapturedLog().find("host 'no such host.invalid' does not resolve, nothing sent."), std::string::npos);
    Args negative;
    negative.Num(socket).Str("127.0.0.1").Num(9).Num(buffer).Num(-1);
    EXPECT_EQ(Call("network_send_udp_raw", negative), -1);
    ASSERT_TRUE(StepUntilEvents(4));
    EXPECT_EQ(events[2].bytes, "data");
    EXPECT_EQ(events[3].bytes, "data");
}

// A client's stream that announces a packet beyond the cap can no longer be
// cut into packets: the connection goes with a disconnect event, and nothing
// the peer sends after it becomes an event.
TEST_F(SocketServerTest, AClientsStreamThatBreaksIsClosed) {
    const RawLink link = ConnectRawClient();
    ASSERT_NE(link.peer, platform::kInvalidSocket);
    const platform::SocketHandle peer = link.peer;
    const int socket = link.socket;
    const std::string before =
        SockPacket("first") + SockU32(0xDEADC0DE) + SockU32(12) + SockU32(1u << 30) + "x";
    platform::SocketSend(peer, before.data(), before.size());
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[0].bytes, "first");
    EXPECT_EQ(events[1].Type(), kNetEventDisconnect);
    EXPECT_EQ(events[1].Int("socket"), socket);
    EXPECT_NE(CapturedLog().find("packet too large or malformed, closing"), std::string::npos);
    const std::string after = "the rest of the payload";
    platform::SocketSend(peer, after.data(), after.size());
    StepUntil([] { return false; }, 300);
    EXPECT_EQ(events.size(), 2u);
    platform::SocketClose(peer);
    platform::SocketClose(link.listener);
}

// A listener whose queue is full drops further connects unanswered: the
// connect waits out the connect time-out (300 ms here) and fails,
// synchronously with "Socket timeout connecting", stepwise with its event
// saying 0. A port that refuses ends a stepwise connect at once.
TEST_F(SocketServerTest, AConnectNobodyAnswersWaitsOutTheTimeOut) {
    struct Case {
        const char* builtin;
        bool stepwise;
        bool listening; // else the port refuses
        int timeoutMs;
        int atLeastMs, belowMs;
    };
    const Case cases[] = {
        {"network_connect_raw", false, true, 300, 290, 5000},
        {"network_connect_raw_async", true, true, 300, 290, 5000},
        {"network_connect_raw_async", true, false, 5000, 0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + (c.listening ? ", unanswered" : ", refused"));
        events.clear();
        CapturedLog().clear();
        const platform::SocketHandle listener = platform::SocketCreate(false);
        ASSERT_EQ(platform::SocketBind(listener, platform::SocketLoopbackAddress(), 0), 0);
        const int port = platform::SocketLocalPort(listener);
        std::unique_ptr<PlainClient> filler;
        if (c.listening) {
            ASSERT_EQ(platform::SocketListen(listener, 0), 0);
            // The one connection the queue holds, never accepted.
            filler = std::make_unique<PlainClient>(port);
            ASSERT_TRUE(filler->connected);
        }
        Args timeout;
        timeout.Num(0).Num(c.timeoutMs);
        Call("network_set_config", timeout);
        Args make;
        make.Num(0);
        const int socket = int(Call("network_create_socket", make));
        Args connect;
        connect.Num(socket).Str("127.0.0.1").Num(port);
        const auto start = std::chrono::steady_clock::now();
        const double result = Call(c.builtin, connect);
        if (c.stepwise) {
            EXPECT_GE(result, 0);
            ASSERT_TRUE(
                StepUntil([&] { return !events.empty() && events.back().Type() == kNetEventAsyncConnect; }));
            EXPECT_EQ(events.back().Int("succeeded"), 0);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_NE(CapturedLog().find("Socket timeout connecting\n"), std::string::npos) << CapturedLog();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(c.atLeastMs));
        EXPECT_LT(waited, std::chrono::milliseconds(c.belowMs));
        platform::SocketClose(listener);
    }
}

TEST_F(SocketServerTest, ConnectFailsAtOnceWhenRefused) {
    // A port nothing listens on: bound but never listening.
    const platform::SocketHandle idle = platform::SocketCreate(false);
    ASSERT_EQ(platform::SocketBind(idle, platform::SocketLoopbackAddress(), 0), 0);
    const int port = platform::SocketLocalPort(idle);
    Args make;
    make.Num(0);
    const int socket = int(Call("network_create_socket", make));
    Args connect;
    connect.Num(socket).Str("localhost").Num(port);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(Call("network_connect_raw", connect), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    platform::SocketClose(idle);
}

#ifdef RUNNER_PROGRAM
// The game's side of framed TCP and reliable UDP as the shipped runner does
// it: a data file of the databuild tool serves one framed client on a TCP
// port and sends 100 bytes reliably from a UDP socket; the test is its
// peer, written from docs/wire-formats.md (greeting, answer and reply, the
// packet header, the reliable datagram with zlib's CRC-32).

// A port on 127.0.0.1 free at the time of asking.
int GameFreePort(bool udp) {
    const platform::SocketHandle probe = platform::SocketCreate(udp);
    platform::SocketBind(probe, platform::SocketLoopbackAddress(), 0);
    const int port = platform::SocketLocalPort(probe);
    platform::SocketClose(probe);
    return port;
}

// Create: a framed TCP server for one client on tcpPort; a UDP socket on
// udpPort, switched to reliable delivery, sending a buffer of 100 bytes to
// peerPort ("rudp sent <result>").
std::string FramedGameCreate(int tcpPort, int udpPort, int peerPort) {
    auto num = [](int n) { return "    push.i " + std::to_string(n) + "\n    conv.i.v\n"; };
    return num(1) + num(tcpPort) + num(0) +
           "    call.i network_create_server 3\n    pop.v.v global.server\n" + num(udpPort) + num(1) +
           "    call.i network_create_socket_ext 2\n    pop.v.v global.udp\n" + "    push.v global.udp\n" +
           num(2) + "    call.i network_set_config 2\n    popz.v\n" + num(1) + num(0) + num(100) +
           "    call.i buffer_create 3\n    pop.v.v global.buf\n" + num(100) + "    push.v global.buf\n" +
           num(peerPort) +
           "    push.s \"127.0.0.1\"\n    conv.s.v\n    push.v global.udp\n    call.i network_send_udp 5\n"
           "    pop.v.v global.sent\n    push.s \"rudp sent \"\n    conv.s.v\n    push.v global.sent\n"
           "    call.i string 1\n    add.v.v\n"
           "    call.i show_debug_message 1\n    popz.v\n" +
           num(0) + "    pop.v.v global.done\n    exit.i\n";
}

// The networking event: "net <type>", and for data "data <text>"; each counted.
std::string FramedGameNetwork() {
    auto field = [](const char* key) {
        return std::string("    push.s \"") + key +
               "\"\n    conv.s.v\n    push.v builtin.async_load\n    call.i ds_map_find_value 2\n";
    };
    return field("type") +
           "    pop.v.v self.type\n"
           "    push.s \"net \"\n    conv.s.v\n    push.v self.type\n    call.i string 1\n    add.v.v\n"
           "    call.i show_debug_message 1\n    popz.v\n"
           "    push.v global.done\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v global.done\n"
           "    push.v self.type\n    push.i.e 3\n    conv.i.v\n    set.v.v eq\n    bf other\n"
           "    push.s \"data \"\n    conv.s.v\n    push.i.e 11\n    conv.i.v\n" +
           field("buffer") +
           "    call.i buffer_read 2\n    add.v.v\n"
           "    call.i show_debug_message 1\n    popz.v\n"
           "other:\n    exit.i\n";
}

// The step: the game ends once it has heard count events.
std::string FramedGameStep(int count) {
    return "    push.v global.done\n    push.i.e " + std::to_string(count) +
           "\n    conv.i.v\n    set.v.v ge\n    bf wait\n    call.i game_end 0\n    popz.v\nwait:\n    "
           "exit.i\n";
}

TEST_F(SocketServerTest, AGameServesAFramedClientAndSendsReliableDatagrams) {
    assemblygame::GameDirectory directory("framed-game");
    const std::filesystem::path dir = directory.Path();
    RawUdp peer;
    const int tcpPort = GameFreePort(false), udpPort = GameFreePort(true);
    std::ofstream(dir / "create.asm") << FramedGameCreate(tcpPort, udpPort, peer.port);
    std::ofstream(dir / "step.asm") << FramedGameStep(6);
    std::ofstream(dir / "network.asm") << FramedGameNetwork();
    assemblygame::Build(dir, assemblygame::NetworkGameManifest("framedgame", "FramedGame", "Framed Game"));
    std::filesystem::create_directories(dir / "tmp");
    childprogram::Child child({RUNNER_PROGRAM, "-game", (dir / "data.win").string(), "-networkdebug"},
                              assemblygame::Environment(dir, {"RUNNER_FRAMES=900", "RUNNER_NET_LOOPBACK=1",
                                                              "TMPDIR=" + (dir / "tmp").string()}),
                              (dir / "runner.txt").string());
    ASSERT_TRUE(child.Started());

    // The server is up once a connect succeeds.
    std::unique_ptr<PlainClient> client;
    for (int tries = 0; tries < 1000 && !(client && client->connected); ++tries) {
        if (client) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client = std::make_unique<PlainClient>(tcpPort);
    }
    ASSERT_TRUE(client->connected);
    EXPECT_EQ(client->Receive(18), std::string("OSTRAND NET HELLO") + '\0');
    client->Send(SockU32(0x4F53544Eu) + SockU32(0x0A11CE51u) + SockU32(16) + SockU32(0));
    EXPECT_EQ(client->Receive(12), SockU32(0x52504C59u) + SockU32(0x0B0E5EEDu) + SockU32(12));
    // Two packets in one write, then one split inside its header.
    client->Send(SockPacket(std::string("alpha") + '\0') + SockPacket(std::string("beta") + '\0'));
    const std::string third = SockPacket(std::string("gamma") + '\0');
    client->Send(third.substr(0, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client->Send(third.substr(7));
    // A second client is one too many: told goodbye and closed.
    PlainClient second(tcpPort);
    ASSERT_TRUE(second.connected);
    EXPECT_EQ(second.Receive(64), "QV:BYE");

    // The game's reliable datagram: 112 bytes for 100, type 1, a good CRC.
    std::string sent;
    ASSERT_TRUE(peer.Await([&](const std::string& d) { return sent = d, true; }, 5000));
    ASSERT_EQ(sent.size(), 112u);
    EXPECT_EQ(WordAt(sent, 0), WireCrc(sent));
    EXPECT_EQ(WordAt(sent, 4), 1u);
    // A data datagram twice and a corrupt one: one event; the repeat and
    // the corrupt one are logged. Its number is acknowledged within about
    // a second, and the game's own datagram, never acknowledged, is sent
    // again after its 3 s.
    const std::string hello = Datagram(1, 7, std::string("hello") + '\0');
    std::string corrupt = Datagram(1, 8, std::string("wrong") + '\0');
    corrupt[13] ^= 0x20;
    for (const std::string& d : {hello, hello, corrupt})
        peer.Send(udpPort, d);
    bool acknowledged = false, resent = false;
    ASSERT_TRUE(peer.Await(
        [&](const std::string& d) {
            if (d == sent) resent = true;
            if (d.size() >= 16 && WordAt(d, 4) == 2 && WordAt(d, 0) == WireCrc(d))
                for (size_t at = 12; at + 4 <= d.size(); at += 4)
                    acknowledged = acknowledged || WordAt(d, at) == 7;
            return acknowledged && resent;
        },
        8000));
    client->Close();
    const int status = child.Wait();
    const std::string output = childprogram::ReadText(dir / "runner.txt");
    const std::vector<std::string> lines = assemblygame::Lines(output);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    assemblygame::ExpectNoSanitizerReport(output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "rudp sent 100"), lines.end()) << output;
    // The TCP events in order, the datagram's once, wherever it fell.
    std::vector<std::string> tcp;
    int hellos = 0;
    for (const std::string& line : lines) {
        if (line == "data hello")
            ++hellos;
        else if ((line.rfind("net ", 0) == 0 && line != "net 3") || line.rfind("data ", 0) == 0)
            tcp.push_back(line);
    }
    EXPECT_EQ(tcp, (std::vector<std::string>{"net 1", "data alpha", "data beta", "data gamma", "net 2"}))
        << output;
    EXPECT_EQ(hellos, 1) << output;
    const std::string from = "127.0.0.1:" + std::to_string(peer.port);
    for (const std::string& text :
         {std::string("Client Refused: 127.0.0.1"),
          // -networkdebug dumps each packet received, its header included.
          std::string("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 06 00 00 00 61 6c 70 68"),
          "Already received packet 7 from " + from,
          "RELY: crc on incoming packet from " + from + " does not match, discarding!"})
        EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
}

// A game that reconnects: its reliable socket sends 100 bytes that nobody
// acknowledges, is destroyed a few steps later and a new UDP socket takes
// its id. What the old socket kept goes with it: the peer hears the
// datagram once, not again 3 s later from the new socket's port.
TEST_F(SocketServerTest, ADestroyedReliableSocketLeavesNothingToItsSuccessor) {
    assemblygame::GameDirectory directory("rudp-reconnect");
    const std::filesystem::path dir = directory.Path();
    RawUdp peer;
    const std::vector<std::string> create = {"steps = 0", "s = network_create_socket(1)",
                                             "network_set_config(2, s)", "b = buffer_create(100, 1, 1)",
                                             "show network_send_udp(s, \"127.0.0.1\", " +
                                                 std::to_string(peer.port) + ", b, 100)"};
    const std::string reconnect = callscript::Statements(
        {"network_destroy(s)", "t = network_create_socket(1)", "show \"new socket\"", "show t", "show s"});
    std::ofstream(dir / "create.asm") << callscript::Assemble(create);
    std::ofstream(dir / "step.asm")
        << "    push.v self.steps\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.steps\n"
           "    push.v self.steps\n    push.i.e 10\n    conv.i.v\n    set.v.v eq\n    bf later\n" +
               reconnect + "later:\n    exit.i\n";
    std::ofstream(dir / "network.asm") << callscript::Assemble(
        {"show \"net event\"", "show ds_map_find_value(builtin.async_load, \"type\")"});
    assemblygame::Build(dir, assemblygame::NetworkGameManifest("rudpgame", "RudpGame", "Rudp Game"));
    // 150 steps at 30 a second: past the first resend time.
    const assemblygame::Run run =
        assemblygame::RunData(dir, {}, {"RUNNER_FRAMES=150", "RUNNER_NET_LOOPBACK=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"100"});
    // The new socket took the old one's id.
    const auto shown = std::find(run.lines.begin(), run.lines.end(), "new socket");
    ASSERT_GE(std::distance(shown, run.lines.end()), 3) << run.output;
    EXPECT_EQ(shown[1], shown[2]) << run.output;
    const std::vector<std::string> got = peer.ReceiveAll();
    ASSERT_EQ(got.size(), 1u) << "the datagram was sent again after its socket was destroyed";
    EXPECT_EQ(got[0].size(), 112u);
    EXPECT_EQ(run.output.find("net event"), std::string::npos) << run.output;
}
// A game's reliable socket on a port of its own hears a peer that restarts
// on its port and numbers from 1 again: every datagram of both runs is
// delivered once, none of the second run taken for a repeat of the first.
TEST_F(SocketServerTest, AGameHearsAReliablePeerThatRestarted) {
    assemblygame::GameDirectory directory("rudp-restart");
    const std::filesystem::path dir = directory.Path();
    const int udpPort = GameFreePort(true);
    std::ofstream(dir / "create.asm") << callscript::Assemble(
        {"global.done = 0", "s = network_create_socket_ext(1, " + std::to_string(udpPort) + ")",
         "network_set_config(2, s)", "show \"ready\""});
    std::ofstream(dir / "step.asm") << FramedGameStep(5);
    std::ofstream(dir / "network.asm") << FramedGameNetwork();
    assemblygame::Build(dir, assemblygame::NetworkGameManifest("rudprestart", "RudpRestart", "Rudp Restart"));
    childprogram::Child child({RUNNER_PROGRAM, "-game", (dir / "data.win").string()},
                              assemblygame::Environment(dir, {"RUNNER_FRAMES=300", "RUNNER_NET_LOOPBACK=1"}),
                              (dir / "runner.txt").string());
    ASSERT_TRUE(child.Started());
    for (int wait = 0; wait < 2000; ++wait) {
        if (childprogram::ReadText(dir / "runner.txt").find("ready\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two runs of the peer, each a socket of its own on the same port.
    int peerPort = 0;
    for (int run = 1; run <= 2; ++run) {
        const platform::SocketHandle peer = platform::SocketCreate(true);
        ASSERT_EQ(platform::SocketBind(peer, platform::SocketLoopbackAddress(), peerPort), 0) << run;
        peerPort = platform::SocketLocalPort(peer);
        for (uint32_t n = 1; n <= uint32_t(run + 1); ++n) {
            const std::string d = Datagram(1, n, (run == 1 ? "one-" : "two-") + std::to_string(n) + '\0');
            platform::SocketSendTo(peer, d.data(), d.size(), platform::SocketLoopbackAddress(), udpPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::SocketClose(peer);
    }
    const int status = child.Wait();
    const std::string output = childprogram::ReadText(dir / "runner.txt");
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    assemblygame::ExpectNoSanitizerReport(output);
    std::vector<std::string> data;
    for (const std::string& line : assemblygame::Lines(output))
        if (line.rfind("data ", 0) == 0) data.push_back(line);
    EXPECT_EQ(data, (std::vector<std::string>{"data one-1", "data one-2", "data two-1", "data two-2",
                                              "data two-3"}))
        << output;
}
#endif

} // namespace
} // namespace socktest
