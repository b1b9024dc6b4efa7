#pragma once
// Event dispatch as the collision pass needs it. Dispatch is built
// elsewhere in this area; CollisionEvents_StandIn.cpp records the calls and
// runs an optional test callback.

#include <cstdint>

class CInstance;

// Runs self's collision event for the other's object with other as other,
// catching script exceptions.
void Event_PerformCollision(CInstance* self, CInstance* other);
// The process-wide event-pass stamp new instances record.
uint64_t EventPass_CurrentStamp();

// Stand-in only.
using CollisionEventCallback = void (*)(CInstance* self, CInstance* other);
void CollisionEvents_SetCallback(CollisionEventCallback callback);
