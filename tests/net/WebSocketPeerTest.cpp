// WebSocket sockets and servers (kind 6) against an independent RFC 6455
// implementation (python3-websockets) and against byte-exact peers of the
// test's own.
#include "net/NetTestSupport.h"

#include "net/sockets/NetHandshake.h"
#include "net/sockets/NetServer.h"
#include "net/sockets/WebSocketFrame.h"

#include "core/base/Base64.h"
#include "support/SecureRandomOutage.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

namespace socktest {
namespace {

// The Python 3 that has the websockets package (the system's, where the
// Debian package puts it, before another on the path), or null.
const char* WebsocketsPython() {
    // The static runs its search once, so later callers get the same answer without starting an
    // interpreter again, and a null result is kept as well. Candidates are tried in order and the
    // first whose import succeeds wins.
    static const char* const python = [] () -> const char* {
        for (const char* candidate : {RUNNER_TEST_PYTHON, "/usr/bin/python3", "python3"}) {
            // The probe goes through the shell, and its output is thrown away, so a failed import
            // shows up as nothing but a non-zero exit status.
            const std::string probe = std::string(candidate) + " -c 'import websockets' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return candidate;
        }
        return nullptr;
    }();
    return python;
}

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test's
// body; inside a helper it would end that helper and let the test run on.
#define REQUIRE_WEBSOCKETS()                                                                                         \
    if (!WebsocketsPython())                                                                                         \
    GTEST_SKIP() << "python3-websockets is missing (scripts/install-deps.sh installs it)"

// The output has the form of Python's bytes.hex(), which lets a test compare it with what the
// Python client prints. The loop variable is unsigned so that a byte such as 0xFF gives the
// indexes 15 and 15; a signed char would shift to a negative index.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // The i * 31 term repeats after 256 bytes, and the i >> 8 term moves each further block by
    // one, so a block lost or swapped in a long payload shows. With seed 1, byte 0 is 7, byte 1 is
    // 38 and byte 256 is 8.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + size_t(seed) * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Each line in headers must bring its own CRLF. The last CRLF added here is then the blank line
// that ends the request's head.
std::string Upgrade(const std::string& headers) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// A fixed key gives a fixed accept value, so the server's whole reply can be compared as a
// literal. ClientFramesByteForByte also uses it as the key our client did not send.
const char kRfcKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

// A right request, with the RFC's example key.
std::string GoodUpgrade() {
    // No Sec-WebSocket-Version line is sent, and the server under test is expected to accept the
    // request without one.
    return Upgrade(std::string("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ") + kRfcKey + "\r\n");
}

// A python3-websockets client: optionally the handshake inside frames, then
// a binary, a text and a fragmented message, a ping, one message read back,
// and a close with code 4001.
const char kPythonClient[] = R"PY(
import asyncio, struct, sys, websockets
port = int(sys.argv[1]); framed = sys.argv[2] == "framed"
def head(n): return struct.pack("<III", 0xDEADC0DE, 12, n)
async def main():
    async with websockets.connect("ws://127.0.0.1:%d/" % port, compression=None, close_timeout=3,
                                  open_timeout=5, ping_interval=None) as ws:
        if framed:
            greeting = await asyncio.wait_for(ws.recv(), 5)
            print("greeting", greeting == b"OSTRAND NET HELLO\0", flush=True)
            await ws.send(struct.pack("<IIII", 0x4F53544E, 0x0A11CE51, 16, 0))
            reply = await asyncio.wait_for(ws.recv(), 5)
            print("reply", reply == struct.pack("<III", 0x52504C59, 0x0B0E5EED, 12), flush=True)
        await ws.send((head(10) if framed else b"") + b"binary-one")
        await ws.send("text-two")
        await ws.send([(head(8) if framed else b"") + b"fr", b"ag", b"ment"])
        waiter = await ws.ping(b"pp")
        await asyncio.wait_for(waiter, 5)
        print("pong", flush=True)
        back = await asyncio.wait_for(ws.recv(), 5)
        print("back", back.hex(), flush=True)
        await ws.close(code=4001, reason="done")
        print("closed", ws.close_code, flush=True)
asyncio.run(main())
)PY";

// A python3-websockets echo server: optionally the server's side of the
// handshake inside frames, then every message echoed. Its port goes to the
// file named by the first argument.
const char kPythonEchoServer[] = R"PY(
import asyncio, os, struct, sys, websockets
path = sys.argv[1]; framed = sys.argv[2] == "framed"
async def handler(ws, *rest):
    try:
        if framed:
            await ws.send(b"OSTRAND NET HELLO\0")
            answer = await ws.recv()
            print("answer", struct.unpack("<III", answer[:12]) == (0x4F53544E, 0x0A11CE51, 16), flush=True)
            await ws.send(struct.pack("<III", 0x52504C59, 0x0B0E5EED, 12))
        async for message in ws:
            print("echo", len(message), flush=True)
            await ws.send(message)
    finally:
        done.set()
async def main():
    global done
    done = asyncio.Event()
    async with websockets.serve(handler, "127.0.0.1", 0, compression=None, ping_interval=None,
                                max_size=None) as server:
        with open(path + ".tmp", "w") as f:
            f.write(str(server.sockets[0].getsockname()[1]))
        os.rename(path + ".tmp", path)
        await asyncio.wait_for(done.wait(), 30)
asyncio.run(main())
)PY";

// Thin wrappers around the network builtins, called by name with the arguments a script would
// give, and queries over the events gathered so far. Events pile up until a test clears them, so
// the counts and lists below cover the time since the last clear.
class WebSocketPeer : public NetWorld {
protected:
    int Socket(int kind = kSocketWebSocket) {
        Args a;
        a.Num(kind);
        return int(Call("network_create_socket", a));
    }
    double Connect(const char* builtin, int socket, int port) {
        Args a;
        a.Num(socket).Str("127.0.0.1").Num(port);
        return Call(builtin, a);
    }
    // Returns the builtin's own result: on success the size of the whole frame, so head, mask and
    // packet header count along with the payload, and a negative number when nothing was sent.
    // Tests rely on both.
    double Send(const char* builtin, int socket, const std::string& bytes) {
        const int buffer = Buffer(bytes);
        Args a;
        a.Num(socket).Num(buffer).Num(double(bytes.size()));
        const double sent = Call(builtin, a);
        // The buffer goes away before another step runs, so a test that sees the bytes arrive also
        // shows that the send did not depend on the buffer living on.
        Buffer_Delete(buffer);
        return sent;
    }
    void Destroy(int id) {
        Args a;
        a.Num(id);
        Call("network_destroy", a);
    }
    int CountOf(int type) const {
        int n = 0;
        for (const NetEvent& e : events)
            n += e.Type() == type;
        return n;
    }
    // Payloads come back in order of arrival, picked by the id the event carries. This separates
    // the two directions when a client and a server's socket live in the same test.
    std::vector<std::string> DataOf(int id) const {
        std::vector<std::string> out;
        for (const NetEvent& e : events)
            if (e.Type() == kNetEventData && e.Int("id") == id) out.push_back(e.bytes);
        return out;
    }
    // Waits for the python server's port file.
    int WaitForPort(const std::string& path) {
        // Stays -1 when the file never appears, because reading from an unopened stream leaves the
        // variable alone. Callers test for a port above 0.
        int port = -1;
        // The Python server writes to a temporary name and renames it, so once the file can be
        // opened here it holds the whole number.
        StepUntil([&] {
            std::ifstream in(path);
            return bool(in >> port);
        });
        return port;
    }
};

