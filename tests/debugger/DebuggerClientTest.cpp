// A scripted development-environment client, written from the wire format,
// talks to the debugger server over loopback; the server is served by
// ticking it between the client's reads, as the frame does.
#include "DebuggerRunnerSupport.h"

#include "debugger/DebugCommands.h"
#include "assets/debug/DebugSymbols.h"
#include "debugger/DebugPacket.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerInstall.h"
#include "debugger/DebugValues.h"
#include "vm/VMInstall.h"
#include "core/object/Array.h"
#include "core/value/HeldValue.h"
#include "core/value/RValue.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "assets/header/GameHeader.h"
#include "core/memory/MemoryManager.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/DebuggerServices.h"
#include "core/services/ShellServices.h"
#include "data/file/FileTestSupport.h"
#include "net/sockets/NetHandshake.h"
#include "shell/MainLoop.h"
#include "shell/Platform.h"
#include "world/run/RunState.h"
#include "world/builtins/GameControlServices.h"
#include "shell/services/ShellHooks.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/support/ObjectTestSupport.h"
#include "data/misc/DebugMessages.h"
#include "world/WorldInstall.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/services/PhysicsHooks.h"
#include "world/variables/PhysicsBodyAccess.h"

#include "../core/support/ObjectTestSupport.h"
#include "../core/support/RegistryTestSupport.h"
#include "DebugSymbolWriter.h"
#include "../vm/support/RunnableProgram.h"
#include "support/SecureRandomOutage.h"
#include "DebuggerBlobSupport.h"
#include "vm/DebugInterpreter.h"
#include "debugger/DebugWatches.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableSlot.h"
#include "core/code/VariableRegistry.h"
#include "core/services/GameDataInfo.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsSequence.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using filetest::CapturedLog;

// Writes the low byte first whatever the host's byte order, as the wire format wants: 0x12C goes
// out as 2C 01 00 00. GetU32 is the inverse, so requests and the expected replies are built and
// read by the same rule.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Equals two PutU32 calls with the low half first. The value test relies on that when it expects
// the int64 -2 as the words 0xFFFFFFFE, 0xFFFFFFFF.
void PutU64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Goes from the highest byte down, so the byte at `at` ends up lowest. at() throws when fewer than
// four bytes are left, so a short reply fails the test instead of being read past its end.
uint32_t GetU32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + size_t(i));
    return v;
}

// Magic, 44, the total size, the command and the payload.
Bytes Request(uint32_t command, const Bytes& payload = {}) {
    Bytes b;
    PutU32(b, kDebugMagic);
    PutU32(b, 44);
    // The size counts the whole request with its own four header words, so one without payload
    // says 16 and one with two payload words 24. Replies lack the 44 word: their header is 12
    // bytes, which is why reply offsets start at 12.
    PutU32(b, uint32_t(16 + payload.size()));
    PutU32(b, command);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Serves request payloads as well as whole expected replies. Braced lists refuse narrowing, so
// signed values are cast where they are listed, as in uint32_t(-1).
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) PutU32(b, w);
    return b;
}

// A reply string: u32 length + 1, the text and its NUL.
std::string ReadText(DebugReader& r) {
    // The length counts the NUL, so it is dropped from the result. The test for a zero length is
    // needed because n - 1 would wrap to a huge size. Text that cannot be read gives an empty
    // string, so callers check the reader's Failed() separately.
    const uint32_t n = r.U32();
    const uint8_t* t = r.Bytes(n);
    return t && n ? std::string(reinterpret_cast<const char*>(t), n - 1) : std::string();
}

// The status reply's payload, walked field by field.
struct StatusReply {
    // echo is the first payload word of the request handed back, which ties a reply to its
    // request.
    uint32_t paused = 0, echo = 0;
    std::vector<float> frameRates;
    // Two meanings by format: the run state's fps in the new format, and the mean of the frame
    // rates since the last reply in the old one.
    int32_t fpsOrAverage = 0;
    uint32_t memory = 0;
    uint64_t poolFree = 0;
    uint16_t messages = 0;
    std::vector<std::pair<uint16_t, std::string>> messageList;
    std::string console;
    // Starts at -1 because 0 is a real answer, the empty profile block, and a field that was never
    // read must not look like it.
    int32_t profile = -1;
    // Counted from the start of the whole buffer and not from `at`, so a caller can compare it
    // with the reply's size or go on from it to the next answer of a batch.
    size_t end = 0;
};

// `at` is the first byte after the command word: 12 for a plain reply, 20 inside a batch, where
// the batch's count and the command number come after the header. newFormat must match the
// header's major version at the time of the request, or the fields are read out of step.
StatusReply ParseStatus(const Bytes& b, size_t at, bool newFormat) {
    StatusReply s;
    DebugReader r(b.data(), b.size());
    r.Seek(at);
    s.paused = r.U32();
    s.echo = r.U32();
    if (newFormat) {
        const uint32_t n = r.U32();
        // The count comes from the reply, so the loop also ends when the reader fails. Otherwise a
        // broken count could run through billions of reads that yield nothing.
        for (uint32_t i = 0; i < n && !r.Failed(); ++i) {
            float f;
            const uint32_t bits = r.U32();
            // The bits are copied rather than the pointer cast, which C++ does not allow between
            // these types.
            std::memcpy(&f, &bits, 4);
            s.frameRates.push_back(f);
        }
    }
    s.fpsOrAverage = r.S32();
    s.memory = r.U32();
    s.poolFree = r.U64();
    // The old format has neither the message count nor the list. messages then keeps its 0 and the
    // loop below does not run.
    if (newFormat) s.messages = r.U16();
    for (uint16_t m = 0; m < s.messages && !r.Failed(); ++m) {
        const uint16_t type = r.U16();
        const uint32_t n = r.U32();
        const uint8_t* t = r.Bytes(n);
        s.messageList.emplace_back(type, t && n ? std::string(reinterpret_cast<const char*>(t), n - 1) : "");
    }
    // A length of 0 means no bytes at all, not even a NUL. The last byte is looked at only after
    // the reader has delivered the text.
    const uint32_t length = r.U32();
    const uint8_t* text = r.Bytes(length);
    if (text && length) {
        EXPECT_EQ(text[length - 1], 0) << "strings end in a NUL";
        s.console.assign(reinterpret_cast<const char*>(text), length - 1);
    }
    s.profile = r.S32();
    // One check after the last read stands for all the reads above. It does not end the function,
    // so the caller still gets whatever was parsed.
    EXPECT_FALSE(r.Failed()) << "the status reply is shorter than its fields";
    s.end = r.Position();
    return s;
}

// Client and server share one thread here: nothing serves the socket unless Receive, PumpUntil or
// a test ticks the debugger. While RunSession lends the descriptor to a SessionClient on a second
// thread, these methods must stay unused, as they would tick the server and take bytes from the
// same socket.
class IdeClient {
public:
    // The result is kept for the caller to check, because gtest's fatal assertions return from the
    // enclosing function and cannot be used in a constructor.
    explicit IdeClient(int port) { connected = debugrunner::ConnectLoopback(port, &fd); }
    ~IdeClient() {
        // A test that closes the socket itself sets fd to -1, so the number is not closed a second
        // time when it may already belong to something else.
        if (fd >= 0) ::close(fd);
    }
    // A copy would own the same descriptor and close it twice.
    IdeClient(const IdeClient&) = delete;
    IdeClient& operator=(const IdeClient&) = delete;

    // MSG_NOSIGNAL turns a write to a closed connection into an error that the assertion reports;
    // without it the SIGPIPE would end the whole test program. The assertion leaves Send only, so
    // the test body goes on after a failed send.
    void Send(const Bytes& b) const { ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Ticks the debugger until n bytes came, the peer closed or a second
    // passed (a generous bound on loopback).
    Bytes Receive(size_t n) {
        Bytes out;
        // The deadline holds for one call. ReceiveReply makes two calls and can take up to twice
        // as long before it gives up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            // The tick comes before the read so that the server can answer what was just sent. The
            // read must not block: the server runs on this very thread, and a blocking recv would
            // wait for bytes that nobody is left to send.
            TickDebugger();
            uint8_t chunk[4096];
            // Asks for no more than what is still wanted, so the bytes of a following reply stay
            // in the socket for the next call.
            const ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - out.size()), MSG_DONTWAIT);
            // A result of 0 is the peer's orderly close, and what came before it is still
            // returned. A result of -1, from an empty socket or an error alike, just waits a
            // millisecond and tries again until the deadline, leaving `closed` alone.
            if (got == 0) {
                closed = true;
                break;
            }
            if (got > 0) out.insert(out.end(), chunk, chunk + got);
            else usleep(1000);
        }
        return out;
    }
    // A reply: its header first, then the size it gives.
    Bytes ReceiveReply() {
        // The size word at offset 4 counts the eight bytes already read, so they are taken off
        // again for the second read. Fewer than eight bytes are returned as they came, and the
        // caller's size check or comparison fails on them.
        Bytes head = Receive(8);
        if (head.size() < 8) return head;
        Bytes rest = Receive(GetU32(head, 4) - 8);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Serves the client's requests that have no reply until what they do
    // has happened. Small requests sent back to back may be held by the
    // client's stack until the first is acknowledged, so the wait is on the
    // effect, bounded only to end a broken run.
    template <class Done> bool PumpUntil(Done done) {
        // The condition is asked once more after the loop, so an effect of the very last tick
        // still counts. Callers use this for pause, step, restart, breakpoint and quit requests,
        // which send no reply that could be waited for.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            TickDebugger();
            usleep(1000);
        }
        return done();
    }
    // Ticks for a while and tells whether the server closed the connection.
    bool ClosedByServer() {
        // A close ends the wait at once. For a connection that stays open and silent this takes
        // Receive's full two seconds, which the deadline test uses to outlast its 500 ms. A byte
        // that arrives also ends the wait, with `closed` still false.
        Receive(1);
        return closed;
    }
    // The greeting must be read in full before the answer goes out, and the reply in full before
    // the first request. Bytes of the reply left in the socket would be taken for the header of
    // the next one.
    bool Handshake() {
        if (Receive(kHandshakeGreetingSize).size() != size_t(kHandshakeGreetingSize)) return false;
        uint8_t answer[kHandshakeAnswerSize];
        Handshake_WriteAnswer(answer);
        Send(Bytes(answer, answer + sizeof answer));
        return Receive(kHandshakeReplySize).size() == size_t(kHandshakeReplySize);
    }
    int fd = -1;
    bool connected = false;
    bool closed = false;
};

