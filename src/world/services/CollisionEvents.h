#pragma once
// Event dispatch as the collision pass needs it.

#include <cstdint>

class CInstance;

// Runs self's collision event for the other's object with other as other,
// catching script exceptions.
void Event_PerformCollision(CInstance* self, CInstance* other);
// The process-wide event-pass stamp new instances record.
uint64_t EventPass_CurrentStamp();

// An observer told of every collision event that has a handler, before it
// runs (none by default).
using CollisionEventCallback = void (*)(CInstance* self, CInstance* other);
void CollisionEvents_SetCallback(CollisionEventCallback callback);
