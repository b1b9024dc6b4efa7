/*
 * Checks how Instance_CreatePhysicsBody turns an object's shape points and an instance's image
 * scale into a fixture and a body. WithShape puts the shape on a fresh object and the scale on an
 * instance of it, and the call then runs against the world made in SetUp. The outcome is read from
 * m_physics.record, which counts bodies and fixtures and keeps the numbers of the latest shape.
 */
#include "world/support/WorldFixture.h"

#include "core/error/RuntimeError.h"
#include "world/services/PhysicsBodies.h"
#include "world/services/RoomServices.h"
#include "world/support/FakePhysics.h"

#include <string>

namespace {

class PhysicsBodyTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        // The 0.1 turns pixels into world units: a point at x = 10 is expected back as 1.0.
        m_world = Physics_CreateWorld(0.1f, 60);
        AddSprite(1, 16, 16);
    }
    void TearDown() override {
        // Detaching comes first, while the world still exists and before the base teardown runs.
        for (CInstance* i : m_made)
            m_physics.Detach(i);
        Physics_DestroyWorld(m_world);
        WorldFixture::TearDown();
    }
    CInstance* WithShape(int kind, std::vector<float> points, float xs = 1, float ys = 1) {
        ObjectProperties props;
        props.spriteIndex = 1;
        props.usesPhysics = true;
        props.physics.shapeKind = kind;
        props.physics.points = std::move(points);
        // Too wide for 16 bits on purpose: the low half is 0xFFFF, which reads as -1 when signed.
        props.physics.collisionGroup = 0x1FFFF;
        AddObject(m_nextObject, props);
        // The shape belongs to the object, so each call uses a new index and two shapes in one
        // test stay apart.
        CInstance* i = Make(m_nextObject++);
        i->imageXScale = xs;
        i->imageYScale = ys;
        return i;
    }
    FakePhysics m_physics;
    CPhysicsWorld* m_world = nullptr;
    int m_nextObject = 1;
};

TEST_F(PhysicsBodyTest, CircleTakesRadiusFromThePixelScaleAndOffsetFromTheCentre) {
    CInstance* i = WithShape(0, {8, 6, 5, 0}, 2, 2);
    Instance_CreatePhysicsBody(i, m_world);
    const FakePhysicsRecord& r = m_physics.record;
    EXPECT_EQ(r.bodiesCreated, 1);
    EXPECT_TRUE(r.circle);
    EXPECT_FLOAT_EQ(r.radius, 5 * 0.1f * 2);
    // Unlike the radius, the offset stays in pixels: the centre (8, 6) times scale 2, negated,
    // gives (-16, -12).
    EXPECT_EQ(r.offsetX, -16.0f);
    EXPECT_EQ(r.offsetY, -12.0f);
    EXPECT_EQ(r.settings.collisionGroup, -1); // 16 bits, signed
    EXPECT_EQ(r.fixturesDeleted, r.fixturesCreated);
    EXPECT_NE(i->physicsObject, nullptr);
}

// Mirroring on one axis flips the winding of a polygon, so the order is reversed to restore it.
// The last point (10, 5) comes out first as (-1.0, 0.5).
TEST_F(PhysicsBodyTest, MirroredPolygonTakesItsPointsBackwards) {
    CInstance* plain = WithShape(2, {0, 0, 10, 0, 10, 5});
    Instance_CreatePhysicsBody(plain, m_world);
    EXPECT_FLOAT_EQ(m_physics.record.points[2], 1.0f); // second point, x in metres
    CInstance* mirrored = WithShape(2, {0, 0, 10, 0, 10, 5}, -1, 1);
    Instance_CreatePhysicsBody(mirrored, m_world);
    const FakePhysicsRecord& r = m_physics.record;
    EXPECT_EQ(r.polygonPoints, 3);
    EXPECT_FLOAT_EQ(r.points[0], -1.0f); // the last point first, mirrored
    EXPECT_FLOAT_EQ(r.points[1], 0.5f);
    EXPECT_FLOAT_EQ(r.points[4], 0.0f);
}

TEST_F(PhysicsBodyTest, NoVerticesMakesNothing) {
    CInstance* i = WithShape(1, {});
    Instance_CreatePhysicsBody(i, m_world);
    EXPECT_EQ(m_physics.record.fixturesCreated, 0);
    EXPECT_EQ(i->physicsObject, nullptr);
}

TEST_F(PhysicsBodyTest, ShapeErrorsAreRaisedAndTheFixtureIsStillReleased) {
    struct Case {
        std::vector<float> points;
        float xs, ys;
        const char* message;
    };
    const Case cases[] = {
        {{8, 8}, 1, 1, "Corrupt shape data for obj"},
        {{8, 8, 4, 0},
         1,
         1.5f,
         "Image scale for physics object using circle collision should not vary across axes: obj"},
    };
    for (const Case& c : cases) {
        // Starts the counts again from zero, so the checks below hold for one case alone.
        m_physics.record = FakePhysicsRecord{};
        CInstance* i = WithShape(0, c.points, c.xs, c.ys);
        std::string text;
        try {
            Instance_CreatePhysicsBody(i, m_world);
        } catch (const KXQVLException& e) {
            text = e.what();
        }
        // If nothing was thrown, text is empty and this fails too.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(m_physics.record.fixturesCreated, 1);
        EXPECT_EQ(m_physics.record.fixturesDeleted, 1);
        EXPECT_EQ(m_physics.record.bodiesCreated, 0);
    }
}

TEST_F(PhysicsBodyTest, UnequalCircleScalesUseScaleOneWhenTheReportReturns) {
    CInstance* i = WithShape(0, {8, 8, 4, 0}, 1, 3);
    const bool saved = Error_Suppressed;
    // With errors suppressed the report returns instead of throwing, and creation carries on to
    // the fallback scale.
    Error_Suppressed = true;
    Instance_CreatePhysicsBody(i, m_world);
    Error_Suppressed = saved;
    Error_Pending = false;
    EXPECT_EQ(m_physics.record.bodiesCreated, 1);
    // 4 * 0.1 * 1; the y scale of 3 would have given 1.2.
    EXPECT_FLOAT_EQ(m_physics.record.radius, 0.4f);
}

} // namespace
