/*
 * Runs the debug server inside the game: it listens, admits one client by token, passes its
 * packets to the command processor and holds the game while it is paused. Debugger_Install only
 * registers hooks; the server starts when the shell calls Debug_InitRemoteInterface and
 * RUNNER_DEBUGGER names a port. Clients are then served from the frame tick, the pause loop or the
 * debugger thread, which all go through ServeClients. Connection, pause and step state sit in one
 * shared DebuggerState, and Debug_StopServer takes down what Debug_StartServer set up, in an order
 * that keeps the server alive until its users are done.
 */
#include "debugger/Debugger.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugState.h"
#include "debugger/DebugWatches.h"
#include "debugger/DebuggerInstall.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/Mutex.h"
#include "core/base/Thread.h"
#include "core/base/Timing.h"
#include "core/error/RuntimeError.h"
#include "core/profiler/Profiler.h"
#include "core/services/DebuggerServices.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "data/misc/DebugMessages.h"
#include "net/NetDebugServer.h"
#include "shell/MainLoop.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/services/DebuggerThread.h"
#include "shell/services/ShellHooks.h"
#include "world/builtins/GameControlServices.h"
#include "world/run/RunState.h"
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// In milliseconds; RUNNER_DEBUGGER_TOKEN_MS can replace it before the server starts.
int DebuggerTokenTimeout = kDebugDefaultTokenTimeout;