// The debugger, the game header, pacing, the pending room and the instruction lookup are
// process-wide, so the fixture puts each back after a test. Tests either talk over a socket
// through Connect or hand a request straight to ProcessDebugPacket, which needs no server and no
// handshake.
class DebuggerClient : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        savedHeader = Game_Header();
        // Version 2 selects the new wire format: the status reply has a list of frame rates and
        // messages, and the instance dump has the layer. Tests for the old format set 1
        // themselves.
        Game_Header().majorVersion = 2;
        unsetenv("RUNNER_DEBUGGER");
        // The bytecode machine reads the pause, step and restart state
        // through the hooks the debugger fills.
        Debugger_Install();
    }
    void TearDown() override {
        // The server is stopped before the state is reset, because that state holds the pointer to
        // it; the other order would drop the pointer while the server still listens.
        Debug_StopServer();
        Debug_State() = DebuggerState{};
        // Some tests install a lookup over their own arrays of words. Left in place, it would
        // decide for the next test which addresses count as instructions.
        Debug_SetInstructionLookup(nullptr);
        Game_Header() = savedHeader;
        // A status request with flag bit 1 turns pacing off and a restart request leaves a pending
        // room. Neither is part of the debugger's state, so the reset above does not cover them.
        Run_Pacing().pacingOn = true;
        Run_SetPendingRoom(-1);
        DebuggerTokenTimeout = kDebugDefaultTokenTimeout;
        FileWorld::TearDown();
    }
    // Reads the file anew on each call, since each server start writes another token. With no file
    // the result is empty and the callers' size checks fail.
    Bytes Token() const {
        std::ifstream in(Debug_TokenPath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // A connected, trusted client.
    std::unique_ptr<IdeClient> Connect() {
        // Port 0 lets the system choose a free port, so runs side by side do not collide; the
        // number is then asked from the server. The variable is needed only for the start and is
        // removed right after it.
        setenv("RUNNER_DEBUGGER", "0", 1);
        Debug_InitRemoteInterface();
        unsetenv("RUNNER_DEBUGGER");
        auto client = std::make_unique<IdeClient>(Debug_ServerPort());
        EXPECT_TRUE(client->connected);
        EXPECT_TRUE(client->Handshake());
        // The token file must be read after the server has started, because the start writes it.
        // The acknowledgement is a bare 12-byte header that repeats the command, and a request
        // sent ahead of the token would end the connection.
        Bytes token = Token();
        EXPECT_EQ(token.size(), kDebugTokenSize);
        client->Send(Request(kDebugCommandToken, token));
        const Bytes ack = client->ReceiveReply();
        EXPECT_EQ(ack, Words({kDebugMagic, 12, kDebugCommandToken}));
        return client;
    }
    GameHeader savedHeader;
    filetest::EnvSave debuggerVariable{"RUNNER_DEBUGGER"};
};

// Null stands for an unset variable and is kept apart from an empty one, but both mean no debugger
// and no complaint. Text that is not a whole number, or a number outside the port range, is logged
// and likewise starts nothing.
TEST_F(DebuggerClient, WithoutTheVariableOrWithABadPortNoServerExists) {
    struct Case {
        const char* value;
        const char* log;
    } cases[] = {{nullptr, ""}, {"", ""}, {"port", "is not a port"}, {"70000", "is not a port"}, {"-1", "is not a port"},
                 {"12x", "is not a port"}};
    for (const Case& c : cases) {
        CapturedLog().clear();
        if (c.value) setenv("RUNNER_DEBUGGER", c.value, 1);
        else unsetenv("RUNNER_DEBUGGER");
        Debug_InitRemoteInterface();
        EXPECT_EQ(Debug_ServerPort(), 0) << (c.value ? c.value : "(unset)");
        // An empty string is found in whatever was logged, so for the first two cases this line
        // checks nothing and the port and token checks carry the test.
        EXPECT_NE(CapturedLog().find(c.log), std::string::npos) << CapturedLog();
        EXPECT_FALSE(Exists(Debug_TokenPath())) << "no token without a server";
    }
}

TEST_F(DebuggerClient, WithoutTheRandomSourceNoTokenAndNoServer) {
    setenv("RUNNER_DEBUGGER", "0", 1);
    {
        // The inner block bounds the lifetime of the outage, so that the second start further down
        // runs with the random source working again.
        SecureRandomOutage outage;
        Debug_InitRemoteInterface();
    }
    EXPECT_EQ(Debug_ServerPort(), 0);
    EXPECT_FALSE(Exists(Debug_TokenPath()));
    EXPECT_NE(CapturedLog().find("Debugger: not started, no token from the system's random source"),
              std::string::npos)
        << CapturedLog();
    // With the source back the same start serves.
    Debug_InitRemoteInterface();
    EXPECT_GT(Debug_ServerPort(), 0);
    EXPECT_EQ(Token().size(), kDebugTokenSize);
}

TEST_F(DebuggerClient, TheServerListensOnLoopbackOnlyWithAPrivateTokenNeverLogged) {
    setenv("RUNNER_DEBUGGER", "0", 1);
    Debug_InitRemoteInterface();
    const int port = Debug_ServerPort();
    ASSERT_GT(port, 0);
    // The listening socket's local address, as the kernel lists it.
    std::ifstream tcp("/proc/net/tcp");
    std::string line, listening;
    // The kernel writes ports as four upper-case hex digits: port 5000 appears as ":1388 ". Colon,
    // digits, space and the closing NUL take seven of the eight bytes. The state column 0A means
    // listening, which keeps connections on the same port out of the match.
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X ", port);
    while (std::getline(tcp, line))
        if (line.find(portHex) != std::string::npos && line.find(" 0A ") != std::string::npos) listening = line;
    EXPECT_NE(listening.find("0100007F:"), std::string::npos) << "not bound to 127.0.0.1: " << listening;

    struct stat st {};
    ASSERT_EQ(::stat(Debug_TokenPath().c_str(), &st), 0);
    // Read and write for the owner alone. Whoever can read the token can control the game, so the
    // file's mode is part of the protocol's protection.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Debug_TokenPath(), save + "/debugger.token");
    const Bytes token = Token();
    ASSERT_EQ(token.size(), kDebugTokenSize);
    EXPECT_NE(CapturedLog().find(Debug_TokenPath()), std::string::npos) << "the path is logged";
    // The path may be logged, the content may not: the token's bytes are searched for in
    // everything captured so far.
    EXPECT_EQ(CapturedLog().find(std::string(token.begin(), token.end())), std::string::npos);

    // A second server start writes a new token.
    Debug_StopServer();
    ::chmod(Debug_TokenPath().c_str(), 0644);
    Debug_InitRemoteInterface();
    ASSERT_EQ(::stat(Debug_TokenPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an old file is narrowed again";
    EXPECT_NE(Token(), token);
}

// The door: the bytecode machine sees the debugger's pause and step state
// and runs its debugging loop exactly while a server exists.
TEST_F(DebuggerClient, TheMachineReadsTheDebuggersStateAndLoopsOnlyWhileItsServerExists) {
    // Both functions must give the very same object, not equal copies. The debugger's state
    // derives from the machine's step state, so a write on one side is seen on the other without
    // any passing of values.
    EXPECT_EQ(&VM_DebugStepState(), static_cast<VMDebugStepState*>(&Debug_State()));
    Debug_State().stepKind = 2;
    EXPECT_EQ(VM_DebugStepState().stepKind, 2);
    EXPECT_FALSE(VM_DebugLoopActive());
    ASSERT_TRUE(Debug_StartServer(0));
    EXPECT_TRUE(VM_DebugLoopActive());
    Debug_StopServer();
    EXPECT_FALSE(VM_DebugLoopActive());
}

TEST_F(DebuggerClient, AnythingButTheRightTokenFirstClosesTheConnection) {
    setenv("RUNNER_DEBUGGER", "0", 1);
    Debug_InitRemoteInterface();
    Bytes wrong = Token();
    // A single flipped bit in the middle, with the length right, shows that the token's content is
    // compared and not just its size. The next value has the right bytes but one too few.
    wrong[5] ^= 1;
    Bytes shortToken = Token();
    shortToken.pop_back();
    // Bytes that are no debugger request, and a framed game packet: none
    // of them may reach the game as networking data either.
    const std::string raw = "raw bytes, no debugger request";
    // A header of three words and one payload byte, 13 bytes in all. It is too short to have a
    // command at offset 12, so the failure message below prints 0 for it.
    Bytes gamePacket = Words({0xDEADC0DE, 12, 1});
    gamePacket.push_back('X');
    const Bytes firsts[] = {Request(kDebugCommandToken, wrong), Request(kDebugCommandToken, shortToken),
                            Request(1, Words({7, 0})), Request(20), Bytes(raw.begin(), raw.end()), gamePacket};
    for (const Bytes& first : firsts) {
        CapturedLog().clear();
        // Each first message needs its own connection, since the server closes it afterwards. That
        // the next client gets through the handshake also shows that the single slot was given
        // back.
        IdeClient client(Debug_ServerPort());
        ASSERT_TRUE(client.Handshake());
        client.Send(first);
        EXPECT_TRUE(client.ClosedByServer()) << "command " << (first.size() >= 16 ? GetU32(first, 12) : 0);
        EXPECT_FALSE(Debug_State().connected);
        // Command 20 is the quit request, which sets this flag when it runs. It is one of the
        // first messages above, so a flag still clear proves that the token check came before the
        // command was carried out.
        EXPECT_FALSE(Debug_State().killServer) << "nothing of the request ran";
        EXPECT_NE(CapturedLog().find("no valid token"), std::string::npos);
    }
    // The server still takes a client that knows the token.
    IdeClient good(Debug_ServerPort());
    ASSERT_TRUE(good.Handshake());
    good.Send(Request(kDebugCommandToken, Token()));
    EXPECT_EQ(good.ReceiveReply(), Words({kDebugMagic, 12, kDebugCommandToken}));
    EXPECT_TRUE(Debug_State().connected);
}

// A window close while the IDE holds the game ends the paused wait and is
// the game's quit, as between frames: the close is not lost in the wait.
TEST_F(DebuggerClient, AWindowCloseWhileHeldEndsTheWaitAndQuitsTheGame) {
    auto client = Connect();
    Platform_Install();
    const ShellHooks saved = Shell_Hooks();
    ShellHooks closing = saved;
    // Reports a window close on each call, so the wait has a way out without any step or resume
    // from the client and the test cannot hang in it.
    closing.pumpWindowMessages = [] { return true; };
    Shell_SetHooks(closing);
    Run_State().running = true;
    Run_State().quitReceived = false;
    EXPECT_FALSE(Debug_WaitWhilePaused()) << "the wait ended without a step";
    EXPECT_TRUE(Run_State().quitReceived);
    EXPECT_FALSE(Run_State().running);
    // Held again before the game has ended: the wait ends at once.
    EXPECT_FALSE(Debug_WaitWhilePaused());
    // The hooks are process-wide and the fixture does not restore them. A pump left in place would
    // make the next test's first wait look like a window close.
    Shell_SetHooks(saved);
    Platform_SetMessagePump(nullptr);
    Run_State().quitReceived = false;
}

TEST_F(DebuggerClient, AClientSilentAfterTheHandshakeIsClosedAtItsDeadlineAndTheNextGetsTheSlot) {
    // Well under the two seconds that ClosedByServer waits, so the close is seen within that time,
    // and the later silence of the trusted client lasts four times the deadline.
    DebuggerTokenTimeout = 500;
    setenv("RUNNER_DEBUGGER", "0", 1);
    Debug_InitRemoteInterface();
    IdeClient silent(Debug_ServerPort());
    ASSERT_TRUE(silent.Handshake());
    // While it waits the one slot is taken.
    IdeClient refused(Debug_ServerPort());
    // A client that finds the slot taken gets these six bytes where the greeting would be, so it
    // must not run Handshake, which would wait for the greeting's full size.
    const Bytes bye = refused.Receive(6);
    EXPECT_EQ(std::string(bye.begin(), bye.end()), "QV:BYE");

    EXPECT_TRUE(silent.ClosedByServer()) << "the token never came";
    EXPECT_NE(CapturedLog().find("Debugger: connection closed, no token within 500 ms\n"), std::string::npos)
        << CapturedLog();
    EXPECT_FALSE(Debug_State().connected);

    IdeClient next(Debug_ServerPort());
    ASSERT_TRUE(next.Handshake());
    next.Send(Request(kDebugCommandToken, Token()));
    EXPECT_EQ(next.ReceiveReply(), Words({kDebugMagic, 12, kDebugCommandToken}));
    EXPECT_TRUE(Debug_State().connected);
    // A trusted client may stay quiet past the deadline.
    EXPECT_FALSE(next.ClosedByServer());
    next.Send(Request(15));
    // Command 15 answers with the picked instance, and -1 is its value when nothing was picked.
    // Any valid answer would do here: it shows that the connection still serves requests after the
    // long silence.
    EXPECT_EQ(next.ReceiveReply(), Words({kDebugMagic, 16, 15, uint32_t(-1)}));
}

TEST_F(DebuggerClient, TheTokenDeadlineIsASettingReadAtStartUp) {
    filetest::EnvSave deadlineVariable{"RUNNER_DEBUGGER_TOKEN_MS"};
    struct Case {
        const char* value;
        int deadline;
        // The accepted range is 1 to 3600000 ms. 0 and -4 lie below it, 3600001 is the first value
        // above it, and "5s" has something after the number.
        bool refused;
    } cases[] = {{"250", 250, false}, {"0", kDebugDefaultTokenTimeout, true}, {"-4", kDebugDefaultTokenTimeout, true},
                 {"5s", kDebugDefaultTokenTimeout, true}, {"3600001", kDebugDefaultTokenTimeout, true}};
    for (const Case& c : cases) {
        CapturedLog().clear();
        // Reset for each case, so a refused value shows the default and not the 250 that the first
        // case has stored.
        DebuggerTokenTimeout = kDebugDefaultTokenTimeout;
        setenv("RUNNER_DEBUGGER_TOKEN_MS", c.value, 1);
        setenv("RUNNER_DEBUGGER", "0", 1);
        Debug_InitRemoteInterface();
        EXPECT_EQ(DebuggerTokenTimeout, c.deadline) << c.value;
        // Compared with `refused` rather than just expected, so an accepted value that logs the
        // complaint fails as well.
        EXPECT_EQ(CapturedLog().find("is not 1 to 3600000 ms") != std::string::npos, c.refused) << CapturedLog();
        EXPECT_GT(Debug_ServerPort(), 0) << "a bad deadline keeps the default, not the server off";
        Debug_StopServer();
    }
}

TEST_F(DebuggerClient, StatusAndABatchOfStatusAndPickedInstance) {
    // The two rates are kept different to tell their fields apart: fpsReal is what each tick adds
    // to the frameRates list, and fps is the single number after it.
    Run_State().fpsReal = 57.5f;
    Run_State().fps = 60;
    auto ide = Connect();
    Debug_State().pickedInstance = 100042;
    g_DebugConsole->Output("hello from the game\n");

    // The payload is an echo word and the flags. Flag value 2, which is bit 1, turns the game's
    // frame pacing off, and the batch below turns it on again with flags 0.
    ide->Send(Request(1, Words({0xABCD1234u, 2})));
    const Bytes reply = ide->ReceiveReply();
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(GetU32(reply, 0), kDebugMagic);
    EXPECT_EQ(GetU32(reply, 4), reply.size());
    EXPECT_EQ(GetU32(reply, 8), 1u);
    StatusReply s = ParseStatus(reply, 12, true);
    EXPECT_EQ(s.end, reply.size());
    EXPECT_EQ(s.paused, 0u);
    EXPECT_EQ(s.echo, 0xABCD1234u);
    // The rates come from the ticks that Receive itself made while it waited for the handshake and
    // the replies, so their number varies from run to run. Just the value and the upper bound are
    // fixed.
    ASSERT_FALSE(s.frameRates.empty()) << "frames ticked while the client waited";
    EXPECT_LE(s.frameRates.size(), 128u);
    for (float f : s.frameRates) EXPECT_EQ(f, 57.5f);
    EXPECT_EQ(s.fpsOrAverage, 60);
    const uint64_t inUse = MemoryManager::TotalBytes() + MemoryManager::GetBucketBlockBytes() -
                           MemoryManager::GetBucketFreeBytes() + RValuePool_BlockBytes() - RValuePool_FreeBytes();
    // An upper bound and not an equality, because the reply leaves out the debugger's own buffers,
    // while the sum here is taken over everything in use.
    EXPECT_LE(s.memory, inUse) << "the debugger's own buffers are left out";
    EXPECT_NE(s.console.find("hello from the game\n"), std::string::npos);
    EXPECT_EQ(s.profile, 0) << "no profiler wired: an empty block";
    EXPECT_FALSE(Run_Pacing().pacingOn) << "flags bit 1 turns pacing off";

    // The batch: one packet, command word 19, its size the packet's length.
    ide->Send(Request(19, Words({2, 1, 5, 0, 15})));
    const Bytes batch = ide->ReceiveReply();
    ASSERT_GE(batch.size(), 20u);
    EXPECT_EQ(GetU32(batch, 4), batch.size());
    EXPECT_EQ(GetU32(batch, 8), 19u);
    EXPECT_EQ(GetU32(batch, 12), 2u);
    EXPECT_EQ(GetU32(batch, 16), 1u);
    s = ParseStatus(batch, 20, true);
    EXPECT_EQ(s.echo, 5u);
    EXPECT_EQ(s.console, "") << "the console text was taken by the first reply";
    EXPECT_TRUE(Run_Pacing().pacingOn);
    // The answer to command 15 is two words, its number and the picked instance, right behind the
    // status fields. The batch has no lengths per answer, so s.end is the way to find it.
    ASSERT_EQ(batch.size(), s.end + 8);
    EXPECT_EQ(GetU32(batch, s.end), 15u);
    EXPECT_EQ(GetU32(batch, s.end + 4), 100042u);
}

// Calls the packet handler directly, so no ticks add frame rates in between and the average can be
// set up exactly. The first request checks that an average over no frames gives 0 and does not
// divide by zero.
TEST_F(DebuggerClient, AnOldFormatStatusAveragesTheFrameRate) {
    Game_Header().majorVersion = 1;
    Bytes reply;
    const Bytes request = Request(1, Words({9, 0}));
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    StatusReply s = ParseStatus(reply, 12, false);
    EXPECT_EQ(s.end, reply.size());
    EXPECT_EQ(s.fpsOrAverage, 0) << "no frame since the last reply";
    EXPECT_EQ(s.console, "");
    Debug_State().server = nullptr;
    // The sum is 94 over 3 frames, a mean of 31.33, which the integer field carries as 31.
    Debug_State().frameRateSum = 30.0f + 31.0f + 33.0f;
    Debug_State().frameRateCount = 3;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    EXPECT_EQ(ParseStatus(reply, 12, false).fpsOrAverage, 31);
    // The reply starts a new averaging period. If the count stayed, the next reply would mix old
    // frames into its mean.
    EXPECT_EQ(Debug_State().frameRateCount, 0);
}

TEST_F(DebuggerClient, UnknownAndHostileRequestsSendNothing) {
    struct Case {
        Bytes request;
        const char* log;
    } cases[] = {
        {Request(5), "ProcessDebugPacket called with unknown command 5\n"},
        {Request(1, Words({7})), "ends early"},
        {Request(19, Words({0x7FFFFFFF, 15})), "batch of 2147483647 refused"},
        {Request(19, Words({uint32_t(-3)})), "refused"},
        {Request(19, Words({2, 15, 1, 9})), "ends early"},
        {Request(9, Words({1000000})), "breakpoint list of 1000000 refused"},
        {Request(6), "ends early"},
    };
    for (const Case& c : cases) {
        CapturedLog().clear();
        // Filled beforehand, so an empty reply proves that the handler cleared the buffer and did
        // not merely leave it untouched.
        Bytes reply{1, 2, 3};
        ProcessDebugPacket(nullptr, reply, c.request.data(), c.request.size());
        EXPECT_TRUE(reply.empty()) << c.log;
        EXPECT_NE(CapturedLog().find(c.log), std::string::npos) << CapturedLog();
    }
    // A size word smaller than what arrived bounds the reads.
    Bytes cut = Request(1, Words({7, 0}));
    // Byte 8 is the low byte of the size word. The request is really 24 bytes; saying 20 leaves
    // one payload word in reach, so the read of the flags must fail although their bytes did
    // arrive.
    cut[8] = 20;
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, cut.data(), cut.size());
    EXPECT_TRUE(reply.empty());
    // The refused breakpoint list and step request above must have left no trace: no list marked
    // as arrived, and no step pending, which -1 stands for.
    EXPECT_FALSE(Debug_State().breakpointsArrived);
    EXPECT_EQ(Debug_State().stepKind, -1);
}

TEST_F(DebuggerClient, InsideABatchCommandTwoIsUnknownAndAddsOnlyItsNumber) {
    Debug_State().pickedInstance = 7;
    const Bytes request = Request(19, Words({2, 2, 15}));
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    // Seven words make the 28 bytes. After the header come the count 2, the refused command's
    // number with nothing behind it, then command 15 with instance 7. The count is not lowered,
    // and the next command is still read from the right place because no payload was skipped.
    EXPECT_EQ(reply, Words({kDebugMagic, 28, 19, 2, 2, 15, 7}));
    EXPECT_NE(CapturedLog().find("Debug_ReadCommand: unknown command 2\n"), std::string::npos);
}

TEST_F(DebuggerClient, PauseStepResumeRestartAndQuit) {
    auto ide = Connect();
    Run_State().fpsReal = 10.0f;
    ide->Send(Request(3));
    // The pause request has no reply, so the test waits for the flag itself. The same holds for
    // the step, restart and quit requests below.
    EXPECT_TRUE(ide->PumpUntil([] { return Debug_State().paused; }));
    EXPECT_TRUE(Debug_GamePaused()) << "game_end waits while the debugger holds the game";
    // Cleared first, because the ticks before the pause took effect may already have added rates.
    // The five ticks after it must add none.
    Debug_State().frameRates.clear();
    for (int i = 0; i < 5; ++i) TickDebugger();
    EXPECT_TRUE(Debug_State().frameRates.empty()) << "no frame rate while paused";
    ide->Send(Request(1, Words({1, 0})));
    Bytes reply = ide->ReceiveReply();
    EXPECT_EQ(ParseStatus(reply, 12, true).paused, 1u);

    ide->Send(Request(6, Words({1})));
    // stepKind is -1 while no step is asked for, and 0 is a valid kind, hence the test for >= 0. A
    // step also lifts the pause, as the game has to run to reach the next stop.
    EXPECT_TRUE(ide->PumpUntil([] { return Debug_State().stepKind >= 0; }));
    EXPECT_EQ(Debug_State().stepKind, 1);
    EXPECT_FALSE(Debug_State().paused);
    Debug_State().stepKind = -1;

    ide->Send(Request(3));
    ide->Send(Request(14));
    EXPECT_TRUE(ide->PumpUntil([] { return Run_PendingRoom() == kRoomCodeRestart; }));
    EXPECT_FALSE(Debug_State().paused) << "a restart resumes";
    EXPECT_TRUE(Debug_State().installationSuspended);
    // Until the frame carries the restart out, the game end runs no end code.
    EXPECT_TRUE(Debug_RestartInProgress());
    EXPECT_FALSE(Debug_GamePaused());
    // Stands in for the frame that carries the restart out: the hook is how the debugger learns of
    // it, and it ends the state in which breakpoints stay uninstalled.
    Shell_Hooks().debugNotifyRestart();
    EXPECT_FALSE(Debug_RestartInProgress());

    CapturedLog().clear();
    ide->Send(Request(20));
    // The quit request only sets a flag. The server goes away when the client has left as well, so
    // the test first sees the port still open, then closes the socket and waits for the port to
    // become 0.
    EXPECT_TRUE(ide->PumpUntil([] { return Debug_State().killServer; }));
    EXPECT_NE(CapturedLog().find("Got Debugger quit command\n"), std::string::npos);
    EXPECT_GT(Debug_ServerPort(), 0) << "the server stays while the client is there";
    ::close(ide->fd);
    // Keeps the client's destructor from closing the number again.
    ide->fd = -1;
    EXPECT_TRUE(ide->PumpUntil([] { return Debug_ServerPort() == 0; }));
    EXPECT_NE(CapturedLog().find("Debugger disconnected\n"), std::string::npos);
    EXPECT_NE(CapturedLog().find("Killing debug server\n"), std::string::npos);
}

// A code block of the test's own: its first three words are instruction
// starts, anything else is foreign.
uint32_t g_code[4] = {0x11, 0x22, 0x33, 0x44};
// The address comes off the wire, so it is compared as a number and never dereferenced. The three
// known starts match; an address between two words or that of the fourth word gives null, which
// the debugger takes as a refusal.
uint32_t* LookupTestCode(uint64_t address) {
    for (size_t i = 0; i < 3; ++i)
        if (address == uint64_t(reinterpret_cast<uintptr_t>(&g_code[i]))) return &g_code[i];
    return nullptr;
}

// Each entry is a u64 address, a u32 that is 1 to set and 0 to remove, and a u32 size of the
// condition, here 0 for a breakpoint that stops each time.
Bytes BreakpointList(std::initializer_list<std::pair<uint32_t*, uint32_t>> entries) {
    Bytes b;
    PutU32(b, uint32_t(entries.size()));
    for (auto [word, set] : entries) {
        PutU64(b, uint64_t(reinterpret_cast<uintptr_t>(word)));
        PutU32(b, set);
        PutU32(b, 0);
    }
    return b;
}

// A breakpoint overwrites the instruction word in place, so the table must keep the word it
// replaced. Receiving a list only fills the table; the words are written by
// Debug_InstallBreakpoints, while a removal puts its word back at once.
TEST_F(DebuggerClient, BreakpointsGoInAndComeOutWithTheOriginalWords) {
    Debug_SetInstructionLookup(LookupTestCode);
    Bytes reply;
    CapturedLog().clear();
    const Bytes set = Request(9, BreakpointList({{&g_code[0], 1}, {&g_code[2], 1}}));
    ProcessDebugPacket(nullptr, reply, set.data(), set.size());
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(Debug_State().breakpointsArrived);
    Debug_InstallBreakpoints();
    EXPECT_EQ(g_code[0], 0xFFFF0000u);
    EXPECT_EQ(g_code[1], 0x22u);
    EXPECT_EQ(g_code[2], 0xFFFF0000u);
    // Set again while installed: the original word is still the one kept.
    ProcessDebugPacket(nullptr, reply, set.data(), set.size());
    // The second round finds the break word already in the code. Had it been saved as the replaced
    // word, the removal below would give 0xFFFF0000 back instead of 0x11.
    Debug_InstallBreakpoints();
    const Bytes remove = Request(9, BreakpointList({{&g_code[0], 0}}));
    ProcessDebugPacket(nullptr, reply, remove.data(), remove.size());
    EXPECT_EQ(g_code[0], 0x11u);
    EXPECT_EQ(g_code[2], 0xFFFF0000u);
    // A restart takes the words out until it is carried out.
    Debug_State().server = nullptr;
    // While this flag is set, Debug_InstallBreakpoints writes nothing, so g_code[2] stays 0x33
    // although its entry is still in the table. Clearing the flag is enough for the next call to
    // write the break word again.
    Debug_State().installationSuspended = true;
    Debug_RestoreBreakpointWords();
    Debug_InstallBreakpoints();
    EXPECT_EQ(g_code[2], 0x33u);
    Debug_State().installationSuspended = false;
    Debug_InstallBreakpoints();
    EXPECT_EQ(g_code[2], 0xFFFF0000u);
    Debug_ClearBreakpoints();
    EXPECT_EQ(g_code[2], 0x33u);

    // Addresses outside the known code, or inside an instruction, are refused.
    const uint64_t inside = uint64_t(reinterpret_cast<uintptr_t>(&g_code[1])) + 2;
    for (uint64_t foreign : {uint64_t(0x1000), inside, uint64_t(reinterpret_cast<uintptr_t>(&g_code[3]))}) {
        CapturedLog().clear();
        Bytes b;
        PutU32(b, 1);
        PutU64(b, foreign);
        PutU32(b, 1);
        PutU32(b, 0);
        const Bytes request = Request(9, b);
        ProcessDebugPacket(nullptr, reply, request.data(), request.size());
        Debug_InstallBreakpoints();
        EXPECT_NE(CapturedLog().find("refused, not an instruction"), std::string::npos);
        EXPECT_EQ(g_code[3], 0x44u);
        EXPECT_EQ(g_code[1], 0x22u);
    }
}

} // namespace

namespace {

Bytes Encoded(const RValue& v) {
    Bytes out;
    DebugWriter w(out);
    Debug_WriteValue(w, v);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Copies the host's bytes, which match the wire's low-byte-first order on a little-endian machine.
Bytes F64Bytes(double d) {
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

// Answers one read command through a batch of one and gives what follows
// the batch's count and the command word.
Bytes AnswerOf(uint32_t command, const Bytes& payload) {
    // Wrapping the command in a batch gives one way to call each read command without a socket.
    // The 20 bytes cut off are the 12 of the header, the count and the command word. A refused
    // request yields an empty reply and so an empty result here.
    Bytes body = Words({1, command});
    body.insert(body.end(), payload.begin(), payload.end());
    const Bytes request = Request(19, body);
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    if (reply.size() < 20) return {};
    EXPECT_EQ(GetU32(reply, 4), reply.size());
    return Bytes(reply.begin() + 20, reply.end());
}

TEST_F(DebuggerClient, ValuesAreWrittenByTheirKind) {
    // Covers each layout a value can have: a kind word alone, or one followed by a double, an
    // integer of 4 or 8 bytes, a sized string, or an object's address with an extra word.
    // SkipValue further down walks the same layouts.
    RValue text{}, real{}, undefined{}, i32{}, i64{}, flag{}, noObject{}, marked{};
    RValue_MakeString(&text, "abc");
    RValue_MakeReal(&real, 2.5);
    RValue_MakeUndefined(&undefined);
    i32.kind = uint32_t(RValueKind::Int32);
    i32.i32 = -7;
    i64.kind = uint32_t(RValueKind::Int64);
    i64.i64 = -2;
    flag.kind = uint32_t(RValueKind::Bool);
    flag.real = 1.0;
    // An object that is null still takes its full space, the kind, eight zero bytes of address and
    // a zero word, so a reader need not look at the address to know where the next value starts.
    noObject.kind = uint32_t(RValueKind::Object);
    noObject.obj = nullptr;
    // A container's mark in the high bits hides the payload.
    RValue_MakeReal(&marked, 4.0);
    // The kind is now 0x01000000, with the real's own kind 0 in the low bits. It is sent as that
    // word alone, and the 4.0 does not follow.
    marked.kind |= 0x01000000u;
    struct Case {
        const RValue* value;
        Bytes expected;
    } cases[] = {
        {&text, Concat({Words({1, 4}), Bytes{'a', 'b', 'c', 0}})},
        {&real, Concat({Words({0}), F64Bytes(2.5)})},
        {&undefined, Words({5})},
        {&i32, Words({7, uint32_t(-7)})},
        {&i64, Words({10, 0xFFFFFFFEu, 0xFFFFFFFFu})},
        {&flag, Concat({Words({13}), F64Bytes(1.0)})},
        {&noObject, Concat({Words({6, 0, 0}), Words({0})})},
        {&marked, Words({0x01000000u})},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(*c.value), c.expected) << c.value->kind;
    // Only the string made here holds memory of its own, so the other values need no release.
    text.Free();

    Bytes out;
    DebugWriter w(out);
    // A null pointer is sent as the text <null>: six characters and the NUL give the length 7.
    Debug_WriteString(w, nullptr);
    EXPECT_EQ(out, Concat({Words({7}), Bytes{'<', 'n', 'u', 'l', 'l', '>', 0}}));
    out.clear();
    const std::string longText(300, 'x');
    Debug_WriteShortString(w, longText.c_str());
    // The 300 characters are cut to 255 and a NUL, which makes 256 bytes after the length word and
    // 260 in all. Byte 258 is the last character kept and byte 259 the NUL.
    ASSERT_EQ(out.size(), 4u + 256u);
    EXPECT_EQ(GetU32(out, 0), 256u);
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(out[258], 'x');
    out.clear();
    // No instance is an all-ones word followed by a value of kind 0xFFFFFF that has no payload.
    // SkipInstanceRef depends on this form: it reads a value exactly when the first word is all
    // ones.
    Debug_WriteInstanceRef(w, nullptr);
    EXPECT_EQ(out, Words({0xFFFFFFFFu, 0xFFFFFFu}));
}

TEST_F(DebuggerClient, ListsAndGridsArePaged) {
    const int list = DS_CreateList();
    // 120 elements are more than one reply delivers for start -1, and asking from 100 leaves a
    // last page of 20. The int64 values equal their positions, so the first value received tells
    // where the page began.
    for (int i = 0; i < 120; ++i) DS_ListAddInt64(list, i);
    // The payload is one container, kind 0 for a list, its id and the start. The answer repeats
    // these four words, then gives the size and the number of elements that follow. Each int64
    // element takes 12 bytes, the kind word and eight of payload.
    Bytes a = AnswerOf(13, Words({1, 0, uint32_t(list), 100}));
    ASSERT_GE(a.size(), 20u);
    EXPECT_EQ(GetU32(a, 0), 1u);
    EXPECT_EQ(GetU32(a, 12), 100u) << "the start echoed";
    EXPECT_EQ(GetU32(a, 16), 120u);
    EXPECT_EQ(GetU32(a, 20), 20u);
    ASSERT_EQ(a.size(), 24u + 20u * 12u) << "20 int64 values";
    EXPECT_EQ(GetU32(a, 24), 10u);
    EXPECT_EQ(GetU32(a, 28), 100u) << "the first value is element 100";
    // A start of -1 asks for the whole container. The answer gives the start as 0, and with 120
    // elements it sends the size and no values; the 10 by 10 grid below, 100 cells, does come
    // whole.
    a = AnswerOf(13, Words({1, 0, uint32_t(list), uint32_t(-1)}));
    EXPECT_EQ(a, Words({1, 0, uint32_t(list), 0, 120, 0}));
    // The count is simply the size less the start, 120 - 130 = -10, and is sent as such. A client
    // must treat it as signed, for read as unsigned it would promise billions of elements.
    a = AnswerOf(13, Words({1, 0, uint32_t(list), 130}));
    EXPECT_EQ(a, Words({1, 0, uint32_t(list), 130, 120, uint32_t(-10)})) << "past the end: nothing follows";
    // An id that names no list is answered with the size -1 and ends there, one word sooner than a
    // list that is empty or out of range.
    a = AnswerOf(13, Words({1, 0, 9999, 0}));
    EXPECT_EQ(a, Words({1, 0, 9999, 0, 0xFFFFFFFFu}));

    struct GridCase {
        // Grids are paged by whole columns. 30 by 30 is too large for start -1 and sends none,
        // from column 29 it sends the last one, and from 30 none. Starting at 7 in a grid of width
        // 4 gives 0 columns, where a list would give a negative count.
        int width, height, start;
        uint32_t columns;
    } grids[] = {{10, 10, -1, 10}, {30, 30, -1, 0}, {30, 30, 29, 1}, {30, 30, 30, 0}, {4, 3, 7, 0}};
    for (const GridCase& g : grids) {
        const int grid = DS_CreateGrid(g.width, g.height);
        a = AnswerOf(13, Words({1, 5, uint32_t(grid), uint32_t(g.start)}));
        ASSERT_GE(a.size(), 28u);
        EXPECT_EQ(GetU32(a, 16), uint32_t(g.width));
        EXPECT_EQ(GetU32(a, 20), uint32_t(g.height));
        EXPECT_EQ(GetU32(a, 24), g.columns) << g.width << "x" << g.height << " from " << g.start;
        EXPECT_EQ(a.size(), 28u + size_t(g.columns) * size_t(g.height) * 12u) << "real cells of 12 bytes";
    }
}

TEST_F(DebuggerClient, BuffersArePagedByKilobyte) {
    const int id = Buffer_Create(2500, 1, 1);
    IBuffer* buffer = Buffer_Get(id);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 2500; ++i) buffer->data[i] = uint8_t(i * 7);
    struct Case {
        // A page is 1024 bytes. Page 2 has the remaining 2500 - 2048 = 452, and page 5, past the
        // end, is answered with that last page rather than with nothing. The offset in the reply
        // tells the client which page it got.
        uint32_t page, offset, length;
    } cases[] = {{0, 0, 1024}, {1, 1024, 1024}, {2, 2048, 452}, {5, 2048, 452}};
    for (const Case& c : cases) {
        const Bytes a = AnswerOf(16, Words({1, uint32_t(id), c.page}));
        // Eight words come before the bytes; the buffer's size is the third of them, and the
        // offset and length of the page are the last two. An unknown buffer stops after the id
        // with -1.
        ASSERT_EQ(a.size(), 32u + c.length) << c.page;
        EXPECT_EQ(GetU32(a, 8), 2500u);
        EXPECT_EQ(GetU32(a, 24), c.offset);
        EXPECT_EQ(GetU32(a, 28), c.length);
        EXPECT_EQ(a[32], uint8_t(c.offset * 7));
    }
    EXPECT_EQ(AnswerOf(16, Words({1, 4242, 0})), Words({1, 4242, 0xFFFFFFFFu}));
    Buffer_Delete(id);
}

TEST_F(DebuggerClient, ArraysAreReadOnlyAtLiveAddresses) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    ASSERT_TRUE(array->Grow(2));
    RValue_MakeReal(array->ElementAt(1), 3.0);
    uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(array));
    // Two entries of address and start. The second address lies inside the first array's own
    // object, so it is readable memory but no array; the debugger must recognise it without
    // reading from it.
    Bytes payload = Words({2});
    PutU64(payload, address);
    PutU32(payload, 0);
    PutU64(payload, address + 8);
    PutU32(payload, 0);
    const Bytes a = AnswerOf(12, payload);
    Bytes expected = Words({2});
    PutU64(expected, address);
    // After the address come length 2, start 0 and the count 2, then element 0, which was never
    // assigned, as the real 0.0 (three zero words), and element 1 as 3.0. The foreign address gets
    // the same three leading words, all 0.
    expected = Concat({expected, Words({2, 0, 2, 0, 0, 0}), Words({0}), F64Bytes(3.0)});
    PutU64(expected, address + 8);
    expected = Concat({expected, Words({0, 0, 0})});
    EXPECT_EQ(a, expected) << "a foreign address reads as an empty array";
    array->DecRef();
}

} // namespace

