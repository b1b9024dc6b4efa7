/*
 * Decodes the requests a debugger sends over its connection and carries them out.
 * ProcessDebugPacket checks the header, then either acts at once (pause, resume, step,
 * breakpoints, restart, quit), sends a larger description, or goes through ReplyToCommand, which
 * frames what Debug_ReadCommand appends and can pack several answers into one packet. Handlers
 * read their arguments first and test the reader for failure before acting on them. Pausing,
 * stepping and quitting are carried out by setting fields of the shared DebuggerState, which the
 * rest of the debugger works from.
 */
#include "debugger/DebugCommands.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugState.h"
#include "debugger/DebugValues.h"
#include "debugger/DebugWatches.h"
#include "vm/DebugBreakpoints.h"
#include "vm/DebugInterpreter.h"
#include "debugger/Debugger.h"
#include "assets/debug/DebugSymbols.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "net/NetDebugServer.h"
#include "shell/MainLoop.h"
#include "world/builtins/GameCommands.h"
#include "world/run/RunState.h"

#include <cmath>

namespace {

// The entries of one breakpoint list acted on, and the refusals of one list
// told line by line (the rest are counted in one line).
constexpr uint32_t kBreakpointEntriesPerCommand = 1024;
// With 10 refusals, 8 are logged singly and one line reports 2 more.
constexpr uint32_t kBreakpointRefusalLines = 8;

// Decides both the layout of the status reply and whether breakpoint entries carry a condition
// size, so the debugger must go by the same version or the fields that follow are misread.
bool NewFormat() {
    return Game_Header().majorVersion > 1;
}

// Besides reporting, this sets the profiler and the frame pacing from the request, and empties the
// frame rates it sends, so each status request covers the time since the last one. Both arguments
// are read before anything is written.
void ReadStatus(DebugWriter& out, DebugReader& request) {
    DebuggerState& s = Debug_State();
    const uint32_t echo = request.U32();
    const int32_t flags = request.S32();
    if (request.Failed()) return;
    out.U32(s.paused ? 1 : 0);
    out.U32(echo);
    if (NewFormat()) {
        out.U32(uint32_t(s.frameRates.size()));
        for (float fps : s.frameRates) out.F32(fps);
        out.S32(Run_State().fps);
        s.frameRates.clear();
    } else {
        // No frame since the last reply averages to 0.
        const float average = s.frameRateCount ? s.frameRateSum / float(s.frameRateCount) : 0.0f;
        // The average is cut to a whole number: a sum of 179.7 over 3 frames is 59.9 and is sent
        // as 59.
        out.S32(int32_t(average));
        s.frameRateSum = 0.0f;
        s.frameRateCount = 0;
    }
    Debug_WriteMemory(out);
    if (NewFormat()) Debug_WriteMessages(out);
    Debug_WriteConsoleText(out);
    // Bit 0 turns the profiler on, but bit 1 turns pacing off: flags of 3 mean profiling without
    // pacing, and 0 means the opposite. Both are set anew by each status request.
    Debug_ProfilerSetEnabled((flags & 1) != 0);
    Run_Pacing().pacingOn = (flags & 2) == 0;
    Debug_WriteProfile(out.Out());
}

void SetBreakpoints(DebugReader& request) {
    DebuggerState& s = Debug_State();
    const uint32_t count = request.U32();
    if (request.Failed()) return;
    const bool conditions = NewFormat();
    // Each entry holds at least its address and flag (and a condition size).
    const size_t smallest = conditions ? 16 : 12;
    // An entry is an 8-byte address and a 4-byte flag, plus 4 bytes of condition size in the newer
    // format. With 40 bytes left that allows 40 / 16 = 2 entries, so a count of 3 is refused.
    // Dividing, not multiplying, keeps a huge count from overflowing.
    if (count > request.Left() / smallest) {
        g_DebugConsole->Output("Debugger: breakpoint list of %u refused, the packet holds fewer\n", count);
        request.Fail();
        return;
    }
    s.breakpointsArrived = true;
    // A list longer than any table is a flood: its first entries are acted
    // on, the rest only read past, and a few refusals are told one by one.
    if (count > kBreakpointEntriesPerCommand)
        g_DebugConsole->Output("Debugger: breakpoint list of %u, only its first %u entries taken\n", count,
                               kBreakpointEntriesPerCommand);
    uint32_t refused = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = request.U64();
        const bool set = request.U32() != 0;
        const uint32_t conditionSize = conditions ? request.U32() : 0;
        const uint8_t* condition = conditionSize ? request.Bytes(conditionSize) : nullptr;
        // Tested before the entry is used, so one cut short by the end of the packet is not acted
        // on. Entries before it have already taken effect.
        if (request.Failed()) break;
        // Comes after the reads because conditions vary in length: an entry has to be read through
        // to find where the next begins.
        if (i >= kBreakpointEntriesPerCommand) continue;
        if (!set) {
            Debug_RemoveBreakpoint(address);
            continue;
        }
        const BreakpointRefusal why = Debug_TryAddBreakpoint(address, conditionSize, condition);
        // The count rises for every refusal, since the increment runs whenever the reason is not
        // None; the comparison merely limits how many are logged.
        if (why != BreakpointRefusal::None && refused++ < kBreakpointRefusalLines)
            Debug_LogBreakpointRefusal(address, why);
    }
    if (refused > kBreakpointRefusalLines)
        g_DebugConsole->Output("Debugger: %u more breakpoints refused\n", refused - kBreakpointRefusalLines);
}