// A listening TCP socket of the test's own, for byte-exact servers.
class PlainListener {
public:
    // Binding to port 0 lets the system pick a free port, so the real number can be asked for only
    // after the bind.
    PlainListener() {
        handle = platform::SocketCreate(false);
        platform::SocketBind(handle, platform::SocketLoopbackAddress(), 0);
        platform::SocketListen(handle, 4);
        port = platform::SocketLocalPort(handle);
    }
    ~PlainListener() {
        platform::SocketClose(peer);
        platform::SocketClose(handle);
    }
    // The destructor closes both handles, so a copy would close them a second time.
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;
    // Polls with a zero timeout and returns at once, which makes it fit as a StepUntil condition:
    // the client under test is stepped from this same thread and has to keep moving while the
    // listener waits.
    bool TryAccept() {
        platform::SocketPollEntry entry{handle, true, false, false, false};
        if (platform::SocketPoll(&entry, 1, 0) <= 0) return false;
        peer = platform::SocketAccept(handle, nullptr, nullptr);
        // Drain reads until nothing is left; on a blocking socket its last receive would hang the
        // test.
        platform::SocketSetNonBlocking(peer, true);
        return peer != platform::kInvalidSocket;
    }
    // What the peer sent so far.
    std::string Drain() {
        std::string out;
        char chunk[65536];
        for (;;) {
            const long got = platform::SocketReceive(peer, chunk, sizeof chunk);
            // Nothing waiting and a closed connection end the loop alike, so an empty result does
            // not tell the two apart.
            if (got <= 0) break;
            out.append(chunk, size_t(got));
        }
        return out;
    }
    void Send(const std::string& bytes) const { platform::SocketSend(peer, bytes.data(), bytes.size()); }
    platform::SocketHandle handle;
    // Set by TryAccept; Drain and Send work on it and so need a successful accept first.
    platform::SocketHandle peer = platform::kInvalidSocket;
    int port = 0;
};

// A frame as the test's peers write it.
std::string Frame(int opcode, const std::string& payload, bool final = true, bool masked = false) {
    // The mask key is a constant, so the same arguments give the same bytes each time and a whole
    // frame can be compared literally. Leave masked false for a server's frames and set it for a
    // client's, as the RFC demands of the two sides.
    std::vector<uint8_t> out;
    WebSocket_EncodeFrame(&out, opcode, masked, 0x5A3C9611u, nullptr, 0,
                          reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    // The top bit of the first byte is the final bit: a binary frame's 0x82 becomes 0x02. The mask
    // covers the payload alone, so changing this byte leaves the rest of the frame valid.
    if (!final) out[0] &= 0x7F;
    return std::string(out.begin(), out.end());
}

// Takes one frame off the front of bytes: its head and unmasked payload.
bool TakeFrame(std::string* bytes, WebSocketFrameHead* head, std::string* payload) {
    const auto* at = reinterpret_cast<const uint8_t*>(bytes->data());
    // On false the input is left as it was, so a caller can append more bytes and try again. What
    // remains after the head is compared with the length, instead of adding the two, so a huge
    // 64-bit length cannot wrap round to a small sum.
    if (!WebSocket_ReadHead(at, bytes->size(), head) || bytes->size() - head->headSize < head->length) return false;
    *payload = bytes->substr(head->headSize, size_t(head->length));
    // Masking is an XOR with the key, so applying it a second time restores the payload. The
    // masked flag in the head stays set, which lets tests check that the sender did mask.
    if (head->masked)
        WebSocket_Mask(reinterpret_cast<uint8_t*>(payload->data()), payload->size(), head->maskKey);
    // Erased last, since the payload is copied out of these bytes above. Callers can then take the
    // next frame from the front.
    bytes->erase(0, head->headSize + size_t(head->length));
    return true;
}

// The Python client reports each stage as a line of output, and that output, its exit status, our
// events and our log are checked against each other. The framed round puts the library's own
// handshake into WebSocket messages first, the raw round skips it.
TEST_F(WebSocketPeer, PythonClientAgainstRawAndFramedServers) {
    REQUIRE_WEBSOCKETS();
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "framed server" : "raw server");
        // Both rounds run in one test, so events and log lines of the first would otherwise
        // satisfy the waits and counts of the second.
        events.clear();
        CapturedLog().clear();
        const int server = Server(kSocketWebSocket, 4, !framed);
        ASSERT_GE(server, 0);
        PythonPeer peer(root, kPythonClient, std::to_string(ServerPort(server)) + (framed ? " framed" : " raw"),
                        WebsocketsPython());
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventData) >= 3; }));
        ASSERT_EQ(events[0].Type(), kNetEventConnect);
        // The connect event gives the id of the server's socket for this client. DataOf and the
        // reply below need that id, not the server's.
        const int client = events[0].Int("socket");
        // Binary and text messages alike; the fragmented one once, whole.
        EXPECT_EQ(DataOf(client), (std::vector<std::string>{"binary-one", "text-two", "fragment"}));
        const std::string back = "from the server";
        EXPECT_GT(Send(framed ? "network_send_packet" : "network_send_raw", client, back), 0);
        // The Python client closes after it has read the reply, so waiting for the disconnect also
        // covers the delivery of that reply.
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventDisconnect) == 1; }));
        peer.Join();
        // Python's recv hands over the whole WebSocket message, so with network_send_packet the
        // 12-byte packet header is part of what it prints: 12 + 15 = 27 bytes, or 54 hex digits.
        const std::string expectedBack = framed ? SockPacket(back) : back;
        std::string expected = "pong\nback " + Hex(expectedBack) + "\nclosed 4001\n";
        // The greeting and the reply are checked before the client sends its first message, so
        // their lines come first.
        if (framed) expected = "greeting True\nreply True\n" + expected;
        EXPECT_EQ(peer.output, expected);
        EXPECT_EQ(peer.status, 0);
        const std::string log = CapturedLog();
        EXPECT_NE(log.find("WebSocket handshake completed, switching to WS protocol."), std::string::npos);
        EXPECT_NE(log.find("Connection closed, error code 4001.\n"), std::string::npos);
        // Checked at the end, so a second connect event after the handshake or during the messages
        // would be noticed.
        EXPECT_EQ(CountOf(kNetEventConnect), 1);
        Destroy(server);
    }
}

