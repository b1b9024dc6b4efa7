// The calls of the world into the physics area, each through its hook; an
// absent hook answers as a room without physics.
#include "world/services/PhysicsHooks.h"

#include "core/services/Instance.h"
#include "world/services/PhysicsBodies.h"
#include "world/services/RoomServices.h"
#include "world/variables/PhysicsBodyAccess.h"

namespace {
PhysicsWorldHooks s_hooks{};

template <typename Hook, typename... Args> void Call(Hook hook, Args... args) {
    if (hook) hook(args...);
}
} // namespace

void Physics_SetWorldHooks(const PhysicsWorldHooks* hooks) {
    s_hooks = hooks ? *hooks : PhysicsWorldHooks{};
}

CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int updateSpeed) {
    return s_hooks.createWorld ? s_hooks.createWorld(pixelsToMetres, updateSpeed) : nullptr;
}

CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* world) {
    return world && s_hooks.copyWorld ? s_hooks.copyWorld(world) : nullptr;
}

void Physics_SetGravity(CPhysicsWorld* world, float x, float y) {
    if (world) Call(s_hooks.setGravity, world, x, y);
}

void Physics_DestroyWorld(CPhysicsWorld* world) {
    if (world) Call(s_hooks.destroyWorld, world);
}

bool Physics_WorldSettings(const CPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed, float* gravityX,
                           float* gravityY) {
    return world && s_hooks.worldSettings &&
           s_hooks.worldSettings(world, pixelsToMetres, updateSpeed, gravityX, gravityY);
}

CPhysicsFixture* PhysicsFixture_CreateDefinition() {
    return s_hooks.fixtureCreate ? s_hooks.fixtureCreate() : nullptr;
}

void PhysicsFixture_SetCircleShape(CPhysicsFixture* fixture, float radius) {
    if (fixture) Call(s_hooks.fixtureSetCircleShape, fixture, radius);
}

void PhysicsFixture_SetPolygonShape(CPhysicsFixture* fixture) {
    if (fixture) Call(s_hooks.fixtureSetPolygonShape, fixture);
}

void PhysicsFixture_AddPoint(CPhysicsFixture* fixture, float x, float y) {
    if (fixture) Call(s_hooks.fixtureAddPoint, fixture, x, y);
}

void PhysicsFixture_Apply(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings) {
    if (fixture && s_hooks.fixtureApply) s_hooks.fixtureApply(fixture, settings);
}

void PhysicsFixture_Delete(CPhysicsFixture* fixture) {
    if (fixture) Call(s_hooks.fixtureDelete, fixture);
}

float PhysicsWorld_PixelToMetre(const CPhysicsWorld* world) {
    return world && s_hooks.pixelToMetre ? s_hooks.pixelToMetre(world) : 0.0f;
}

void PhysicsWorld_CreateBody(CPhysicsWorld* world, CPhysicsFixture* fixture, CInstance* instance, float offsetX,
                             float offsetY) {
    if (world && fixture && instance) Call(s_hooks.createBody, world, fixture, instance, offsetX, offsetY);
}

bool PhysicsBody_Read(CInstance* instance, PhysicsBodyState* out) {
    return instance && instance->physicsObject && s_hooks.readBody && s_hooks.readBody(instance, out);
}

void PhysicsBody_SetRotation(CInstance* instance, float radians) {
    Call(s_hooks.setRotation, instance, radians);
}

void PhysicsBody_SetPosition(CInstance* instance, float x, float y) {
    Call(s_hooks.setPosition, instance, x, y);
}

void PhysicsBody_SetAngularVelocity(CInstance* instance, float radiansPerSecond) {
    Call(s_hooks.setAngularVelocity, instance, radiansPerSecond);
}

void PhysicsBody_SetLinearVelocity(CInstance* instance, float x, float y) {
    Call(s_hooks.setLinearVelocity, instance, x, y);
}

void PhysicsBody_SetFixedRotation(CInstance* instance, bool on) {
    Call(s_hooks.setFixedRotation, instance, on);
}

void PhysicsBody_SetActive(CInstance* instance, bool on) {
    Call(s_hooks.setActive, instance, on);
}

void PhysicsBody_SetBullet(CInstance* instance, bool on) {
    Call(s_hooks.setBullet, instance, on);
}

void PhysicsBody_SetLinearDamping(CInstance* instance, float damping) {
    Call(s_hooks.setLinearDamping, instance, damping);
}

void PhysicsBody_SetAngularDamping(CInstance* instance, float damping) {
    Call(s_hooks.setAngularDamping, instance, damping);
}

int PhysicsWorld_GetCollisionPointCount(CPhysicsWorld* world, CInstance* instance) {
    return world && instance && s_hooks.collisionPointCount ? s_hooks.collisionPointCount(world, instance) : 0;
}

bool PhysicsWorld_GetCollisionPoint(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y) {
    return world && s_hooks.collisionPoint && s_hooks.collisionPoint(world, instance, point, x, y);
}

bool PhysicsWorld_GetCollisionNormal(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y) {
    return world && s_hooks.collisionNormal && s_hooks.collisionNormal(world, instance, point, x, y);
}
