/*
 * Builds an instance's physics body from the shape points of its object, scaled by the instance's
 * image scale and converted from pixels to metres. A temporary fixture definition receives the
 * shape, then the settings, and is handed to the world last. A rebuild removes the old physics
 * object before running the same path again.
 */
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "world/instance/InstanceGeometry.h"
#include "world/services/CollisionSprites.h"
#include "world/services/PhysicsBodies.h"

#include <cmath>
#include <cstdint>

namespace {

// Deletes the fixture definition however the body creation ends, a raised
// runtime error included.
class FixtureGuard {
public:
    explicit FixtureGuard(CPhysicsFixture* fixture) : m_fixture(fixture) {}
    ~FixtureGuard() { PhysicsFixture_Delete(m_fixture); }
    // The guard owns the definition; a copy would delete it twice.
    FixtureGuard(const FixtureGuard&) = delete;
    FixtureGuard& operator=(const FixtureGuard&) = delete;
    CPhysicsFixture* get() const { return m_fixture; }

private:
    CPhysicsFixture* m_fixture;
};

} // namespace

void Instance_CreatePhysicsBody(CInstance* instance, CPhysicsWorld* world) {
    const CObject* object = instance->object;
    if (!object || !object->usesPhysics || !world || !CollisionSprite_Get(instance->spriteIndex)) return;
    // A missing point array counts as no points, whatever the stored count says.
    const int pointCount = object->shapePoints ? object->shapePointCount : 0;
    if (pointCount < 1) {
        g_LogConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const ObjectShapePoint* points = object->shapePoints;
    // The definition lasts only until this function returns, on the early return below as well.
    FixtureGuard fixture(PhysicsFixture_CreateDefinition());
    const float m = PhysicsWorld_PixelToMetre(world);
    const float xscale = instance->imageXScale, yscale = instance->imageYScale;
    const char* name = Object_GetName(instance->objectIndex);
    float offsetX = 0, offsetY = 0;
    if (object->shapeKind == 0) {
        if (pointCount < 2) {
            Error_Report("Corrupt shape data for %s\n", name);
            return; // under suppression: there is no radius to read
        }
        float scale = xscale;
        // A circle cannot stretch, so the scales must agree within 0.0001. If the report returns,
        // the circle is built at scale 1.
        if (std::fabs(xscale - yscale) >= 0.0001f) {
            Error_Report(
                "Image scale for physics object using circle collision should not vary across axes: %s\n",
                name);
            scale = 1.0f;
        }
        // The first point is the centre and the second one's x is the radius: radius 16 at scale 2
        // and 0.1 metres per pixel gives 3.2. The offsets stay in pixels.
        PhysicsFixture_SetCircleShape(fixture.get(), points[1].x * m * scale);
        offsetX = -points[0].x * scale;
        offsetY = -points[0].y * scale;
    } else if (object->shapeKind == 1 || object->shapeKind == 2) {
        PhysicsFixture_SetPolygonShape(fixture.get());
        // A mirrored instance keeps the winding by taking the points backwards.
        const bool reverse = xscale * yscale < 0;
        // Only one negative scale mirrors the shape; two amount to a half turn and keep the order.
        // Reversed, four points are added as 3, 2, 1, 0.
        for (int k = 0; k < pointCount; ++k) {
            const int p = reverse ? pointCount - 1 - k : k;
            PhysicsFixture_AddPoint(fixture.get(), points[p].x * m * xscale, points[p].y * m * yscale);
        }
    }
    // The collision group is read as a signed 16-bit number, so 65535 becomes -1.
    PhysicsFixture_Apply(fixture.get(),
                         PhysicsFixtureSettings{object->linearDamping, object->angularDamping, object->sensor,
                                                int(int16_t(object->collisionGroup)), object->density,
                                                object->restitution, object->friction, object->awake,
                                                object->kinematic});
    PhysicsWorld_CreateBody(world, fixture.get(), instance, offsetX, offsetY);
}

// If creation leaves early, for instance because the sprite is gone, the instance gets no new
// body.
void Instance_RebuildPhysicsBody(CInstance* instance, CPhysicsWorld* world) {
    Instance_DestroyPhysicsObject(instance);
    Instance_CreatePhysicsBody(instance, world);
}
