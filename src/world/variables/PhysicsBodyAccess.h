#pragma once
// What the physics variables need of an instance's body and of the room's
// physics world, through the hooks of world/services/PhysicsHooks.h.

#include <cstdint>

class CInstance;
class CPhysicsWorld;

// Body flags.
constexpr uint32_t kBodyAwake = 0x2;
constexpr uint32_t kBodyBullet = 0x8;
constexpr uint32_t kBodyFixedRotation = 0x10;
constexpr uint32_t kBodyActive = 0x20;
// Body types.
constexpr int kBodyStatic = 0;
constexpr int kBodyKinematic = 1;
constexpr int kBodyDynamic = 2;

// The body fields the variables read, in the body's units (metres, radians,
// seconds), and the position at the start of the step.
struct PhysicsBodyState {
    int type = kBodyDynamic;
    uint32_t flags = kBodyAwake | kBodyActive;
    float positionX = 0.0f, positionY = 0.0f;
    float worldCentreX = 0.0f, worldCentreY = 0.0f;
    float localCentreX = 0.0f, localCentreY = 0.0f;
    float angle = 0.0f;
    float linearVelocityX = 0.0f, linearVelocityY = 0.0f;
    float angularVelocity = 0.0f;
    float mass = 0.0f;
    float inertia = 0.0f; // about the centre of mass
    float linearDamping = 0.0f, angularDamping = 0.0f;
    float stepStartX = 0.0f, stepStartY = 0.0f;
};

// A copy of the body of the instance's physics object; false when it has
// none.
bool PhysicsBody_Read(CInstance* instance, PhysicsBodyState* out);
// Turned to radians at its position and woken.
void PhysicsBody_SetRotation(CInstance* instance, float radians);
// Moved with its angle kept and woken (metres).
void PhysicsBody_SetPosition(CInstance* instance, float x, float y);
// Unless static; woken.
void PhysicsBody_SetAngularVelocity(CInstance* instance, float radiansPerSecond);
// Metres per second; a static body given a velocity becomes kinematic.
void PhysicsBody_SetLinearVelocity(CInstance* instance, float x, float y);
void PhysicsBody_SetFixedRotation(CInstance* instance, bool on);
void PhysicsBody_SetActive(CInstance* instance, bool on);
void PhysicsBody_SetBullet(CInstance* instance, bool on);
void PhysicsBody_SetLinearDamping(CInstance* instance, float damping);
void PhysicsBody_SetAngularDamping(CInstance* instance, float damping);

// The contact points of the collision being dispatched, when instance is one
// of its two bodies; x and y in pixels.
int PhysicsWorld_GetCollisionPointCount(CPhysicsWorld* world, CInstance* instance);
bool PhysicsWorld_GetCollisionPoint(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y);
bool PhysicsWorld_GetCollisionNormal(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y);