namespace {

TEST_F(DebuggerClient, TheSymbolPacketCarriesTheFileAsLoadedOrAZeroWord) {
    Debug_ForgetSymbols();
    const Bytes request = Request(21);
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    EXPECT_EQ(reply, Words({kDebugMagic, 12, 0}));
    EXPECT_NE(CapturedLog().find("Debug_SendKXDebug: packet size 12\n"), std::string::npos);

    const uint8_t image[] = {1, 2, 3, 4, 5};
    DebugSymbols& symbols = Debug_Symbols();
    // The loaded symbols are swapped for a local array and put back right after the request,
    // before any check, so that no global is left pointing at this stack frame.
    const DebugSymbols saved = symbols;
    symbols.image = image;
    symbols.length = sizeof image;
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    symbols = saved;
    // This reply has no command word: the file's bytes begin straight after the size, so 8 + 5 =
    // 13. Without symbols a zero word takes their place, which gives 12.
    EXPECT_EQ(reply, Concat({Words({kDebugMagic, 13}), Bytes(image, image + sizeof image)}));
}

TEST_F(DebuggerClient, ConsoleTextThatDoesNotFitIsDroppedWhole) {
    auto ide = Connect();
    const std::string big(40000, 'y');
    g_DebugConsole->Output("first\n");
    Debug_QueueOutput(big.c_str()); // longer than a console line can be
    g_DebugConsole->Output("last\n");
    ide->Send(Request(1, Words({0, 0})));
    const StatusReply s = ParseStatus(ide->ReceiveReply(), 12, true);
    // The letter y occurs in neither of the other two lines, so finding one would mean that part
    // of the long text was kept. The last line shows that dropping it did not close the queue for
    // later text.
    EXPECT_EQ(s.console.find('y'), std::string::npos);
    EXPECT_NE(s.console.find("first\n"), std::string::npos);
    EXPECT_NE(s.console.find("last\n"), std::string::npos);
}

} // namespace

