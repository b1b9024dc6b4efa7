// The calls of the world into the physics area, each through its hook; an
// absent hook answers as a room without physics.
#include "world/services/PhysicsHooks.h"

#include "core/services/Instance.h"
#include "world/services/PhysicsBodies.h"
#include "world/services/RoomServices.h"
#include "world/variables/PhysicsBodyAccess.h"

namespace {
// Every pointer starts null, so the calls below work before anything is installed.
PhysicsWorldHooks s_physicsHooks{};

// For hooks without a result only. Args are deduced by value, so a reference handed through here
// arrives as a copy.
template <typename Hook, typename... Args> void Call(Hook hook, Args... args) {
    if (hook) hook(args...);
}
} // namespace

// The table is replaced as a whole: a null entry in the new one switches that call off and does
// not keep the earlier hook. Worlds and bodies already made are not touched, and later calls about
// them go to the new table.
void Physics_SetWorldHooks(const PhysicsWorldHooks* hooks) {
    s_physicsHooks = hooks ? *hooks : PhysicsWorldHooks{};
}

// Null is a normal answer here; the other world calls in this file take it and do nothing or
// answer 0 or false.
CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed) {
    return s_physicsHooks.createWorld ? s_physicsHooks.createWorld(pixelsToMetres, updateSpeed) : nullptr;
}

// Null comes back both for a null source and for an absent hook, so a null result does not tell
// whether there was a world to copy.
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* world) {
    return world && s_physicsHooks.copyWorld ? s_physicsHooks.copyWorld(world) : nullptr;
}

void Physics_SetGravity(CPhysicsWorld* world, float x, float y) {
    if (world) Call(s_physicsHooks.setGravity, world, x, y);
}

void Physics_DestroyWorld(CPhysicsWorld* world) {
    if (world) Call(s_physicsHooks.destroyWorld, world);
}

// When the world is null or the hook absent, the four outputs keep what the caller had in them;
// read them only after true.
bool Physics_WorldSettings(const CPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed, float* gravityX,
                           float* gravityY) {
    return world && s_physicsHooks.worldSettings &&
           s_physicsHooks.worldSettings(world, pixelsToMetres, updateSpeed, gravityX, gravityY);
}

// A null definition can go through the shape, point, apply and delete calls below, which ignore
// it, so the code that builds a fixture needs no check at each step.
CPhysicsFixture* PhysicsFixture_CreateDefinition() {
    return s_physicsHooks.fixtureCreate ? s_physicsHooks.fixtureCreate() : nullptr;
}

void PhysicsFixture_SetCircleShape(CPhysicsFixture* fixture, float radius) {
    if (fixture) Call(s_physicsHooks.fixtureSetCircleShape, fixture, radius);
}

void PhysicsFixture_SetPolygonShape(CPhysicsFixture* fixture) {
    if (fixture) Call(s_physicsHooks.fixtureSetPolygonShape, fixture);
}

void PhysicsFixture_AddPoint(CPhysicsFixture* fixture, float x, float y) {
    if (fixture) Call(s_physicsHooks.fixtureAddPoint, fixture, x, y);
}

// Calls the hook directly, not through Call, so that the settings stay a reference and are not
// copied on the way.
void PhysicsFixture_Apply(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings) {
    if (fixture && s_physicsHooks.fixtureApply) s_physicsHooks.fixtureApply(fixture, settings);
}

void PhysicsFixture_Delete(CPhysicsFixture* fixture) {
    if (fixture) Call(s_physicsHooks.fixtureDelete, fixture);
}

// 0 means no scale is known; a caller that divides by it must test first.
float PhysicsWorld_PixelToMetre(const CPhysicsWorld* world) {
    return world && s_physicsHooks.pixelToMetre ? s_physicsHooks.pixelToMetre(world) : 0.0f;
}

// Unless all three are present the hook is not reached, and the instance's physicsObject stays as
// it was.
void PhysicsWorld_CreateBody(CPhysicsWorld* world, CPhysicsFixture* fixture, CInstance* instance, float offsetX,
                             float offsetY) {
    if (world && fixture && instance) Call(s_physicsHooks.createBody, world, fixture, instance, offsetX, offsetY);
}

// An instance without a body answers false before the hook is asked, and out is then left
// unwritten.
bool PhysicsBody_Read(CInstance* instance, PhysicsBodyState* out) {
    return instance && instance->physicsObject && s_physicsHooks.readBody && s_physicsHooks.readBody(instance, out);
}

// This and the setters that follow test only the hook, unlike PhysicsBody_Read: the instance
// reaches the hook as given, with or without a body.
void PhysicsBody_SetRotation(CInstance* instance, float radians) {
    Call(s_physicsHooks.setRotation, instance, radians);
}

void PhysicsBody_SetPosition(CInstance* instance, float x, float y) {
    Call(s_physicsHooks.setPosition, instance, x, y);
}

void PhysicsBody_SetAngularVelocity(CInstance* instance, float radiansPerSecond) {
    Call(s_physicsHooks.setAngularVelocity, instance, radiansPerSecond);
}

void PhysicsBody_SetLinearVelocity(CInstance* instance, float x, float y) {
    Call(s_physicsHooks.setLinearVelocity, instance, x, y);
}

void PhysicsBody_SetFixedRotation(CInstance* instance, bool on) {
    Call(s_physicsHooks.setFixedRotation, instance, on);
}

void PhysicsBody_SetActive(CInstance* instance, bool on) {
    Call(s_physicsHooks.setActive, instance, on);
}

void PhysicsBody_SetBullet(CInstance* instance, bool on) {
    Call(s_physicsHooks.setBullet, instance, on);
}

void PhysicsBody_SetLinearDamping(CInstance* instance, float damping) {
    Call(s_physicsHooks.setLinearDamping, instance, damping);
}

void PhysicsBody_SetAngularDamping(CInstance* instance, float damping) {
    Call(s_physicsHooks.setAngularDamping, instance, damping);
}

int PhysicsWorld_GetCollisionPointCount(CPhysicsWorld* world, CInstance* instance) {
    return world && instance && s_physicsHooks.collisionPointCount ? s_physicsHooks.collisionPointCount(world, instance) : 0;
}

// Only the world is tested here; the instance and the point index go to the hook as given. Without
// a world or hook, x and y stay unwritten.
bool PhysicsWorld_GetCollisionPoint(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y) {
    return world && s_physicsHooks.collisionPoint && s_physicsHooks.collisionPoint(world, instance, point, x, y);
}

bool PhysicsWorld_GetCollisionNormal(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y) {
    return world && s_physicsHooks.collisionNormal && s_physicsHooks.collisionNormal(world, instance, point, x, y);
}
