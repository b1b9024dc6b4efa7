// Joints: creation in pixels and degrees, value keys, deletion with a body,
// and ids that keep counting.
#include "physics/PhysicsTestFixture.h"

namespace {

// Creates joints by calling the script built-ins by name, then checks them through numbered value
// keys and, where units or clamping matter, through the Box2D joint behind the id. SetUp gives
// each test two circle bodies whose centres are 50 pixels apart, which is 5 library units at the
// world's scale of 0.1. Value wraps the getter, and PhysicsJoint_Find turns a returned id into the
// library joint. The later tests cover failures and lifetime: what the creators report, when joint
// records vanish and how ids carry on into a new world.
class PhysicsJoints : public PhysicsFixture {
protected:
    void SetUp() override {
        // The base comes first: it makes the world and registers the built-ins that BindCircle
        // calls.
        PhysicsFixture::SetUp();
        AddPhysicsObject(1, "obj_link");
        m_a = Place(1, 0, 0);
        m_b = Place(1, 30, 40);
        BindCircle(m_a, 4);
        BindCircle(m_b, 4);
    }
    // An error raised by the built-in passes through Call, so ErrorOf can wrap a Value call
    // directly.
    double Value(double joint, int key) { return Call("physics_joint_get_value", {joint, double(key)}); }
    CInstance* m_a = nullptr;
    CInstance* m_b = nullptr;
};

TEST_F(PhysicsJoints, ADistanceJointReadsItsLengthInPixelsAndIsSetInLibraryUnits) {
    const double j = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    ASSERT_GE(j, 1.0);
    EXPECT_NEAR(Value(j, 15), 50.0, 1e-4);
    // The setter does not convert this key: 5 is stored as 5 library units and reads back as 5 /
    // 0.1 = 50 pixels. Passing 50 here would make the joint 500 pixels long.
    Call("physics_joint_set_value", {j, 15, 5});
    EXPECT_NEAR(Value(j, 15), 50.0, 1e-4);
    EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(PhysicsJoint_Find(int(j))->joint)->GetLength(), 5.0f);
    // Keys 2 and 3 return the second anchor handed to the creator, (30, 40), in pixels.
    EXPECT_NEAR(Value(j, 2), 30.0, 1e-4);
    EXPECT_NEAR(Value(j, 3), 40.0, 1e-4);
}

TEST_F(PhysicsJoints, RevoluteLimitsReadInDegreesAndItsAngleInRadians) {
    const double j = Call("physics_joint_revolute_create",
                          {double(m_a->id), double(m_b->id), 15, 20, -45, 45, 1, 10, 2, 1, 0}, m_a);
    EXPECT_NEAR(Value(j, 19), -45.0, 1e-4);
    EXPECT_NEAR(Value(j, 20), 45.0, 1e-4);
    EXPECT_EQ(Value(j, 21), 1.0);
    EXPECT_NEAR(Value(j, 7), 2.0, 1e-6);
    // Without gravity the joint's motor is what turns the bodies.
    Call("physics_world_gravity", {0, 0});
    // Thirty steps are half a second. At 2 radians a second the motor could reach 1 radian, past
    // the 0.785 of 45 degrees, so the upper bound below really tests the limit.
    Step(30);
    const double angle = Value(j, 8);
    EXPECT_GT(angle, 0.1);
    EXPECT_LE(angle, kPhysicsPi / 4 + 0.05); // radians, held by the 45 degree limit
    // Unlike the length under key 15, a limit is set in the same unit it is read in, here degrees.
    Call("physics_joint_set_value", {j, 20, 10});
    EXPECT_NEAR(Value(j, 20), 10.0, 1e-4);
}

