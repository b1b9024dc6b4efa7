#pragma once
// The physics world as the world area reaches it: rooms make, copy and drop
// their worlds, instances get bodies from their object's data, the phy_*
// variables read and move bodies. The physics area (src/physics) installs
// the bodies; without it a room has no world, so its instances move as in
// any other room. RoomServices.h, PhysicsBodies.h and PhysicsBodyAccess.h
// declare the calls; each goes through this table.

#include <cstdint>

class CInstance;
class CPhysicsWorld;
class CPhysicsFixture;
struct PhysicsFixtureSettings;
struct PhysicsBodyState;

struct PhysicsWorldHooks {
    // Rooms.
    CPhysicsWorld* (*createWorld)(float pixelsToMetres, int updateSpeed);
    CPhysicsWorld* (*copyWorld)(const CPhysicsWorld* world);
    void (*setGravity)(CPhysicsWorld* world, float x, float y);
    void (*destroyWorld)(CPhysicsWorld* world);
    bool (*worldSettings)(const CPhysicsWorld* world, float* pixelsToMetres, int* updateSpeed, float* gravityX,
                          float* gravityY);
    // Fixture definitions and bodies made from object data.
    CPhysicsFixture* (*fixtureCreate)();
    void (*fixtureSetCircleShape)(CPhysicsFixture* fixture, float radius);
    void (*fixtureSetPolygonShape)(CPhysicsFixture* fixture);
    void (*fixtureAddPoint)(CPhysicsFixture* fixture, float x, float y);
    void (*fixtureApply)(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings);
    void (*fixtureDelete)(CPhysicsFixture* fixture);
    float (*pixelToMetre)(const CPhysicsWorld* world);
    void (*createBody)(CPhysicsWorld* world, CPhysicsFixture* fixture, CInstance* instance, float offsetX,
                       float offsetY);
    // Bodies as the variables see them.
    bool (*readBody)(CInstance* instance, PhysicsBodyState* out);
    void (*setRotation)(CInstance* instance, float radians);
    void (*setPosition)(CInstance* instance, float x, float y);
    void (*setAngularVelocity)(CInstance* instance, float radiansPerSecond);
    void (*setLinearVelocity)(CInstance* instance, float x, float y);
    void (*setFixedRotation)(CInstance* instance, bool on);
    void (*setActive)(CInstance* instance, bool on);
    void (*setBullet)(CInstance* instance, bool on);
    void (*setLinearDamping)(CInstance* instance, float damping);
    void (*setAngularDamping)(CInstance* instance, float damping);
    // The collision being dispatched.
    int (*collisionPointCount)(CPhysicsWorld* world, CInstance* instance);
    bool (*collisionPoint)(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y);
    bool (*collisionNormal)(CPhysicsWorld* world, CInstance* instance, int point, float* x, float* y);
};

// Installs a complete table (copied); null takes every hook away.
void Physics_SetWorldHooks(const PhysicsWorldHooks* hooks);