namespace {

// A game of two code entries with source lines: script scr_two (entry 0)
// and the event code main (entry 1) that calls it; record() keeps what it
// is given.
const char* const kScrTwo = ";> record(1);\n push.i.e 1\n conv.i.v\n call.i record 1\n popz.v\n"
                            ";> record(2);\n push.i.e 2\n conv.i.v\n call.i record 1\n popz.v\n";
const char* const kMain = ";> record(0);\n push.i.e 0\n conv.i.v\n call.i record 1\n popz.v\n"
                          ";> scr_two();\n call.i scr_two 0\n popz.v\n"
                          ";> record(3);\n push.i.e 3\n conv.i.v\n call.i record 1\n popz.v\n";

// One stop as the machine reports it. line is -1 for code without source lines, as in the pause
// test with its own loop.
struct Stop {
    std::string code;
    int line;
    bool breakpoint;
    bool operator==(const Stop&) const = default;
};
// Lets gtest print a readable list when two lists of stops differ.
std::ostream& operator<<(std::ostream& out, const Stop& s) {
    return out << s.code << ":" << s.line << (s.breakpoint ? " (breakpoint)" : "");
}
// Process-wide, since the observer is a plain function that can carry no state. SteppedGame
// empties the list before it installs the observer.
std::vector<Stop>& Stops() {
    static std::vector<Stop> stops;
    return stops;
}
// Called from the running machine at each stop. Code without a name is listed as "?" so that a
// null pointer never reaches the string.
void RecordStop(const VMDebugPosition& where, bool breakpoint) {
    Stops().push_back({where.code && where.code->name ? where.code->name : "?", where.line, breakpoint});
}

// A small loaded game: code entries, symbols, a script and an object to run as self, all held in
// process-wide tables. The constructor fills them and the destructor takes them down again, so at
// most one may exist at a time, and it must outlive every run and breakpoint in its code.
class SteppedGame {
public:
    SteppedGame() {
        savedInfo = GameData_Info();
        Script_Init();
        Code_FreeEntries();
        Code_Function_Free();
        Builtin_RegisterRow({"record", runprog::F_Print, -1});
        VM_Install();
        Debugger_Install();
        VM_SetStringSource(&runprog::StringSource());
        runprog::Printed().clear();
        runprog::SetEntries({{"scr_two", kScrTwo}, {"main", kMain}}, {"scr_two"});
        CCode_SetEntryReader(runprog::Reader);
        // The assembler's own pairs of code offset and source position become the debug symbols,
        // so the lines the machine reports and the offsets the tests compute come from the same
        // source.
        std::vector<databuilder::DebugCodeFields> codes(2);
        for (size_t i = 0; i < 2; ++i) {
            const vmasm::Assembled& a = runprog::Entries()[i].assembled;
            codes[i].source = a.source;
            for (const vmasm::SourcePair& p : a.pairs) codes[i].pairs.push_back({p.offset, p.position});
        }
        // Kept in a member: the destructor's body forgets the loaded symbols before members are
        // destroyed, so the bytes handed over here outlive their use.
        symbols = databuilder::BuildDebugSymbols(codes);
        EXPECT_TRUE(Debug_LoadSymbols(symbols.data(), symbols.size()));
        GameData_Info().hasCodeEntries = true;
        GameData_Info().compiledMode = false;
        regtest::DataImage image;
        EXPECT_TRUE(regtest::Load(regtest::Chunk({image.Script("scr_two", 0)}), image));
        EXPECT_TRUE(Script_Prepare());
        // Entry 1 is main. The object is owned by this struct and deleted by hand, while scr_two's
        // code object is found by its index.
        main = new CCode(1, false);
        self = objtest::NewStruct();
        hp = Code_Variable_FindAlloc(nullptr, "hp");
        RValue value;
        RValue_MakeReal(&value, 21.0);
        // 21 is the number the watch and condition tests expect from self.hp. It is above 0.5, so
        // as a breakpoint's condition it stops the code.
        Variable_SetValueOnObject(self, hp, kVariableNoIndex, &value);
        Stops().clear();
        VM_SetDebugStopObserver(RecordStop);
    }
    ~SteppedGame() {
        // The observer goes first so that nothing is recorded during the teardown. The breakpoints
        // go next, because clearing them writes the saved words back into bytecode that must still
        // exist; deleting main before that would make it a write to freed memory.
        VM_SetDebugStopObserver(nullptr);
        Debug_ClearBreakpoints();
        objtest::DisposeNow(self);
        delete main;
        Script_Free();
        Code_FreeEntries();
        Code_Function_Free();
        CCode_SetEntryReader(nullptr);
        Debug_ForgetSymbols();
        VM_SetStringSource(nullptr);
        runprog::Strings().clear();
        GameData_Info() = savedInfo;
    }
    SteppedGame(const SteppedGame&) = delete;
    SteppedGame& operator=(const SteppedGame&) = delete;

    // The address of the first instruction of source line `line` (from 1)
    // of entry: inside the code block the code object runs, which is what
    // the game-data packet names.
    uint64_t LineAddress(size_t entry, size_t line) const {
        const CCode* code = entry == 1 ? main : CCode::FindByIndex(0);
        return uint64_t(reinterpret_cast<uintptr_t>(code->bytecode)) + LineOffset(entry, line);
    }
    static uint32_t LineOffset(size_t entry, size_t line) {
        return runprog::Entries()[entry].assembled.pairs.at(line - 1).offset;
    }
    // The source line an offset of entry falls in, as the IDE finds it in
    // the code's debug pairs (one per line); 0 before the first.
    static int LineAt(size_t entry, uint64_t offset) {
        int line = 0;
        for (const vmasm::SourcePair& p : runprog::Entries()[entry].assembled.pairs)
            if (p.offset <= offset) ++line;
        return line;
    }
    // The one object is both self and other. HeldValue owns the result for the length of the call.
    // With a breakpoint set this call does not return until a client resumes the code, so it
    // belongs inside RunSession.
    void Run() {
        HeldValue result;
        VM_ExecuteCode(main, self, self, &result.value, nullptr, 0, nullptr, 0, nullptr);
    }

