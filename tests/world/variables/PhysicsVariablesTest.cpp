// The phy_ variables: unit conversion between the game (pixels, degrees,
// steps) and the body (metres, radians, seconds), the checks before a write,
// and reads without a body or world.

#include "world/variables/VariableFixture.h"

#include "core/code/VariableAccess.h"
#include "world/services/RoomServices.h"
#include "world/support/FakePhysics.h"
#include "world/variables/PhysicsBodyAccess.h"

namespace {

// Gives a test one instance of obj_ball with a body attached, in a world of 0.1 metres per pixel
// at 60 steps per second, so 1 metre reads as 10 pixels. Tests either fill m_body and read the
// variables, or write the variables and look at m_body.
class PhysicsVariables : public VariableFixture {
protected:
    void SetUp() override {
        VariableFixture::SetUp();
        // Object 0 is the index passed to Make(0) below, and its name is the one the missing-body
        // error has to quote.
        Object_Add(new CObject(0, "obj_ball", -1));
        Object_SetCount(1);
        m_room.speed = 60;
        m_room.physicsWorld = Physics_CreateWorld(0.1f, 60);
        m_self = Make(0);
        m_body = m_physics.Attach(m_self);
    }
    void TearDown() override {
        // The body goes before its world, and both before the base class clears the current room.
        // A test that has already detached the body or destroyed the world still comes through
        // here, so Detach runs a second time and the destroy call gets null.
        m_physics.Detach(m_self);
        Physics_DestroyWorld(m_room.physicsWorld);
        m_room.physicsWorld = nullptr;
        VariableFixture::TearDown();
    }
    FakePhysics m_physics;
    CInstance* m_self = nullptr;
    PhysicsBodyState* m_body = nullptr;
};

TEST_F(PhysicsVariables, ReadsConvertTheBodysUnits) {
    m_body->positionX = 3.0f; // metres
    m_body->positionY = -1.5f;
    m_body->angle = 3.1415927f / 2;
    m_body->linearVelocityX = 18.0f;
    m_body->linearVelocityY = -24.0f;
    m_body->angularVelocity = 3.1415927f;
    m_body->worldCentreX = 0.5f;
    m_body->mass = 2.0f;
    // Expected as 3.5 because the mass is shifted away from the centre: 1 + 2 x (0.5 x 0.5 + 1 x
    // 1).
    m_body->inertia = 1.0f;
    m_body->localCentreX = 0.5f;
    m_body->localCentreY = 1.0f;
    m_body->stepStartY = 0.2f;
    // Lengths divide by 0.1, so 3 m gives 30 px. The per-step speeds also divide by 60: 18 / 0.1 /
    // 60 = 3 and -24 / 0.1 / 60 = -4, which makes phy_speed the 3-4-5 length.
    struct {
        const char* name;
        float expected;
    } cases[] = {{"phy_position_x", 30.0f},
                 {"phy_position_y", -15.0f},
                 {"phy_rotation", 90.0f},
                 {"phy_linear_velocity_x", 180.0f},
                 {"phy_linear_velocity_y", -240.0f},
                 {"phy_speed_x", 3.0f},
                 {"phy_speed_y", -4.0f},
                 {"phy_speed", 5.0f},
                 {"phy_angular_velocity", 180.0f},
                 {"phy_com_x", 5.0f},
                 {"phy_mass", 2.0f},
                 {"phy_inertia", 3.5f},
                 {"phy_position_yprevious", 2.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(float(Real(m_self, c.name)), c.expected) << c.name;
}

TEST_F(PhysicsVariables, BodyFlagsAndTypeReadAsZeroOrOne) {
    m_body->type = kBodyKinematic;
    // Replaces the whole flag word, so the awake bit is clear and phy_sleeping has to read 1.
    m_body->flags = kBodyBullet;
    EXPECT_EQ(Real(m_self, "phy_kinematic"), 1.0);
    EXPECT_EQ(Real(m_self, "phy_dynamic"), 0.0);
    EXPECT_EQ(Real(m_self, "phy_sleeping"), 1.0);
    EXPECT_EQ(Real(m_self, "phy_bullet"), 1.0);
    EXPECT_EQ(Real(m_self, "phy_active"), 0.0);
    EXPECT_EQ(Real(m_self, "phy_fixed_rotation"), 0.0);
}

TEST_F(PhysicsVariables, WritesConvertToTheBodysUnits) {
    // Starts the body asleep; otherwise the awake check after the first write would prove nothing.
    m_body->flags = 0;
    ASSERT_TRUE(Set(m_self, "phy_rotation", 90));
    EXPECT_FLOAT_EQ(float(Real(m_self, "phy_rotation")), 90.0f);
    EXPECT_NE(m_body->flags & kBodyAwake, 0u); // woken
    ASSERT_TRUE(Set(m_self, "phy_position_x", 40));
    EXPECT_FLOAT_EQ(m_body->positionX, 4.0f);
    ASSERT_TRUE(Set(m_self, "phy_speed_x", 3));
    EXPECT_FLOAT_EQ(m_body->linearVelocityX, 18.0f); // 3 px/step x 0.1 m/px x 60 steps/s
    ASSERT_TRUE(Set(m_self, "phy_linear_velocity_y", -50));
    EXPECT_FLOAT_EQ(m_body->linearVelocityY, -5.0f);
    // Writing one component must leave the other as it was.
    EXPECT_FLOAT_EQ(m_body->linearVelocityX, 18.0f);
    ASSERT_TRUE(Set(m_self, "phy_linear_damping", 0.25));
    EXPECT_FLOAT_EQ(m_body->linearDamping, 0.25f);
    ASSERT_TRUE(Set(m_self, "phy_angular_velocity", 180));
    EXPECT_FLOAT_EQ(m_body->angularVelocity, 3.1415927f);
}

TEST_F(PhysicsVariables, TheBodyFlagsTakeAnythingAboveHalf) {
    struct {
        // The order off, on, on, off makes each flag get set and then cleared again, with 0.5
        // itself still counting as off.
        double written;
        bool on;
    } cases[] = {{0.5, false}, {0.51, true}, {1, true}, {-1, false}};
    for (const char* name : {"phy_bullet", "phy_fixed_rotation", "phy_active"})
        for (const auto& c : cases) {
            ASSERT_TRUE(Set(m_self, name, c.written));
            EXPECT_EQ(Real(m_self, name), c.on ? 1.0 : 0.0) << name << " = " << c.written;
        }
}

TEST_F(PhysicsVariables, WithoutABodyReadsAreUndefinedAndWritesNameTheObject) {
    m_physics.Detach(m_self);
    // Undefined is a value the getter wrote. It differs from Unset, which is what Get starts with
    // and what remains when nothing was read.
    for (const char* name : {"phy_rotation", "phy_position_x", "phy_mass", "phy_speed", "phy_sleeping"})
        EXPECT_EQ(Get(m_self, name).Kind(), RValueKind::Undefined) << name;
    const std::string message = ErrorOf([&] { Set(m_self, "phy_rotation", 90); });
    EXPECT_NE(
        message.find("Can not set the physics property for object \"obj_ball\", as physics have not been "
                     "enabled for this object."),
        std::string::npos)
        << message;
}

TEST_F(PhysicsVariables, PositionWritesNeedTheRoomsWorld) {
    // The body stays attached, so the checks below separate what needs the world from what needs
    // the body alone.
    Physics_DestroyWorld(m_room.physicsWorld);
    m_room.physicsWorld = nullptr;
    EXPECT_EQ(Get(m_self, "phy_position_x").Kind(), RValueKind::Undefined);
    EXPECT_FLOAT_EQ(float(Real(m_self, "phy_mass")), 0.0f); // needs the body only
    const std::string message = ErrorOf([&] { Set(m_self, "phy_position_x", 4); });
    EXPECT_NE(message.find("Can not set any physics properties as physics has not been in this room."),
              std::string::npos)
        << message;
    EXPECT_EQ(m_body->positionX, 0.0f);
    // Without a room the write is ignored.
    Room_SetCurrent(nullptr);
    // The setter still reports success here, whereas a current room without a world raises the
    // error above.
    EXPECT_TRUE(Set(m_self, "phy_position_x", 4));
    EXPECT_EQ(m_body->positionX, 0.0f);
}

TEST_F(PhysicsVariables, ContactPointsOfTheCollisionBeingHandled) {
    FakePhysicsContact& contact = m_physics.contact;
    contact.a = m_self;
    contact.count = 2;
    // Index 1 is the second and last of the two points, so 2 below is the first index out of
    // range.
    contact.points[1][0] = 12.5f;
    contact.points[1][1] = -3.0f;
    contact.normals[1][0] = 1.0f;
    EXPECT_EQ(Real(m_self, "phy_collision_points"), 2.0);
    EXPECT_EQ(Real(m_self, "phy_collision_x", 1), 12.5);
    EXPECT_EQ(Real(m_self, "phy_collision_y", 1), -3.0);
    EXPECT_EQ(Real(m_self, "phy_col_normal_x", 1), 1.0);
    EXPECT_EQ(Get(m_self, "phy_collision_x", 2).Kind(), RValueKind::Unset);
    EXPECT_EQ(Get(m_self, "phy_col_normal_y", -1).Kind(), RValueKind::Unset);
    // An instance that is not part of the contact sees no points, even while one is being handled.
    CInstance* stranger = Make(0);
    EXPECT_EQ(Real(stranger, "phy_collision_points"), 0.0);
}

TEST_F(PhysicsVariables, ReadOnlyPhysicsVariablesRaiseTheTableError) {
    RValue v = objtest::Real(1);
    for (const char* name : {"phy_mass", "phy_speed", "phy_collision_points", "phy_com_x"}) {
        // Goes through Variable_SetValueOnObject because the fixture's Set fails the test when an
        // entry has no setter.
        const std::string message = ErrorOf([&] {
            Variable_SetValueOnObject(m_self, Variable_BuiltIn_Find(name), kBuiltinVariableNoIndex, &v);
        });
        EXPECT_NE(message.find(std::string("unable to set built in variable ") + name), std::string::npos)
            << message;
    }
}

} // namespace
