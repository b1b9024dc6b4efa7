#pragma once
// What the debugger fuzz targets read and break into: data structures, a
// buffer, a room of two instances, a struct and a small code block whose
// instruction starts are addresses 0 to 7. Every breakpoint must leave the
// code as it found it.

#include "DsFuzzSupport.h"

#include "core/code/VariableRegistry.h"
#include "core/object/KXObjectBase.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebuggerInstall.h"
#include "world/WorldInstall.h"

#include <cstdint>
#include <cstdlib>

namespace debuggerfuzz {

inline uint32_t g_words[8] = {1, 2, 3, 4, 5, 6, 7, 8};

inline uint32_t* SmallCode(uint64_t address) {
    return address < 8 ? &g_words[address] : nullptr;
}

inline void Setup() {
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
    // The breakpoint table reads the restart state through the debugger.
    Debugger_Install();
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

// Breakpoints installed and cleared give every word back.
inline void CheckCodeRestored() {
    Debug_InstallBreakpoints();
    Debug_ClearBreakpoints();
    for (uint32_t i = 0; i < 8; ++i)
        if (g_words[i] != i + 1) std::abort();
}

} // namespace debuggerfuzz