TEST_F(WebSocketPeer, OurClientAgainstPythonEchoServer) {
    REQUIRE_WEBSOCKETS();
    struct Case {
        const char* name;
        bool framed;
        bool async;
    };
    const Case cases[] = {
        {"framed, synchronous", true, false},
        {"framed, asynchronous", true, true},
        {"raw, synchronous", false, false},
        {"raw, asynchronous", false, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // A new name for each case: with a shared one, the wait could read the port of the
        // previous server, whose file is still there.
        const std::string portFile = root + "/ws-port-" + std::to_string(++run);
        PythonPeer peer(root, kPythonEchoServer, portFile + (c.framed ? " framed" : " raw"), WebsocketsPython());
        const int port = WaitForPort(portFile);
        ASSERT_GT(port, 0);
        g_network_async_connect = c.async;
        const int socket = Socket();
        const char* builtin = c.async ? (c.framed ? "network_connect_async" : "network_connect_raw_async")
                                      : (c.framed ? "network_connect" : "network_connect_raw");
        // The synchronous builtins return 0 on success. The asynchronous ones return the socket's
        // id at once and tell the outcome later through events.
        EXPECT_EQ(Connect(builtin, socket, port), c.async ? socket : 0);
        if (c.async) {
            // One event at once, the second after the upgrade (and handshake).
            ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventAsyncConnect) == 2; }));
            EXPECT_EQ(events.back().Int("succeeded"), 1);
        }
        events.clear();
        // Each length form, with and without the packet header inside.
        std::vector<std::string> sent;
        // The server prints the length of each message as it received it, packet header included,
        // so a payload of 125 bytes gives "echo 125" when sent raw and "echo 137" when sent as a
        // packet.
        std::vector<std::string> expected;
        if (c.framed) expected.push_back("answer True");
        int seed = 0;
        // 125 is the longest length that fits the second byte itself, 126 the shortest that needs
        // the 16-bit form, and 65536 the shortest that needs the 64-bit form.
        for (const size_t size : {size_t(125), size_t(126), size_t(65536)}) {
            for (const bool header : {false, true}) {
                const std::string payload = Pattern(size, ++seed);
                // Both builtins are used on framed and raw connections alike. The echo of a packet
                // brings its header back, and the event is expected to carry the payload without
                // it, so the received list equals the sent one.
                const double result = Send(header ? "network_send_packet" : "network_send_raw", socket, payload);
                const size_t body = size + (header ? 12 : 0);
                const size_t head = body <= 125 ? 2 : body <= 65535 ? 4 : 10;
                // The 4 is the mask a client has to add. For 125 bytes the result is 2 + 4 + 125 =
                // 131 raw, and 4 + 4 + 137 = 145 as a packet, because the header pushes the body
                // into the 16-bit form.
                EXPECT_EQ(result, double(head + 4 + body)) << size << (header ? " with header" : "");
                sent.push_back(payload);
                expected.push_back("echo " + std::to_string(body));
            }
        }
        ASSERT_TRUE(StepUntil([&] { return DataOf(socket).size() >= sent.size(); }));
        EXPECT_EQ(DataOf(socket), sent);
        // Destroyed before the join: the Python handler runs until its connection ends, and the
        // server process exits only after that or after its own timeout.
        Destroy(socket);
        g_network_async_connect = false;
        peer.Join();
        std::istringstream lines(peer.output);
        std::string line;
        std::vector<std::string> echoed;
        // What the server reports of our abrupt close is not ours to judge.
        while (std::getline(lines, line))
            if (line.rfind("echo ", 0) == 0 || line.rfind("answer ", 0) == 0) echoed.push_back(line);
        EXPECT_EQ(echoed, expected) << peer.output;
    }
}

