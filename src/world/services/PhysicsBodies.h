#pragma once
// The physics world as instances need it to make their bodies. The physics
// area is built later; PhysicsBodies_StandIn.cpp records what is asked of it.

class CInstance;
struct CPhysicsWorld;
struct CPhysicsFixture;

struct PhysicsFixtureSettings {
    float linearDamping, angularDamping;
    bool sensor;
    int collisionGroup; // 16 bits
    float density, restitution, friction;
    bool awake, kinematic;
};

CPhysicsFixture* PhysicsFixture_Create();
void PhysicsFixture_SetCircleShape(CPhysicsFixture* fixture, float radius);
void PhysicsFixture_SetPolygonShape(CPhysicsFixture* fixture);
void PhysicsFixture_AddPoint(CPhysicsFixture* fixture, float x, float y);
void PhysicsFixture_Apply(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings);
void PhysicsFixture_Delete(CPhysicsFixture* fixture);
// Metres per pixel.
float PhysicsWorld_PixelToMetre(const CPhysicsWorld* world);
// Creates the instance's body (its physicsObject) with the fixture.
void PhysicsWorld_CreateBody(CPhysicsWorld* world, CPhysicsFixture* fixture, CInstance* instance,
                             float offsetX, float offsetY);

// Stand-in only: what was asked.
struct PhysicsRecord {
    int fixturesCreated = 0;
    int fixturesDeleted = 0;
    int bodiesCreated = 0;
    bool circle = false;
    float radius = 0;
    int polygonPoints = 0;
    float points[16] = {};
    float offsetX = 0, offsetY = 0;
    PhysicsFixtureSettings settings{};
};
PhysicsRecord& Physics_Record();
// A world with the given scale for tests.
CPhysicsWorld* PhysicsWorld_CreateStandIn(float pixelToMetre);
void PhysicsWorld_DeleteStandIn(CPhysicsWorld* world);
