#pragma once
// The physics world as instances need it to make their bodies from their
// object's data (through the hooks of PhysicsHooks.h; without them nothing
// is made).

class CInstance;
class CPhysicsWorld;
class CPhysicsFixture;

struct PhysicsFixtureSettings {
    float linearDamping, angularDamping;
    bool sensor;
    int collisionGroup; // 16 bits
    float density, restitution, friction;
    bool awake, kinematic;
};

// None without physics.
CPhysicsFixture* PhysicsFixture_CreateDefinition();
void PhysicsFixture_SetCircleShape(CPhysicsFixture* fixture, float radius);
void PhysicsFixture_SetPolygonShape(CPhysicsFixture* fixture);
void PhysicsFixture_AddPoint(CPhysicsFixture* fixture, float x, float y);
void PhysicsFixture_Apply(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings);
void PhysicsFixture_Delete(CPhysicsFixture* fixture);
// Metres per pixel.
float PhysicsWorld_PixelToMetre(const CPhysicsWorld* world);
// Creates the instance's body (its physicsObject) with the fixture; the
// offset is that of the instance origin from the body origin.
void PhysicsWorld_CreateBody(CPhysicsWorld* world, CPhysicsFixture* fixture, CInstance* instance,
                             float offsetX, float offsetY);
