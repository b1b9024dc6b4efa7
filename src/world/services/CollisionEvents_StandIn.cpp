// Stand-in for collision event dispatch: hands each call to a test callback.
#include "world/services/CollisionEvents.h"

#include "core/services/Instance.h"
#include "world/services/WorldObjects.h"

namespace {
CollisionEventCallback s_callback = nullptr;
}

void Event_PerformCollision(CInstance* self, CInstance* other) {
    // Dispatch runs nothing for an object without the handler.
    if (s_callback && Object_HasCollisionEvent(self->object, other->objectIndex)) s_callback(self, other);
}

uint64_t EventPass_CurrentStamp() {
    return 0;
}

void CollisionEvents_SetCallback(CollisionEventCallback callback) {
    s_callback = callback;
}
