// Servers and packet framing against peers on loopback: the test's own
// plain sockets for byte-exact streams, Python's standard library for
// independent ones.
#include "net/NetTestSupport.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"

#include <netinet/in.h>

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
        {"split in the header", {one.substr(0, 5), one.substr(5)}, {"hello"}},
        {"two in one read", {one + two}, {"hello", "world!"}},
        {"one and a half", {one + two.substr(0, 9), two.substr(9)}, {"hello", "world!"}},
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
    EXPECT_EQ(Call("network_send_udp_raw", nowhere), -1);
    Args negative;
    negative.Num(socket).Str("127.0.0.1").Num(9).Num(buffer).Num(-1);
    EXPECT_EQ(Call("network_send_udp_raw", negative), -1);
    ASSERT_TRUE(StepUntilEvents(4));
    EXPECT_EQ(events[2].bytes, "data");
    EXPECT_EQ(events[3].bytes, "data");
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

} // namespace
} // namespace socktest
