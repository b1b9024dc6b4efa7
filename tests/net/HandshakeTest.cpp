// The three-message handshake of framed connections, both sides, and a peer
// written only from docs/wire-formats.md.
#include "net/NetTestSupport.h"

#include "net/sockets/NetHandshake.h"

#include <atomic>

namespace socktest {
namespace {

// Drives the connect builtins against framed, raw and scripted servers, and scripted clients
// against a framed server, then judges each run by return values, delivered events and captured
// log lines. The server greets with 18 bytes, the client answers with 16, and the server replies
// with 12; packets flow only after that. Events pile up in the fixture's list while the tests
// step, so a test waits for a count or an outcome before it reads them. Tests that loop over cases
// clear events and log first, because an old entry could satisfy a new check.
class HandshakeTest : public NetWorld {
protected:
    int Socket() {
        Args a;
        a.Num(0);
        return int(Call("network_create_socket", a));
    }
    // The result depends on the builtin: the synchronous ones give 0 or -1, while the asynchronous
    // one gives the socket's id and leaves the outcome to an event.
    double Connect(const char* builtin, int socket, int port) {
        Args a;
        a.Num(socket).Str("127.0.0.1").Num(port);
        return Call(builtin, a);
    }
    // The 16 bytes a framed server accepts: two fixed words, the answer's own size and a zero
    // word.
    static std::string Answer() {
        return SockU32(kHandshakeAnswerWord1) + SockU32(kHandshakeAnswerWord2) + SockU32(16) + SockU32(0);
    }
};

TEST_F(HandshakeTest, SynchronousConnectToAFramedServerThenPackets) {
    const int server = Server(0, 4, false);
    const int socket = Socket();
    // The test has not stepped yet, so a result of 0 together with the step 2 log line shows that
    // the handshake ended before the call returned.
    EXPECT_EQ(Connect("network_connect", socket, ServerPort(server)), 0);
    EXPECT_NE(CapturedLog().find("synchronous handshake step 2 completed"), std::string::npos);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Type(), kNetEventConnect);
    const int client = events[0].Int("socket");
    const int buffer = Buffer("over the wire");
    Args send;
    send.Num(socket).Num(buffer).Num(13);
    // The result counts the 12-byte packet header too: 13 + 12 = 25 here, and 4 + 12 = 16 for the
    // way back.
    EXPECT_EQ(Call("network_send_packet", send), 25);
    Args back;
    back.Num(client).Num(buffer).Num(4);
    EXPECT_EQ(Call("network_send_packet", back), 16);
    ASSERT_TRUE(StepUntilEvents(3));
    // The two packets travel in opposite directions and may arrive in either order, so they are
    // looked up by the receiving socket's id. The loop starts at 1 to pass over the connect event.
    std::map<int, std::string> byId;
    for (size_t i = 1; i < events.size(); ++i)
        byId[events[i].Int("id")] = events[i].bytes;
    EXPECT_EQ(byId[client], "over the wire");
    EXPECT_EQ(byId[socket], "over");
}

TEST_F(HandshakeTest, AsynchronousConnectGivesTwoSucceededEvents) {
    const int server = Server(0, 4, false);
    const int socket = Socket();
    g_network_async_connect = true;
    EXPECT_EQ(Connect("network_connect_async", socket, ServerPort(server)), socket);
    // The predicate counts the whole list afresh after each step, since events accumulate. It asks
    // for exactly two, so a third success in the same step would make the wait fail.
    ASSERT_TRUE(StepUntil([&] {
        int succeeded = 0;
        for (const NetEvent& e : events)
            succeeded += e.Type() == kNetEventAsyncConnect && e.Int("succeeded") == 1;
        return succeeded == 2;
    }));
    // Connect events belong to the server's side and are counted apart: one connection gives the
    // client two events but the server just one.
    int connects = 0;
    for (const NetEvent& e : events) {
        if (e.Type() == kNetEventAsyncConnect) {
            EXPECT_EQ(e.Int("id"), socket);
            EXPECT_EQ(e.Int("socket"), socket);
        }
        connects += e.Type() == kNetEventConnect;
    }
    EXPECT_EQ(connects, 1);
    EXPECT_NE(CapturedLog().find("Handshake completed."), std::string::npos);
}

TEST_F(HandshakeTest, WrongSplitOrMissingAnswersGiveNoEvent) {
    struct Case {
        const char* name;
        // Each string goes out as a write of its own, with stepping in between.
        std::vector<std::string> writes;
        bool loginFailed;
    };
    const std::string answer = Answer();
    // The split answer holds the right 16 bytes, cut 8 and 8. It is still expected to fail the
    // login, so the answer has to reach the server in one piece.
    const Case cases[] = {
        {"wrong words", {SockU32(1) + SockU32(2) + SockU32(16) + SockU32(0)}, true},
        {"split answer", {answer.substr(0, 8), answer.substr(8)}, true},
        {"left before answering", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        const int server = Server(0, 4, false);
        {
            PlainClient client(ServerPort(server));
            // Two entries in use are the server and this connection, so the server has accepted
            // before the greeting is read.
            EXPECT_TRUE(StepUntil([&] { return Network_CountInUse() == 2; }));
            // The explicit length keeps the closing zero byte: 17 characters and the zero make 18.
            EXPECT_EQ(client.Receive(18), std::string(kHandshakeGreeting, 18));
            for (const std::string& w : c.writes) {
                client.Send(w);
                // The predicate never holds, so this steps for the full 50 ms and the server sees
                // the first half of a split answer alone.
                StepUntil([] { return false; }, 50);
            }
        }
        // The count falls back to the server's own entry, which shows the failed or departed
        // client gave its slot back.
        EXPECT_TRUE(StepUntil([&] { return Network_CountInUse() == 1; }));
        // Further steps give a late event the chance to show up before the list is required to be
        // empty.
        StepUntil([] { return false; }, 50);
        EXPECT_TRUE(events.empty());
        // Comparing the two truth values also checks that the line is absent when the client left
        // without answering.
        EXPECT_EQ(CapturedLog().find("ERROR: login failed\n") != std::string::npos, c.loginFailed);
        // The next case counts entries from the start again, so this server must not stay behind.
        Args destroy;
        destroy.Num(server);
        Call("network_destroy", destroy);
    }
}

TEST_F(HandshakeTest, FramedClientTimesOutOnARawServer) {
    const int server = Server(0, 4, true);
    const int socket = Socket();
    g_network_async_connect = true;
    // A raw server sends no greeting, so the client can only leave step 1 through this timeout; a
    // short one keeps the test quick.
    NetworkConnectTimeout = 200;
    EXPECT_EQ(Connect("network_connect_async", socket, ServerPort(server)), socket);
    // Looks for a failed outcome and not for a number of events, so other events may come before
    // it.
    ASSERT_TRUE(StepUntil([&] {
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventAsyncConnect && e.Int("succeeded") == 0) return true;
        return false;
    }));
    EXPECT_NE(CapturedLog().find("Handshake step 1 timed out"), std::string::npos);
}

TEST_F(HandshakeTest, ARawClientSeesTheGreetingAsItsFirstData) {
    const int server = Server(0, 4, false);
    const int socket = Socket();
    EXPECT_EQ(Connect("network_connect_raw", socket, ServerPort(server)), 0);
    ASSERT_TRUE(StepUntil([&] {
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventData && e.Int("id") == socket) return true;
        return false;
    }));
    for (const NetEvent& e : events) {
        if (e.Type() == kNetEventData) {
            // This holds for each data event in the list, so a greeting delivered in pieces or
            // followed by other bytes would fail.
            EXPECT_EQ(e.bytes, std::string(kHandshakeGreeting, 18));
        }
    }
}