    GameDataInfo savedInfo;
    std::vector<uint8_t> symbols;
    CCode* main = nullptr;
    KXObjectBase* self = nullptr;
    int hp = -1;
};

// A breakpoint list of one entry, with its condition bytes.
Bytes OneBreakpoint(uint64_t address, uint32_t set, const Bytes& condition = {}) {
    // The condition's size is in bytes and covers a whole blob as Blob builds it. A size of 0
    // means that the breakpoint has no condition.
    Bytes b;
    PutU32(b, 1);
    PutU64(b, address);
    PutU32(b, set);
    PutU32(b, uint32_t(condition.size()));
    b.insert(b.end(), condition.begin(), condition.end());
    return b;
}

using debugblob::Blob;
using debugblob::PutText;

// The client of a debugging session on its own thread, while the main
// thread runs the game's code and serves the debugger from its pause loop.
class SessionClient {
public:
    // Borrows the descriptor and does not close it; the IdeClient stays the owner. Unlike that
    // class it never ticks the debugger, since the server belongs to the thread that runs the
    // game.
    explicit SessionClient(int fd) : m_fd(fd) {}
    void Send(const Bytes& b) {
        // Failures are gathered here and looked at by the test after the thread has been joined,
        // so the script needs no assertions of its own on the second thread.
        if (::send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size())) failures.push_back("send");
    }
    Bytes Reply() {
        Bytes head = Read(8);
        if (head.size() < 8) return head;
        Bytes rest = Read(GetU32(head, 4) - 8);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Status requests until one says paused (the next stop has come).
    bool WaitPaused() {
        // The server handles one connection's requests in order, and a step or resume clears the
        // paused flag when it is handled. A status request sent after it can therefore not see the
        // former stop, and the next 1 at offset 12 is a new one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            Send(Request(1, Words({0, 0})));
            const Bytes r = Reply();
            // Sixteen bytes reach just past the paused word. A shorter reply means that the
            // connection is gone, and more requests would not help.
            if (r.size() < 16) break;
            if (GetU32(r, 12) == 1) return true;
            usleep(2000);
        }
        failures.push_back("no stop came");
        return false;
    }
    std::vector<std::string> failures;

private:
    Bytes Read(size_t n) {
        Bytes out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            // Waits in slices of 50 ms so that the deadline is looked at even when nothing
            // arrives. The blocking recv after it is sure to find something: data, an error, or
            // the end of the connection after a shutdown.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        if (out.size() < n) failures.push_back("short reply");
        return out;
    }
    int m_fd;
};

// Runs the game's code on this thread while script talks to the server on
// another; afterwards the debugger is served until the script is done.
template <class Run, class Script> std::vector<std::string> RunSession(Run run, IdeClient& ide, Script script) {
    // run() holds this thread for as long as the code is stopped, and serves the debugger from
    // within the machine. The script has to resume the code as its last act, or the run does not
    // end and the deadline further down is never reached.
    SessionClient client(ide.fd);
    std::atomic<bool> done{false};
    std::thread thread([&] {
        script(client);
        done = true;
    });
    run();
    // The code may finish while the script still waits for a reply, so the debugger is ticked from
    // here until the script reports that it is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until) {
        TickDebugger();
        usleep(1000);
    }
    // A shutdown wakes the other thread's reads but keeps the descriptor's number taken until the
    // owner closes it, so the thread cannot end up reading some other file.
    if (!done) {
        // The client is stuck: closing its socket ends its reads.
        ::shutdown(ide.fd, SHUT_RDWR);
    }
    // The join must come before failures is returned, since the thread writes to that list, and
    // before client goes out of scope.
    thread.join();
    return client.failures;
}

TEST_F(DebuggerClient, ABreakpointStopsTheCodeAndStepsWalkItsLines) {
    SteppedGame game;
    auto ide = Connect();
    Bytes reply;
    // Handed straight to the packet handler, so the breakpoint is in the table before the code
    // starts, with no wait for the socket.
    const Bytes set = Request(9, OneBreakpoint(game.LineAddress(1, 1), 1));
    ProcessDebugPacket(nullptr, reply, set.data(), set.size());
    ASSERT_EQ(Debug_BreakpointCount(), 1);
    Debug_InstallBreakpoints();

    Bytes watches;
    std::string hpWatch;
    const auto failures = RunSession([&] { game.Run(); }, *ide, [&](SessionClient& c) {
        if (!c.WaitPaused()) return;
        // While stopped: a watch over the paused code's self.
        Bytes body = Words({2, 7});
        const Bytes hp = Blob("push.v self.hp\nret.v\n");
        body.insert(body.end(), hp.begin(), hp.end());
        PutU32(body, 8);
        const Bytes text = Blob("push.s \"abc\"\nconv.s.v\nret.v\n");
        body.insert(body.end(), text.begin(), text.end());
        c.Send(Request(10, body));
        watches = c.Reply();
        // Into main's next line and the script it calls, over its lines,
        // and back in main at the rest of the call's line.
        for (uint32_t kind : {0u, 0u, 1u, 1u}) {
            c.Send(Request(6, Words({kind})));
            if (!c.WaitPaused()) return;
        }
        c.Send(Request(4));
    });
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    const std::vector<Stop> expected = {
        {"main", 1, true}, {"main", 2, false}, {"scr_two", 1, false}, {"scr_two", 2, false}, {"main", 2, false}};
    EXPECT_EQ(Stops(), expected);
    EXPECT_EQ(runprog::Printed(), (std::vector<std::string>{"0", "1", "2", "3"}))
        << "every instruction ran once, the one under the breakpoint too";
    EXPECT_FALSE(Debug_State().paused);

    // Watch 7: self.hp of the stopped code; watch 8: a string of the blob.
    Bytes answer = Words({kDebugMagic, 0, 10, 2, 7});
    answer = Concat({answer, Words({0}), F64Bytes(21.0), Words({8, 1, 4}), Bytes{'a', 'b', 'c', 0}});
    // The size is known once all parts are joined: 20 bytes of header, count and first id, 12 for
    // the real, and 16 for the second id with its string make 48. That fits in the size word's low
    // byte, and the other three stay 0.
    answer[4] = uint8_t(answer.size());
    EXPECT_EQ(watches, answer);
}