namespace {

DebuggerState g_state;
// Starts with null pointers, and each use tests its pointer, so the debugger also works without a
// profiler.
DebuggerProfilerHooks g_profiler{};
Mutex g_consoleMutex("DebugConsoleText");
std::string g_consoleText;
bool g_consoleCollected = false;
CThread* g_thread = nullptr;
// The shell hook that FreeSocketsThenDebugger replaced and still has to call.
void (*g_previousSocketsFree)() = nullptr;

void ProfilerSetPaused(bool paused) {
    if (g_profiler.setPaused) g_profiler.setPaused(paused);
}

bool ServiceConnected() {
    return g_state.connected;
}

// Console text while connected, kept up to the buffer's size; printed from
// any thread.
void ServiceQueueOutput(const char* text) {
    MutexLock lock(g_consoleMutex);
    g_consoleCollected = true;
    // Text that does not fit is dropped whole, never cut.
    const size_t length = std::strlen(text);
    // Two bytes of the buffer's size are held back: text may fill it up to kDebugConsoleTextSize -
    // 2 and no further.
    if (g_consoleText.size() + length > kDebugConsoleTextSize - 2) return;
    g_consoleText.append(text, length);
}

// Clearing the pause also ends Debug_WaitWhilePaused, so a game held by a client that leaves runs
// on instead of waiting for a command that cannot come.
void ClientGone() {
    g_state.awaitingToken = nullptr;
    g_state.trusted = nullptr;
    Debug_ResetBreakpoints();
    Debug_SetPausedState(false);
    Debug_SetConnected(false);
}

void ClientConnected(kxSocket* socket) {
    // Trusted only once its token request has come, and only if it comes in
    // time: until then the connection holds the server's one slot.
    g_state.awaitingToken = socket;
    g_state.awaitingSince = NetDebug_Now();
}

// Closes the connection that passed the handshake but kept its token back
// too long, so that the next debugger can connect.
void CloseSilentClient() {
    kxServer* server = g_state.server;
    kxSocket* client = g_state.awaitingToken;
    if (!server || !client || client == g_state.trusted) return;
    // The clock is in microseconds, hence the factor: 5000 ms becomes 5000000. The 64-bit product
    // is needed because the longest timeout, 3600000 ms, gives 3600000000, which is beyond an int.
    if (NetDebug_Now() - g_state.awaitingSince <= int64_t(DebuggerTokenTimeout) * 1000) return;
    // Forgotten before the lookup, so a socket that has already left the server is not looked at
    // again on the next pass.
    g_state.awaitingToken = nullptr;
    if (!NetDebug_HasClient(server, client)) return;
    g_DebugConsole->Output("Debugger: connection closed, no token within %d ms\n", DebuggerTokenTimeout);
    NetDebug_CloseClient(server, client);
}

// The server's pass as every debugger loop runs it.
void ServeClients() {
    if (!g_state.server) return;
    NetDebug_Serve(g_state.server);
    CloseSilentClient();
}

bool TokenMatches(const uint8_t* bytes) {
    // Collects the differences of all bytes instead of returning at the first, so the time taken
    // does not tell how many leading bytes were right. The caller must supply kDebugTokenSize
    // bytes.
    uint8_t difference = 0;
    for (size_t i = 0; i < kDebugTokenSize; ++i) difference |= uint8_t(bytes[i] ^ g_state.token[i]);
    return difference == 0;
}

bool ClientPacket(kxSocket* socket, const uint8_t* packet, size_t size) {
    DebugReader request(packet, size);
    // The second word is read only if the first matched, so the reader's position varies after
    // this; the token path therefore seeks to a fixed offset.
    const bool debuggerPacket = request.U32() == kDebugMagic && request.U32() == kDebugRequestWord;
    if (socket == g_state.trusted) {
        if (debuggerPacket) {
            ProcessDebugPacket(socket, g_state.reply, packet, size);
        } else if (!g_state.foreignPacketTold) {
            // Only the IDE holds the connection; anything else it sends
            // is no one's.
            g_state.foreignPacketTold = true;
            g_DebugConsole->Output("Debugger: a packet that is no debugger request dropped (more are dropped "
                                   "unsaid)\n");
        }
        return true;
    }
    // The command word is at byte 12, after three header words, and the token follows at 16.
    request.Seek(12);
    const uint32_t command = request.U32();
    const uint8_t* token = request.Bytes(kDebugTokenSize);
    // A second connection is refused while one is trusted, even with the right token. The null
    // test must precede TokenMatches, which reads the bytes.
    if (!debuggerPacket || g_state.trusted || command != kDebugCommandToken || !token || !TokenMatches(token)) {
        g_DebugConsole->Output("Debugger: connection refused, no valid token\n");
        return false;
    }
    g_state.trusted = socket;
    g_state.awaitingToken = nullptr;
    g_state.foreignPacketTold = false;
    Debug_SetConnected(true);
    DebugWriter out(g_state.reply);
    // The reply buffer is shared with ProcessDebugPacket, so what an earlier reply left is cleared
    // before the three words of this answer are written.
    g_state.reply.clear();
    out.U32(kDebugMagic);
    out.U32(uint32_t(kDebugReplyHeader));
    out.U32(kDebugCommandToken);
    NetDebug_Write(socket, g_state.reply.data(), int(g_state.reply.size()));
    return true;
}

void FreeSocketsThenDebugger() {
    // The debugger goes first because stopping it still closes clients and destroys its server
    // through the networking layer. Without a running server it returns early, so the hook can
    // stay installed.
    Debug_StopServer();
    if (g_previousSocketsFree) g_previousSocketsFree();
}

bool WriteToken(const std::string& path) {
    std::error_code error;
    // The error is not looked at here: if the directory is missing, the open below fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link, so the token is
    // not written through one. Mode 0600 lets only the owner read it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A file left by an earlier run keeps its mode on open: narrow it first.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t written = 0;
    while (ok && written < kDebugTokenSize) {
        // A write may take fewer bytes than asked, so the loop goes on from where it ended. An
        // interrupted call is repeated; zero bytes or another error fails.
        const ssize_t n = ::write(fd, g_state.token + written, kDebugTokenSize - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += size_t(n);
    }
    // The close stands first so that the file is closed even when ok is false; an error on closing
    // also counts as a failure.
    return ::close(fd) == 0 && ok;
}

int ThreadProc(CThread* thread) {
    for (;;) {
        ServeClients();
        {
            MutexLock lock(thread->TermMutex());
            // The stop flag is read under the same mutex that StopThread sets it under, once per
            // pass, so a stop is noticed after at most one pass and one sleep.
            if (thread->StopRequested()) return 0;
        }
        Thread_Sleep(16);
    }
}

void StartThread() {
    // Done before the early return, so the profiler is paused even when the thread already runs.
    ProfilerSetPaused(true);
    if (g_thread) return;
    g_thread = new CThread();
    if (!g_thread->Start(ThreadProc, nullptr, "Debugger Thread", CThread::kPriorityNormal)) {
        // Reset to null so that a later call can try again and StopThread does not join a thread
        // that did not start.
        delete g_thread;
        g_thread = nullptr;
    }
}

void StopThread() {
    ProfilerSetPaused(false);
    if (!g_thread) return;
    {
        // The lock must end before Join: ThreadProc takes the same mutex to see the request, and
        // holding it here would leave both waiting.
        MutexLock lock(g_thread->TermMutex());
        g_thread->RequestStop();
    }
    g_thread->Join();
    delete g_thread;
    g_thread = nullptr;
}

bool ShellPaused() {
    return g_state.paused;
}

bool GamePaused() {
    return g_state.paused;
}

// A restart asked for by the debugger runs until the frame carries it out.
bool RestartInProgress() {
    return g_state.installationSuspended;
}

bool ShellWaitsForConnection() {
    return g_state.waitForDebugger;
}

VMDebugStepState* StepState() {
    // The VM gets a pointer into the debugger's own state, so both sides see one copy of the step
    // data and nothing has to be synchronised.
    return &g_state;
}

bool Serving() {
    return g_state.server != nullptr;
}

// A client closed as the server stops: the trusted one leaves as a
// disconnecting client does.
void ClosedOnStop(kxSocket* client) {
    if (client == g_state.trusted) ClientGone();
}

void RecordFrameRate() {
    const float fps = Run_State().fpsReal;
    if (Game_Header().majorVersion > 1) {
        // Reserved once in full, so recording a frame does not reallocate. When the list is full,
        // further samples are dropped.
        if (g_state.frameRates.capacity() < size_t(kDebugFrameRateCapacity))
            g_state.frameRates.reserve(kDebugFrameRateCapacity);
        if (g_state.frameRates.size() < size_t(kDebugFrameRateCapacity)) g_state.frameRates.push_back(fps);
    } else {
        // Up to major version 1 only a sum and a count are kept: frames at 60 and 50 leave 110 and
        // 2.
        g_state.frameRateSum += fps;
        ++g_state.frameRateCount;
    }
}

} // namespace

DebuggerState& Debug_State() {
    return g_state;
}

void Debugger_SetProfilerHooks(const DebuggerProfilerHooks* hooks) {
    // The table is copied, and null puts back the empty one.
    g_profiler = hooks ? *hooks : DebuggerProfilerHooks{};
}

void Debug_WriteProfile(std::vector<uint8_t>& out) {
    if (g_profiler.writeToDebugger) {
        g_profiler.writeToDebugger(out);
        return;
    }
    // Without a profiler a single 0 is written, so the field is still present in the reply.
    DebugWriter(out).S32(0);
}

void Debug_ProfilerSetEnabled(bool enabled) {
    if (g_profiler.setEnabled) g_profiler.setEnabled(enabled);
}

void Debug_ProfilerSetPaused(bool paused) {
    ProfilerSetPaused(paused);
}

std::string Debug_TakeConsoleText(bool* collected) {
    MutexLock lock(g_consoleMutex);
    *collected = g_consoleCollected;
    std::string text;
    // Swapping empties the shared text while the lock is held briefly, so printing threads can go
    // on and each piece is handed out once.
    text.swap(g_consoleText);
    return text;
}

void Debug_WriteConsoleText(DebugWriter& out) {
    bool collected = false;
    const std::string text = Debug_TakeConsoleText(&collected);
    out.String(text.c_str());
}

void Debug_WritePendingMessage(DebugWriter& out) {
    out.String(g_state.pendingMessage.c_str());
    // Cleared after writing, so an error text is sent once and the next reply carries an empty
    // string.
    g_state.pendingMessage.clear();
}

void Debug_WriteMessages(DebugWriter& out) {
    const std::vector<DebugMessage> messages = Debug_TakeMessages();
    out.U16(uint16_t(messages.size()));
    for (const DebugMessage& m : messages) {
        out.U16(m.type);
        out.String(m.text.c_str());
    }
}

void DebuggerDestroyIPSocket() {
    if (g_state.pingSocket >= 0) {
        g_DebugConsole->Output("DebuggerDestroyIPSocket %d\n", g_state.pingSocket);
        NetDebug_FreeSocket(g_state.pingSocket);
        g_state.pingSocket = -1;
    }
    // TickDebugger calls PingIP only while this is set.
    g_state.pingEnabled = false;
}

void PingIP() {
    const uint64_t now = uint64_t(Timing_Time());
    if (now - g_state.lastPingTime < kDebugPingInterval) return;
    // Stored before the socket is tested, so the interval also limits the log line when no ping
    // can be sent.
    g_state.lastPingTime = now;
    g_DebugConsole->Output("PingIP %s Port:%d\n", g_state.ideAddress.c_str(), g_state.idePort);
    if (g_state.pingSocket < 0 || g_state.pingSocket >= 1024) return;
    // An array of characters and not a string literal, so sizeof is 8 and no NUL is sent.
    static const char kPing[] = {'Q', 'V', 'S', ':', 'P', 'i', 'n', 'g'};
    long sent = 0;
    if (!NetDebug_SendDatagram(g_state.pingSocket, g_state.ideAddress.c_str(), g_state.idePort, kPing,
                               int(sizeof kPing), &sent))
        return;
    g_DebugConsole->Output("---sent= %d\n", int(sent));
}

size_t Debug_OwnBufferBytes() {
    // Counts capacity, the memory really held, and takes the console text at its full limit
    // instead of its present length.
    size_t bytes = g_state.reply.capacity() + kDebugConsoleTextSize;
    if (g_state.server) bytes += NetDebug_BufferBytes(g_state.server);
    return bytes;
}

std::string Debug_TokenPath() {
    return LoadSave_SavePath(kDebugTokenFile);
}

int Debug_ServerPort() {
    return g_state.server ? NetDebug_Port(g_state.server) : 0;
}

bool Debug_StartServer(int port) {
    // Starting twice is harmless: the running server stays and its token is not replaced.
    if (g_state.server) return true;
    // A token anyone could guess would open the game to every local process.
    if (!platform::SecureRandom(g_state.token, kDebugTokenSize)) {
        g_DebugConsole->Output("Debugger: not started, no token from the system's random source\n");
        return false;
    }
    const std::string path = Debug_TokenPath();
    // Written before the server listens, so a client that manages to connect can already find the
    // token.
    if (path.empty() || !WriteToken(path)) {
        g_DebugConsole->Output("Debugger: cannot write the token file \"%s\"\n", path.c_str());
        return false;
    }
    // Whatever the networking's own loopback setting, the debugger is for
    // this machine only.
    kxServer* server = NetDebug_Listen(port);
    if (!server) {
        g_DebugConsole->Output("Debugger: cannot listen on port %d\n", port);
        return false;
    }
    g_state.server = server;
    g_DebugConsole->Output("Debugger listening on 127.0.0.1:%d\n", NetDebug_Port(server));
    g_DebugConsole->Output("Debugger token written to %s\n", path.c_str());
    // The hook tables are static because their addresses are handed out and must outlive this
    // call.
    static const DebuggerServiceHooks services = {ServiceConnected, ServiceQueueOutput};
    Debug_SetServiceHooks(&services);
    static const NetDebuggerHooks net = {ClientGone, ClientConnected, ClientPacket};
    NetDebugger_SetHooks(&net);
    static const DebuggerThreadHooks thread = {StartThread, StopThread};
    Debug_SetThreadHooks(&thread);
    static const GameDebuggerHooks game = {GamePaused, RestartInProgress};
    GameControl_SetDebuggerHooks(&game);
    ShellHooks hooks = Shell_Hooks();
    // Without this test a second start would save FreeSocketsThenDebugger as its own predecessor,
    // and it would then call itself without end.
    if (hooks.socketsFreeAll != FreeSocketsThenDebugger) {
        g_previousSocketsFree = hooks.socketsFreeAll;
        hooks.socketsFreeAll = FreeSocketsThenDebugger;
        Shell_SetHooks(hooks);
    }
    return true;
}

void Debug_StopServer() {
    // The thread must be joined first, since its passes use the server that is destroyed below.
    StopThread();
    kxServer* server = g_state.server;
    if (!server) return;
    // The words go back before the code they sit in can be freed.
    Debug_ClearBreakpoints();
    // ClosedOnStop compares each client with g_state.trusted, so the clients are closed before the
    // fields below are cleared.
    NetDebug_CloseClients(server, ClosedOnStop);
    NetDebug_Destroy(server);
    g_state.server = nullptr;
    g_state.trusted = nullptr;
    g_state.awaitingToken = nullptr;
    NetDebugger_SetHooks(nullptr);
    Debug_SetServiceHooks(nullptr);
    Debug_SetThreadHooks(nullptr);
    GameControl_SetDebuggerHooks(nullptr);
    DebuggerDestroyIPSocket();
}

void Debug_InitRemoteInterface() {
    const char* value = std::getenv("RUNNER_DEBUGGER");
    // An unset or empty variable means no debugger, and nothing is logged.
    if (!value || !*value) return;
    char* end = nullptr;
    const long port = std::strtol(value, &end, 10);
    // The number must reach the end of the text, so "6502x" is refused as a whole. Port 0 is
    // accepted.
    if (*end || port < 0 || port > 65535) {
        g_DebugConsole->Output("Debugger: RUNNER_DEBUGGER=%s is not a port\n", value);
        return;
    }
    if (const char* deadline = std::getenv("RUNNER_DEBUGGER_TOKEN_MS"); deadline && *deadline) {
        const long ms = std::strtol(deadline, &end, 10);
        // A bad timeout keeps the present one and does not prevent the server from starting.
        if (*end || ms < 1 || ms > 3600000)
            g_DebugConsole->Output("Debugger: RUNNER_DEBUGGER_TOKEN_MS=%s is not 1 to 3600000 ms, %d kept\n", deadline,
                                   DebuggerTokenTimeout);
        else
            DebuggerTokenTimeout = int(ms);
    }
    Debug_StartServer(int(port));
}

void Debug_SetConnected(bool connected) {
    g_state.connected = connected;
    g_DebugConsole->Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    // Pacing goes back on and the profiler off, so the game does not keep running unpaced or
    // profiled after the debugger has left.
    if (!connected) {
        Run_Pacing().pacingOn = true;
        Debug_ProfilerSetEnabled(false);
    }
}

void Debug_SetPausedState(bool paused) {
    ProfilerSetPaused(paused);
    g_state.paused = paused;
    // Forgets the line and code of an earlier step, so that each pause or resume starts without
    // them.
    g_state.stepLine = -1;
    g_state.stepCode = nullptr;
    // Resuming raises the game window, but only with a running server and not in fullscreen.
    if (!paused && g_state.server && !Window_IsFullscreen()) Window_BringToFront();
}

void TickDebugger() {
    if (!g_state.server) return;
    g_state.lastTickTime = uint64_t(Timing_Time());
    // The original words go back before requests are served, so commands work on the game's own
    // bytecode; breakpoints are installed again afterwards with any changes the requests made.
    Debug_RestoreBreakpointWords();
    ServeClients();
    Debug_InstallBreakpoints();
    if (g_state.waitForDebugger && !g_state.paused) g_state.waitForDebugger = false;
    if (g_state.pingEnabled) PingIP();
    if (g_state.paused) Debug_PickInstanceUnderMouse();
    if (!g_state.paused) RecordFrameRate();
    // A requested stop waits until the client has disconnected. It comes last because the steps
    // above rely on the server.
    if (!g_state.connected && g_state.killServer) {
        g_DebugConsole->Output("Killing debug server\n");
        g_state.killServer = false;
        Debug_StopServer();
    }
}

bool Debug_WaitWhilePaused() {
    // Set here so that the loop does not end at once; a served command or a leaving client clears
    // it.
    g_state.paused = true;
    for (;;) {
        Debug_PickInstanceUnderMouse();
        g_state.lastTickTime = uint64_t(Timing_Time());
        // The installed pump: a window close and a stop signal set the quit
        // flag here as they do between frames.
        Platform_ProcessMessages();
        ServeClients();
        // True means that a step was asked for, and it is tested first, so it wins over a resume
        // or quit from the same pass. False means the game was resumed, is quitting or lost its
        // server.
        if (g_state.stepKind >= 0) return true;
        if (!g_state.paused || Run_State().quitReceived || !g_state.server) return false;
        Thread_Sleep(1);
    }
}

void Debug_ReinstallBreakpoints() {
    // Does nothing unless a restart had suspended the installation, so the shell can call it on
    // any restart.
    if (!g_state.server || !g_state.installationSuspended) return;
    g_state.installationSuspended = false;
    Debug_InstallBreakpoints();
}

namespace {

// A runtime error while the IDE is attached: the IDE gets the text with the
// next call-stack reply, and the game waits paused instead of the dialog.
void WaitOnError(const char* text) {
    g_state.pendingMessage = text ? text : "";
    // Without this, a step still pending from before the error would end the wait on its first
    // pass.
    g_state.stepKind = -1;
    Debug_WaitWhilePaused();
}

} // namespace

void Debugger_Install() {
    static const DebuggerProfilerHooks profiler = {
        [](std::vector<uint8_t>& out) { Profiler::Get().WriteToDebugger(out); },
        [](bool enabled) { Profiler::Get().SetEnabled(enabled); },
        [](bool paused) { Profiler::Get().SetPaused(paused); },
    };
    Debugger_SetProfilerHooks(&profiler);
    // TickDebugger is given to the VM here and to the shell below, so either can have clients
    // served.
    static const VMDebuggerHooks vm = {StepState, Serving, TickDebugger, Debug_WaitWhilePaused, Debug_ConditionStops,
                                       ProfilerSetPaused};
    VM_SetDebuggerHooks(&vm);
    Error_SetDebuggerWaitHook(WaitOnError);
    // The present hooks are read, changed and written back, so entries set by others are kept.
    ShellHooks hooks = Shell_Hooks();
    hooks.debugInitRemoteInterface = Debug_InitRemoteInterface;
    hooks.tickDebugger = TickDebugger;
    hooks.debuggerPaused = ShellPaused;
    hooks.debuggerWaitsForConnection = ShellWaitsForConnection;
    hooks.debugNotifyRestart = Debug_ReinstallBreakpoints;
    Shell_SetHooks(hooks);
}