// Each case gets a server of its own and one plain TCP client that sends the request byte for
// byte. Refused requests must leave a log line, no event and no open connection; accepted ones
// must give the exact reply and a connect event.
TEST_F(WebSocketPeer, UpgradeRequestsAcceptedOrDropped) {
    struct Case {
        const char* name;
        std::string request;
        const char* line; // the failure, or nullptr when accepted
        const char* also = nullptr; // more of the log
        // When set, request holds just the start of the head, and the test checks that nothing has
        // been decided before it sends this.
        std::string rest = {}; // sent after a few passes
    };
    const std::string key = std::string("Sec-WebSocket-Key: ") + kRfcKey + "\r\n";
    // In the case about a value running past its line, Connection is empty and the next line
    // begins with "Upgrade". A search that did not stop at the line's end would find that word and
    // accept. The last case cuts three bytes off, so the first part stops after the CR of the
    // final header line and the second begins with its LF.
    const Case cases[] = {
        {"example of the RFC", GoodUpgrade(), nullptr},
        {"Connection lists other tokens",
         Upgrade("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key), nullptr},
        {"no key", Upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\n"),
         "'Sec-WebSocket-Key' was not sent"},
        {"Connection lacks Upgrade", Upgrade("Upgrade: websocket\r\nConnection: keep-alive\r\n" + key),
         "'Connection' does not contain 'Upgrade'"},
        {"a value never runs past its line", Upgrade("Connection:\r\nUpgrade: websocket\r\n" + key),
         "'Connection' does not contain 'Upgrade'"},
        {"no Connection", Upgrade("Upgrade: websocket\r\n" + key), "'Connection' was not sent"},
        {"Upgrade is not websocket", Upgrade("Upgrade: h2c\r\nConnection: Upgrade\r\n" + key),
         "'Upgrade' is not 'websocket'"},
        {"names in another case", Upgrade("upgrade: websocket\r\nCONNECTION: Upgrade\r\n" + key), nullptr},
        {"not a request", "PUT / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request",
         "Request data: P U T   /   H T T P / 1 . 1 0d 0a 0d 0a\n"},
        // The head is read to its blank line, whatever the reads.
        {"split over two reads", GoodUpgrade().substr(0, 40), nullptr, nullptr, GoodUpgrade().substr(40)},
        {"a head that ends in the second read, frames after it",
         GoodUpgrade().substr(0, GoodUpgrade().size() - 3), nullptr, nullptr,
         GoodUpgrade().substr(GoodUpgrade().size() - 3) + Frame(kWsBinary, "ping!", true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        const int server = Server(kSocketWebSocket, 4, true);
        PlainClient client(ServerPort(server));
        ASSERT_TRUE(client.connected);
        client.Send(c.request);
        // Some stepping time passes between the two parts, so the server reads the first one
        // alone. Sent back to back, they could arrive in one read and test nothing.
        if (!c.rest.empty()) {
            // The head's start alone is neither refused nor taken.
            EXPECT_FALSE(StepUntil([&] { return !events.empty(); }, 100));
            EXPECT_EQ(CapturedLog().find("WS handshake failed"), std::string::npos);
            client.Send(c.rest);
        }
        if (c.line) {
            ASSERT_TRUE(StepUntil([&] { return CapturedLog().find("WS handshake failed") != std::string::npos; }));
            EXPECT_NE(CapturedLog().find(std::string("WS handshake failed (") + c.line + ").\n"), std::string::npos);
            if (c.also) {
                EXPECT_NE(CapturedLog().find(c.also), std::string::npos);
            }
            // Dropped: the connection ends and no event is posted.
            EXPECT_EQ(client.Receive(1), "");
            // What is left in use is the server itself, so the refused connection has given up its
            // entry.
            EXPECT_TRUE(StepUntil([&] { return Network_CountInUse() == 1; }));
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_TRUE(StepUntilEvents(1));
            EXPECT_EQ(events[0].Type(), kNetEventConnect);
            // 129 is the length of the expected reply, 34 + 20 + 21 + 52 bytes for its four lines
            // and 2 for the blank one. Reading exactly that much leaves later bytes on the socket.
            const std::string reply = client.Receive(129);
            EXPECT_EQ(reply, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
            // This frame came in the same write as the end of the head, so the server has to keep
            // what follows the blank line and read it as frames.
            if (c.rest.find("ping!") != std::string::npos) {
                ASSERT_TRUE(StepUntilEvents(2));
                EXPECT_EQ(events[1].bytes, "ping!");
            }
        }
        Destroy(server);
    }
}

// A length over the cap has to end the connection from the head alone, without waiting for or
// storing the payload, and pieces have to be judged by their sum. A message within the cap then
// shows that the limit leaves room for the packet header.
TEST_F(WebSocketPeer, OversizedFramesAndMessagesCloseTheConnection) {
    struct Case {
        const char* name;
        std::string frames;
    };
    NetworkMaxPacketSize = 1000;
    // 0x82 is a final binary frame, and 0xff sets the mask bit with length code 127, so eight
    // length bytes follow.
    std::string huge = "\x82\xff";
    // The explicit size of 8 is needed because the literal holds zero bytes, where a plain C
    // string would stop. "abcd" fills the place of the mask key, and no payload follows.
    huge += std::string("\x80\0\0\0\0\0\0\0", 8) + "abcd";
    // 1013 is one more than the 1000 set above plus a 12-byte packet header. The two pieces of 600
    // bytes would each pass alone, but together they make 1200.
    const Case cases[] = {
        {"a 2^63 length", huge},
        {"a length past the cap", Frame(kWsBinary, std::string(1013, 'x'), true, true)},
        {"fragments past the cap", Frame(kWsBinary, std::string(600, 'x'), false, true) +
                                       Frame(kWsContinuation, std::string(600, 'y'), true, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        const int server = Server(kSocketWebSocket, 4, true);
        PlainClient client(ServerPort(server));
        client.Send(GoodUpgrade());
        ASSERT_TRUE(StepUntilEvents(1));
        // Takes the upgrade reply off the socket, so that the read after the disconnect sees only
        // what the server sent since.
        client.Receive(129);
        client.Send(c.frames);
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventDisconnect) == 1; }));
        EXPECT_EQ(CountOf(kNetEventData), 0);
        EXPECT_NE(CapturedLog().find("is too large, closing."), std::string::npos);
        // The stream ends without another byte: an oversized message gets no close frame, unlike
        // the protocol errors in ProtocolViolationsCloseWithTheirStatus.
        EXPECT_EQ(client.Receive(1), "");
        Destroy(server);
    }
    // A message just at the cap, with a packet header inside, still passes.
    events.clear();
    const int server = Server(kSocketWebSocket, 4, true);
    PlainClient client(ServerPort(server));
    client.Send(GoodUpgrade());
    ASSERT_TRUE(StepUntilEvents(1));
    // With its header the message is 994 + 12 = 1006 bytes, cut into pieces of 506 and 500. It is
    // longer than the 1000 set above and still has to pass, since the header is not the payload's
    // to pay for.
    client.Send(Frame(kWsBinary, SockPacket(std::string(994, 'p')).substr(0, 506), false, true) +
                Frame(kWsContinuation, SockPacket(std::string(994, 'p')).substr(506), true, true));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[1].bytes, std::string(994, 'p'));
}

// Our client against a server of the test's own: the upgrade reply checked,
// masked frames in every length form, a frame split over two reads, pings.
TEST_F(WebSocketPeer, ClientFramesByteForByte) {
    // The first row goes on to the frame checks. The other two spoil one thing each, the accept
    // value or the status line, and end once the failure is reported.
    struct Reply {
        const char* name;
        bool rightKey;
        const char* start;
        bool succeeds;
    };
    const Reply replies[] = {
        {"a right reply", true, "HTTP/1.1 101 Switching Protocols", true},
        {"a wrong accept value", false, "HTTP/1.1 101 Switching Protocols", false},
        {"not 101", true, "HTTP/1.1 200 OK", false},
    };
    for (const Reply& r : replies) {
        SCOPED_TRACE(r.name);
        events.clear();
        PlainListener listener;
        // The asynchronous connect returns before the upgrade is finished, so this one thread can
        // go on to accept the connection and answer as the server.
        g_network_async_connect = true;
        const int socket = Socket();
        EXPECT_EQ(Connect("network_connect_raw_async", socket, listener.port), socket);
        ASSERT_TRUE(StepUntil([&] { return listener.TryAccept(); }));
        std::string request;
        // The request may arrive in several reads, so they are gathered until the blank line. The
        // key is cut out only then, when its line is sure to be complete.
        ASSERT_TRUE(StepUntil([&] {
            request += listener.Drain();
            return request.find("\r\n\r\n") != std::string::npos;
        }));
        const size_t keyAt = request.find("Sec-WebSocket-Key: ");
        ASSERT_NE(keyAt, std::string::npos);
        // 19 is the length of "Sec-WebSocket-Key: ", so the piece runs from the first character of
        // the value to the CR that ends its line.
        const std::string key = request.substr(keyAt + 19, request.find("\r\n", keyAt) - keyAt - 19);
        // 16 random bytes in Base64.
        EXPECT_EQ(key.size(), 24u);
        EXPECT_EQ(Base64_DecodedLength(key.c_str()), 16);
        EXPECT_NE(request.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
        char accept[kWsAcceptSize];
        // The wrong value is the correct answer to another key. It is well formed, so the client
        // can refuse it only by comparing it with the one its own key gives.
        WebSocket_AcceptKey(r.rightKey ? key : std::string(kRfcKey), accept);
        listener.Send(std::string(r.start) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
        // The first event reports the TCP connection and the second the outcome of the upgrade, so
        // the last one tells whether the reply was accepted.
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventAsyncConnect) >= 2; }));
        EXPECT_EQ(events.back().Int("succeeded"), r.succeeds ? 1 : 0);
        if (!r.succeeds) {
            Destroy(socket);
            continue;
        }
        struct Form {
            size_t size;
            bool header;
            std::vector<uint8_t> head; // the bytes before the mask
        };
        // In the second byte 0x80 is the mask bit and the rest the length code: 0xFD is 125
        // itself, 0xFE announces two length bytes, 0xFF eight. Lengths are big-endian and count
        // the packet header, so 125 becomes 137, and 65536 + 12 ends in the bytes 1, 0, 12.
        const Form forms[] = {
            {125, false, {0x82, 0xFD}},
            {125, true, {0x82, 0xFE, 0x00, 137}},
            {126, false, {0x82, 0xFE, 0x00, 126}},
            {65535, false, {0x82, 0xFE, 0xFF, 0xFF}},
            {65536, false, {0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0}},
            {65536, true, {0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 12}},
        };
        // Holds one key per frame. Six random 32-bit values coincide about three times in a
        // billion runs, so a smaller set means a key was used again.
        std::set<uint32_t> masks;
        for (const Form& f : forms) {
            SCOPED_TRACE(f.size);
            const std::string payload = Pattern(f.size, int(f.size));
            Send(f.header ? "network_send_packet" : "network_send_raw", socket, payload);
            const size_t total = f.head.size() + 4 + f.size + (f.header ? 12 : 0);
            std::string wire;
            ASSERT_TRUE(StepUntil([&] {
                wire += listener.Drain();
                return wire.size() >= total;
            }));
            // The wait above ends at total bytes or more, so this is what catches surplus bytes
            // after the frame.
            EXPECT_EQ(wire.size(), total);
            EXPECT_EQ(wire.substr(0, f.head.size()), std::string(f.head.begin(), f.head.end()));
            WebSocketFrameHead head;
            std::string body;
            ASSERT_TRUE(TakeFrame(&wire, &head, &body));
            EXPECT_TRUE(head.masked);
            masks.insert(head.maskKey);
            EXPECT_EQ(body, f.header ? SockPacket(payload) : payload);
        }
        // Fresh random masks, not one reused.
        EXPECT_EQ(masks.size(), std::size(forms));

        // A frame split over two reads is one event, after the second.
        const std::string frame = Frame(kWsBinary, "split in two");
        // The frame has 2 head bytes and 12 of payload, so five bytes give a complete head and
        // three bytes of text: the client knows the length and has to wait for the rest.
        listener.Send(frame.substr(0, 5));
        // The condition is never true, so this steps until its time is up and gives a premature
        // event the chance to appear.
        StepUntil([] { return false; }, 50);
        EXPECT_EQ(CountOf(kNetEventData), 0);
        listener.Send(frame.substr(5));
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventData) == 1; }));
        EXPECT_EQ(DataOf(socket), std::vector<std::string>{"split in two"});

        // A ping is answered with a masked pong of the same payload; a
        // ping between fragments leaves the message whole.
        listener.Send(Frame(kWsBinary, "one ", false) + Frame(kWsPing, "are you there") +
                      Frame(kWsContinuation, "message", true));
        std::string wire;
        ASSERT_TRUE(StepUntil([&] {
            wire += listener.Drain();
            // The second data event is the joined message, the first was the split frame. The pong
            // takes 2 head bytes, 4 of mask and 13 of payload, 19 in all.
            return CountOf(kNetEventData) == 2 && wire.size() >= 2 + 4 + 13;
        }));
        WebSocketFrameHead head;
        std::string body;
        ASSERT_TRUE(TakeFrame(&wire, &head, &body));
        EXPECT_EQ(head.opcode, kWsPong);
        EXPECT_TRUE(head.masked);
        EXPECT_EQ(body, "are you there");
        EXPECT_EQ(DataOf(socket).back(), "one message");

        // A 2^63 length ends the connection.
        listener.Send(std::string("\x82\x7f\x80\0\0\0\0\0\0\0", 10));
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventDisconnect) == 1; }));
        // The connection is closed but the id still finds its socket, which lives on until it is
        // destroyed below.
        EXPECT_EQ(Network_SocketForId(socket)->handle, platform::kInvalidSocket);
        // Still the two messages from before, so the oversized frame was not delivered.
        EXPECT_EQ(CountOf(kNetEventData), 2);
        Destroy(socket);
    }
}