// Suspends the installation of breakpoints before restoring the words, and requests the restart
// before a paused game is let go.
void Restart() {
    DebuggerState& s = Debug_State();
    s.installationSuspended = true;
    Debug_RestoreBreakpointWords();
    Command_RestartGame();
    if (s.paused) Debug_SetPausedState(false);
}

// Records the line, code and depth where execution stands before clearing paused, so the starting
// point is in place by the time the game runs on. The kind of step is stored as received.
void Step(DebugReader& request) {
    DebuggerState& s = Debug_State();
    const uint32_t kind = request.U32();
    if (request.Failed()) return;
    // Where the paused code is: the step ends on another line.
    const VMDebugPosition at = VM_DebugCurrentPosition();
    s.stepLine = at.line;
    s.stepCode = at.source;
    s.stepDepth = at.depth;
    s.stepKind = int32_t(kind);
    s.paused = false;
}

// Header, the answer, the size patched in; the reply holds what is sent.
void ReplyToCommand(uint32_t command, kxSocket* connection, std::vector<uint8_t>& reply, DebugReader& request) {
    DebugWriter out(reply);
    out.U32(kDebugMagic);
    // Holds the place of the packet size at offset 4, patched once the answer is complete. The
    // size counts the header too.
    out.U32(0);
    out.U32(command);
    if (command == 19) {
        const int32_t count = request.S32();
        // Every command of a batch takes at least its number's 4 bytes.
        if (count < 0 || size_t(count) > request.Left() / 4) {
            g_DebugConsole->Output("Debugger: batch of %d refused, the packet holds fewer\n", count);
            request.Fail();
        } else {
            out.U32(uint32_t(count));
            for (int32_t i = 0; i < count && !request.Failed(); ++i) {
                const int32_t each = request.S32();
                if (request.Failed()) break;
                // Each answer in a batch is preceded by its command number. An unknown command
                // adds no more than that number, and 19 is itself unknown to Debug_ReadCommand, so
                // batches do not nest.
                out.U32(uint32_t(each));
                Debug_ReadCommand(each, out, request);
            }
        }
    } else {
        Debug_ReadCommand(int32_t(command), out, request);
    }
    // One failed read drops the whole reply, including batch answers already written, so a partial
    // packet is never sent.
    if (request.Failed()) {
        reply.clear();
        return;
    }
    out.PatchU32(4, uint32_t(reply.size()));
    if (connection) NetDebug_Write(connection, reply.data(), int(reply.size()));
}

