// Room changes, the end, restart, save and load of the game, and the
// scheduler and sleep built-ins.
#include "world/builtins/GameMotionBuiltins.h"

#include "core/base/Timing.h"
#include "core/code/ArgumentReaders.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "world/builtins/GameCommands.h"
#include "world/builtins/GameControlServices.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"

#include <cstdint>

namespace {
constexpr int64_t kSleepLongestMicroseconds = kTimingMaxWaitMicroseconds;
}

void F_RoomGoto(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Command_RoomGoto(Arg_GetInt32(args, argc, 0));
}

void F_RoomGotoPrevious(RValue*, CInstance*, CInstance*, int, RValue*) {
    Command_RoomGotoPrevious();
}

void F_RoomGotoNext(RValue*, CInstance*, CInstance*, int, RValue*) {
    Command_RoomGotoNext();
}

void F_RoomRestart(RValue*, CInstance*, CInstance*, int, RValue*) {
    Command_RoomRestart();
}

// The last room of the order has no next room even where the order holds it
// earlier too, and the first no previous one, as room_goto_next and
// room_goto_previous see them.
void F_RoomNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int room = Arg_GetInt32(args, argc, 0);
    RValue_MakeReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomPrevious(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int room = Arg_GetInt32(args, argc, 0);
    RValue_MakeReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

void F_GameEnd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Game_EndDirect(argc, args);
}

void F_GameRestart(RValue*, CInstance*, CInstance*, int, RValue*) {
    Command_RestartGame();
}

void F_GameLoad(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Read now and applied at the start of the next step: the rest of this
    // step runs, and a save made in it is of the state before the load.
    SaveGame_LoadFile(Arg_GetString(args, argc, 0));
}

void F_GameSave(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    if (!SaveGame_SaveFile(name)) LoadSave_ReportFailedSave("game_save", name);
}

void F_GameSaveBuffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SaveGame_SaveToBuffer(Arg_GetInt32(args, argc, 0));
}

void F_GameLoadBuffer(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    SaveGame_QueueLoad(Arg_GetInt32(args, argc, 0));
}

// Room transitions are not supported.
void F_TransitionDefine(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, -1);
}

void F_TransitionExists(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, -1);
}

void F_Sleep(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // In 64 bits: a 32-bit product wraps for large waits into short or
    // negative ones.
    int64_t us = int64_t(Arg_GetInt32(args, argc, 0)) * 1000;
    if (us <= 0) return;
    if (us > kSleepLongestMicroseconds) us = kSleepLongestMicroseconds;
    Timing_Wait(us, false);
}

void F_SchedulerResolutionSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Scheduler_SetResolution(Arg_GetInt32(args, argc, 0));
}

void F_SchedulerResolutionGet(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeReal(result, Scheduler_GetResolution());
}
