#include "world/step/WorldStep.h"

#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "data/services/AsyncRequests.h"
#include "world/collision/Collision.h"
#include "world/input/InputPasses.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/step/EventPasses.h"

namespace {

StepDrawHook s_draw = nullptr;

// Applies the pending instance changes after a phase; true when the step
// must stop because a room change is pending.
bool EndPhase() {
    UpdateActiveLists();
    return Run_PendingRoom() != kRoomNone || !Room_Current();
}

void RememberPreviousPositions(RoomModel* room) {
    for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
        if (!Instance_IsLive(instance)) continue;
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
    }
}

} // namespace

void WorldStep_SetDrawHook(StepDrawHook hook) {
    s_draw = hook;
}

void World_Step() {
    ++Run_State().stepCount;
    SaveGame_ApplyPendingLoad();
    if (EndPhase()) return;
    // Decided before any event of the step runs.
    const bool timelines = Timelines_AnyRunning();

    RememberPreviousPositions(Room_Current());
    if (EndPhase()) return;
    Room_UpdateLayers(Room_Current());
    if (EndPhase()) return;
    HandleStep(kEventStepBegin);
    if (EndPhase()) return;
    if (timelines) {
        HandleTimelines();
        if (EndPhase()) return;
    }
    HandleAlarm();
    if (EndPhase()) return;
    HandleKeyboard();
    if (EndPhase()) return;
    HandleJoystick();
    if (EndPhase()) return;
    HandleMouse();
    if (EndPhase()) return;
    HandleStep(kEventStepNormal);
    if (EndPhase()) return;
    HandleInstanceMovement();
    if (EndPhase()) return;
    HandleOther();
    if (EndPhase()) return;
    Async_DispatchPending();
    if (EndPhase()) return;
    if (!Room_Current()->physicsWorld) {
        HandleCollision();
        if (EndPhase()) return;
    }
    HandleStep(kEventStepEnd);
    if (EndPhase()) return;
    if (s_draw) {
        s_draw();
        if (EndPhase()) return;
    }
    Room_ScrollBackgrounds(Room_Current());
    UpdateActiveLists();
}