TEST_F(DebuggerClient, StepOverRunsACalledScriptWithoutStoppingInIt) {
    SteppedGame game;
    auto ide = Connect();
    Bytes reply;
    const Bytes set = Request(9, OneBreakpoint(game.LineAddress(1, 2), 1));
    ProcessDebugPacket(nullptr, reply, set.data(), set.size());
    Debug_InstallBreakpoints();
    const auto failures = RunSession([&] { game.Run(); }, *ide, [&](SessionClient& c) {
        if (!c.WaitPaused()) return;
        c.Send(Request(6, Words({1})));
        if (!c.WaitPaused()) return;
        // Out of main: nothing of other code is left to stop in.
        c.Send(Request(6, Words({2})));
    });
    const std::vector<Stop> expected = {{"main", 2, true}, {"main", 3, false}};
    EXPECT_EQ(Stops(), expected);
    EXPECT_EQ(runprog::Printed(), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(DebuggerClient, ConditionsDecideWhetherABreakpointStops) {
    SteppedGame game;
    auto ide = Connect();
    Bytes reply;
    // The limit lies between the two numbers: 0.4 counts as false and 0.6 as true. Both are put in
    // scr_two, so one run passes the line that must not stop and the one that must.
    const Bytes below = Request(9, OneBreakpoint(game.LineAddress(0, 2), 1, Blob("push.d 0.4\nconv.d.v\nret.v\n")));
    const Bytes above = Request(9, OneBreakpoint(game.LineAddress(0, 1), 1, Blob("push.d 0.6\nconv.d.v\nret.v\n")));
    // A condition that cannot be evaluated stops the code, so a mistake in the expression shows
    // itself to the user instead of silently turning the breakpoint off.
    const Bytes failing = Request(9, OneBreakpoint(game.LineAddress(1, 3), 1, Blob("call.i no_such_function 0\nret.v\n")));
    const Bytes hpOver = Request(9, OneBreakpoint(game.LineAddress(1, 1), 1, Blob("push.v self.hp\nret.v\n")));
    // Each list adds its entry to those already in the table, which is why four packets of one
    // entry make four breakpoints.
    for (const Bytes* r : {&below, &above, &failing, &hpOver}) ProcessDebugPacket(nullptr, reply, r->data(), r->size());
    ASSERT_EQ(Debug_BreakpointCount(), 4);
    Debug_InstallBreakpoints();
    CapturedLog().clear();
    const auto failures = RunSession([&] { game.Run(); }, *ide, [&](SessionClient& c) {
        // Three stops are expected from four breakpoints. Were the 0.4 condition to stop as well,
        // the code would halt a fourth time with no client left to resume it.
        for (int i = 0; i < 3; ++i) {
            if (!c.WaitPaused()) return;
            c.Send(Request(4));
        }
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
    const std::vector<Stop> expected = {{"main", 1, true}, {"scr_two", 1, true}, {"main", 3, true}};
    EXPECT_EQ(Stops(), expected) << "0.4 does not stop, 0.6, 21 and an error do";
    EXPECT_EQ(runprog::Printed(), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_NE(CapturedLog().find("call to non-existent script"), std::string::npos) << CapturedLog();
}

TEST_F(DebuggerClient, APauseThatArrivesWhileCodeRunsStopsIt) {
    SteppedGame game;
    auto ide = Connect();
    // A loop of some 50,000 instructions, far from any frame's service pass.
    vmasm::Assembled a = vmasm::Assemble(".locals 1\n push.i.e 0\n conv.i.v\n pop.v.v local.i\n"
                                         "top:\n push.v local.i\n push.i.e 5000\n conv.i.v\n set.v.v lt\n bf done\n"
                                         " push.v local.i\n push.i.e 1\n conv.i.v\n add.v.v\n pop.v.v local.i\n b top\n"
                                         "done:\n push.v local.i\n call.i record 1\n popz.v\n",
                                         "loop");
    const std::vector<uint8_t> bytes = runprog::Link(a, {});
    CCode loop(-1, false);
    loop.SetBytecode(bytes.data(), int(bytes.size()));
    loop.name = "loop";
    // Must match the .locals 1 of the text above, since the code keeps its counter in local.i.
    loop.localsCount = 1;
    ide->Send(Request(3)); // waits in the socket: nothing serves the debugger until the code does
    Run_Running() = true;
    Debug_State().lastTickTime = 0;
    const uint64_t before = VM_DebugInstructionCount();
    const auto failures = RunSession(
        [&] {
            HeldValue result;
            VM_ExecuteCode(&loop, nullptr, nullptr, &result.value, nullptr, 0, nullptr, 0, nullptr);
        },
        *ide, [&](SessionClient& c) {
            if (c.WaitPaused()) c.Send(Request(4));
        });
    Run_Running() = false;
    EXPECT_TRUE(failures.empty()) << failures.front();
    // The loop has no debug symbols, so its line is -1. It stops through the pause and not through
    // a breakpoint, hence the false.
    EXPECT_EQ(Stops(), (std::vector<Stop>{{"loop", -1, false}}));
    EXPECT_EQ(runprog::Printed(), (std::vector<std::string>{"5000"})) << "the loop ran on to its end";
    // One pass of the loop is 11 instructions, 5 for the test and 6 for the body, so 5000 passes
    // give 55,000. The count shows that the loop really ran in full after it was resumed.
    EXPECT_GT(VM_DebugInstructionCount() - before, 50000u);
}

TEST_F(DebuggerClient, AWatchWithoutRunningCodeUsesTheWatchInstanceAndFreshLocals) {
    SteppedGame game;
    DebugLinkedCode code;
    std::string why;
    // Stores 7 in self.hp and reads it back. With no code running, self is the debugger's own
    // watch instance, so the store succeeds there while the game object's 21 stays as it was.
    const Bytes blob = Blob("push.i.e 7\nconv.i.v\npop.v.v self.hp\npush.v self.hp\nret.v\n");
    DebugReader r(blob.data(), blob.size());
    ASSERT_TRUE(Debug_ReadCodeBlob(r, &code, &why)) << why;
    ASSERT_TRUE(Debug_VerifyLinked(code, &why)) << why;
    HeldValue result;
    // Starts as true, so the check below shows that the call itself cleared it.
    bool failed = true;
    Debug_RunCode(code, &result.value, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(runprog::ValueText(&result.value), "7");
    HeldValue hp;
    Variable_GetValueFromObject(game.self, game.hp, kVariableNoIndex, &hp.value, false, false);
    EXPECT_EQ(runprog::ValueText(&hp.value), "21") << "not the game's self";

    // A watch that loops for ever is cut off and reads as not evaluated.
    const Bytes loop = Blob("top:\nb top\n");
    DebugReader l(loop.data(), loop.size());
    ASSERT_TRUE(Debug_ReadCodeBlob(l, &code, &why)) << why;
    Debug_RunCode(code, &result.value, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(runprog::ValueText(&result.value), "\"Unable to evaluate\"");
}

TEST_F(DebuggerClient, BlobsWithLinksOutsideTheirCodeAreRefused) {
    SteppedGame game;
    // push.v self.hp; ret.v: 12 bytes, the variable's operand at 4.
    const Bytes words = Words({0xC0000000u | 0x50000u | 0xFFFFu, 0, 0x9C000000u | 0x50000u});
    struct Case {
        const char* name;
        // The two kinds of offset differ: for a variable it names the instruction, whose operand
        // is the word after it, while for a string it names the operand itself, with its
        // instruction before it. So 0 is right for a variable and wrong for a string.
        uint32_t variableOffset; // -1: none
        uint32_t stringOffset;   // -1: none
        // With 12 bytes of code a variable at 8 would have its operand at 12, just past the end.
        // 0xFFFFFFF8 tests the bounds arithmetic: adding 8 to it in 32 bits gives 0, which a
        // careless comparison would accept.
        bool linked;
    } cases[] = {
        {"variable at 0", 0, uint32_t(-1), true},
        {"variable operand past the end", 8, uint32_t(-1), false},
        {"variable far past the end", 0xFFFFFFF8u, uint32_t(-1), false},
        {"variable inside a word", 2, uint32_t(-1), false},
        {"string push at 0 has no word before it", uint32_t(-1), 0, false},
        {"string push past the end", uint32_t(-1), 12, false},
    };
    for (const Case& c : cases) {
        Bytes b;
        PutText(b, "x");
        PutU32(b, uint32_t(words.size()));
        b.insert(b.end(), words.begin(), words.end());
        PutU32(b, c.variableOffset == uint32_t(-1) ? 0 : 1);
        if (c.variableOffset != uint32_t(-1)) {
            PutText(b, "hp");
            b = Concat({b, Words({1, 1, c.variableOffset})});
        }
        // Two zero counts, no functions and no strings, come before the list of string offsets. A
        // string offset is thus given while the blob holds no string at all.
        b = Concat({b, Words({0, 0})});
        PutU32(b, c.stringOffset == uint32_t(-1) ? 0 : 1);
        if (c.stringOffset != uint32_t(-1)) PutU32(b, c.stringOffset);
        DebugLinkedCode code;
        std::string why;
        DebugReader r(b.data(), b.size());
        EXPECT_EQ(Debug_ReadCodeBlob(r, &code, &why), c.linked) << c.name << ": " << why;
        if (c.linked) {
            uint32_t operand;
            std::memcpy(&operand, code.bytes.data() + 4, 4);
            // The linker replaces the operand's low 27 bits with the variable's number in this
            // run; the bits above are masked off because they carry something else.
            EXPECT_EQ(operand & 0x07FFFFFFu, uint32_t(game.hp)) << c.name;
        }
    }
    // Counts beyond what the packet holds are refused before anything is
    // made of them.
    Bytes huge;
    PutText(huge, "x");
    // The code size is 0 and the variable count 0x40000000, with no bytes after it. Reserving room
    // for that count before comparing it with the packet would ask for gigabytes.
    huge = Concat({huge, Words({0, 0x40000000u})});
    DebugLinkedCode code;
    std::string why;
    DebugReader r(huge.data(), huge.size());
    EXPECT_FALSE(Debug_ReadCodeBlob(r, &code, &why));
    EXPECT_TRUE(code.bytes.empty());
}

TEST_F(DebuggerClient, ForeignAddressesTakeNoBreakpoint) {
    SteppedGame game;
    const uint64_t call = game.LineAddress(1, 2); // call.i scr_two 0: a word and its operand
    int local = 0;
    // In order: the operand of a real instruction, the middle of its first word, an address on the
    // stack, null, and the first byte after main's bytecode. A break word written to any of them
    // would change data or foreign memory.
    for (uint64_t foreign : {call + 4, call + 2, uint64_t(reinterpret_cast<uintptr_t>(&local)), uint64_t(0),
                             uint64_t(reinterpret_cast<uintptr_t>(game.main->bytecode) + game.main->bytecodeSize)}) {
        CapturedLog().clear();
        Bytes reply;
        const Bytes request = Request(9, OneBreakpoint(foreign, 1));
        ProcessDebugPacket(nullptr, reply, request.data(), request.size());
        EXPECT_EQ(Debug_BreakpointCount(), 0) << std::hex << foreign - call;
        EXPECT_NE(CapturedLog().find("refused, not an instruction"), std::string::npos);
    }
    // All ones is how the table marks a free entry: neither an add nor a
    // remove of it may touch one.
    for (uint32_t set : {1u, 0u}) {
        CapturedLog().clear();
        Bytes reply;
        // For a removal there is nothing to refuse, so only the count is checked. Matching the
        // all-ones mark of a free entry would make the table count down for a breakpoint that was
        // never set.
        const Bytes request = Request(9, OneBreakpoint(~uint64_t(0), set));
        ProcessDebugPacket(nullptr, reply, request.data(), request.size());
        EXPECT_EQ(Debug_BreakpointCount(), 0) << set;
        if (set) {
            EXPECT_NE(CapturedLog().find("refused, not an instruction"), std::string::npos);
        }
    }
    Bytes reply;
    // The same call instruction by its true address is accepted, which shows that the refusals
    // above came from the addresses and not from the request.
    const Bytes request = Request(9, OneBreakpoint(call, 1));
    ProcessDebugPacket(nullptr, reply, request.data(), request.size());
    EXPECT_EQ(Debug_BreakpointCount(), 1);
}

// The table: 255 usable entries, a second add keeps the first entry, and
// the words come back whatever was installed in between.
uint32_t g_many[300];
uint32_t* LookupMany(uint64_t address) {
    for (uint32_t& w : g_many)
        if (address == uint64_t(reinterpret_cast<uintptr_t>(&w))) return &w;
    return nullptr;
}
uint64_t AddressOf(const uint32_t& w) {
    return uint64_t(reinterpret_cast<uintptr_t>(&w));
}

// Each word gets its own value, 0x1000 + i, so a word restored to the wrong place is noticed. The
// words from 255 on never get a breakpoint and must keep their values throughout.
TEST_F(DebuggerClient, TheBreakpointTableHoldsTwoHundredFiftyFiveAndKeepsTheFirstOfTwins) {
    for (uint32_t i = 0; i < 300; ++i) g_many[i] = 0x1000 + i;
    Debug_SetInstructionLookup(LookupMany);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {9};
    EXPECT_EQ(Debug_TryAddBreakpoint(AddressOf(g_many[0]), sizeof first, first), BreakpointRefusal::None);
    Debug_InstallBreakpoints();
    // A second add for the same address reports success but changes nothing: the condition stays
    // 1, 2, 3 and no second entry is made. To change a condition, a client has to remove the
    // breakpoint first.
    EXPECT_EQ(Debug_TryAddBreakpoint(AddressOf(g_many[0]), sizeof second, second), BreakpointRefusal::None);
    ASSERT_NE(Debug_BreakpointCondition(AddressOf(g_many[0])), nullptr);
    EXPECT_EQ(*Debug_BreakpointCondition(AddressOf(g_many[0])), std::vector<uint8_t>(first, first + 3));
    // Entries 1 to 254 join entry 0 to make 255. The next add is refused with TableFull, and the
    // install that follows must leave word 255 alone.
    for (int i = 1; i < 255; ++i)
        EXPECT_EQ(Debug_TryAddBreakpoint(AddressOf(g_many[i]), 0, nullptr), BreakpointRefusal::None);
    EXPECT_EQ(Debug_BreakpointCount(), 255);
    EXPECT_EQ(Debug_TryAddBreakpoint(AddressOf(g_many[255]), 0, nullptr), BreakpointRefusal::TableFull);
    Debug_InstallBreakpoints();
    EXPECT_EQ(g_many[254], kDebugBreakWord);
    EXPECT_EQ(g_many[255], 0x1000u + 255u);
    Debug_RemoveBreakpoint(AddressOf(g_many[0]));
    EXPECT_EQ(g_many[0], 0x1000u) << "the first saved word, not the break word installed over it";
    Debug_ClearBreakpoints();
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(g_many[i], 0x1000 + i) << i;
    EXPECT_EQ(Debug_BreakpointCount(), 0);
}

// A container made by its script function.
int CreatedBy(const char* name) {
    // Goes through the function table because the queue and stack ids are handed out by the script
    // functions. The routine is called with no instances and no arguments and leaves the id as a
    // real. A name that is not registered gives -1.
    int index = -1;
    BuiltinRoutine create = nullptr;
    if (!Code_Function_Find(name, &index)) return -1;
    Code_Function_GetArguments(index, nullptr, &create, nullptr);
    RValue id;
    RValue_InitUnset(&id);
    create(&id, nullptr, nullptr, 0, nullptr);
    return int(id.real);
}

TEST_F(DebuggerClient, SetValueStoresOneElementWhereTheIdeShowsIt) {
    // The creating functions have to be in the table before CreatedBy looks them up. The table is
    // emptied again at the end of the test.
    DS_RegisterStackBuiltins();
    DS_RegisterQueueBuiltins();
    const int list = DS_CreateList();
    DS_ListAddInt64(list, 10);
    DS_ListAddInt64(list, 11);
    const int queue = CreatedBy("ds_queue_create");
    const int stack = CreatedBy("ds_stack_create");
    ASSERT_GE(queue, 0);
    ASSERT_GE(stack, 0);
    // Both containers get 20, 21, 22. The queue's head is then 20 and the stack's top 22, so
    // position 0 means the oldest element of one and the newest of the other.
    for (int i = 0; i < 3; ++i) {
        RValue v;
        RValue_MakeReal(&v, 20 + i);
        DS_FindQueue(queue)->Enqueue(&v);
        DS_FindStack(stack)->Push(&v);
    }
    const int grid = DS_CreateGrid(3, 2);
    auto set = [](uint32_t kind, int id, int position, int row, const Bytes& value) {
        const Bytes answer = AnswerOf(17, Concat({Words({kind, uint32_t(id), uint32_t(position), uint32_t(row)}), value}));
        // 1 means stored and 0 refused. A reply of another size gives 99, which matches neither
        // and so fails the case.
        return answer.size() == 4 ? GetU32(answer, 0) : 99u;
    };
    Bytes text = Words({1});
    PutText(text, "new");
    const Bytes real = Concat({Words({0}), F64Bytes(7.5)});
    struct Case {
        const char* name;
        uint32_t kind;
        int id, position, row;
        const Bytes* value;
        uint32_t stored;
        // Fetched while the table is built, before the first store, so a store has to overwrite
        // the element in place. Null marks the cases that must store nothing.
        RValue* element; // where it must land
    } cases[] = {
        {"list position 1, a string", 0, list, 1, 0, &text, 1, DS_FindList(list)->GetItem(1)},
        {"list past the end", 0, list, 2, 0, &real, 0, nullptr},
        {"queue head", 3, queue, 0, 0, &real, 1, DS_FindQueue(queue)->Head()},
        {"queue position equal to its size", 3, queue, 3, 0, &real, 0, nullptr},
        {"stack top", 2, stack, 0, 0, &text, 1, DS_FindStack(stack)->Top()},
        {"grid column 2 row 1", 5, grid, 2, 1, &real, 1, DS_FindGrid(grid)->Cell(2, 1)},
        {"grid column past the width", 5, grid, 3, 0, &real, 0, nullptr},
        {"no such list", 0, 4242, 0, 0, &real, 0, nullptr},
        {"an unknown kind", 9, list, 0, 0, &real, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The kinds are those of the paging request: 0 list, 2 stack, 3 queue, 5 grid. row matters
        // for the grid alone. Each position equal to the size is refused, as it would be one past
        // the last element.
        EXPECT_EQ(set(c.kind, c.id, c.position, c.row, *c.value), c.stored) << c.name;
        if (c.element) {
            EXPECT_EQ(runprog::ValueText(c.element), c.value == &text ? "\"new\"" : "7.5") << c.name;
        }
    }
    EXPECT_EQ(runprog::ValueText(DS_FindList(list)->GetItem(0)), "l10") << "the other elements stay";
    EXPECT_EQ(runprog::ValueText(DS_FindQueue(queue)->Tail()), "22");
    // Drops the stack and queue functions registered above, so the next test starts with an empty
    // function table.
    Code_Function_Free();
}

// The built-in variables and the object table the instance dump reads, for
// one test.
struct InstanceWorld {
    // The variable tables and the object must exist before the first instance is made: Make
    // creates instances of object 3, and the dump finds the built-in variables by name.
    InstanceWorld() {
        World_Install();
        Code_Variable_Init(0, 8, 0);
        Variable_BuiltIn_Init();
        Object_ClearAll();
        Object_Add(new CObject(3, "obj_probe", -1));
        Run_SetCurrentRoom(&room);
    }
    ~InstanceWorld() {
        Run_SetCurrentRoom(nullptr);
        // The room is no longer current at this point, and each instance leaves the id table
        // before it is disposed of, so no table still leads to freed memory. The object they
        // belong to is removed only after the last of them.
        for (CInstance* i : made) {
            Instance_Table().Delete(i->id);
            objtest::DisposeNow(i);
        }
        Object_ClearAll();
        Variable_BuiltIn_Free();
    }
    // An instance has to be known in three places: `made` for its disposal, the id table for
    // requests by id, and the room's active list for the call stack's list of instances. The
    // struct keeps ownership, so callers must not delete it.
    CInstance* Make() {
        auto* i = new CInstance(3);
        made.push_back(i);
        Instance_Table().Insert(i->id, i);
        room.AddActive(i);
        return i;
    }
    CRoom room;
    std::vector<CInstance*> made;
};

// Puts the float's bits through PutU32, so its bytes follow the same order as the integer words
// around it.
void PutF32(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(b, bits);
}

TEST_F(DebuggerClient, TheInstanceDumpIsByteForByte) {
    InstanceWorld world;
    CInstance* i = world.Make();
    i->x = 12.5f;
    i->y = -3.0f;
    i->xprevious = 11.0f;
    i->yprevious = -2.0f;
    i->xstart = 1.0f;
    i->ystart = 2.0f;
    i->friction = 0.25f;
    i->gravity = 0.5f;
    i->gravityDirection = 180.0f;
    i->imageAlpha = 0.5f;
    i->imageAngle = 45.0f;
    i->imageBlend = 0x123456;
    i->imageSpeed = 2.0f;
    i->imageXScale = -1.0f;
    i->imageYScale = 3.0f;
    i->depth = -10.0f;
    i->SetAlarm(2, 7);
    RValue one;
    RValue_MakeReal(&one, 1.0);
    // visible is set through its registered setter, as game code would do it, rather than by
    // writing to a field.
    Variable_BuiltIn_Entry(Variable_BuiltIn_Find("visible"))->setter(i, kVariableNoIndex, &one);
    RValue hp;
    RValue_MakeReal(&hp, 4.0);
    Variable_SetValueOnObject(i, 100003, kVariableNoIndex, &hp);

    // Asks for two ids, one of which no instance has, to show that an unknown id is answered in
    // place and does not cut the reply short.
    const Bytes answer = AnswerOf(7, Words({2, uint32_t(i->id), 999999}));

    // Written from the field table: no sprite, no path, no body, no timeline.
    Bytes e = Words({2, uint32_t(i->id), 1, uint32_t(i->id), 3});
    for (float f : {12.5f, -3.0f, i->direction, 0.25f, 0.5f, 180.0f, i->hspeed, i->vspeed, i->speed, 11.0f, -2.0f})
        PutF32(e, f);
    PutU32(e, uint32_t(-1)); // sprite_index
    PutF32(e, 0.5f);
    PutF32(e, 45.0f);
    PutU32(e, 0x123456);
    PutF32(e, 0.0f); // image_index
    PutU32(e, 0);    // image_number: no sprite, no frames
    for (float f : {2.0f, -1.0f, 3.0f}) PutF32(e, f);
    // Twelve alarms, -1 for those not set. Number 2 has the 7 given above, which also fixes the
    // order in which they are sent.
    for (int a = 0; a < 12; ++a) PutU32(e, a == 2 ? 7u : uint32_t(-1));
    PutU32(e, uint32_t(-1)); // path_index
    for (int k = 0; k < 2; ++k) PutF32(e, 0.0f);
    PutU32(e, 0);
    for (int k = 0; k < 3; ++k) PutF32(e, 0.0f);
    PutF32(e, 1.0f);
    PutF32(e, 2.0f);
    PutU32(e, 0); // persistent
    PutF32(e, -10.0f);
    PutU32(e, 1); // visible
    PutU32(e, uint32_t(-1));
    PutU32(e, 0); // solid
    // The box as the dump left it (recomputed first when dirty).
    for (int v : {i->bboxTop, i->bboxBottom, i->bboxLeft, i->bboxRight}) PutU32(e, uint32_t(v));
    for (int k = 0; k < 4; ++k) PutF32(e, 0.0f); // sprite measures without a sprite
    for (int k = 0; k < 18; ++k) PutU32(e, 0);   // no physics body: 72 zero bytes
    PutU32(e, uint32_t(-1));                     // timeline_index
    PutU32(e, 0);
    PutF32(e, -1.0f);
    PutF32(e, -1.0f);
    PutU32(e, 0);
    PutF32(e, float(i->layer)); // new-format games only
    // The instance's own variables: one of them, slot 100003, then the value as kind 0 and the
    // double 4.0.
    e = Concat({e, Words({1, 100003, 0}), F64Bytes(4.0)});
    // An id no instance has: the id and 0.
    e = Concat({e, Words({999999, 0})});
    EXPECT_EQ(answer, e);

    // Old-format games leave the layer out.
    Game_Header().majorVersion = 1;
    const Bytes old = AnswerOf(7, Words({1, uint32_t(i->id)}));
    // The old reply was asked for one id only, so it lacks the 8 bytes of the unknown id, and the
    // 4 bytes of the layer as well.
    EXPECT_EQ(old.size(), e.size() - 8 - 4);
}

// A body whose centre of mass is off its origin: inertia 0.0832 about the
// centre, mass 2, centre (0.3, 0.4) from the origin.
PhysicsBodyState g_dumpedBody;
// Gives the same body for each instance and reports success, so the dump's physics words come from
// g_dumpedBody without a physics world.
bool ReadDumpedBody(CInstance*, PhysicsBodyState* out) {
    *out = g_dumpedBody;
    return true;
}

TEST_F(DebuggerClient, TheDumpedInertiaIsAboutTheBodysOrigin) {
    InstanceWorld world;
    CInstance* i = world.Make();
    g_dumpedBody = PhysicsBodyState{};
    g_dumpedBody.inertia = 0.0832f;
    g_dumpedBody.mass = 2.0f;
    g_dumpedBody.localCentreX = 0.3f;
    g_dumpedBody.localCentreY = 0.4f;
    PhysicsWorldHooks hooks{};
    hooks.readBody = ReadDumpedBody;
    Physics_SetWorldHooks(&hooks);
    // The pointer only has to be non-null for the dump to ask the hook. It is cleared again before
    // InstanceWorld disposes of the instance, which does not own the object behind it.
    i->physicsObject = &g_dumpedBody;
    const Bytes answer = AnswerOf(7, Words({1, uint32_t(i->id)}));
    i->physicsObject = nullptr;
    Physics_SetWorldHooks(nullptr);
    // The physics words follow 59 words of the dump (see the dump above);
    // phy_inertia is their 16th and phy_mass the 17th.
    const size_t inertiaAt = 59 * 4 + 15 * 4;
    ASSERT_GE(answer.size(), inertiaAt + 8);
    float inertia = 0.0f, mass = 0.0f;
    std::memcpy(&inertia, answer.data() + inertiaAt, 4);
    std::memcpy(&mass, answer.data() + inertiaAt + 4, 4);
    EXPECT_FLOAT_EQ(mass, 2.0f);
    // 0.0832 + 2 x (0.3^2 + 0.4^2)
    EXPECT_NEAR(inertia, 0.5832f, 1e-6f);
}

TEST_F(DebuggerClient, StructsAreReadOnlyAtLiveAddresses) {
    InstanceWorld world;
    KXObjectBase* s = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    s->AddReal("hp", 5.0, 0);
    const uint64_t live = uint64_t(reinterpret_cast<uintptr_t>(s));
    // Three addresses: a live struct, null, and one inside the live struct's memory. They must be
    // told apart by looking the address up, because reading from an unknown one could crash the
    // game.
    Bytes payload = Words({3});
    PutU64(payload, live);
    PutU64(payload, 0);
    PutU64(payload, live + 16);
    Bytes expected = Words({3});
    PutU64(expected, live);
    // For the live struct: 1, one member, the name's length 3 with its NUL, the name and the
    // value. Null is answered with a single 0. The foreign address gets 1 and then 0 members, so
    // the client still reads it as a struct.
    expected = Concat({expected, Words({1, 1, 3}), Bytes{'h', 'p', 0}, Words({0}), F64Bytes(5.0)});
    PutU64(expected, 0);
    PutU32(expected, 0);
    PutU64(expected, live + 16);
    expected = Concat({expected, Words({1, 0})}); // a foreign address has no members
    EXPECT_EQ(AnswerOf(8, payload), expected);
    objtest::DisposeNow(s);

    CapturedLog().clear();
    const Bytes hostile = Request(19, Words({1, 8, 0x10000000}));
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, hostile.data(), hostile.size());
    EXPECT_TRUE(reply.empty()) << "a count past the packet is refused";
}

// The call-stack reply walked from the wire format. For stopped code: the
// running bytecode and pc, then the outer frames, innermost first (asked
// for without the instance dump, which has its own test).
struct CallFrame {
    uint64_t code = 0;
    uint32_t pc = 0;
};
struct CallStack {
    uint32_t paused = 0;
    uint64_t code = 0;
    uint32_t pc = 0;
    std::vector<CallFrame> frames;
    uint32_t globals = 0;
    std::string console, pending;
    std::vector<uint32_t> dsCounts, instances, graphics;
    int32_t textures = 0;
    // Starts as true, so the early return at an instance dump, which leaves the rest unread, is
    // reported as a failure and not as an empty call stack.
    bool failed = true;
    size_t end = 0;
};

// Must consume exactly what Debug_WriteValue writes for each kind, or all later fields are
// misread. The top four bits are masked off first. A kind that is not listed, such as undefined or
// the 0xFFFFFF of an absent instance, has no payload.
void SkipValue(DebugReader& r) {
    switch (r.U32() & 0x0FFFFFFFu) {
    case uint32_t(RValueKind::Real):
    case uint32_t(RValueKind::Bool): r.U64(); break;
    case uint32_t(RValueKind::String): r.Bytes(r.U32()); break;
    case uint32_t(RValueKind::Array):
    case uint32_t(RValueKind::Pointer):
    case uint32_t(RValueKind::Int64): r.U64(); break;
    case uint32_t(RValueKind::Object):
        r.U64();
        r.S32();
        break;
    case uint32_t(RValueKind::Int32): r.S32(); break;
    default: break;
    }
}
// A real instance is one word, its id. All ones means that a value follows in place of the id.
void SkipInstanceRef(DebugReader& r) {
    if (r.U32() == 0xFFFFFFFFu) SkipValue(r);
}
void SkipValues(DebugReader& r, uint32_t n) {
    for (uint32_t k = 0; k < n && !r.Failed(); ++k) SkipValue(r);
}
// Variables as a count and then pairs of slot number and value. The loops here also stop on a
// failed read, since the counts come from the reply.
void SkipSlots(DebugReader& r) {
    const uint32_t n = r.U32();
    for (uint32_t k = 0; k < n && !r.Failed(); ++k) {
        r.S32();
        SkipValue(r);
    }
}

// Takes the reply's body without its 12-byte header. The layout depends on the paused word: the
// block for the running code, the console text, the render states, the texture count and the
// pending error are sent only while the game is held.
CallStack ParseCallStack(const Bytes& b) {
    CallStack c;
    DebugReader r(b.data(), b.size());
    auto text = [&r] { return ReadText(r); };
    c.paused = r.U32();
    if (c.paused) {
        r.U32();
        r.U64();
        c.code = r.U64();
        // All ones in place of the bytecode's address means that the game is held outside any
        // code. Then neither a pc nor frames follow, and the next word is already the count of
        // globals.
        if (c.code != ~uint64_t(0)) {
            c.pc = r.U32();
            SkipInstanceRef(r);
            SkipInstanceRef(r);
            SkipSlots(r);
            if (r.U32() != 0) return c; // an instance dump: not walked here
            const uint32_t argc = r.U32();
            // An argument count of all ones ends the block for the running code early, with no
            // arguments and no outer frames after it.
            if (argc != 0xFFFFFFFFu) {
                SkipValues(r, argc);
                const uint32_t n = r.U32();
                for (uint32_t k = 0; k < n && !r.Failed(); ++k) {
                    CallFrame f;
                    f.code = r.U64();
                    f.pc = r.U32();
                    SkipInstanceRef(r);
                    SkipInstanceRef(r);
                    SkipValues(r, r.U32());
                    SkipSlots(r);
                    c.frames.push_back(f);
                }
            }
        }
    }
    c.globals = r.U32();
    if (c.paused) c.console = text();
    // Six container counts, indexed by the same kinds as the paging request: 0 for lists and 5 for
    // grids.
    for (int k = 0; k < 6; ++k) c.dsCounts.push_back(r.U32());
    const uint32_t n = r.U32();
    // Each instance is two words, its id and its object's index, so the list holds twice as many
    // entries as n.
    for (uint32_t k = 0; k < 2 * n && !r.Failed(); ++k) c.instances.push_back(r.U32());
    if (c.paused) {
        const uint32_t words = r.U32();
        for (uint32_t k = 0; k < words && !r.Failed(); ++k) c.graphics.push_back(r.U32());
        c.textures = r.S32();
        c.pending = text();
    }
    c.failed = r.Failed();
    c.end = r.Position();
    return c;
}

TEST_F(DebuggerClient, TheCallStackOutsideCodeListsTheRoomAndSendsTheErrorOnce) {
    InstanceWorld world;
    CInstance* a = world.Make();
    CInstance* b = world.Make();
    const int list = DS_CreateList();
    DS_CreateGrid(2, 2);

    Bytes answer = AnswerOf(11, Words({1 | 8}));
    CallStack c = ParseCallStack(answer);
    ASSERT_FALSE(c.failed);
    EXPECT_EQ(c.end, answer.size());
    EXPECT_EQ(c.paused, 0u);
    EXPECT_EQ(c.instances, (std::vector<uint32_t>{uint32_t(a->id), 3, uint32_t(b->id), 3}));
    // Compared with the list's id and not with a fixed number, because earlier tests in the same
    // process may have left lists in the table.
    EXPECT_GT(c.dsCounts[0], uint32_t(list)) << "the list table holds the new list";
    EXPECT_GE(c.dsCounts[5], 1u);
    // Bit 0 off: no instances.
    c = ParseCallStack(AnswerOf(11, Words({0})));
    EXPECT_TRUE(c.instances.empty());

    // Set by hand while no code runs, which gives the held form of the reply without a session on
    // a second thread.
    Debug_State().paused = true;
    Debug_State().pendingMessage = "division by zero";
    g_DebugConsole->Output("paused here\n");
    answer = AnswerOf(11, Words({1 | 2 | 4 | 8}));
    c = ParseCallStack(answer);
    ASSERT_FALSE(c.failed);
    EXPECT_EQ(c.end, answer.size());
    EXPECT_EQ(c.paused, 1u);
    EXPECT_EQ(c.code, ~uint64_t(0)) << "no code runs";
    EXPECT_EQ(c.instances.size(), 4u);
    EXPECT_TRUE(c.graphics.empty()) << "no renderer: no render states";
    EXPECT_EQ(c.textures, 0);
    EXPECT_EQ(c.pending, "division by zero");
    // The first held reply took the message out. The game is still held here, so the field is
    // present but empty.
    c = ParseCallStack(AnswerOf(11, Words({0})));
    EXPECT_EQ(c.pending, "") << "the error is sent once";
}

TEST_F(DebuggerClient, ImagesWithoutARendererAnswerMinusOne) {
    // Two images of two words each are asked for, and each is answered with a single -1. The count
    // of the reply stays 2 although nothing could be drawn.
    EXPECT_EQ(AnswerOf(18, Words({2, 0, 1, 5, 0})), Words({2, uint32_t(-1), uint32_t(-1)}));
    const Bytes hostile = Request(19, Words({1, 18, 0x7FFFFFFF}));
    Bytes reply;
    ProcessDebugPacket(nullptr, reply, hostile.data(), hostile.size());
    EXPECT_TRUE(reply.empty());
}

} // namespace

namespace {

// Puts the first character in the highest byte. Words go out low byte first, so the characters
// appear reversed in the packet, TMLN as N L M T. The array type of the parameter accepts exactly
// four characters and their NUL.
uint32_t TagOf(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// A string table of the data image: the offset list, then {length, text, NUL}.
struct StringImage {
    explicit StringImage(const std::vector<std::string>& texts) {
        PutU32(image, 0); // nothing lies at offset 0
        const size_t list = image.size();
        // Room for the offsets is made first and filled in once each text's place is known. With
        // "short" first of two, the list takes bytes 4 to 11, the first entry starts at 12, and
        // the second at 12 + 4 + 5 + 1 = 22.
        for (size_t k = 0; k < texts.size(); ++k) PutU32(image, 0);
        for (size_t k = 0; k < texts.size(); ++k) {
            const uint32_t at = uint32_t(image.size());
            std::memcpy(image.data() + list + 4 * k, &at, 4);
            PutU32(image, uint32_t(texts[k].size()));
            image.insert(image.end(), texts[k].begin(), texts[k].end());
            image.push_back(0);
        }
        // Handed over only when the image is complete, because appending to the vector could move
        // its bytes and leave the global with a stale pointer. For the same reason the struct must
        // outlive each use of the strings.
        DataFile_SetImage(image.data(), image.size());
        DataFile_State().stringCount = uint32_t(texts.size());
        DataFile_State().stringListOffset = list;
    }
    ~StringImage() {
        DataFile_State().stringCount = 0;
        DataFile_SetImage(nullptr, 0);
    }
    Bytes image;
};

TEST_F(DebuggerClient, TheGameDataPacketHasItsSectionsInOrder) {
    InstanceWorld world;
    const std::string longText(300, 's');
    StringImage strings({"short", longText});
    // Creating the object puts it in the list of codes that the packet walks, where the newest
    // comes first. That is why index 41 must be the first entry, whatever codes exist besides it.
    auto* code = new CCode(41, false);
    code->name = "qvl_Script_probe";
    CapturedLog().clear();

    Bytes packet;
    const Bytes request = Request(2);
    ProcessDebugPacket(nullptr, packet, request.data(), request.size());
    ASSERT_GE(packet.size(), 12u);
    EXPECT_EQ(GetU32(packet, 0), kDebugMagic);
    EXPECT_EQ(GetU32(packet, 4), packet.size());
    EXPECT_EQ(GetU32(packet, 8), 2u);

    // Walked from the wire format, section by section.
    DebugReader r(packet.data(), packet.size());
    r.Seek(12);
    auto text = [&r] { return ReadText(r); };
    EXPECT_EQ(r.U32(), TagOf("VER_"));
    EXPECT_EQ(r.U32(), 13u);
    EXPECT_EQ(r.U32(), 6u) << "os_linux, as os_type reads";
    EXPECT_EQ(r.U32(), TagOf("CODE"));
    const uint32_t codes = r.U32();
    ASSERT_GE(codes, 1u);
    EXPECT_EQ(r.U32(), 41u) << "newest first";
    EXPECT_EQ(text(), "qvl_Script_probe");
    // Codes left by other tests may follow, so they are read past and not checked. The reads are
    // needed all the same to reach the next section.
    for (uint32_t k = 1; k < codes; ++k) {
        r.U32();
        text();
    }
    EXPECT_NE(CapturedLog().find(std::to_string(codes) + " code buffers added ("), std::string::npos);

    EXPECT_EQ(r.U32(), TagOf("OBJ_"));
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 3u);
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(-1)) << "sprite";
    EXPECT_EQ(r.U32(), uint32_t(-1)) << "mask";
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(-1)) << "parent";
    EXPECT_EQ(text(), "obj_probe");
    // One count for each of 15 event types, sent even when the object has no events at all, so a
    // reader can rely on the fixed number.
    for (int type = 0; type < 15; ++type) EXPECT_EQ(r.U32(), 0u) << "no events of type " << type;

    EXPECT_EQ(r.U32(), TagOf("SCRT"));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), TagOf("FUNC"));
    const uint32_t builtins = r.U32();
    EXPECT_EQ(builtins, uint32_t(Builtin_Count()));
    for (uint32_t k = 0; k < builtins; ++k) text();
    const uint32_t variables = r.U32();
    for (uint32_t k = 0; k < variables; ++k) {
        // Variable numbers start at 100000, and the packet gives them in the form the instance
        // dump uses for its slots.
        EXPECT_GE(r.S32(), 100000);
        text();
    }
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(text(), "short");
    // A 300-character entry: u32 256, its first 255 characters and a NUL.
    EXPECT_EQ(r.U32(), 256u);
    const uint8_t* cut = r.Bytes(256);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut), 255), longText.substr(0, 255));
    EXPECT_EQ(cut[255], 0);

    EXPECT_EQ(r.U32(), TagOf("CCOD"));
    EXPECT_EQ(r.U32(), uint32_t(Room_Count()));
    for (int room = 0; room < Room_Count(); ++room) {
        text();
        // A room without creation code has -1 and no address behind it. Reading the address
        // regardless would shift all that follows by eight bytes.
        if (r.U32() != uint32_t(-1)) r.U64();
        const uint32_t n = r.U32();
        for (uint32_t k = 0; k < n; ++k) {
            r.U32();
            r.U64();
            text();
            r.U32();
        }
    }
    // A game without timelines ends with the tag and u32 0.
    EXPECT_EQ(r.U32(), TagOf("TMLN"));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_FALSE(r.Failed());
    // Every byte has been accounted for. Together with Failed() this shows that no section is
    // longer or shorter than the walk above assumes.
    EXPECT_EQ(r.Position(), packet.size());
    const Bytes tail(packet.end() - 8, packet.end());
    EXPECT_EQ(tail, (Bytes{'N', 'L', 'M', 'T', 0, 0, 0, 0})) << "the tag's characters reversed on the wire";
    delete code;
}