// The debug-symbol file as loaded, else the word 0.
void SendSymbols(kxSocket* connection, std::vector<uint8_t>& reply) {
    DebugWriter out(reply);
    out.U32(kDebugMagic);
    out.U32(0);
    const DebugSymbols& symbols = Debug_Symbols();
    // A file the size word cannot describe is not sent.
    if (symbols.image && symbols.length > 0 && symbols.length <= UINT32_MAX - 8)
        out.Bytes(symbols.image, size_t(symbols.length));
    else
        out.U32(0);
    out.PatchU32(4, uint32_t(reply.size()));
    g_DebugConsole->Output("Debug_SendKXDebug: packet size %d\n", int(reply.size()));
    if (connection) NetDebug_Write(connection, reply.data(), int(reply.size()));
}

} // namespace

// Appends the bare answer without header or size, which lets ReplyToCommand use it for a single
// command as well as inside a batch.
bool Debug_ReadCommand(int32_t command, DebugWriter& reply, DebugReader& request) {
    switch (command) {
    case 1: ReadStatus(reply, request); return true;
    case 7: Debug_ReadInstances(reply, request); return true;
    case 8: Debug_ReadStructs(reply, request); return true;
    case 10: Debug_ReadWatches(reply, request); return true;
    case 11: Debug_ReadCallStack(reply, request); return true;
    case 12: Debug_ReadArrays(reply, request); return true;
    case 13: Debug_ReadDataStructures(reply, request); return true;
    case 15: reply.U32(uint32_t(Debug_State().pickedInstance)); return true;
    case 16: Debug_ReadBuffers(reply, request); return true;
    case 17: Debug_SetValue(reply, request); return true;
    case 18: Debug_ReadImages(reply, request); return true;
    default:
        g_DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", command);
        return false;
    }
}

void ProcessDebugPacket(kxSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, size_t size) {
    reply.clear();
    DebugReader header(packet, size);
    const uint32_t magic = header.U32();
    const uint32_t word = header.U32();
    const uint32_t total = header.U32();
    const uint32_t command = header.U32();
    // A declared total smaller than the header is refused here, before it becomes the bound of the
    // second reader.
    if (header.Failed() || magic != kDebugMagic || word != kDebugRequestWord || total < kDebugRequestHeader) {
        g_DebugConsole->Output("Debugger: malformed request ignored\n");
        return;
    }
    // The declared size bounds every read, never more than what arrived.
    DebugReader request(packet, std::min<size_t>(size, total));
    request.Seek(kDebugRequestHeader);
    DebuggerState& s = Debug_State();
    switch (command) {
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    // These commands share one path because their answers are framed alike; 19 is the batch, which
    // ReplyToCommand unpacks itself.
    case 19: ReplyToCommand(command, connection, reply, request); break;
    case 2: Debug_SendGameData(connection, reply); break;
    case 3:
        // A plain pause also clears the line and code that Step recorded, so no earlier step
        // target remains.
        Debug_ProfilerSetPaused(true);
        s.paused = true;
        s.stepLine = -1;
        s.stepCode = nullptr;
        break;
    case 4: Debug_SetPausedState(false); break;
    case 6: Step(request); break;
    case 9: SetBreakpoints(request); break;
    case 14: Restart(); break;
    case 21: SendSymbols(connection, reply); break;
    case 20:
        g_DebugConsole->Output("Got Debugger quit command\n");
        // Only raises the flag; the connection is not closed here.
        s.killServer = true;
        break;
    default: g_DebugConsole->Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command)); break;
    }
    // The reply was emptied on entry and ReplyToCommand empties it again on failure, so this
    // covers commands with an answer and those without.
    if (request.Failed() && reply.empty())
        g_DebugConsole->Output("Debugger: request %u ends early, ignored\n", command);
}