TEST_F(PhysicsJoints, SpringsReadWhatTheScriptGaveAndOtherKindsReadZero) {
    const double wheel = Call("physics_joint_wheel_create",
                              {double(m_a->id), double(m_b->id), 15, 20, 0, 1, 0, 0, 0, 4, 0.5, 0}, m_a);
    EXPECT_EQ(Value(wheel, 18), 4.0);
    EXPECT_EQ(Value(wheel, 17), 0.5);
    // The library joint holds a stiffness rather than a frequency, so this checks that the 4 given
    // above was turned into a working spring.
    EXPECT_GT(static_cast<b2WheelJoint*>(PhysicsJoint_Find(int(wheel))->joint)->GetStiffness(), 0.0f);
    const double friction =
        Call("physics_joint_friction_create", {double(m_a->id), double(m_b->id), 15, 20, 3, 2, 0}, m_a);
    // A key that does not belong to the joint's kind reads 0 and raises no error; the rope below
    // does the same for the distance joint's key 15.
    EXPECT_EQ(Value(friction, 18), 0.0);
    EXPECT_EQ(Value(friction, 24), 3.0);
    EXPECT_EQ(Value(friction, 23), 2.0);
    const double rope =
        Call("physics_joint_rope_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 80, 0}, m_a);
    // The rope's greatest length is given and read in pixels.
    EXPECT_NEAR(Value(rope, 22), 80.0, 1e-4);
    EXPECT_EQ(Value(rope, 15), 0.0);
}

// A spring's frequency and damping ratio below 0, given to the creator or
// set afterwards, read back as given; the library gets no spring for such a
// frequency and no damping (never a negative one) for such a ratio.
TEST_F(PhysicsJoints, NegativeSpringValuesAreTakenAlikeByCreatorsAndSetters) {
    const double a = double(m_a->id), b = double(m_b->id);
    const double wheel = Call("physics_joint_wheel_create", {a, b, 15, 20, 0, 1, 0, 0, 0, 4, -0.5, 0}, m_a);
    const double weld = Call("physics_joint_weld_create", {a, b, 15, 20, 0, 3, -1, 0}, m_a);
    ASSERT_GE(wheel, 1.0);
    ASSERT_GE(weld, 1.0);
    // Looks the joint up by id on each use. The cast is unchecked, so the id must belong to a
    // wheel joint, and to a weld joint in the lambda below.
    const auto wheelJoint = [&] { return static_cast<b2WheelJoint*>(PhysicsJoint_Find(int(wheel))->joint); };
    const auto weldJoint = [&] { return static_cast<b2WeldJoint*>(PhysicsJoint_Find(int(weld))->joint); };
    EXPECT_FLOAT_EQ(Value(wheel, 17), -0.5f);
    EXPECT_FLOAT_EQ(Value(weld, 17), -1.0f);
    EXPECT_GT(wheelJoint()->GetStiffness(), 0.0f);
    EXPECT_EQ(wheelJoint()->GetDamping(), 0.0f);
    EXPECT_GT(weldJoint()->GetStiffness(), 0.0f);
    EXPECT_EQ(weldJoint()->GetDamping(), 0.0f);
    // Set afterwards: positive first, so a refused value would keep it.
    for (const double joint : {wheel, weld}) {
        Call("physics_joint_set_value", {joint, 17, 0.5});
        Call("physics_joint_set_value", {joint, 17, -0.25});
        EXPECT_FLOAT_EQ(Value(joint, 17), -0.25f) << joint;
        // Key 18 is the frequency. Below 0 it must leave the library stiffness at 0 while the
        // script still reads -2.
        Call("physics_joint_set_value", {joint, 18, -2});
        EXPECT_FLOAT_EQ(Value(joint, 18), -2.0f) << joint;
    }
    EXPECT_EQ(wheelJoint()->GetStiffness(), 0.0f);
    EXPECT_EQ(weldJoint()->GetStiffness(), 0.0f);
    // A frequency again: the spring comes back, still without damping.
    Call("physics_joint_set_value", {wheel, 18, 3});
    EXPECT_GT(wheelJoint()->GetStiffness(), 0.0f);
    // The ratio is still -0.25 from the loop, so the returning spring gets a damping of 0.
    EXPECT_EQ(wheelJoint()->GetDamping(), 0.0f);
}

TEST_F(PhysicsJoints, AGearNeedsTwoTurningJoints) {
    const double d1 = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    const double d2 = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    // Both joints exist but are of the wrong kind, which gives -1; an id that names no joint
    // raises an error instead.
    EXPECT_EQ(Call("physics_joint_gear_create", {double(m_a->id), double(m_b->id), d1, d2, 1}, m_a), -1.0);
    EXPECT_EQ(ErrorOf([&] { Call("physics_joint_gear_create", {double(m_a->id), double(m_b->id), 999, d2, 1}, m_a); }),
              "A joint does not exist");
}

TEST_F(PhysicsJoints, DestroyingABodyDeletesItsJointsRecords) {
    const double j = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    const double r = Call("physics_joint_revolute_create",
                          {double(m_a->id), double(m_b->id), 15, 20, 0, 0, 0, 0, 0, 0, 0}, m_a);
    // The gear uses r for both of its joints, so it cannot outlive r.
    const double g = Call("physics_joint_gear_create", {double(m_a->id), double(m_b->id), r, r, 1}, m_a);
    EXPECT_GT(g, r);
    // All three joints hang on this body. Box2D destroys a body's joints along with it, and the
    // records have to follow, or the ids would lead to freed joints.
    Instance_DestroyPhysicsObject(m_b);
    for (double id : {j, r, g})
        EXPECT_EQ(ErrorOf([&] { Value(id, 0); }), "A joint does not exist") << id;
    EXPECT_EQ(PhysicsJoint_Count(), 0);
}

TEST_F(PhysicsJoints, IdsKeepCountingInANewWorld) {
    const double first = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    // This takes the bodies with it, so both circles must be bound again before a joint can be
    // made in the new world.
    Physics_DestroyWorld(m_room.physicsWorld);
    EXPECT_EQ(PhysicsObject_Of(m_a), nullptr);
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    m_room.physicsWorld = Physics_CreateWorld(0.1f, 60);
    BindCircle(m_a, 4);
    BindCircle(m_b, 4);
    const double next = Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 30, 40, 0}, m_a);
    // Ids are not reused, so one kept from the old world cannot name a joint of the new one.
    EXPECT_GT(next, first);
}