// What the IDE learns from the game-data packet about where code lies: the
// code names by index (CODE), and the bytecode of object events (OBJ_) and
// scripts (SCRT) by address.
struct CodePlace {
    // name is what the object or script section calls the code, codeName what the CODE section
    // says for the same index. The tests compare the two to show that both sections speak of the
    // same code.
    std::string section, name, codeName;
    uint32_t codeIndex = 0;
    uint64_t start = 0, end = 0; // end: 0 when the section gives none
};

// Walks the packet only as far as the scripts and keeps the names in a map by code index. They are
// joined to the places at the end, so an index without an entry in the CODE section just leaves
// codeName empty.
std::vector<CodePlace> CodePlaces(const Bytes& packet) {
    std::vector<CodePlace> places;
    DebugReader r(packet.data(), packet.size());
    r.Seek(12);
    auto text = [&r] { return ReadText(r); };
    std::map<uint32_t, std::string> names;
    EXPECT_EQ(r.U32(), TagOf("VER_"));
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), TagOf("CODE"));
    for (uint32_t n = r.U32(), k = 0; k < n && !r.Failed(); ++k) {
        const uint32_t index = r.U32();
        names[index] = text();
    }
    EXPECT_EQ(r.U32(), TagOf("OBJ_"));
    for (uint32_t n = r.U32(), k = 0; k < n && !r.Failed(); ++k) {
        // The object's six leading words: its index, a skipped word, sprite, mask, another skipped
        // word and the parent.
        for (int w = 0; w < 6; ++w) r.U32();
        text();
        for (int type = 0; type < 15 && !r.Failed(); ++type) {
            for (uint32_t events = r.U32(), e = 0; e < events && !r.Failed(); ++e) {
                CodePlace p;
                p.section = "OBJ_";
                r.U32();
                p.codeIndex = r.U32();
                p.start = r.U64();
                p.name = text();
                places.push_back(p);
            }
        }
    }
    EXPECT_EQ(r.U32(), TagOf("SCRT"));
    for (uint32_t n = r.U32(), k = 0; k < n && !r.Failed(); ++k) {
        CodePlace p;
        p.section = "SCRT";
        p.codeIndex = r.U32();
        // A script without code sends all ones as its index and no addresses. start then stays 0,
        // and CodeAt passes such places over.
        if (p.codeIndex != 0xFFFFFFFFu) {
            p.start = r.U64();
            p.end = r.U64();
        }
        p.name = text();
        places.push_back(p);
    }
    EXPECT_FALSE(r.Failed()) << "the packet ends inside its sections";
    for (CodePlace& p : places)
        if (names.count(p.codeIndex)) p.codeName = names[p.codeIndex];
    return places;
}