// A peer that knows only the documented wire format: it answers the
// greeting, checks the reply and sends one framed packet.
TEST_F(HandshakeTest, PeerWrittenFromTheDocumentedFormat) {
    const int server = Server(0, 4, false);
    // The script spells out the words and sizes as literals, so a changed constant on the C++ side
    // shows up here. Its read loops because recv may return fewer bytes than asked. Integers are
    // little-endian, and a packet is a magic word, the header size 12, the payload size and the
    // payload.
    PythonPeer peer(root,
                    "import socket, struct, sys\n"
                    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)\n"
                    "def read(n):\n"
                    "    b = b''\n"
                    "    while len(b) < n:\n"
                    "        c = s.recv(n - len(b))\n"
                    "        if not c: break\n"
                    "        b += c\n"
                    "    return b\n"
                    "g = read(18)\n"
                    "assert g == b'OSTRAND NET HELLO\\0', g\n"
                    "s.sendall(struct.pack('<IIII', 0x4F53544E, 0x0A11CE51, 16, 0))\n"
                    "r = struct.unpack('<III', read(12))\n"
                    "assert r == (0x52504C59, 0x0B0E5EED, 12), r\n"
                    "s.sendall(struct.pack('<III', 0xDEADC0DE, 12, 5) + b'hello')\n"
                    "h = struct.unpack('<III', read(12))\n"
                    "print(h[0] == 0xDEADC0DE and h[1] == 12, read(h[2]).decode())\n",
                    std::to_string(ServerPort(server)));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(Types(), (std::vector<int>{kNetEventConnect, kNetEventData}));
    EXPECT_EQ(events[1].bytes, "hello");
    const int buffer = Buffer("back");
    Args send;
    send.Num(events[0].Int("socket")).Num(buffer).Num(4);
    EXPECT_EQ(Call("network_send_packet", send), 16);
    // The peer has to finish before its output is read. "True" is the script's check of the packet
    // header, "back" the payload.
    peer.Join();
    EXPECT_EQ(peer.output, "True back\n");
}

