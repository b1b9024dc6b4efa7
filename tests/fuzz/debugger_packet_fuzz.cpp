// A debugger request from a hostile client: the input follows the packet's
// magic and 44 (its size word is the fuzzer's, so it may lie), its first
// byte picking the game format (bit 0) and whether the game is paused
// (bit 1). Data structures, a buffer, a room of two instances, a struct and
// a small code block (addresses 0 to 7 are its instruction starts) are there
// to be read and broken into; every breakpoint must leave the code as it
// found it.

#include "DsFuzzSupport.h"

#include "assets/header/GameHeader.h"
#include "core/services/ShellServices.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "data/misc/DebugMessages.h"
#include "core/code/VariableRegistry.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "world/WorldInstall.h"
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
    World_Install();
    Code_Variable_Init(0, 8, 0);
    Variable_BuiltIn_Init();
    Object_Add(new CObject(0, "obj_fuzz", -1));
    static CRoom room;
    Run_SetCurrentRoom(&room);
    Instance_SetNextId(100000);
    for (int i = 0; i < 2; ++i) {
        auto* instance = new CInstance(0);
        Instance_Table().Insert(instance->id, instance);
        room.AddActive(instance);
    }
    // A root of its own: structs are read only at live addresses.
    static KXObjectBase* probe = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    probe->AddReal("hp", 5.0, 0);
    GC_SetExtraRoot(2, probe);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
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
    Debug_InstallBreakpoints();
    Debug_ClearBreakpoints();
    for (uint32_t i = 0; i < 8; ++i)
        if (g_words[i] != i + 1) std::abort();
    Debug_State() = DebuggerState{};
    Debug_TakeMessages();
    Run_SetPendingRoom(-1);
    return 0;
}
