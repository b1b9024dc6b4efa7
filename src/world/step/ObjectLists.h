#pragma once
// The per-event object lists: for each (event type, subtype) the ascending
// indexes of the objects that answer it, and the collision pairs. The event
// passes walk only the objects listed for their event and only those
// objects' own instances, so an event nobody answers costs one count test.

#include "core/services/Instance.h"
#include "core/services/InstanceListWalk.h"

#include <cstdint>

constexpr int kObjectListTypes = 15;
constexpr int kObjectListSubtypes = 256;

// Rebuilds every list and the collision pairs (first room, restart, and
// after an object's events or parent change).
void ObjectLists_Rebuild();
void ObjectLists_Free();
// Zeroes the type's counts, then lists, for subtypes 0..lastSubtype, the
// existing objects that answer (type, subtype).
void ObjectLists_BuildType(int type, int lastSubtype);
// Collision pairs between objects (with physics in use or feature bit 57),
// and the collides flag of every object that has a collision event.
void ObjectLists_BuildCollisionPairs();

// The listed objects of (type, subtype); 0 and null outside the table.
int ObjectLists_Count(int type, int subtype);
const int* ObjectLists_Items(int type, int subtype);

// Whether any object answers a joystick event (mouse rows 16-19, 21-28,
// 31-34, 36-43); recomputed by every rebuild.
bool ObjectLists_AnyJoystickEvent();

struct CollisionPair {
    int a;
    int b;
    CObject* objectA;
    CObject* objectB;
    uint8_t active;
};
int CollisionPairs_Count();
const CollisionPair* CollisionPairs_Items();

// The event-pass stamp: the counter's value, which is then raised by one.
// Instances whose creation stamp is greater than the value were made during
// the pass and are skipped by it.
uint64_t EventPass_TakeStamp();
// Puts the counter at value (tests that count from a known stamp).
void EventPass_SetCounter(uint64_t value);

// Whether the walk's instance is to be passed over: destroyed, deactivated
// or newer than the pass.
inline bool EventPass_Skips(const CInstance* instance, uint64_t stamp) {
    return !Instance_IsLive(instance) || instance->creationStamp > stamp;
}

// The listed-instance walk over (type, subtype): for each listed object, its
// own instances from the head of its list (the next node taken before the
// handler runs), skipping destroyed, deactivated and newer instances;
// visit(instance) is called for the rest. With countOnce the object count is
// read when the walk starts, else after every object.
template <class Visit>
void ObjectLists_Walk(int type, int subtype, uint64_t stamp, bool countOnce, Visit&& visit) {
    const InstanceListWalkScope walking;
    const int fixedCount = ObjectLists_Count(type, subtype);
    for (int i = 0; i < (countOnce ? fixedCount : ObjectLists_Count(type, subtype)); ++i) {
        // A handler may rebuild the lists: never read past the current count.
        const int* items = ObjectLists_Items(type, subtype);
        if (!items || i >= ObjectLists_Count(type, subtype)) break;
        CObject* object = Object_FindByIndex(items[i]);
        if (!object) continue;
        for (CObjectInstanceNode* node = object->instances; node;) {
            CInstance* instance = node->instance;
            if (!instance) break;
            node = node->next;
            // An object's list also holds its descendants' instances; they
            // are reached through their own object's entry.
            if (instance->object != object || EventPass_Skips(instance, stamp)) continue;
            visit(instance);
        }
    }
}
