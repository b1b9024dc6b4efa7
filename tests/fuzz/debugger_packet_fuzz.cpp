// A debugger request from a hostile client: the input follows the packet's
// magic and 44 (its size word is the fuzzer's, so it may lie), its first
// byte picking the game format (bit 0) and whether the game is paused
// (bit 1). The game's state to read and break into is the debugger fuzz
// targets' shared one.

#include "DebuggerFuzzSupport.h"

#include "assets/header/GameHeader.h"
#include "data/misc/DebugMessages.h"
#include "debugger/DebugPacket.h"
#include "debugger/Debugger.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    debuggerfuzz::Setup();
    if (size < 1) return 0;
    Game_Header().majorVersion = (data[0] & 1) ? 2 : 1;
    Debug_State().paused = (data[0] & 2) != 0;
    Debug_State().pendingMessage = "fuzz";
    Debug_AddMessage(1, "message");
    std::vector<uint8_t> packet;
    DebugWriter out(packet);
    out.U32(kDebugMagic);
    out.U32(kDebugRequestWord);
    out.Bytes(data + 1, size - 1);
    std::vector<uint8_t> reply;
    ProcessDebugPacket(nullptr, reply, packet.data(), packet.size());
    // A reply's size word is its length.
    if (reply.size() >= 8) {
        DebugReader r(reply.data(), reply.size());
        r.U32();
        if (r.U32() != reply.size()) std::abort();
    }
    debuggerfuzz::CheckCodeRestored();
    Debug_State() = DebuggerState{};
    Debug_TakeMessages();
    Run_SetPendingRoom(-1);
    return 0;
}
