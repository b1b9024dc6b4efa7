#pragma once
// What instances and the collision code read of an object (its defaults,
// flags and collision events). Objects and their event maps are built
// elsewhere in this area; WorldObjects_StandIn.cpp keeps the properties in a
// side table that tests fill.

#include <vector>

class CObject;

// An object's physics settings (its bodies are made by
// Instance_CreatePhysicsBody).
struct ObjectPhysics {
    int shapeKind = 0; // 0 circle, 1 box, 2 polygon
    std::vector<float> points; // x, y pairs in pixels
    float density = 0.5f, restitution = 0.1f, friction = 0.2f;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    int collisionGroup = 0;
    bool sensor = false, awake = true, kinematic = false;
};

// Object collision-tree flags.
constexpr int kObjectFlagCollides = 0x8; // on either side of a collision event
constexpr int kObjectFlagInTree = 0x10;  // set from creation; needed to enter the tree
constexpr int kObjectFlagTracked = 0x20; // an ancestor collides, or a query asked for it

struct ObjectProperties {
    int spriteIndex = -1;
    int maskIndex = -1;
    int depth = 0;
    bool solid = false;
    bool visible = true;
    bool persistent = false;
    bool usesPhysics = false;
    int flags = kObjectFlagInTree;
    ObjectPhysics physics;
};

// The properties of the object, null for none.
ObjectProperties* Object_GetProperties(const CObject* object);
// True when the object's event map (inherited entries included) has a
// collision event for the other object index.
bool Object_HasCollisionEvent(const CObject* object, int otherObjectIndex);
// Sets the tracked flag of the object and its descendants.
void Object_MarkTracked(CObject* object);
// Calls fn for every object of the object table, in table order.
void Object_ForEach(void (*fn)(CObject* object, void* user), void* user);
// Clears the tracked flag of every object.
void Object_ClearTrackedFlags();
// Instances of the object and its descendants (counting through the object's
// own list, which holds the descendants' instances too).
int Object_InstanceCount(const CObject* object);

// Stand-in only: set the properties and collision events of object index.
void Object_SetProperties(int objectIndex, const ObjectProperties& properties);
void Object_AddCollisionEvent(int objectIndex, int otherObjectIndex);
void Object_ClearProperties();