TEST_F(PhysicsJoints, CreatorsReportMissingInstancesBodiesAndWorlds) {
    EXPECT_EQ(ErrorOf([&] { Call("physics_joint_weld_create", {double(m_a->id), 123456, 0, 0, 0, 0, 0, 0}, m_a); }),
              "Unable to find instance: 123456");
    // No fixture is bound to this instance, so it can be found by id but has no body.
    CInstance* plain = Place(1, 0, 0);
    EXPECT_EQ(ErrorOf([&] {
                  Call("physics_joint_distance_create", {double(m_a->id), double(plain->id), 0, 0, 1, 1, 0}, m_a);
              }),
              "physics_joint_distance_create: An instance does not have an associated physics representation");
    EXPECT_EQ(ErrorOf([&] {
                  Call("physics_joint_rope_create", {double(m_a->id), double(plain->id), 0, 0, 1, 1, 5, 0}, m_a);
              }),
              "physics_rope_distance_create: An instance does not have an associated physics representation");
    CPhysicsWorld* world = m_room.physicsWorld;
    m_room.physicsWorld = nullptr;
    EXPECT_EQ(ErrorOf([&] {
                  Call("physics_joint_distance_create", {double(m_a->id), double(m_b->id), 0, 0, 1, 1, 0}, m_a);
              }),
              "The current room does not have a physics world representation");
    // TearDown destroys whatever world the room holds, so the saved one must be back in place by
    // then.
    m_room.physicsWorld = world;
}

} // namespace
