#include "world/step/WorldStep.h"

#include "assets/header/GameHeader.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Timing.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "data/services/AsyncRequests.h"
#include "world/collision/Collision.h"
#include "world/events/EventDispatch.h"
#include "world/input/InputPasses.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/step/EventPasses.h"

namespace {

constexpr int kOtherAnimationEnd = 7;
constexpr int kSpriteSpeedPerGameFrame = 1;

StepHooks s_hooks{};
int64_t s_previousStepStart = 0;

// Applies the pending instance changes after a phase; true when the step
// must stop because a room change is pending.
bool EndPhase() {
    UpdateActiveLists();
    return Run_PendingRoom() != kRoomNone || !Room_Current();
}

void Call(void (*hook)()) {
    if (hook) hook();
}

struct StartOfStep {
    bool timelineRunning = false;
    bool anyPath = false;
};

// Previous positions, previous path positions and image animation of every
// active instance, noting whether a timeline runs and a path is followed.
StartOfStep UpdateInstances(RoomModel* room) {
    StartOfStep found;
    for (CInstance* instance = room->activeFirst; instance;) {
        CInstance* next = instance->nextActive;
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        if (InstancePathTimelineState* state = instance->pathTimeline) {
            state->pathPositionPrevious = state->pathPosition;
            found.anyPath = found.anyPath || state->pathIndex >= 0;
        }
        found.timelineRunning =
            found.timelineRunning || (uint32_t(instance->instanceFlags) & kInstanceFlagTimelineRunning) != 0;
        Run_AdvanceImage(instance);
        instance = next;
    }
    return found;
}

} // namespace

int64_t WorldStep_DeltaTime() {
    return Run_State().deltaTime;
}

void WorldStep_SetHooks(const StepHooks& hooks) {
    s_hooks = hooks;
}

void Run_AdvanceImage(CInstance* instance) {
    float index = Instance_GetImageIndex(instance);
    const CSprite* sprite = Game_Header().newMode ? Sprite_Get(instance->spriteIndex) : nullptr;
    if (sprite) {
        if (sprite->SpeedType() == kSpriteSpeedPerGameFrame) {
            index += sprite->PlaybackSpeed() * instance->imageSpeed;
        } else {
            const float rate = float(GameSpeedTimer::GetFPS());
            if (rate != 0.0f) index += sprite->PlaybackSpeed() / rate * instance->imageSpeed;
        }
    } else {
        index += instance->imageSpeed;
    }
    const float frames = Instance_GetImageNumber(instance);
    // Without frames there is no animation to end.
    const bool wraps = frames > 0.0f && index >= frames;
    if (wraps) index -= frames;
    instance->imageIndex = index;
    if (wraps) PerformEventCatch(instance, instance, kEventOther, kOtherAnimationEnd);
}

void World_Step() {
    const int64_t now = Timing_Time();
    Run_State().deltaTime = now - s_previousStepStart; // what delta_time reads
    s_previousStepStart = now;

    SaveGame_ApplyPendingLoad();
    Call(s_hooks.inputUpdate);
    if (!Room_Current()) return;

    const StartOfStep start = UpdateInstances(Room_Current());
    Room_UpdateLayers(Room_Current());
    HandleStep(kEventStepBegin);
    if (EndPhase()) return;
    Call(s_hooks.networkPoll);
    if (EndPhase()) return;
    if (start.timelineRunning) {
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
    const bool physicsRan = HandleInstanceMovement(start.anyPath);
    if (EndPhase()) return;
    HandleOther();
    if (EndPhase()) return;
    Async_DispatchPending();
    if (EndPhase()) return;
    if (!physicsRan) {
        HandleCollision();
        if (EndPhase()) return;
    }
    HandleStep(kEventStepEnd);
    if (EndPhase()) return;
    Call(s_hooks.particleUpdate);

    // From here on a room change waits for the frame's end.
    Room_RemoveDestroyedInstances(Room_Current());
    Call(s_hooks.draw);
    if (Room_Current()) Room_ScrollBackgrounds(Room_Current());
    UpdateActiveLists();
    ++Run_State().stepCount;
    GC_Collect(-1);
}
