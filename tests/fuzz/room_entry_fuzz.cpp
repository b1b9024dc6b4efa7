// Room entry of whole data files: a file that loads is prepared and the
// first rooms of its room order are entered one after the other, so the
// stored instances are created, their boxes computed from the file's sprites
// and put into the collision tree; then the game ends. Any input must be
// entered or refused, never overflow, read outside its block or leak.

#include "FuzzHeap.h"
#include "support/CoreTestBuiltins.h"
#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileLoader.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "script/object/ObjectLibrary.h"
#include "world/WorldInstall.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"

#include <cstdint>
#include <vector>

namespace {

// Rooms entered per input: enough to leave a room and enter the next.
constexpr int kRoomEntryFuzzRooms = 3;

void RoomEntryFuzz_RegisterCore(int majorVersion) {
    RegisterCoreTestBuiltins(majorVersion);
}

// A runtime error ends the game, not the process.
void RoomEntryFuzz_NoExit(int) {}

DummyConsole g_roomEntryQuiet;

void RoomEntryFuzz_SetUp() {
    // Log lines would drown the fuzzer's own output.
    g_LogConsole = &g_roomEntryQuiet;
    g_DebugConsole = &g_roomEntryQuiet;
    g_StartupConsole = &g_roomEntryQuiet;
    Runner_Options().headless = true;
    // Sweeps dispose inline: handing a batch to the collector's thread
    // waits for its next turn, up to a frame, several times an input.
    GC_SetThreadEnabled(false);
    Error_SetExitHook(RoomEntryFuzz_NoExit);
    ObjectLibrary_Install();
    World_Install();
    Variable_BuiltIn_Init();
    InstanceModel_Install();
    DataFile_SetBuiltinRegistration(RoomEntryFuzz_RegisterCore);
}

// Every box of the current room, as collisions and drawing would ask.
void RoomEntryFuzz_ComputeBoxes() {
    RoomModel* room = Room_Current();
    if (!room) return;
    for (CInstance* i = room->activeFirst; i; i = i->nextActive) {
        Instance_ComputeBoundingBox(i, true);
        Instance_CollisionPoint(i, i->x, i->y, true);
    }
}

void RoomEntryFuzz_Enter() {
    Game_ResetState();
    Run_SetPendingRoom(kRoomNone);
    Run_GotoFirstRoom();
    for (int n = 1; n < kRoomEntryFuzzRooms && Room_Current(); ++n) {
        RoomEntryFuzz_ComputeBoxes();
        const int next = Room_Next(Run_State().currentRoomIndex);
        if (!Room_Exists(next)) break;
        Run_RoomEnd(false);
        Run_RoomStart(next, false);
    }
    RoomEntryFuzz_ComputeBoxes();
    Run_GameEnd();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (RoomEntryFuzz_SetUp(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    // The loader patches the image in place, so it gets a writable copy.
    std::vector<uint8_t> image(data, data + size);
    try {
        if (LoadGameHeader(image.data(), image.size()) && LoadGameChunks(image.data(), image.size()) &&
            PrepareGame())
            RoomEntryFuzz_Enter();
    } catch (const KXQVLException&) {
        // A runtime error of the load or of an event ends this game.
    }
    try {
        Run_GameEnd();
    } catch (const KXQVLException&) {
    }
    Run_SetPendingRoom(kRoomNone);
    Script_Free();
    Code_FreeEntries();
    if (GC_GlobalObject()) fuzzheap::ResetCore();
    FreeGameData();
    // The registries are emptied now rather than at the next load, so every
    // input ends in the same state: what one input made is freed within it,
    // and the fuzzer sees no growth to scan for leaks.
    DataFile_RunRegistryResets();
    CoreBootstrap_SetVariableCounts(0, 0);
    return 0;
}
