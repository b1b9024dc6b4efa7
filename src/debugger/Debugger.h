#pragma once
// The remote debugger: a development environment connects over TCP (a
// debugger server on 127.0.0.1 only), proves it may by the token the
// runner wrote into the save area, then pauses, steps and inspects the
// game. Dormant unless RUNNER_DEBUGGER=PORT is set at start-up.

#include "vm/DebugBreakpoints.h"
#include "vm/VMDebugger.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class kxSocket;
class kxServer;

// The request that must come first on a connection: header and the 32
// token bytes. Its reply is a bare reply header.
constexpr uint32_t kDebugCommandToken = 100;
constexpr size_t kDebugTokenSize = 32;
constexpr char kDebugTokenFile[] = "debugger.token";
constexpr int kDebugFrameRateCapacity = 128;
constexpr size_t kDebugConsoleTextSize = 32 * 1024;

// The pause and step state lives in the base, which the bytecode machine
// reads through its debugger hooks.
struct DebuggerState : VMDebugStepState {
    kxServer* server = nullptr;
    bool connected = false;
    bool killServer = false;
    bool breakpointsArrived = false;
    bool waitForDebugger = false;
    int32_t pickedInstance = -1;
    bool mouseWasDown = false;
    std::string pendingMessage;
    std::vector<float> frameRates;
    float frameRateSum = 0.0f;
    int frameRateCount = 0;
    // The connection that sent the right token; others are closed.
    kxSocket* trusted = nullptr;
    // The trusted connection has sent a packet that is no debugger request
    // (said once a connection).
    bool foreignPacketTold = false;
    // A connection past the handshake whose token has not come yet, and
    // since when (monotonic µs): it holds the only slot until its deadline.
    kxSocket* awaitingToken = nullptr;
    int64_t awaitingSince = 0;
    uint8_t token[kDebugTokenSize] = {};
    std::vector<uint8_t> reply;
    // The ping to the development environment; nothing turns it on yet.
    int pingSocket = -1;
    bool pingEnabled = false;
    std::string ideAddress;
    int idePort = 0;
    uint64_t lastPingTime = 0;
};

// How often the ping goes out, in microseconds.
constexpr uint64_t kDebugPingInterval = 500000;

// Setting: how long a connection past the handshake may take to send its
// token before it is closed, in milliseconds (RUNNER_DEBUGGER_TOKEN_MS).
constexpr int kDebugDefaultTokenTimeout = 5000;
extern int DebuggerTokenTimeout;

DebuggerState& Debug_State();

// The start-up step: creates the server when RUNNER_DEBUGGER names a port;
// RUNNER_DEBUGGER_TOKEN_MS sets the token deadline.
void Debug_InitRemoteInterface();
// Creates the server on 127.0.0.1:port (0: any free port) with a new token
// written to the save area; false when it could not be made.
bool Debug_StartServer(int port);
// Closes the clients and the server, stops the thread.
void Debug_StopServer();
// The port the server listens on; 0 without a server.
int Debug_ServerPort();
// The token file's full path.
std::string Debug_TokenPath();

void TickDebugger();
bool Debug_WaitWhilePaused();
void Debug_SetConnected(bool connected);
void Debug_SetPausedState(bool paused);
void Debug_ReinstallBreakpoints();
// Frees the ping socket and stops the ping.
void DebuggerDestroyIPSocket();
// Sends "QVS:Ping" to the development environment at most every 500 ms.
void PingIP();

// Handles one request. What is sent back is left in reply (empty when
// nothing is sent) and written on the connection when there is one.
void ProcessDebugPacket(kxSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, size_t size);

// The profiler's block of the status reply and its switches, wired by the
// profiler; without a writer the block is the single word 0.
struct DebuggerProfilerHooks {
    void (*writeToDebugger)(std::vector<uint8_t>& out);
    void (*setEnabled)(bool enabled);
    void (*setPaused)(bool paused);
};
void Debugger_SetProfilerHooks(const DebuggerProfilerHooks* hooks);