// Without the system's random source a client makes no key and no mask:
// the connection is refused before a byte goes, a frame is not sent.
TEST_F(WebSocketPeer, NoRandomSourceNoKeyAndNoMask) {
    // First the source fails before the upgrade, in each way of connecting, and then after it.
    // Without a key nothing may be written to the server; without a mask the one frame fails, and
    // the connection stays usable.
    struct Case {
        const char* name;
        const char* builtin;
        bool setting;     // g_network_async_connect
        int asyncEvents;  // 0: the call itself fails
    };
    const Case cases[] = {
        {"synchronous", "network_connect_raw", false, 0},
        // Stepped in the pass: its one event tells the outcome.
        {"asynchronous", "network_connect_raw_async", false, 1},
        // The connection's own event, then the handshake's.
        {"asynchronous with the setting", "network_connect_raw_async", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        PlainListener listener;
        g_network_async_connect = c.setting;
        const int socket = Socket();
        {
            // The outage lasts as long as this object. The waits stand inside the block because an
            // asynchronous connection makes its key in a later step, when the source must still be
            // out.
            SecureRandomOutage outage;
            const double result = Connect(c.builtin, socket, listener.port);
            if (c.asyncEvents > 0) {
                EXPECT_EQ(result, socket);
                ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventAsyncConnect) >= c.asyncEvents; }));
                // Further steps after the expected events, so that a retry or a second report of
                // the same failure would raise the count.
                for (int i = 0; i < 5; ++i) Step();
                EXPECT_EQ(CountOf(kNetEventAsyncConnect), c.asyncEvents);
                EXPECT_EQ(events.back().Int("succeeded"), 0);
            } else {
                EXPECT_LT(result, 0);
            }
        }
        EXPECT_NE(CapturedLog().find("WebSocket connection refused, no key from the system's random source"),
                  std::string::npos);
        // The TCP connection itself may or may not have come about before the refusal, so either
        // is accepted; if it did, no byte may have been written to it.
        if (listener.TryAccept()) {
            EXPECT_EQ(listener.Drain(), "");
        }
        Destroy(socket);
        g_network_async_connect = false;
    }
    // Connected first: then the frame is what goes without.
    events.clear();
    const int server = Server(kSocketWebSocket, 4, true);
    const int socket = Socket();
    // Connected while the random source works, since the upgrade needs a key. The outage below
    // then hits the frame's mask alone.
    EXPECT_EQ(Connect("network_connect_raw", socket, ServerPort(server)), 0);
    ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventConnect) == 1; }));
    {
        SecureRandomOutage outage;
        EXPECT_LT(Send("network_send_raw", socket, "unmasked"), 0);
    }
    EXPECT_NE(CapturedLog().find("frame not sent, no mask from the system's random source"), std::string::npos);
    // The same socket sends again after the outage, which shows that the failed send neither
    // closed it nor left half a frame in the stream.
    EXPECT_GT(Send("network_send_raw", socket, "masked"), 0);
    ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventData) == 1; }));
    // The frame refused during the outage would have come first, so checking each data event shows
    // that it never reached the server.
    for (const NetEvent& e : events)
        if (e.Type() == kNetEventData) {
            EXPECT_EQ(e.bytes, "masked");
        }
    Destroy(socket);
    Destroy(server);
}

TEST_F(WebSocketPeer, HandshakeInsideFramesBetweenOurOwnEnds) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        events.clear();
        const int server = Server(kSocketWebSocket, 4, false);
        g_network_async_connect = async;
        const int socket = Socket();
        EXPECT_EQ(Connect(async ? "network_connect_async" : "network_connect", socket, ServerPort(server)),
                  async ? socket : 0);
        // The synchronous client reports through its return value, so here just the server's
        // connect event is awaited. The asynchronous one also posts two events, for the connection
        // and for the handshake.
        ASSERT_TRUE(StepUntil([&] {
            return CountOf(kNetEventConnect) == 1 && (!async || CountOf(kNetEventAsyncConnect) == 2);
        }));
        // The server's socket for this client, which the test needs to send the other way.
        int client = -1;
        for (const NetEvent& e : events) {
            if (e.Type() == kNetEventConnect) client = e.Int("socket");
            if (e.Type() == kNetEventAsyncConnect) {
                EXPECT_EQ(e.Int("succeeded"), 1);
            }
        }
        events.clear();
        // 2 bytes of head, 4 of mask, 12 of packet header and 2 of payload make 20. The server's
        // frame below has no mask, so its four letters give 2 + 12 + 4 = 18.
        EXPECT_EQ(Send("network_send_packet", socket, "up"), 2 + 4 + 12 + 2);
        EXPECT_EQ(Send("network_send_packet", client, "down"), 2 + 12 + 4);
        ASSERT_TRUE(StepUntilEvents(2));
        EXPECT_EQ(DataOf(client), std::vector<std::string>{"up"});
        EXPECT_EQ(DataOf(socket), std::vector<std::string>{"down"});
        Destroy(socket);
        Destroy(server);
        g_network_async_connect = false;
    }
}

