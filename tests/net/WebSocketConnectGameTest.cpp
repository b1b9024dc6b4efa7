// The asynchronous WebSocket connects as a game reaches them: a data file
// of the databuild tool, run by the shipped runner, connects in its second
// step and measures the gaps between its steps; its networking event then
// prints what it got. A server that never answers the upgrade must not hold
// a step: the game steps on and learns of the failure from the event.
#include "net/sockets/NetHandshake.h"
#include "net/sockets/WebSocketFrame.h"
#include "platform/Sockets.h"
#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>

namespace wsconnectgame {

namespace gfs = std::filesystem;

// Bytes a peer writes, after a pause of its own.
struct Piece {
    std::string bytes;
    int pauseMs = 0;
};

// The bytes cut into writes: two halves gapMs apart, or (wholeBytes) one
// byte a write, gapMs apart.
std::vector<Piece> Pieces(const std::string& bytes, int gapMs, bool oneByteEach) {
    std::vector<Piece> pieces;
    if (!oneByteEach) {
        pieces.push_back({bytes.substr(0, bytes.size() / 2), 0});
        pieces.push_back({bytes.substr(bytes.size() / 2), gapMs});
        return pieces;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        pieces.push_back({bytes.substr(i, 1), i == 0 ? 0 : gapMs});
    return pieces;
}

// Writes the pieces one by one, each after its pause, with Nagle's
// algorithm off so that each leaves in a segment of its own.
void SendPieces(platform::SocketHandle to, const std::vector<Piece>& pieces) {
    platform::SocketSetNoDelay(to, true);
    for (const Piece& piece : pieces) {
        if (piece.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
        platform::SocketSend(to, piece.bytes.data(), piece.bytes.size());
    }
}

// A server on 127.0.0.1 that takes one connection and reads what comes (at
// most 64 KiB), until stopped or 30 s have passed. Silent, it never answers;
// otherwise it answers the upgrade (in pieces, when a cut is given) and,
// 200 ms later, sends its frames. With a script it plays the script to the
// connection at once instead (and closes it after, when asked).
class HostilePeer {
public:
    explicit HostilePeer(std::string frames = {}, bool silent = true,
                         std::function<std::vector<Piece>(const std::string&)> cut = nullptr)
        : m_frames(std::move(frames)), m_silent(silent), m_cut(std::move(cut)) {
        Listen();
    }
    HostilePeer(std::vector<Piece> script, bool closeAfter)
        : m_silent(true), m_script(std::move(script)), m_closeAfter(closeAfter) {
        Listen();
    }
    void Listen() {
        m_listener = platform::SocketCreate(false);
        platform::SocketBind(m_listener, platform::SocketLoopbackAddress(), 0);
        platform::SocketListen(m_listener, 4);
        port = platform::SocketLocalPort(m_listener);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HostilePeer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        platform::SocketClose(m_peer);
        platform::SocketClose(m_listener);
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;
    // What the client sent, the request's head and after it.
    std::string Received() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

    int port = 0;

private:
    void Serve() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto framesAt = limit;
        while (!m_stop && std::chrono::steady_clock::now() < limit) {
            if (m_peer == platform::kInvalidSocket) {
                platform::SocketPollEntry entry{m_listener, true, false, false, false};
                if (platform::SocketPoll(&entry, 1, 20) > 0)
                    m_peer = platform::SocketAccept(m_listener, nullptr, nullptr);
                if (m_peer != platform::kInvalidSocket && !m_script.empty()) {
                    SendPieces(m_peer, m_script);
                    if (m_closeAfter) {
                        platform::SocketClose(m_peer);
                        m_peer = platform::kInvalidSocket;
                        return;
                    }
                }
                continue;
            }
            if (std::chrono::steady_clock::now() >= framesAt) {
                Send(m_frames);
                framesAt = limit;
            }
            platform::SocketPollEntry entry{m_peer, true, false, false, false};
            if (platform::SocketPoll(&entry, 1, 20) <= 0) continue;
            char chunk[4096];
            const long got = platform::SocketReceive(m_peer, chunk, sizeof chunk);
            if (got <= 0) break;
            if (m_received.size() < (64u << 10)) m_received.append(chunk, size_t(got));
            const size_t headEnd = m_received.find("\r\n\r\n");
            if (m_silent || m_answered || headEnd == std::string::npos) continue;
            const size_t keyAt = m_received.find("Sec-WebSocket-Key: ");
            if (keyAt == std::string::npos) break;
            char accept[kWsAcceptSize];
            WebSocket_AcceptKey(m_received.substr(keyAt + 19, m_received.find("\r\n", keyAt) - keyAt - 19),
                                accept);
            const std::string reply =
                std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: ") +
                accept + "\r\n\r\n";
            if (m_cut)
                SendPieces(m_peer, m_cut(reply));
            else
                Send(reply);
            m_answered = true;
            framesAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
    }
    void Send(const std::string& bytes) const {
        if (!bytes.empty()) platform::SocketSend(m_peer, bytes.data(), bytes.size());
    }

    platform::SocketHandle m_listener = platform::kInvalidSocket;
    platform::SocketHandle m_peer = platform::kInvalidSocket;
    std::atomic<bool> m_stop{false};
    std::string m_received;
    std::string m_frames;
    bool m_silent = true;
    std::function<std::vector<Piece>(const std::string&)> m_cut;
    std::vector<Piece> m_script;
    bool m_closeAfter = false;
    bool m_answered = false;
    std::thread m_thread;
};

// A server's frame (unmasked unless asked); not final when asked.
std::string Frame(int opcode, const std::string& payload, bool final = true, bool masked = false) {
    std::vector<uint8_t> out;
    WebSocket_EncodeFrame(&out, opcode, masked, 0x11223344u, nullptr, 0,
                          reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    if (!final) out[0] &= 0x7F;
    return std::string(out.begin(), out.end());
}

// The frames in bytes, after the request's head, unmasked: opcode and body.
std::vector<std::pair<int, std::string>> FramesAfterHead(const std::string& received) {
    std::vector<std::pair<int, std::string>> frames;
    const size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) return frames;
    std::string rest = received.substr(headEnd + 4);
    WebSocketFrameHead head;
    while (WebSocket_ReadHead(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), &head) &&
           rest.size() - head.headSize >= head.length) {
        std::string body = rest.substr(head.headSize, size_t(head.length));
        if (head.masked) WebSocket_Mask(reinterpret_cast<uint8_t*>(body.data()), body.size(), head.maskKey);
        frames.emplace_back(head.opcode, body);
        rest.erase(0, head.headSize + size_t(head.length));
    }
    return frames;
}

// Prints a marker line, then the value on top of the stack.
std::string Print(const std::string& marker) {
    return "    push.s \"" + marker + "\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n"
           "    call.i show_debug_message 1\n    popz.v\n";
}

// The create event: a socket of the kind (WebSocket unless asked), and (for
// a game of its own server) a raw WebSocket server for maxClients on a port
// the system picks, whose port it prints.
std::string CreateEvent(bool ownServer, int kind = 6, int maxClients = 4) {
    std::string text = "    push.i.e " + std::to_string(kind) +
                       "\n    conv.i.v\n    call.i network_create_socket 1\n    pop.v.v global.sock\n";
    if (ownServer)
        text += "    push.i.e " + std::to_string(maxClients) +
                "\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    push.i.e 6\n    conv.i.v\n"
                "    call.i network_create_server_raw 3\n    pop.v.v global.server\n"
                "    push.v global.server\n    call.i network_server_port 1\n" +
                Print("server port");
    for (const char* name : {"steps", "longest", "last", "started", "ending"})
        text += std::string("    push.i.e 0\n    conv.i.v\n    pop.v.v global.") + name + "\n";
    return text + "    exit.i\n";
}

// The step event: the longest gap between step starts (from the first step
// on), the connect in the second step (and how long the call took), and
// the game's end a few steps after the connect event.
std::string StepEvent(const std::string& connect, int port) {
    const std::string portPush = port > 0 ? "    push.i " + std::to_string(port) + "\n    conv.i.v\n"
                                          : "    push.v global.server\n    call.i network_server_port 1\n";
    return "    call.i get_timer 0\n    pop.v.v self.now\n"
           "    push.v global.steps\n    push.i.e 0\n    conv.i.v\n    set.v.v gt\n    bf measured\n"
           "    push.v self.now\n    push.v global.last\n    sub.v.v\n    pop.v.v self.gap\n"
           "    push.v self.gap\n    push.v global.longest\n    set.v.v gt\n    bf measured\n"
           "    push.v self.gap\n    pop.v.v global.longest\n"
           "measured:\n"
           "    push.v self.now\n    pop.v.v global.last\n"
           "    push.v global.steps\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v global.steps\n"
           "    push.v global.steps\n    push.i.e 2\n    conv.i.v\n    set.v.v eq\n    bf connected\n" +
           (connect.empty()
                ? std::string()
                : portPush + "    push.s \"127.0.0.1\"\n    conv.s.v\n    push.v global.sock\n    call.i " +
                      connect + " 3\n" + Print("connect result") +
                      "    call.i get_timer 0\n    push.v self.now\n    sub.v.v\n" + Print("connect call us") +
                      "    call.i get_timer 0\n    pop.v.v global.started\n") +
           "connected:\n"
           "    push.v global.ending\n    push.i.e 0\n    conv.i.v\n    set.v.v gt\n    bf done\n"
           "    push.v global.steps\n    push.v global.ending\n    set.v.v eq\n    bf done\n" +
           "    push.v global.longest\n" + Print("longest gap us") + "    call.i game_end 0\n    popz.v\n" +
           "done:\n    exit.i\n";
}

// The networking event: a connect event's outcome, the steps so far and the
// time since the connect; a data event's size; a disconnect. The game ends
// five steps after the connect event, or after the disconnect.
std::string NetworkEvent(bool endOnDisconnect) {
    const std::string ending =
        "    push.v global.steps\n    push.i.e 5\n    conv.i.v\n    add.v.v\n    pop.v.v global.ending\n";
    auto isType = [](int type, const char* otherwise) {
        return "    push.v self.type\n    push.i.e " + std::to_string(type) + "\n    conv.i.v\n    set.v.v eq\n"
               "    bf " + otherwise + "\n";
    };
    auto field = [](const char* key) {
        return std::string("    push.s \"") + key +
               "\"\n    conv.s.v\n    push.v builtin.async_load\n    call.i ds_map_find_value 2\n";
    };
    return field("type") + "    pop.v.v self.type\n" + isType(4, "notconnect") + field("succeeded") +
           Print("connect event succeeded") + "    push.v global.steps\n" + Print("steps") +
           "    call.i get_timer 0\n    push.v global.started\n    sub.v.v\n" + Print("waited us") +
           (endOnDisconnect ? "" : ending) + "    exit.i\nnotconnect:\n" + isType(3, "notdata") + field("size") +
           Print("data size") + "    exit.i\nnotdata:\n" + isType(2, "notgone") +
           "    push.s \"disconnected\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n" +
           (endOnDisconnect ? ending : "") + "    exit.i\nnotgone:\n" + isType(1, "other") +
           "    push.s \"client connected\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n" +
           "other:\n    exit.i\n";
}

class WebSocketConnectGame : public ::testing::Test {
protected:
    assemblygame::Run BuildAndRun(const std::string& connect, int port, bool endOnDisconnect = false,
                                  int kind = 6, int frames = 600) {
        BuildGame(dir, connect, port, endOnDisconnect, kind);
        return RunGame(dir, frames);
    }
    // The game in the directory at: with no connect, the game's own server
    // waits for a client.
    static void BuildGame(const gfs::path& at, const std::string& connect, int port, bool endOnDisconnect,
                          int kind = 6, int maxClients = 4) {
        std::ofstream(at / "create.asm") << CreateEvent(port <= 0, kind, maxClients);
        std::ofstream(at / "step.asm") << StepEvent(connect, port);
        std::ofstream(at / "network.asm") << NetworkEvent(endOnDisconnect);
        assemblygame::Build(at, assemblygame::NetworkGameManifest("wsgame", "WsGame", "WebSocket Game"));
    }
    static std::vector<std::string> RunEnvironment(const gfs::path& at, int frames) {
        gfs::create_directories(at / "tmp");
        return {"RUNNER_FRAMES=" + std::to_string(frames), "RUNNER_NET_LOOPBACK=1", "TMPDIR=" + (at / "tmp").string()};
    }
    // Runs the game built in at; 20 s at most (the connect's time-out is 5 s).
    static assemblygame::Run RunGame(const gfs::path& at, int frames = 600) {
        return assemblygame::RunData(at, {}, RunEnvironment(at, frames));
    }
    // Every value printed after the marker, in order.
    static std::vector<double> AllAfter(const assemblygame::Run& run, const std::string& marker) {
        std::vector<double> values;
        for (size_t i = 0; i + 1 < run.lines.size(); ++i)
            if (run.lines[i] == marker) values.push_back(std::stod(run.lines[i + 1]));
        return values;
    }
    // The value printed after the marker (NaN when there is none); count:
    // how many times the marker came.
    static double After(const assemblygame::Run& run, const std::string& marker, int* count = nullptr) {
        double value = std::nan("");
        int seen = 0;
        for (size_t i = 0; i + 1 < run.lines.size(); ++i)
            if (run.lines[i] == marker) {
                if (seen++ == 0) value = std::stod(run.lines[i + 1]);
            }
        if (count) *count = seen;
        return value;
    }

    // Starts the game of its own raw WebSocket server (for maxClients), built
    // in dir, for the frames; answers the port its server printed, 0 when
    // none came.
    int StartOwnServer(std::unique_ptr<childprogram::Child>* program, int frames, int maxClients = 4) {
        BuildGame(dir, "", 0, false, 6, maxClients);
        *program = std::make_unique<childprogram::Child>(
            std::vector<std::string>{RUNNER_PROGRAM, "-game", (dir / "data.win").string()},
            assemblygame::Environment(dir, RunEnvironment(dir, frames)), (dir / "runner.txt").string());
        for (int wait = 0; wait < 2000 && !(*program)->Ended(); ++wait) {
            const auto lines = assemblygame::Lines(childprogram::ReadText(dir / "runner.txt"));
            const auto at = std::find(lines.begin(), lines.end(), "server port");
            if (at != lines.end() && at + 1 != lines.end()) return std::stoi(*(at + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Waits for the game to end; its output.
    assemblygame::Run Finish(childprogram::Child* program) {
        program->Wait();
        assemblygame::Run run;
        run.output = childprogram::ReadText(dir / "runner.txt");
        run.lines = assemblygame::Lines(run.output);
        return run;
    }
    // How many lines are the text.
    static long Count(const assemblygame::Run& run, const std::string& text) {
        return long(std::count(run.lines.begin(), run.lines.end(), text));
    }

private:
    assemblygame::GameDirectory m_dir{"ws-connect-game", false};

protected:
    gfs::path dir = m_dir.Path();
};

TEST_F(WebSocketConnectGame, TheGameStepsOnWhileTheUpgradeWaitsAndHearsTheOutcome) {
    struct Case {
        const char* name;
        const char* builtin;
        bool silentPeer; // else the game's own raw WebSocket server
        int succeeded;
    };
    const Case cases[] = {
        {"raw, the server never answers", "network_connect_raw_async", true, 0},
        {"framed, the server never answers", "network_connect_async", true, 0},
        {"raw, the game's own server", "network_connect_raw_async", false, 1},
    };
    // Each game in a directory of its own, all running at once: the two
    // upgrades that are never answered wait out their time-outs together.
    std::vector<std::unique_ptr<HostilePeer>> peers;
    std::vector<std::future<assemblygame::Run>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const gfs::path at = dir / ("case" + std::to_string(i));
        gfs::create_directories(at);
        peers.push_back(cases[i].silentPeer ? std::make_unique<HostilePeer>() : nullptr);
        BuildGame(at, cases[i].builtin, peers.back() ? peers.back()->port : 0, false);
        runs.push_back(std::async(std::launch::async, [at] { return RunGame(at); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::unique_ptr<HostilePeer>& peer = peers[i];
        const assemblygame::Run run = runs[i].get();
        assemblygame::ExpectOrderlyEnd(run, false);
        int events = 0;
        EXPECT_EQ(After(run, "connect event succeeded", &events), c.succeeded) << run.output;
        // One event, the outcome's, after the call answered with the socket.
        EXPECT_EQ(events, 1) << run.output;
        EXPECT_EQ(After(run, "connect result"), 0) << run.output;
        // The call returns at once, and no step is held while the upgrade
        // waits (a held one waited its 5 s): the longest gap between two
        // steps is a frame or two of 33 ms, with room for a busy machine.
        EXPECT_LT(After(run, "connect call us"), 100000) << run.output;
        EXPECT_LT(After(run, "longest gap us"), 500000) << run.output;
        if (c.silentPeer) {
            // The upgrade was asked for, and given up after its 5 s, while
            // the frames went on at the room's speed (30 a second).
            EXPECT_EQ(peer->Received().rfind("GET / HTTP/1.1\r\n", 0), 0u);
            const double waited = After(run, "waited us");
            EXPECT_GE(waited, 5000000) << run.output;
            EXPECT_LT(waited, 8000000) << run.output;
            EXPECT_GE(After(run, "steps"), 2 + 30 * 5 / 2) << run.output;
            EXPECT_NE(run.output.find("WebSocket handshake expired"), std::string::npos) << run.output;
        }
    }
}

// A server's frame that breaks the protocol ends the game's connection: what
// came before it is delivered, then the disconnect; the server gets a masked
// close frame with status 1002, and nothing after it is delivered.
TEST_F(WebSocketConnectGame, AServersBrokenFrameClosesTheConnection) {
    struct Case {
        const char* name;
        std::string frames;
    };
    const Case cases[] = {
        {"a masked frame", Frame(kWsBinary, "masked", true, true)},
        {"a continuation with no message started", Frame(kWsContinuation, "orphan")},
        {"a new message inside a fragmented one", Frame(kWsBinary, "first", false) + Frame(kWsBinary, "second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(Frame(kWsBinary, "before") + c.frames + Frame(kWsBinary, "after!!"), false);
        const assemblygame::Run run = BuildAndRun("network_connect_raw_async", peer.port, true);
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_EQ(After(run, "connect event succeeded"), 1) << run.output;
        int data = 0;
        EXPECT_EQ(After(run, "data size", &data), 6) << run.output;
        EXPECT_EQ(data, 1) << run.output;
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "disconnected"), run.lines.end()) << run.output;
        EXPECT_NE(run.output.find("closing with status 1002."), std::string::npos) << run.output;
        const auto frames = FramesAfterHead(peer.Received());
        ASSERT_EQ(frames.size(), 1u) << run.output;
        EXPECT_EQ(frames[0].first, kWsClose);
        EXPECT_EQ(frames[0].second, std::string("\x03\xea", 2));
    }
}

// The server's 101 reply in pieces: in two writes (a step or more apart for
// the asynchronous connect, which reads between steps) and one byte a
// write. Both connects read the head to its blank line and upgrade; the
// frame that follows is delivered and the server's close ends the game.
TEST_F(WebSocketConnectGame, AReplyHeadInPiecesUpgradesBothConnects) {
    struct Case {
        const char* name;
        const char* builtin;
        int gapMs;
        bool oneByteEach;
    };
    const Case cases[] = {
        {"synchronous, two writes", "network_connect_raw", 50, false},
        {"synchronous, a byte a write", "network_connect_raw", 2, true},
        {"asynchronous, two writes three steps apart", "network_connect_raw_async", 100, false},
        {"asynchronous, a byte a write", "network_connect_raw_async", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(Frame(kWsBinary, "after!") + Frame(kWsClose, ""), false,
                         [&](const std::string& reply) { return Pieces(reply, c.gapMs, c.oneByteEach); });
        const assemblygame::Run run = BuildAndRun(c.builtin, peer.port, true);
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_EQ(After(run, "connect result"), 0) << run.output;
        if (std::string(c.builtin).find("async") != std::string::npos) {
            int events = 0;
            EXPECT_EQ(After(run, "connect event succeeded", &events), 1) << run.output;
            EXPECT_EQ(events, 1) << run.output;
            EXPECT_LT(After(run, "longest gap us"), 500000) << run.output;
        }
        EXPECT_EQ(AllAfter(run, "data size"), std::vector<double>{6}) << run.output;
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "disconnected"), run.lines.end()) << run.output;
        EXPECT_EQ(run.output.find("upgrade reply is incomplete"), std::string::npos) << run.output;
    }
}

// The server's 101 reply as a hand-written server or a proxy may send it:
// header names in another case, the accept value without the space after
// its colon or with blanks after it. Both connects find the accept value
// and upgrade; the frame that follows is delivered.
TEST_F(WebSocketConnectGame, AReplyWhoseNamesDifferInCaseUpgrades) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> rewrite;
    };
    const auto lower = [](const std::string& reply) {
        // Every name of the head in lower case; the values as they were.
        std::string out;
        size_t at = reply.find("\r\n") + 2;
        out = reply.substr(0, at);
        while (at < reply.size()) {
            const size_t end = reply.find("\r\n", at) + 2;
            std::string line = reply.substr(at, end - at);
            const size_t colon = line.find(':');
            for (size_t i = 0; colon != std::string::npos && i < colon; ++i)
                line[i] = char(std::tolower(static_cast<unsigned char>(line[i])));
            out += line;
            at = end;
        }
        return out;
    };
    const auto packed = [](std::string reply) {
        const size_t at = reply.find("Sec-WebSocket-Accept: ");
        reply.replace(at, 22, "SEC-WEBSOCKET-ACCEPT:");
        reply.insert(reply.find("\r\n", at), " \t ");
        return reply;
    };
    const Case cases[] = {{"names in lower case", lower},
                          {"no space before the value, blanks after", packed}};
    for (const Case& c : cases) {
        for (const char* builtin : {"network_connect_raw", "network_connect_raw_async"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + builtin);
            HostilePeer peer(Frame(kWsBinary, "after!") + Frame(kWsClose, ""), false,
                             [&](const std::string& reply) {
                                 return std::vector<Piece>{{c.rewrite(reply), 0}};
                             });
            const assemblygame::Run run = BuildAndRun(builtin, peer.port, true);
            assemblygame::ExpectOrderlyEnd(run, false);
            EXPECT_EQ(After(run, "connect result"), 0) << run.output;
            if (std::string(builtin).find("async") != std::string::npos) {
                EXPECT_EQ(After(run, "connect event succeeded"), 1) << run.output;
            }
            EXPECT_EQ(AllAfter(run, "data size"), std::vector<double>{6}) << run.output;
            EXPECT_EQ(run.output.find("does not answer our key"), std::string::npos) << run.output;
        }
    }
}

// A reply head that never ends within 16 KiB fails the upgrade at once,
// for both connects, rather than being held for the rest of the time; so
// does one past 16 KiB that ends within the first read.
TEST_F(WebSocketConnectGame, AReplyHeadPastItsBoundFailsTheUpgrade) {
    std::string lines;
    while (lines.size() < (20u << 10))
        lines += "X-Filler: " + std::string(100, 'f') + "\r\n";
    struct Case {
        const char* builtin;
        bool ended; // the head's blank line comes after the lines
    };
    const Case cases[] = {{"network_connect_raw", false},
                          {"network_connect_raw_async", false},
                          {"network_connect_raw", true},
                          {"network_connect_raw_async", true}};
    for (const Case& c : cases) {
        const char* builtin = c.builtin;
        SCOPED_TRACE(std::string(builtin) + (c.ended ? ", ended" : ", never ended"));
        HostilePeer peer({}, false, [&](const std::string& reply) {
            // The reply's head without its blank line, then more lines.
            return std::vector<Piece>{{reply.substr(0, reply.size() - 2) + lines + (c.ended ? "\r\n" : ""), 0}};
        });
        const assemblygame::Run run = BuildAndRun(builtin, peer.port, false, 6, 90);
        assemblygame::ExpectOrderlyEnd(run, false);
        if (std::string(builtin).find("async") != std::string::npos) {
            EXPECT_EQ(After(run, "connect event succeeded"), 0) << run.output;
            // Refused as the bytes came, long before the 5 s of the upgrade.
            EXPECT_LT(After(run, "waited us"), 2000000) << run.output;
        } else {
            EXPECT_LT(After(run, "connect result"), 0) << run.output;
            EXPECT_LT(After(run, "connect call us"), 2000000) << run.output;
        }
        EXPECT_NE(run.output.find("WebSocket upgrade reply is too long."), std::string::npos) << run.output;
    }
}

// A client's upgrade request, padded to exactly size bytes when asked (the
// blank line included).
std::string UpgradeRequest(size_t size = 0) {
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    const std::string padStart = "X-Pad: ";
    const size_t fixed = request.size() + padStart.size() + 4;
    if (size > 0) request += padStart + std::string(size - fixed, 'p') + "\r\n";
    return request + "\r\n";
}

// What a client reads within timeoutMs: up to the end of the reply's head,
// or all until the server closes the connection.
std::string ReadReplyHead(platform::SocketHandle client, int timeoutMs) {
    std::string reply;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (reply.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < limit) {
        platform::SocketPollEntry entry{client, true, false, false, false};
        if (platform::SocketPoll(&entry, 1, 20) <= 0) continue;
        char chunk[1024];
        const long got = platform::SocketReceive(client, chunk, sizeof chunk);
        if (got <= 0) break;
        reply.append(chunk, size_t(got));
    }
    return reply;
}

// A client's request to the game's own WebSocket server in pieces (two
// writes 30 ms apart, one byte a write) is read to its blank line: the
// client gets the 101 reply with the accept value of its key, the game a
// connect event, then the client's masked frame as data.
TEST_F(WebSocketConnectGame, ARequestHeadInPiecesIsUpgradedByTheGamesServer) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                                key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    struct Case {
        const char* name;
        int gapMs;
        bool oneByteEach;
    };
    const Case cases[] = {
        {"two writes 30 ms apart", 30, false},
        {"a byte a write", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildGame(dir, "", 0, true);
        childprogram::Child program({RUNNER_PROGRAM, "-game", (dir / "data.win").string()},
                                    assemblygame::Environment(dir, RunEnvironment(dir, 600)),
                                    (dir / "runner.txt").string());
        ASSERT_TRUE(program.Started());
        int port = 0;
        for (int wait = 0; wait < 2000 && port == 0 && !program.Ended(); ++wait) {
            const auto lines = assemblygame::Lines(childprogram::ReadText(dir / "runner.txt"));
            const auto at = std::find(lines.begin(), lines.end(), "server port");
            if (at != lines.end() && at + 1 != lines.end()) port = std::stoi(*(at + 1));
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(port, 0) << childprogram::ReadText(dir / "runner.txt");
        const platform::SocketHandle client = platform::SocketCreate(false);
        ASSERT_EQ(platform::SocketConnect(client, platform::SocketLoopbackAddress(), port), 0);
        SendPieces(client, Pieces(request, c.gapMs, c.oneByteEach));
        // The reply's head, within 5 s.
        std::string reply;
        for (int wait = 0; wait < 250 && reply.find("\r\n\r\n") == std::string::npos; ++wait) {
            platform::SocketPollEntry entry{client, true, false, false, false};
            if (platform::SocketPoll(&entry, 1, 20) <= 0) continue;
            char chunk[1024];
            const long got = platform::SocketReceive(client, chunk, sizeof chunk);
            if (got <= 0) break;
            reply.append(chunk, size_t(got));
        }
        // RFC 6455's example key and its accept value.
        EXPECT_EQ(reply.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << reply;
        EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << reply;
        const std::string frame = Frame(kWsBinary, "hello!", true, true);
        platform::SocketSend(client, frame.data(), frame.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::SocketClose(client);
        program.Wait();
        assemblygame::Run run;
        run.output = childprogram::ReadText(dir / "runner.txt");
        run.lines = assemblygame::Lines(run.output);
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "client connected"), run.lines.end()) << run.output;
        EXPECT_EQ(AllAfter(run, "data size"), std::vector<double>{6}) << run.output;
        EXPECT_EQ(run.output.find("WS handshake failed"), std::string::npos) << run.output;
    }
}

// A raw connection's bytes are the peer's own: what each read gives is
// posted, a lone byte that could begin a packet header too, and bytes the
// peer closed after. A framed connection's greeting and reply in two
// segments each are read until they are whole, within the time-out.
TEST_F(WebSocketConnectGame, RawBytesArePostedAsTheyComeAndHandshakesReadWholeMessages) {
    const std::string headerStart("\xDE\xC0\xAD\xDE\x0C\x00\x00\x00", 8);
    struct Case {
        const char* name;
        std::vector<Piece> script;
        bool closeAfter;
        std::vector<double> sizes;
    };
    const Case cases[] = {
        {"a lone first byte of a header, then more a second later", {{"\xDE", 0}, {"rest", 1000}}, false, {1, 4}},
        {"eight bytes of a header, then the close", {{headerStart, 0}}, true, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(c.script, c.closeAfter);
        const assemblygame::Run run = BuildAndRun("network_connect_raw", peer.port, false, 0, 75);
        assemblygame::ExpectOrderlyEnd(run, false);
        EXPECT_EQ(After(run, "connect result"), 0) << run.output;
        EXPECT_EQ(AllAfter(run, "data size"), c.sizes) << run.output;
    }
    uint8_t reply[kHandshakeReplySize];
    Handshake_WriteReply(reply);
    const std::string greeting(kHandshakeGreeting, kHandshakeGreetingSize);
    const std::string replyText(reinterpret_cast<const char*>(reply), sizeof reply);
    HostilePeer framed({{greeting.substr(0, 9), 0},
                        {greeting.substr(9), 50},
                        {replyText.substr(0, 5), 100},
                        {replyText.substr(5), 50}},
                       false);
    const assemblygame::Run run = BuildAndRun("network_connect", framed.port, false, 0, 40);
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_EQ(After(run, "connect result"), 0) << run.output;
    EXPECT_NE(run.output.find("synchronous handshake step 2 completed"), std::string::npos) << run.output;
    // The client's answer came whole.
    const std::string answer = framed.Received();
    ASSERT_EQ(answer.size(), size_t(kHandshakeAnswerSize));
    EXPECT_TRUE(Handshake_AnswerIsValid(reinterpret_cast<const uint8_t*>(answer.data()), answer.size()));
}

// Clients of the game's own WebSocket server that never finish their
// upgrade are closed without a word to the game: it was told of no connect,
// so it hears of no disconnect either. Five of each kind at once, then one
// client that upgrades: the game hears of that one alone, when it comes and
// when it goes.
TEST_F(WebSocketConnectGame, ClientsThatNeverUpgradeAreClosedWithoutAnEvent) {
    const std::string request = UpgradeRequest();
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool closeAfter;
    };
    const Case cases[] = {
        {"a head that never ends", {{request.substr(0, 40), 0}}, false},
        // The server's 5 s for the upgrade run out first.
        {"the last byte 5.1 s after the rest",
         {{request.substr(0, request.size() - 1), 0}, {request.substr(request.size() - 1), 5100}},
         false},
        {"gone in the middle of the head", {{request.substr(0, 40), 0}}, true},
    };
    constexpr int kCopies = 5;
    std::unique_ptr<childprogram::Child> program;
    const int port = StartOwnServer(&program, 330, 32);
    ASSERT_GT(port, 0) << childprogram::ReadText(dir / "runner.txt");
    std::vector<std::string> replies(std::size(cases) * kCopies);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] {
            const Case& c = cases[i / kCopies];
            const platform::SocketHandle client = platform::SocketCreate(false);
            if (platform::SocketConnect(client, platform::SocketLoopbackAddress(), port) == 0) {
                SendPieces(client, c.pieces);
                // Whatever the server answers, until 6.5 s after the connect.
                if (!c.closeAfter) replies[i] = ReadReplyHead(client, c.pieces.size() > 1 ? 1400 : 6500);
            }
            platform::SocketClose(client);
        });
    for (std::thread& client : clients)
        client.join();
    // Then a client that upgrades, sends a frame and leaves.
    const platform::SocketHandle good = platform::SocketCreate(false);
    ASSERT_EQ(platform::SocketConnect(good, platform::SocketLoopbackAddress(), port), 0);
    SendPieces(good, {{request, 0}});
    const std::string reply = ReadReplyHead(good, 5000);
    const std::string frame = Frame(kWsBinary, "hello!", true, true);
    platform::SocketSend(good, frame.data(), frame.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::SocketClose(good);
    const assemblygame::Run run = Finish(program.get());
    EXPECT_EQ(reply.rfind("HTTP/1.1 101 ", 0), 0u) << reply;
    for (size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "") << cases[i / kCopies].name;
    EXPECT_EQ(Count(run, "client connected"), 1) << run.output;
    EXPECT_EQ(Count(run, "disconnected"), 1) << run.output;
    EXPECT_EQ(AllAfter(run, "data size"), std::vector<double>{6}) << run.output;
    // The slow ones were closed for their time.
    size_t timedOut = 0;
    for (size_t at = run.output.find("handshake timed out"); at != std::string::npos;
         at = run.output.find("handshake timed out", at + 1))
        ++timedOut;
    EXPECT_EQ(timedOut, size_t(2 * kCopies)) << run.output;
    std::printf("[ figures  ] %zu clients that never upgraded: %ld connect and %ld disconnect events\n",
                replies.size(), Count(run, "client connected"), Count(run, "disconnected"));
}

// Upgrade requests whose names and tokens differ in case from the usual
// ones, as a proxy that lower-cases names sends them, or whose values have
// no space after the colon and blanks after them: the game's server
// upgrades each with the accept value of its key, and the game hears of
// each client. A request that asks for another protocol is still refused.
TEST_F(WebSocketConnectGame, TheGamesServerReadsRequestHeadsWithoutRegardToCase) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    struct Case {
        const char* name;
        std::string fields;
        bool upgraded;
    };
    const Case cases[] = {
        {"names in lower case",
         "upgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-key: " + key + "\r\n", true},
        {"tokens in other cases",
         "UPGRADE: WebSocket\r\nConnection: keep-alive, upgrade\r\nSec-Websocket-Key: " + key + "\r\n", true},
        {"no space after the colons, blanks after the values",
         "Upgrade:websocket \r\nConnection:Upgrade\t\r\nSec-WebSocket-Key:" + key + " \r\n", true},
        {"another protocol", "upgrade: h2c\r\nconnection: upgrade\r\nsec-websocket-key: " + key + "\r\n",
         false},
    };
    std::unique_ptr<childprogram::Child> program;
    const int port = StartOwnServer(&program, 150);
    ASSERT_GT(port, 0) << childprogram::ReadText(dir / "runner.txt");
    int upgraded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::SocketHandle client = platform::SocketCreate(false);
        ASSERT_EQ(platform::SocketConnect(client, platform::SocketLoopbackAddress(), port), 0);
        SendPieces(
            client,
            {{"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields + "Sec-WebSocket-Version: 13\r\n\r\n", 0}});
        const std::string reply = ReadReplyHead(client, 3000);
        platform::SocketClose(client);
        if (!c.upgraded) {
            EXPECT_EQ(reply, "");
            continue;
        }
        ++upgraded;
        EXPECT_EQ(reply.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << reply;
        EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
            << reply;
    }
    const assemblygame::Run run = Finish(program.get());
    EXPECT_EQ(Count(run, "client connected"), upgraded) << run.output;
    const auto mentions = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = run.output.find(text); at != std::string::npos; at = run.output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(mentions("WS handshake failed ('Upgrade' is not 'websocket')"), 1u) << run.output;
    EXPECT_EQ(mentions("WS handshake failed"), 1u) << run.output;
}

// A request head longer than 16 KiB is refused however it arrives: in one
// write that one read takes whole, or in more than a read takes. The head
// at the bound is upgraded.
TEST_F(WebSocketConnectGame, ARequestHeadPastItsBoundIsRefusedHoweverItArrives) {
    struct Case {
        size_t size;
        bool upgraded;
    };
    const Case cases[] = {{16384, true}, {16385, false}, {65536, false}, {2000000, false}};
    std::unique_ptr<childprogram::Child> program;
    const int port = StartOwnServer(&program, 240);
    ASSERT_GT(port, 0) << childprogram::ReadText(dir / "runner.txt");
    std::vector<std::string> replies;
    for (const Case& c : cases) {
        const std::string request = UpgradeRequest(c.size);
        ASSERT_EQ(request.size(), c.size);
        const platform::SocketHandle client = platform::SocketCreate(false);
        ASSERT_EQ(platform::SocketConnect(client, platform::SocketLoopbackAddress(), port), 0);
        // One write; a server that stops reading leaves the rest unsent.
        std::thread sender([&] { platform::SocketSend(client, request.data(), request.size()); });
        replies.push_back(ReadReplyHead(client, 3000));
        // A sender still held by a server that stopped reading is let go.
        ::shutdown(client, SHUT_RDWR);
        sender.join();
        platform::SocketClose(client);
    }
    const assemblygame::Run run = Finish(program.get());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].size);
        const bool upgraded = replies[i].rfind("HTTP/1.1 101 ", 0) == 0;
        EXPECT_EQ(upgraded, cases[i].upgraded) << replies[i].substr(0, 200);
        // A refused head gets nothing back: the connection is closed.
        if (!cases[i].upgraded) {
            EXPECT_EQ(replies[i], "");
        }
    }
    // The game hears only of the client it took.
    EXPECT_EQ(Count(run, "client connected"), 1) << run.output;
    EXPECT_EQ(Count(run, "disconnected"), 1) << run.output;
    EXPECT_NE(run.output.find("WS handshake failed (request head past 16384 bytes)"), std::string::npos)
        << run.output;
}

} // namespace wsconnectgame