// A server of the test's own: greets with its greeting, reads the client's
// answer (16 bytes at most) and sends its reply; it keeps the connection
// until it goes.
class ScriptedGreeter {
public:
    // Binding to port 0 lets the system choose a free port, which is read back before the thread
    // starts so the test can connect at once. The thread takes copies of both strings, as it
    // outlives the constructor's parameters.
    ScriptedGreeter(std::string greeting, std::string reply) {
        m_listener = platform::SocketCreate(false);
        platform::SocketBind(m_listener, platform::SocketLoopbackAddress(), 0);
        platform::SocketListen(m_listener, 1);
        port = platform::SocketLocalPort(m_listener);
        m_thread = std::thread([this, greeting, reply] {
            platform::SocketPollEntry waiting{m_listener, true, false, false, false};
            // The wait is bounded, so a client that never connects cannot hang the join later on.
            if (platform::SocketPoll(&waiting, 1, 5000) <= 0) return;
            m_peer = platform::SocketAccept(m_listener, nullptr, nullptr);
            platform::SocketSend(m_peer, greeting.data(), greeting.size());
            platform::SocketSetReceiveTimeout(m_peer, 5000);
            char chunk[16];
            while (answer.size() < sizeof chunk) {
                // Asks only for what is still lacking of 16 bytes: after 10 it asks for 6. A
                // close, an error or the 5000 ms timeout ends the loop with a short answer.
                const long got = platform::SocketReceive(m_peer, chunk, sizeof chunk - answer.size());
                if (got <= 0) break;
                answer.append(chunk, size_t(got));
            }
            platform::SocketSend(m_peer, reply.data(), reply.size());
            // Keeps the connection open after the reply, so the client does not meet a close while
            // it is still checking.
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    ~ScriptedGreeter() {
        // The flag must be set before the join or the thread would never leave its last loop. The
        // sockets are closed after it, since the thread uses them until then.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        platform::SocketClose(m_peer);
        platform::SocketClose(m_listener);
    }
    ScriptedGreeter(const ScriptedGreeter&) = delete;
    ScriptedGreeter& operator=(const ScriptedGreeter&) = delete;
    // What the client answered, once the server is done with it.
    std::string Answered() {
        // Joining first makes the unguarded string readable here. The flag does not cut short a
        // pending wait or read, so this can take until their timeouts.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return answer;
    }
    int port = 0;

private:
    std::string answer;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    platform::SocketHandle m_peer = platform::kInvalidSocket;
    // Atomic because the test's thread sets it while the server's thread polls it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The client's side of the handshake against a server written from the
// documented format: a wrong greeting fails step 1, a wrong reply step 2,
// each with its console lines, in the connect call and step by step alike.
TEST_F(HandshakeTest, TheClientChecksTheGreetingAndTheReply) {
    const std::string greeting = std::string("OSTRAND NET HELLO") + '\0';
    const std::string reply = SockU32(0x52504C59u) + SockU32(0x0B0E5EEDu) + SockU32(12);
    const std::string answerWords = SockU32(0x4F53544Eu) + SockU32(0x0A11CE51u) + SockU32(16);
    struct Case {
        const char* name;
        std::string greeting, reply;
        bool succeeds;
        std::string line;                     // the check's own line
        const char* syncLine, *stepwiseLine;  // then the connect's, "%d" the socket
    };
    // The wrong greeting and the wrong reply keep their right lengths, 18 and 12, so it is the
    // content that fails the check.
    const Case cases[] = {
        {"a wrong greeting", std::string("OSTRAND NET HELLX") + '\0', reply, false,
         "Process Handshake failed size 18 expected 18 returned OSTRAND NET HELLX\n",
         "Socket(%d): synchronous handshake step 1 failed.\n", "Socket(%d): Handshake step 1 failed (format mismatch).\n"},
        {"a wrong reply", greeting, SockU32(1) + SockU32(2) + SockU32(12), false,
         "ProcessQVSHandshakeData2 failed size 12 expected 12 SIG1 1 SIG2 2 Size 12\n",
         "Socket(%d): synchronous handshake step 2 failed.\n", "Socket(%d): Handshake step 2 failed (format mismatch).\n"},
        {"both right", greeting, reply, true, "ProcessQVSHandshakeData2 returning true %d\n",
         "Socket(%d): synchronous handshake step 2 completed.\n", "Socket(%d): Handshake completed.\n"},
    };
    // Puts the socket's id in place of the first "%d" and returns a format without one unchanged.
    auto withId = [](const std::string& format, int id) {
        const size_t at = format.find("%d");
        return at == std::string::npos ? format : format.substr(0, at) + std::to_string(id) + format.substr(at + 2);
    };
    for (const bool stepwise : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stepwise ? ", step by step" : ", in the call"));
            events.clear();
            CapturedLog().clear();
            ScriptedGreeter server(c.greeting, c.reply);
            const int socket = Socket();
            if (stepwise) {
                EXPECT_EQ(Connect("network_connect_async", socket, server.port), socket);
                // The log is read right after this wait, so the first event must already carry the
                // outcome of the handshake.
                ASSERT_TRUE(StepUntilEvents(1));
                EXPECT_EQ(events[0].Type(), kNetEventAsyncConnect);
                EXPECT_EQ(events[0].Int("succeeded"), c.succeeds ? 1 : 0);
            } else {
                EXPECT_EQ(Connect("network_connect", socket, server.port), c.succeeds ? 0 : -1);
            }
            const std::string log = CapturedLog();
            EXPECT_NE(log.find(withId(c.line, socket)), std::string::npos) << log;
            EXPECT_NE(log.find(withId(stepwise ? c.stepwiseLine : c.syncLine, socket)), std::string::npos) << log;
            // Past a right greeting the client answered with the documented words.
            const std::string answered = server.Answered();
            // This includes the wrong reply case: the client answers once the greeting is right,
            // before it can see the reply. The fourth word is covered by the size alone.
            if (c.greeting == greeting) {
                EXPECT_EQ(answered.size(), 16u);
                EXPECT_EQ(answered.substr(0, 12), answerWords);
            } else {
                // After a wrong greeting the client must send nothing at all.
                EXPECT_EQ(answered, "");
            }
            Args destroy;
            destroy.Num(socket);
            Call("network_destroy", destroy);
        }
    }
}

} // namespace
} // namespace socktest