// The pointer leads into the caller's vector, so it is good only as long as that vector is neither
// changed nor destroyed.
const CodePlace* PlaceNamed(const std::vector<CodePlace>& places, const std::string& section, const std::string& name) {
    for (const CodePlace& p : places)
        if (p.section == section && p.name == name) return &p;
    return nullptr;
}

// The code an address of a reply lies in, as the IDE names it: the code
// whose bytecode starts nearest below it.
std::string CodeAt(const std::vector<CodePlace>& places, uint64_t address) {
    // Takes the highest start that is not above the address and does not look at the end, which
    // event entries lack. An address past the last code is therefore still given to that code; "?"
    // means that it lies before all of them.
    const CodePlace* best = nullptr;
    for (const CodePlace& p : places)
        if (p.start && p.start <= address && (!best || p.start > best->start)) best = &p;
    return best ? best->codeName : "?";
}

TEST_F(DebuggerClient, AStopAtAGameDataAddressShowsItsCodeAndLineInTheCallStack) {
    SteppedGame game;
    // main is the step event of an object, so the packet lists its bytecode.
    CEvent step{game.main, 3}; // held here: the game owns main
    struct Objects {
        Objects() { Object_ClearAll(); }
        ~Objects() { Object_ClearAll(); }
    } objects;
    Object_Add(new CObject(3, "obj_stepped", -1));
    Object_FindByIndex(3)->events.Insert(Event_Key(kEventStep, 0), &step);
    auto ide = Connect();

    ide->Send(Request(2));
    const Bytes packet = ide->ReceiveReply();
    ASSERT_GE(packet.size(), 12u);
    ASSERT_EQ(GetU32(packet, 4), packet.size());
    const std::vector<CodePlace> places = CodePlaces(packet);
    const CodePlace* script = PlaceNamed(places, "SCRT", "scr_two");
    const CodePlace* event = PlaceNamed(places, "OBJ_", "main");
    ASSERT_NE(script, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(script->codeName, "scr_two") << "the CODE section names the script's code index";
    EXPECT_EQ(event->codeName, "main");
    EXPECT_EQ(script->end - script->start, uint64_t(CCode::FindByIndex(0)->bytecodeSize));

    // A breakpoint on scr_two's second line, sent as the IDE sends it.
    const uint64_t breakAt = script->start + SteppedGame::LineOffset(0, 2);
    ide->Send(Request(9, OneBreakpoint(breakAt, 1)));
    ASSERT_TRUE(ide->PumpUntil([] { return Debug_BreakpointCount() == 1; }));

    Bytes atBreakpoint, afterStep;
    const auto failures = RunSession([&] { game.Run(); }, *ide, [&](SessionClient& c) {
        if (!c.WaitPaused()) return;
        c.Send(Request(11, Words({64})));
        atBreakpoint = c.Reply();
        // Over the rest of the script, back in main on the call's line.
        c.Send(Request(6, Words({1})));
        if (!c.WaitPaused()) return;
        c.Send(Request(11, Words({64})));
        afterStep = c.Reply();
        c.Send(Request(4));
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(Stops(), (std::vector<Stop>{{"scr_two", 2, true}, {"main", 2, false}}));
    EXPECT_EQ(runprog::Printed(), (std::vector<std::string>{"0", "1", "2", "3"}));

    ASSERT_GE(atBreakpoint.size(), 12u);
    EXPECT_EQ(GetU32(atBreakpoint, 8), 11u);
    // The 12 header bytes are cut off because ParseCallStack starts at the paused word. They are
    // added again when its end is compared with the reply's size.
    CallStack c = ParseCallStack(Bytes(atBreakpoint.begin() + 12, atBreakpoint.end()));
    ASSERT_FALSE(c.failed);
    EXPECT_EQ(c.end + 12, atBreakpoint.size());
    EXPECT_EQ(c.paused, 1u);
    EXPECT_EQ(c.code, script->start) << "the top frame runs the script's bytecode";
    // Frames give the pc as an offset into their bytecode, and the sum must be the very address
    // the breakpoint was sent with. A pc already moved on to the next instruction would not match.
    EXPECT_EQ(c.code + c.pc, breakAt) << "the pc is the instruction the code stopped at";
    EXPECT_EQ(CodeAt(places, c.code), "scr_two");
    EXPECT_EQ(SteppedGame::LineAt(0, c.pc), 2);
    // Below it, main at the call of the script.
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].code, event->start);
    EXPECT_EQ(CodeAt(places, c.frames[0].code), "main");
    EXPECT_EQ(SteppedGame::LineAt(1, c.frames[0].pc), 2);

    ASSERT_GE(afterStep.size(), 12u);
    c = ParseCallStack(Bytes(afterStep.begin() + 12, afterStep.end()));
    ASSERT_FALSE(c.failed);
    EXPECT_EQ(c.end + 12, afterStep.size());
    EXPECT_EQ(c.code, event->start);
    EXPECT_EQ(CodeAt(places, c.code), "main");
    EXPECT_EQ(SteppedGame::LineAt(1, c.pc), 2);
    EXPECT_GT(c.pc, SteppedGame::LineOffset(1, 2)) << "past the call, not at the line's start";
    EXPECT_TRUE(c.frames.empty()) << "the script returned";
}

TEST_F(DebuggerClient, DebugMessagesGoOutWithTheStatusReply) {
    // Messages are queued process-wide, also by other parts of the game, so whatever earlier tests
    // left is taken out first.
    Debug_TakeMessages();
    Debug_AddMessage(2, "Room switch from %s to %s", "rm_a", "rm_b");
    const std::string longText(600, 'm');
    Debug_AddMessage(1, "%s", longText.c_str());
    Bytes reply;
    const Bytes status = Request(1, Words({0, 0}));
    ProcessDebugPacket(nullptr, reply, status.data(), status.size());
    const StatusReply s = ParseStatus(reply, 12, true);
    EXPECT_EQ(s.end, reply.size());
    ASSERT_EQ(s.messageList.size(), 2u);
    EXPECT_EQ(s.messageList[0], (std::pair<uint16_t, std::string>{2, "Room switch from rm_a to rm_b"}));
    // The 600 characters are cut to 511, while the type and the order of the messages are kept.
    EXPECT_EQ(s.messageList[1], (std::pair<uint16_t, std::string>{1, longText.substr(0, 511)}))
        << "cut to 511 characters";
    EXPECT_TRUE(Debug_Messages().empty()) << "the reply drains the queue";

    // The 4097th message is dropped and flagged; a reply makes room again.
    for (int k = 0; k < kDebugMessageLimit; ++k) Debug_AddMessage(4, "Free surface (id %i)", k);
    EXPECT_FALSE(Debug_MessagesOverflowed());
    Debug_AddMessage(4, "one too many");
    EXPECT_TRUE(Debug_MessagesOverflowed());
    ASSERT_EQ(Debug_Messages().size(), size_t(kDebugMessageLimit));
    // The message that did not fit is the one lost; those already queued stay, so the last is
    // still number 4095.
    EXPECT_EQ(Debug_Messages().back().text, "Free surface (id 4095)");
    ProcessDebugPacket(nullptr, reply, status.data(), status.size());
    EXPECT_EQ(ParseStatus(reply, 12, true).messageList.size(), size_t(kDebugMessageLimit));
    // Draining the queue also clears the flag. If it stayed set, the next status period would
    // report a loss that belonged to the former one.
    EXPECT_FALSE(Debug_MessagesOverflowed());
    Debug_AddMessage(2, "Game restarted");
    EXPECT_EQ(Debug_MessageTexts(), std::vector<std::string>{"2:Game restarted"});
    // Leaves the process-wide queue empty for the tests that follow.
    Debug_TakeMessages();
}

} // namespace