// The frame as it is, with its first byte (final bit, reserved bits and
// opcode) replaced.
std::string WithFirstByte(std::string frame, uint8_t first) {
    // The head's first byte is neither masked nor part of the length, so the frame stays well
    // formed apart from the bits under test.
    frame[0] = char(first);
    return frame;
}

// A close frame's body: the status, big-endian, then the reason.
std::string CloseBody(int status, const std::string& reason = "") {
    // Status 4001 is 0x0FA1, so the body starts with the bytes 0x0F and 0xA1.
    return std::string{char(status >> 8), char(status & 0xFF)} + reason;
}

// Every frame in bytes, in order (a frame cut short ends the list).
std::vector<std::pair<int, std::string>> FramesIn(std::string bytes) {
    std::vector<std::pair<int, std::string>> frames;
    WebSocketFrameHead head;
    std::string body;
    // TakeFrame eats from the front of bytes, which is why the parameter is a copy and the
    // caller's string stays whole. The mask and final bits are dropped, so a test that cares for
    // them has to use TakeFrame itself.
    while (TakeFrame(&bytes, &head, &body))
        frames.emplace_back(head.opcode, body);
    return frames;
}

// What a non-blocking read finds waiting.
std::string DrainNow(platform::SocketHandle handle) {
    std::string out;
    char chunk[65536];
    for (;;) {
        const long got = platform::SocketReceiveNow(handle, chunk, sizeof chunk);
        if (got <= 0) break;
        out.append(chunk, size_t(got));
    }
    return out;
}

// The limits are reset before each test and again after the base class has torn down, so what a
// test leaves in them does not reach the next one, in this class or another.
class WebSocketHostile : public WebSocketPeer {
protected:
    void SetUp() override {
        WebSocketPeer::SetUp();
        Network_ResetLimits();
    }
    void TearDown() override {
        WebSocketPeer::TearDown();
        Network_ResetLimits();
    }
    // A raw WebSocket server's client, upgraded; its socket id (-1 when the
    // upgrade failed).
    int Upgraded(PlainClient* client) {
        if (!client->connected) return -1;
        // The count is taken first so that several clients can be upgraded in turn without
        // clearing events, and an older connect event is not taken for this client's.
        const size_t before = events.size();
        client->Send(GoodUpgrade());
        if (!StepUntil([&] { return events.size() > before; })) return -1;
        if (events.back().Type() != kNetEventConnect) return -1;
        // The reply has to be read off here, since callers compare what comes next on the socket
        // with the frames they expect.
        if (client->Receive(129).size() != 129) return -1;
        return events.back().Int("socket");
    }
};

// A frame that breaks the protocol ends the connection with a close frame
// naming why, and the disconnect event; what came before it is delivered,
// what follows it is not. Text is checked once whole, across its pieces.
TEST_F(WebSocketHostile, ProtocolViolationsCloseWithTheirStatus) {
    struct Case {
        const char* name;
        std::string frames;
        // This is the status we answer with, which can differ from the one received: a close
        // carrying 1005 is answered as a protocol error.
        int status;      // of our close frame; 0: accepted, the connection stays
        const char* log; // a line the console shows
        std::string delivered = {}; // accepted: the message between the two
    };
    // A client has to mask, and a frame without the mask is itself a violation, so the cases build
    // on this to break one rule at a time.
    auto masked = [](int opcode, const std::string& payload, bool final = true) {
        return Frame(opcode, payload, final, true);
    };
    const std::string one = masked(kWsBinary, "x");
    // 0x83 is the final bit with opcode 3; 0xC2, 0xA2 and 0x92 add one reserved bit each, 0x40,
    // 0x20 or 0x10, to a binary frame's 0x82. The text cases hold an overlong slash, U+D800,
    // U+110000 and characters cut short. Two cases open with an empty piece, so whether a message
    // is under way cannot be told from the number of bytes gathered.
    const Case cases[] = {
        {"reserved data opcode 3", WithFirstByte(one, 0x83), kWsStatusProtocolError,
         "Unknown WebSocket opcode 3 (header is 0x83, length is 1)\n"},
        {"reserved data opcode 7", WithFirstByte(one, 0x87), kWsStatusProtocolError,
         "Unknown WebSocket opcode 7 (header is 0x87, length is 1)\n"},
        {"reserved control opcode 11", WithFirstByte(one, 0x8B), kWsStatusProtocolError,
         "Unknown WebSocket opcode 11 (header is 0x8b, length is 1)\n"},
        {"reserved control opcode 15", WithFirstByte(one, 0x8F), kWsStatusProtocolError,
         "Unknown WebSocket opcode 15 (header is 0x8f, length is 1)\n"},
        {"a client's frame without the mask", Frame(kWsBinary, "bare"), kWsStatusProtocolError,
         "(unmasked frame from a client), closing with status 1002."},
        {"RSV1 set", WithFirstByte(one, 0xC2), kWsStatusProtocolError, "(reserved bits set)"},
        {"RSV2 set", WithFirstByte(one, 0xA2), kWsStatusProtocolError, "(reserved bits set)"},
        {"RSV3 set", WithFirstByte(one, 0x92), kWsStatusProtocolError, "(reserved bits set)"},
        {"a ping of 126 bytes", masked(kWsPing, std::string(126, 'p')), kWsStatusProtocolError,
         "(control frame fragmented or over 125 bytes)"},
        {"a close of 126 bytes", masked(kWsClose, CloseBody(1000, std::string(124, 'r'))), kWsStatusProtocolError,
         "(control frame fragmented or over 125 bytes)"},
        {"a fragmented ping", masked(kWsPing, "p", false), kWsStatusProtocolError,
         "(control frame fragmented or over 125 bytes)"},
        {"a continuation with no message started", masked(kWsContinuation, "x"), kWsStatusProtocolError,
         "(continuation frame with no message started), closing with status 1002."},
        {"an empty continuation with no message started", masked(kWsContinuation, ""), kWsStatusProtocolError,
         "(continuation frame with no message started)"},
        {"a new message inside a fragmented one", masked(kWsBinary, "ab", false) + masked(kWsBinary, "cd"),
         kWsStatusProtocolError, "(new message inside a fragmented one), closing with status 1002."},
        {"a text inside a binary's pieces", masked(kWsBinary, "", false) + masked(kWsText, "cd", false),
         kWsStatusProtocolError, "(new message inside a fragmented one)"},
        {"an overlong form", masked(kWsText, "\xC0\xAF"), kWsStatusInvalidText, "(text that is not UTF-8)"},
        {"a surrogate", masked(kWsText, "\xED\xA0\x80"), kWsStatusInvalidText, "(text that is not UTF-8)"},
        {"past U+10FFFF", masked(kWsText, "\xF4\x90\x80\x80"), kWsStatusInvalidText, "(text that is not UTF-8)"},
        {"a sequence cut short", masked(kWsText, "plain text and \xE2\x82"), kWsStatusInvalidText,
         "(text that is not UTF-8)"},
        {"bad text in the last piece", masked(kWsText, "\xE2\x82", false) + masked(kWsContinuation, "A"),
         kWsStatusInvalidText, "(text that is not UTF-8)"},
        {"a close with a status no frame carries", masked(kWsClose, CloseBody(1005)), kWsStatusProtocolError,
         "Connection closed, error code 1005.\n"},
        {"a close with a one-byte body", masked(kWsClose, "\x03"), kWsStatusProtocolError,
         "Connection closed, no error.\n"},
        {"a close whose reason is not text", masked(kWsClose, CloseBody(1000, "\xFF")), kWsStatusInvalidText,
         "Connection closed, error code 1000.\n"},
        {"a close is answered with its status", masked(kWsClose, CloseBody(4001, "bye")), 4001,
         "Connection closed, error code 4001.\n"},
        {"text split inside a character", masked(kWsText, "\xE2\x82", false) + masked(kWsContinuation, "\xAC"), 0,
         "", "\xE2\x82\xAC"},
        {"four-byte text in three pieces",
         masked(kWsText, "\xF0", false) + masked(kWsContinuation, "\x9F\x98", false) +
             masked(kWsContinuation, "\x80!"),
         0, "", "\xF0\x9F\x98\x80!"},
        {"a ping between the pieces of a text",
         masked(kWsText, "ab", false) + masked(kWsPing, "") + masked(kWsContinuation, "c"), 0, "", "abc"},
        {"an empty first piece still starts a message",
         masked(kWsBinary, "", false) + masked(kWsContinuation, "", false) + masked(kWsContinuation, "xyz"), 0, "",
         "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        const int server = Server(kSocketWebSocket, 4, true);
        PlainClient client(ServerPort(server));
        const int id = Upgraded(&client);
        ASSERT_GE(id, 0);
        // One write carries the case between two good messages. "before" has to arrive in any
        // event, and "after" shows whether reading went on or stopped at the violation.
        client.Send(masked(kWsBinary, "before") + c.frames + masked(kWsBinary, "after"));
        if (c.status == 0) {
            // Three messages: the two markers and the one the case's pieces make together. A ping
            // between them must not count as a message.
            ASSERT_TRUE(StepUntil([&] { return DataOf(id).size() == 3; }));
            EXPECT_EQ(DataOf(id), (std::vector<std::string>{"before", c.delivered, "after"}));
            EXPECT_EQ(CountOf(kNetEventDisconnect), 0);
            Destroy(server);
            continue;
        }
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventDisconnect) == 1; }));
        EXPECT_EQ(DataOf(id), std::vector<std::string>{"before"});
        EXPECT_EQ(events.back().Int("socket"), id);
        EXPECT_NE(CapturedLog().find(c.log), std::string::npos) << CapturedLog();
        // A close frame with the status, then the end of the stream.
        const std::string expected = Frame(kWsClose, CloseBody(c.status));
        // One byte more than the frame is asked for, so anything sent after it would show. For
        // status 1002 the frame is 88 02 03 ea, unmasked because it comes from a server.
        EXPECT_EQ(Hex(client.Receive(expected.size() + 1)), Hex(expected));
        // Just the server is still in use; the closed connection has released its entry.
        EXPECT_EQ(Network_CountInUse(), 1);
        Destroy(server);
    }
}

