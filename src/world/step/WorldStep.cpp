#include "world/step/WorldStep.h"

#include "assets/header/GameHeader.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Timing.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "data/services/AsyncRequests.h"
#include "world/camera/Camera.h"
#include "world/collision/Collision.h"
#include "world/events/EventDispatch.h"
#include "world/input/InputPasses.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "assets/options/Options.h"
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

void SequenceEvent(int subtype) {
    if (s_hooks.sequenceEvent) s_hooks.sequenceEvent(subtype);
}

void MarkerBegin(const char* name, uint32_t colour) {
    if (s_hooks.markerBegin) s_hooks.markerBegin(name, colour);
}

void MarkerEnd() {
    Call(s_hooks.markerEnd);
}

// Whether the game stops while its window is not the active one.
bool FrozenByFocusLoss() {
    return Game_Options().freezeInactive && s_hooks.windowActive && !s_hooks.windowActive();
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

// The phases between the input update and drawing; true when a room change
// stopped them.
bool RunUpdatePhases() {
    const StartOfStep start = UpdateInstances(Room_Current());
    Room_UpdateLayers(Room_Current());
    SequenceEvent(kSequenceStepBegin);
    HandleStep(kEventStepBegin);
    if (EndPhase()) return true;
    Call(s_hooks.networkPoll);
    if (EndPhase()) return true;
    if (start.timelineRunning) {
        HandleTimelines();
        if (EndPhase()) return true;
    }
    HandleAlarm();
    if (EndPhase()) return true;
    HandleKeyboard();
    if (EndPhase()) return true;
    HandleJoystick();
    if (EndPhase()) return true;
    HandleMouse();
    if (EndPhase()) return true;
    Call(s_hooks.sequenceUpdate);
    SequenceEvent(kSequenceStepNormal);
    HandleStep(kEventStepNormal);
    if (EndPhase()) return true;
    Call(s_hooks.spriteMessages);
    const bool physicsRan = HandleInstanceMovement(start.anyPath);
    if (EndPhase()) return true;
    HandleOther();
    if (EndPhase()) return true;
    Async_DispatchPending();
    if (EndPhase()) return true;
    if (!physicsRan) {
        HandleCollision();
        if (EndPhase()) return true;
    }
    SequenceEvent(kSequenceStepEnd);
    HandleStep(kEventStepEnd);
    if (EndPhase()) return true;
    Call(s_hooks.particleUpdate);
    return false;
}

} // namespace

int64_t WorldStep_DeltaTime() {
    return Run_State().deltaTime;
}

void WorldStep_SetPreviousStepStart(int64_t us) {
    s_previousStepStart = us;
}

void WorldStep_SetHooks(const StepHooks& hooks) {
    s_hooks = hooks;
}

const StepHooks& WorldStep_Hooks() {
    return s_hooks;
}

void Run_AdvanceImage(CInstance* instance) {
    float index = Instance_GetImageIndex(instance);
    const CSprite* sprite = Game_Header().newMode ? Sprite_Get(instance->spriteIndex) : nullptr;
    if (sprite && s_hooks.sequenceImage && s_hooks.sequenceImage(instance)) return;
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

void Run_Step() {
    const int64_t now = Timing_Time();
    Run_State().deltaTime = now - s_previousStepStart; // what delta_time reads
    s_previousStepStart = now;

    Call(s_hooks.applyRenderStates);
    SaveGame_ApplyPendingLoad();
    MarkerBegin("IO&Nimb", 0xFF00FF00u);
    Call(s_hooks.inputUpdate);
    Call(s_hooks.platformTick);
    MarkerEnd();
    if (FrozenByFocusLoss()) return;
    if (!Room_Current()) return;

    MarkerBegin("Update", 0xFF0000FFu);
    // A step stopped by a room change leaves "Update" open: the overlay
    // closes it at the frame's end, so its bar shows the frame's rest.
    if (RunUpdatePhases()) return;
    MarkerEnd();

    // From here on a room change waits for the frame's end.
    MarkerBegin("Draw", 0xFF00FFFFu);
    Room_RemoveDestroyedInstances(Room_Current());
    if (Run_State().drawingEnabled) {
        // A camera destroyed while the draw uses it is freed at its end.
        Camera_Manager().BeginDraw();
        Call(s_hooks.draw);
        Camera_Manager().EndDraw();
        UpdateActiveLists();
    }
    MarkerEnd();
    MarkerBegin("Scroll", 0xFF008080u);
    if (Room_Current()) Room_ScrollBackgrounds(Room_Current());
    UpdateActiveLists();
    ++Run_State().stepCount;
    MarkerEnd();
    // An error of a dispose call reaches the game as an error of its own
    // step; one left by another collection goes before this one can free
    // what it holds.
    GC_RaiseDisposeError();
    MarkerBegin("Garbage Collector", 0xFFFF0000u);
    GC_Collect(-1);
    MarkerEnd();
    GC_RaiseDisposeError();
}
