// A debugger request from a hostile client: the input follows the packet's
// magic and 44 (its size word is the fuzzer's, so it may lie), its first
// byte picking the game format. Data structures, a buffer and a small code
// block (addresses 0 to 7 are its instruction starts) are there to be read
// and broken into; every breakpoint must leave the code as it found it.

#include "DsFuzzSupport.h"

#include "assets/header/GameHeader.h"
#include "core/services/ShellServices.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "vm/debugger/DebugCommands.h"
#include "vm/debugger/DebugPacket.h"
#include "vm/debugger/Debugger.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

uint32_t g_words[8] = {1, 2, 3, 4, 5, 6, 7, 8};

uint32_t* SmallCode(uint64_t address) {
    return address < 8 ? &g_words[address] : nullptr;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    dsfuzz::Init();
    const int list = DS_CreateList();
    for (int i = 0; i < 60; ++i) DS_ListAddInt64(list, i);
    const int map = DS_CreateMap();
    DS_MapAddReal(map, "a", 1.0);
    DS_MapAddString(map, "b", "text");
    DS_CreateGrid(21, 20);
    Buffer_Create(3000, 1, 1);
    Debug_SetInstructionLookup(SmallCode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size < 1) return 0;
    Game_Header().majorVersion = (data[0] & 1) ? 2 : 1;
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
    Debug_InstallBreakpoints();
    Debug_ClearBreakpoints();
    for (uint32_t i = 0; i < 8; ++i)
        if (g_words[i] != i + 1) std::abort();
    Debug_State() = DebuggerState{};
    Run_SetPendingRoom(-1);
    return 0;
}