// Our client takes a server's frames unmasked, and closes with a masked
// close frame when one breaks the protocol.
TEST_F(WebSocketHostile, OurClientClosesOnAServersProtocolError) {
    struct Case {
        const char* name;
        std::string frame;
        int status;
        const char* log; // a line the console shows
    };
    // 0x84 is the final bit with opcode 4, and 0xE2 a binary frame with two reserved bits set.
    // 0xFE occurs nowhere in UTF-8. The mask rule is turned round for a client: here the masked
    // frame is the violation.
    const Case cases[] = {
        {"a reserved opcode", WithFirstByte(Frame(kWsBinary, "x"), 0x84), kWsStatusProtocolError,
         "Unknown WebSocket opcode 4"},
        {"reserved bits", WithFirstByte(Frame(kWsBinary, "x"), 0xE2), kWsStatusProtocolError, "(reserved bits set)"},
        {"a text that is not UTF-8", Frame(kWsText, "\xFE"), kWsStatusInvalidText, "(text that is not UTF-8)"},
        {"a masked frame", Frame(kWsBinary, "x", true, true), kWsStatusProtocolError,
         "(masked frame from a server), closing with status 1002."},
        {"a continuation with no message started", Frame(kWsContinuation, "x"), kWsStatusProtocolError,
         "(continuation frame with no message started)"},
        {"a new message inside a fragmented one", Frame(kWsBinary, "ab", false) + Frame(kWsBinary, "cd"),
         kWsStatusProtocolError, "(new message inside a fragmented one)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        CapturedLog().clear();
        PlainListener listener;
        g_network_async_connect = true;
        const int socket = Socket();
        EXPECT_EQ(Connect("network_connect_raw_async", socket, listener.port), socket);
        ASSERT_TRUE(StepUntil([&] { return listener.TryAccept(); }));
        std::string request;
        ASSERT_TRUE(StepUntil([&] {
            request += listener.Drain();
            return request.find("\r\n\r\n") != std::string::npos;
        }));
        const size_t keyAt = request.find("Sec-WebSocket-Key: ") + 19;
        char accept[kWsAcceptSize];
        // The reply has to match the key this client made, or the connection would end at the
        // upgrade and no frame would be looked at.
        WebSocket_AcceptKey(request.substr(keyAt, request.find("\r\n", keyAt) - keyAt), accept);
        listener.Send(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: ") +
                      accept + "\r\n\r\n");
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventAsyncConnect) == 2; }));
        ASSERT_EQ(events.back().Int("succeeded"), 1);
        listener.Send(Frame(kWsBinary, "before") + c.frame + Frame(kWsBinary, "after"));
        ASSERT_TRUE(StepUntil([&] { return CountOf(kNetEventDisconnect) == 1; }));
        EXPECT_EQ(DataOf(socket), std::vector<std::string>{"before"});
        std::string wire;
        ASSERT_TRUE(StepUntil([&] {
            wire += listener.Drain();
            // A close frame with a status and no reason: 2 bytes of head, 4 of mask and 2 of
            // status.
            return wire.size() >= 2 + 4 + 2;
        }));
        WebSocketFrameHead head;
        std::string body;
        ASSERT_TRUE(TakeFrame(&wire, &head, &body));
        EXPECT_EQ(head.opcode, kWsClose);
        EXPECT_TRUE(head.masked);
        EXPECT_EQ(Hex(body), Hex(CloseBody(c.status)));
        EXPECT_NE(CapturedLog().find(c.log), std::string::npos) << CapturedLog();
        Destroy(socket);
        g_network_async_connect = false;
    }
}

