// Stand-in for the physics world: records the fixtures and bodies asked for.
#include "world/services/PhysicsBodies.h"

#include "core/services/Instance.h"

struct CPhysicsWorld {
    float pixelToMetre;
    int bodyToken;
};
struct CPhysicsFixture {
    int id;
};

namespace {
// One record serves every fixture and body: the counters add up over all calls, while shape,
// points, settings and offsets show only the latest call.
PhysicsRecord s_record;
}

PhysicsRecord& Physics_Record() {
    return s_record;
}

CPhysicsFixture* PhysicsFixture_Create() {
    ++s_record.fixturesCreated;
    // The id is the count after adding, so the first fixture gets 1.
    return new CPhysicsFixture{s_record.fixturesCreated};
}

void PhysicsFixture_SetCircleShape(CPhysicsFixture*, float radius) {
    s_record.circle = true;
    s_record.radius = radius;
}

void PhysicsFixture_SetPolygonShape(CPhysicsFixture*) {
    s_record.circle = false;
    // Only the count restarts: AddPoint then fills from slot 0, and coordinates beyond the count
    // are left over from an earlier shape.
    s_record.polygonPoints = 0;
}

void PhysicsFixture_AddPoint(CPhysicsFixture*, float x, float y) {
    // A fixture holds at most 8 points.
    if (s_record.polygonPoints >= 8) return;
    // Points lie as x, y pairs: with 2 points held, the third goes to slots 4 and 5.
    s_record.points[s_record.polygonPoints * 2] = x;
    s_record.points[s_record.polygonPoints * 2 + 1] = y;
    ++s_record.polygonPoints;
}

void PhysicsFixture_Apply(CPhysicsFixture*, const PhysicsFixtureSettings& settings) {
    s_record.settings = settings;
}

void PhysicsFixture_Delete(CPhysicsFixture* fixture) {
    ++s_record.fixturesDeleted;
    delete fixture;
}

float PhysicsWorld_PixelToMetre(const CPhysicsWorld* world) {
    return world ? world->pixelToMetre : 0.0f;
}

// World and instance must not be null. The pointer given to the instance lies inside the world, so
// it must not be used after PhysicsWorld_DeleteStandIn.
void PhysicsWorld_CreateBody(CPhysicsWorld* world, CPhysicsFixture*, CInstance* instance, float offsetX,
                             float offsetY) {
    ++s_record.bodiesCreated;
    s_record.offsetX = offsetX;
    s_record.offsetY = offsetY;
    // A token body: the stand-in world owns nothing the instance must free.
    instance->physicsObject = &world->bodyToken;
}

CPhysicsWorld* PhysicsWorld_CreateStandIn(float pixelToMetre) {
    return new CPhysicsWorld{pixelToMetre, 0};
}

void PhysicsWorld_DeleteStandIn(CPhysicsWorld* world) {
    delete world;
}
