// Stand-in for collision event dispatch: hands each call to a test callback.
#include "world/services/CollisionEvents.h"

namespace {
CollisionEventCallback s_callback = nullptr;
}

void Event_PerformCollision(CInstance* self, CInstance* other) {
    if (s_callback) s_callback(self, other);
}

uint64_t EventPass_CurrentStamp() {
    return 0;
}

void CollisionEvents_SetCallback(CollisionEventCallback callback) {
    s_callback = callback;
}
