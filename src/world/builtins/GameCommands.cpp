#include "world/builtins/GameCommands.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/header/GameHeader.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "data/misc/MiscServices.h"
#include "world/builtins/GameControlServices.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"

#include <memory>

namespace {

bool g_endCodeRunning = false;
bool g_endCodeRan = false; // the list's count is -1 once it has run

// The report comes first: a game that catches it goes on in its room with
// the pending code as it was before the call (the bad index is never left
// pending). Only a report that returns (errors suppressed) leaves the quit
// code; one nothing catches ends the game on its own.
void GotoChecked(int room) {
    if (!Room_Exists(room)) {
        Error_Report("Unexisting room number: %d", room);
        Run_SetPendingRoom(kRoomEndGame);
        return;
    }
    Run_SetPendingRoom(room);
    Run_State().transitionKind = 0;
}

struct CodeDeleter {
    void operator()(CCode* code) const { delete code; }
};

} // namespace

void Command_RoomGoto(int room) {
    GotoChecked(room);
}

void Command_RoomGotoNext() {
    const int current = Run_State().currentRoomIndex;
    if (current == Room_Last()) {
        Error_Report("Moving to next room after the last room.");
        Run_SetPendingRoom(kRoomEndGame);
        return;
    }
    GotoChecked(Room_Next(current));
}

void Command_RoomGotoPrevious() {
    const int current = Run_State().currentRoomIndex;
    if (current == Room_First()) {
        Error_Report("Moving to previous room before the first room.");
        Run_SetPendingRoom(kRoomEndGame);
        return;
    }
    GotoChecked(Room_Previous(current));
}

void Command_RoomRestart() {
    GotoChecked(Run_State().currentRoomIndex);
}

void Command_EndGame() {
    if (Debug_RestartInProgress()) return;
    g_endCodeRunning = true;
    if (!g_endCodeRan) {
        // Marked as run before it runs: an error inside must not run it again.
        g_endCodeRan = true;
        const std::vector<int32_t> list = DataFile_State().gameEndCode;
        KXObjectBase* global = GC_GlobalObject();
        try {
            for (int32_t index : list) {
                std::unique_ptr<CCode, CodeDeleter> code(new CCode(index, false));
                RValue result;
                RValue_MakeUndefined(&result);
                Code_ExecuteOrError(global, global, code.get(), &result, 0);
                result.Free();
            }
        } catch (...) {
            g_endCodeRunning = false;
            throw;
        }
    }
    g_endCodeRunning = false;
    Run_SetPendingRoom(kRoomCodeEnd);
}

void Command_RestartGame() {
    Run_SetPendingRoom(kRoomCodeRestart);
    const GameHeader& header = Game_Header();
    if (header.newMode && header.debugByte == 0) Debug_AddMessage(2, "Game restarted");
}

bool Game_EndCodeRunning() {
    return g_endCodeRunning;
}

void Game_EndDirect(int argc, RValue* args) {
    if (argc >= 1) Run_State().exitCode = Arg_GetInt32(args, argc, 0);
    if (g_endCodeRunning || Debug_GamePaused()) return;
    Command_EndGame();
}

void Game_ResetEndCode() {
    g_endCodeRunning = false;
    g_endCodeRan = false;
}
