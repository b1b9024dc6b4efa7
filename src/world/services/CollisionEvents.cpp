// Collision events go through event dispatch; an observer (tests, the
// debugger) may watch them. The event-pass stamp is the step's
// (world/step/ObjectLists.cpp).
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

void CollisionEvents_SetCallback(CollisionEventCallback callback) {
    s_callback = callback;
}
