// Collision events go through event dispatch; an observer (tests, the
// debugger) may watch them. The event-pass stamp stands in until the
// per-step passes keep it: every instance records 0.
#include "world/services/CollisionEvents.h"

#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "world/events/EventDispatch.h"
#include "world/services/WorldObjects.h"

namespace {
CollisionEventCallback s_callback = nullptr;
}

void Event_PerformCollision(CInstance* self, CInstance* other) {
    if (s_callback && Object_HasCollisionEvent(self->object, other->objectIndex)) s_callback(self, other);
    PerformEventCatch(self, other, kEventCollision, other->objectIndex);
}

uint64_t EventPass_CurrentStamp() {
    return 0;
}

void CollisionEvents_SetCallback(CollisionEventCallback callback) {
    s_callback = callback;
}
