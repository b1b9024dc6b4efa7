// Debugger requests from a hostile client with frames run between them, the
// profiler driven as the frame drives it: begin and end of the frame and
// the step, sections and calls pushed and popped while the frame is
// profiled. The first byte picks the game format (bit 0) and whether the
// game's header keeps the profiler off (bit 1). Then records: a control
// byte, a length byte and that many bytes following the packet's magic and
// 44. The control byte's low two bits say where the request arrives: 0
// after the frame, where the frame serves the debugger, 1 to 3 inside the
// step with that many scopes open, as at a breakpoint; its next three bits
// how many frames run after it.

#include "DebuggerFuzzSupport.h"

#include "assets/header/GameHeader.h"
#include "core/profiler/Profiler.h"
#include "data/misc/DebugMessages.h"
#include "shell/MainLoop.h"
#include "shell/ShellProfiler.h"
#include "shell/services/ShellHooks.h"
#include "debugger/DebugPacket.h"
#include "debugger/Debugger.h"
#include "debugger/DebuggerInstall.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void FramesFuzz_SetUp() {
    static bool done = false;
    if (done) return;
    done = true;
    debuggerfuzz::Setup();
    ShellProfiler_Install();
    // The debugger's profiler switch.
    Debugger_Install();
}

// Serves one request; a reply's size word is its length.
void Serve(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> packet;
    DebugWriter out(packet);
    out.U32(kDebugMagic);
    out.U32(kDebugRequestWord);
    out.Bytes(bytes, size);
    std::vector<uint8_t> reply;
    ProcessDebugPacket(nullptr, reply, packet.data(), packet.size());
    if (reply.size() >= 8) {
        DebugReader r(reply.data(), reply.size());
        r.U32();
        if (r.U32() != reply.size()) std::abort();
    }
}

// The profiler's tree is whole, and there is none without a start.
void CheckProfiler() {
    const Profiler& profiler = Profiler::Get();
    const std::vector<ProfileNode>& nodes = profiler.Nodes();
    if (!profiler.Initialised()) {
        if (g_ProfilerActive || !nodes.empty()) std::abort();
        return;
    }
    if (nodes.empty() || nodes.size() > Profiler::kMaxNodes) std::abort();
    const auto linked = [&](int32_t index) { return index >= -1 && index < int32_t(nodes.size()); };
    for (const ProfileNode& node : nodes)
        if (!linked(node.firstChild) || !linked(node.nextSibling)) std::abort();
}

struct Request {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    int depth = 0; // scopes open when it arrives; 0: after the frame
};

// The scopes of a step nested to `depth` more levels, the request served at
// its own depth.
void Nested(int depth, const Request* request) {
    if (request && request->depth == depth) Serve(request->bytes, request->size);
    if (depth == 3) return;
    static const int kScopes[3][2] = {
        {kProfileSection, kSectionHandleStep}, {kProfileCode, 3}, {kProfileBuiltin, 1}};
    const ProfileScope scope(kScopes[depth][0], kScopes[depth][1]);
    Nested(depth + 1, request);
}

// One frame as the main loop runs it; a paused game runs no step.
void Frame(const Request* request) {
    const ShellHooks& hooks = Shell_Hooks();
    hooks.profilerBeginFrame();
    { const ProfileScope sync(kSectionRoomSpeedSync); }
    if (!Debug_State().paused) {
        hooks.profilerBeginStep();
        {
            const ProfileScope step(kSectionHandleStep);
            const ProfileScope draw(kSectionSpriteDraw);
        }
        if (request && request->depth > 0) Nested(0, request);
        hooks.profilerEndStep();
        const ProfileScope draw(kSectionDrawRoom);
    }
    hooks.profilerEndFrame();
    CheckProfiler();
    if (request && request->depth == 0) Serve(request->bytes, request->size);
    CheckProfiler();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FramesFuzz_SetUp();
    if (size < 1) return 0;
    Game_Header().majorVersion = (data[0] & 1) ? 2 : 1;
    Game_Header().debugByte = (data[0] & 2) ? 1 : 0;
    Shell_Hooks().profilerInit(nullptr, 0);
    Debug_State().pendingMessage = "fuzz";
    Debug_AddMessage(1, "message");
    size_t at = 1;
    // A bounded number of records keeps each input quick.
    for (int records = 0; at + 2 <= size && records < 64; ++records) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        Request request{data + at + 2, length, control & 3};
        at += 2 + length;
        // A request inside a paused game's step cannot arrive: it has none.
        if (request.depth > 0 && Debug_State().paused) request.depth = 0;
        Frame(&request);
        for (int frame = (control >> 2) & 7; frame > 0; --frame) Frame(nullptr);
    }
    debuggerfuzz::CheckCodeRestored();
    // The end of a run leaves nothing for a debugger of the next.
    Shell_Hooks().profilerFree();
    if (g_ProfilerActive || Profiler::Get().Frames() != 0 || !Profiler::Get().Nodes().empty()) std::abort();
    Debug_State() = DebuggerState{};
    Debug_TakeMessages();
    Run_SetPendingRoom(-1);
    Run_Pacing().pacingOn = true;
    return 0;
}
