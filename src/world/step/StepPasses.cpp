// The step, alarm and motion passes.
#include "world/step/EventPasses.h"

#include "core/services/EventContext.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceMotion.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

namespace {
PhysicsStepHook s_physicsStep = nullptr;
}

void HandleStep(int subtype) {
    const uint64_t stamp = EventPass_TakeStamp();
    ObjectLists_Walk(kEventStep, subtype, stamp, true, [subtype](CInstance* instance) {
        PerformEventCatch(instance, instance, kEventStep, subtype);
    });
}

void HandleAlarm() {
    const uint64_t stamp = EventPass_TakeStamp();
    for (int n = 0; n < kInstanceAlarmCount; ++n)
        ObjectLists_Walk(kEventAlarm, n, stamp, false, [n](CInstance* instance) {
            const int alarm = instance->GetAlarm(n);
            if (alarm >= 0) instance->SetAlarm(n, alarm - 1);
            if (instance->GetAlarm(n) == 0) PerformEventCatch(instance, instance, kEventAlarm, n);
        });
}

void HandleInstanceMovement() {
    const uint64_t stamp = EventPass_TakeStamp();
    RoomModel* room = Room_Current();
    if (!room) return;
    if (room->physicsWorld) {
        if (s_physicsStep) s_physicsStep(room->physicsWorld);
        return;
    }
    Instance_MoveAll(room->activeFirst, stamp);
}

void WorldStep_SetPhysicsStep(PhysicsStepHook hook) {
    s_physicsStep = hook;
}
