#pragma once
// What instances and the collision code ask of objects beyond their fields.

#include <climits>

class CObject;

// True when the object's event map (inherited and extended entries
// included) has a collision event for the other object index.
bool Object_HasCollisionEvent(const CObject* object, int otherObjectIndex);
// Calls fn for every object of the object table, bucket by bucket.
void Object_ForEach(void (*fn)(CObject* object, void* user), void* user);
// Clears the tracked flag of every object.
void Object_ClearTrackedFlags();
// Instances of the object and its descendants (its list holds both),
// counted no further than limit.
int Object_InstanceCount(const CObject* object, int limit = INT_MAX);
