// The step, alarm and motion passes.
#include "world/step/EventPasses.h"

#include "assets/header/GameHeader.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

#include <cstdint>

namespace {
// While null, a room with a physics world is still reported as stepped, though nothing is called.
PhysicsStepHook s_physicsStep = nullptr;
}

void HandleStep(int subtype) {
    const ProfileScope profile(kSectionHandleStep);
    const uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventStep, subtype, stamp, true, [subtype](CInstance* instance) {
        PerformEventCatch(instance, instance, kEventStep, subtype);
    });
}

void HandleAlarm() {
    const ProfileScope profile(kSectionHandleAlarm);
    const uint64_t stamp = EventPass_TakeStamp();
    // One stamp serves all alarms, so an instance created by alarm 0's handler does not have alarm
    // 1 counted down in the same pass.
    for (int n = 0; n < kInstanceAlarmCount; ++n)
        ObjectLists_Walk(kEventAlarm, n, stamp, false, [n](CInstance* instance) {
            const int alarm = instance->GetAlarm(n);
            if (alarm >= 0) instance->SetAlarm(n, alarm - 1);
            // Read again after the decrement: 1 becomes 0 and fires, 0 becomes -1 without firing,
            // and negative values stay idle.
            if (instance->GetAlarm(n) == 0) PerformEventCatch(instance, instance, kEventAlarm, n);
        });
}

bool HandleInstanceMovement(bool anyPath) {
    const ProfileScope profile(kSectionHandleInstanceMovement);
    RoomModel* room = Room_Current();
    if (!room) return false;
    if (room->physicsWorld) {
        // A game speed past the int range (game_set_speed(1e300, ...)) steps
        // at the range's end.
        const double fps = GameSpeedTimer::GetFPS();
        // The comparison also sends a NaN to INT32_MAX, keeping the cast within range.
        const int rate = Game_Header().newMode ? (fps < 2147483647.0 ? int(fps) : INT32_MAX) : room->speed;
        if (s_physicsStep) s_physicsStep(room->physicsWorld, rate, anyPath);
        // Run_Step's update phases skip HandleCollision on true.
        return true;
    }
    // Without a physics world, instances newer than this stamp are left to Instance_MoveAll to
    // tell apart.
    Instance_MoveAll(room->activeFirst, EventPass_TakeStamp());
    return false;
}

void WorldStep_SetPhysicsStep(PhysicsStepHook hook) {
    s_physicsStep = hook;
}