// Pings, pongs and pieces each count against a step's budget as a packet
// does, and a run of pings is answered by one pong, the latest ping's.
TEST_F(WebSocketHostile, ControlFramesCountAgainstTheStepBudget) {
    // One pass is run by hand with a budget the test can read afterwards, and the rest is left to
    // ordinary steps. The frames that deliver nothing still have to use up the budget, and the
    // pong has to wait until the run of pings is through.
    const int server = Server(kSocketWebSocket, 4, true);
    PlainClient client(ServerPort(server));
    const int id = Upgraded(&client);
    ASSERT_GE(id, 0);
    // Half of these frames are pongs: even numbers are sent as pongs and odd ones as pings, so the
    // last ping carries "999".
    constexpr int kPings = 1000;
    std::string flood;
    for (int i = 0; i < kPings; ++i)
        flood += Frame(i % 2 ? kWsPing : kWsPong, std::to_string(i), true, true);
    flood += Frame(kWsBinary, "after", true, true);
    client.Send(flood);
    kxSocket* socket = Network_SocketForId(id);
    ASSERT_NE(socket, nullptr);
    // The whole flood has to be waiting before the pass below, so that the budget and not a lack
    // of data is what ends it.
    ASSERT_TRUE(StepUntil([&] { return socket->Available() == int(flood.size()); }, 5000));
    {
        // The pass is called directly and not through a step, so the test takes the network lock
        // itself. The block ends before stepping resumes, which releases it.
        NetworkLockScope lock;
        NetPassBudget pass{NetworkPassPackets, NetworkPassBytes};
        EXPECT_TRUE(socket->ProcessData(Network_Entry(server)->server, &pass));
        // The budget is used up to its last packet and data remains, although no message has been
        // delivered yet.
        EXPECT_EQ(pass.packets, 0);
        EXPECT_TRUE(socket->HasBacklog());
    }
    // The pass has read pings but sent nothing, so the answer is held back while more of the flood
    // is waiting.
    EXPECT_EQ(DrainNow(client.handle), "");
    // The rest, a connection's budget a step.
    int steps = 0;
    ASSERT_TRUE(StepUntil([&] {
        ++steps;
        return DataOf(id).size() == 1;
    }));
    // There are 1001 frames and one pass is already done. If a pass took 100, the division would
    // give 10 and the bound 9, while 11 passes would be needed in all; fewer steps would mean that
    // some frames were not counted.
    EXPECT_GE(steps, (kPings + 1) / NetworkPassPackets - 1);
    EXPECT_EQ(DataOf(id), std::vector<std::string>{"after"});
    std::string answers;
    StepUntil([&] {
        answers += DrainNow(client.handle);
        return !answers.empty();
    });
    // One pong stands for the 500 pings and carries the payload of the last, as the RFC allows.
    const std::vector<std::pair<int, std::string>> expected{{kWsPong, std::to_string(kPings - 1)}};
    EXPECT_EQ(FramesIn(answers), expected);
    EXPECT_EQ(CountOf(kNetEventDisconnect), 0);
}

// Connections flooding pings as fast as they can: every step stays short,
// takes at most the server's budget, holds at most one read per connection,
// and an honest peer's message still gets through within a round of the
// connections.
TEST_F(WebSocketHostile, PingFloodNeitherFreezesStepsNorStarvesOthers) {
    // The server gets one place more than there are flooders, for the honest client.
    constexpr int kFlooders = 8;
    const int server = Server(kSocketWebSocket, kFlooders + 1, true);
    std::vector<std::unique_ptr<PlainClient>> flooders;
    std::vector<int> ids;
    for (int i = 0; i < kFlooders; ++i) {
        flooders.push_back(std::make_unique<PlainClient>(ServerPort(server)));
        ids.push_back(Upgraded(flooders.back().get()));
        ASSERT_GE(ids.back(), 0);
    }
    PlainClient honest(ServerPort(server));
    const int honestId = Upgraded(&honest);
    ASSERT_GE(honestId, 0);
    std::string pings;
    // An empty masked ping is 6 bytes, so the block ends up as 8192 whole frames, and copies sent
    // one after another form a valid stream.
    while (pings.size() < 48 * 1024)
        pings += Frame(kWsPing, "", true, true);
    // Shared between the sending threads and the test's own thread, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> threads;
    // The handle is captured by value, because the loop variable is gone by the time a thread uses
    // it. The other names are captured by reference and have to outlive the threads, which the
    // joins below see to.
    for (const auto& f : flooders)
        threads.emplace_back([&, handle = f->handle] {
            while (!stop) {
                const long n = platform::SocketSend(handle, pings.data(), pings.size());
                if (n <= 0) break;
                sent += n;
            }
        });
    // Times the step alone; the look at what the sockets hold comes after the clock is read. Both
    // results keep the worst case seen over the whole test.
    auto stepWatched = [&](double* longestMs, size_t* mostHeld) {
        const auto start = std::chrono::steady_clock::now();
        Step();
        *longestMs = std::max(
            *longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The lookup can give null if a flooder's connection has ended, and such a one is passed
        // over.
        for (const int id : ids)
            if (kxSocket* s = Network_SocketForId(id)) *mostHeld = std::max(*mostHeld, s->HeldBytes());
    };
    double longestMs = 0;
    size_t mostHeld = 0;
    // The flood under way: far more pings wait than one step takes.
    constexpr long kFlood = 6L << 20;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 6 MiB are over a million pings of 6 bytes. The time limit keeps a stalled flood from hanging
    // the test, and the check of sentBefore later tells which of the two ended the loop.
    while (sent < kFlood && std::chrono::steady_clock::now() < limit)
        stepWatched(&longestMs, &mostHeld);
    // Read before the honest message goes out, since the threads go on adding to the counter.
    const long sentBefore = sent;
    honest.Send(Frame(kWsBinary, "honest", true, true));
    int steps = 0;
    while (DataOf(honestId).empty() && steps < 1000) {
        ++steps;
        stepWatched(&longestMs, &mostHeld);
    }
    // The flag alone does not wake a thread that is blocked in a send, so the connections are shut
    // down as well before the joins. The checks follow the joins and nothing in between uses
    // ASSERT: returning while a thread is still joinable would end the whole test program.
    stop = true;
    for (const auto& f : flooders)
        f->Shutdown();
    for (std::thread& t : threads)
        t.join();
    EXPECT_GE(sentBefore, kFlood);
    EXPECT_EQ(DataOf(honestId), std::vector<std::string>{"honest"});
    // A round: the server's budget serves two flooders a step, starting one
    // further on each step.
    EXPECT_LE(steps, 2 * (kFlooders + 1));
    EXPECT_LT(longestMs, 500.0);
    // What a connection holds is bounded by one read and the head of a frame cut short, however
    // much its peer sends. The remainder has to wait in the system's own buffers, where it slows
    // the sender down.
    EXPECT_LE(mostHeld, size_t(kSocketReadChunk) + kWsMaxHeadSize);
    // The pings are valid frames, so a flood is slowed and not punished: no connection may have
    // been dropped.
    EXPECT_EQ(CountOf(kNetEventDisconnect), 0);
}

} // namespace
} // namespace socktest
