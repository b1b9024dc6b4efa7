// Fixture definitions bound as bodies, the body variables, and the inputs
// the library would abort on, each refused.
#include "physics/PhysicsTestFixture.h"

#include <cmath>
#include <functional>

namespace {

// Calls the physics built-ins by name and reads the result back from the library's own bodies and
// from the instances. The usual path is to create a fixture definition, give it a shape and
// density, bind it to a placed instance, which makes the body, and then step the world. Other
// tests make the body from the object's data instead. Library lengths are pixels times 0.1, and y
// grows downwards. Instance properties such as the angle are set before the body is made, since
// that is when they are read.
class PhysicsBodies : public PhysicsFixture {
public:
    void SetUp() override {
        PhysicsFixture::SetUp();
        // Object 1 is the one most tests place; tests that need properties of their own add
        // objects from 2 up.
        AddPhysicsObject(1, "obj_body");
    }
    double Fixture() { return Call("physics_fixture_create", {}); }
};

TEST_F(PhysicsBodies, DensityAndTheKinematicFlagChooseTheBodyType) {
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    // Density decides first: above 0 the body is dynamic even with the flag set, and only at
    // density 0 does the flag choose between kinematic and static.
    for (const Case c : {Case{0, false, b2_staticBody}, Case{0, true, b2_kinematicBody},
                         Case{0.5f, true, b2_dynamicBody}, Case{1, false, b2_dynamicBody}}) {
        // Each case needs a new instance, because a body that exists keeps its type when another
        // fixture is bound.
        CInstance* i = Place(1, 50, 50);
        const double f = Fixture();
        Call("physics_fixture_set_circle_shape", {f, 4});
        Call("physics_fixture_set_density", {f, c.density});
        if (c.kinematic) Call("physics_fixture_set_kinematic", {f});
        EXPECT_EQ(Call("physics_fixture_bind", {f, double(i->id)}, i), 0.0);
        ASSERT_NE(BodyOf(i), nullptr);
        EXPECT_EQ(BodyOf(i)->GetType(), c.type) << c.density << " " << c.kinematic;
    }
}

TEST_F(PhysicsBodies, AFreshDefinitionHasTheDefaultsAndASecondBindKeepsTheBodyType) {
    CInstance* i = Place(1, 50, 50);
    const double f = Fixture();
    Call("physics_fixture_set_circle_shape", {f, 4});
    Call("physics_fixture_bind", {f, double(i->id)}, i);
    // The list holds one fixture at this point, so its head is the one just bound.
    const b2Fixture* made = BodyOf(i)->GetFixtureList();
    EXPECT_FLOAT_EQ(made->GetFriction(), 0.2f);
    EXPECT_EQ(made->GetDensity(), 0.0f);
    EXPECT_EQ(made->GetRestitution(), 0.0f);
    EXPECT_TRUE(PhysicsFixture_Find(int(f))->awake);
    EXPECT_EQ(BodyOf(i)->GetType(), b2_staticBody);
    Call("physics_fixture_set_density", {f, 1});
    // The result counts up per body: 0 for the first fixture and 1 for this one. The new density
    // reaches the definition, but the body's type was settled when the first bind made it.
    EXPECT_EQ(Call("physics_fixture_bind", {f, double(i->id)}, i), 1.0);
    EXPECT_EQ(BodyOf(i)->GetType(), b2_staticBody);
}

TEST_F(PhysicsBodies, PolygonPointsMustTurnClockwiseOnScreen) {
    const double f = Fixture();
    Call("physics_fixture_set_polygon_shape", {f});
    // Going right and then down is clockwise on a screen where y grows downwards; the turn from
    // (10, 0) to (0, 10) has a cross product of +100.
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}})
        EXPECT_NO_THROW(Call("physics_fixture_add_point", {f, double(x), double(y)}));
    const double g = Fixture();
    Call("physics_fixture_set_polygon_shape", {g});
    Call("physics_fixture_add_point", {g, 0, 0});
    Call("physics_fixture_add_point", {g, 0, 10});
    // Down and then right turns the other way, with a cross product of -100. Two points make no
    // turn, so the third is the first that can be refused.
    const std::string message = ErrorOf([&] { Call("physics_fixture_add_point", {g, 10, 10}); });
    // Position 0 means that the message starts with this text; what follows it is left open.
    EXPECT_EQ(message.find("ERROR: The polygon shape for fixture " + std::to_string(int(g)) +
                           " is concave or ordered anti-clockwise"),
              0u)
        << message;
    const double c = Fixture();
    Call("physics_fixture_set_circle_shape", {c, 4});
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_add_point", {c, 1, 1}); }),
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

TEST_F(PhysicsBodies, AChainGrowsItsStorageByHalf) {
    const double f = Fixture();
    Call("physics_fixture_set_chain_shape", {f, 0});
    CPhysicsFixture* d = PhysicsFixture_Find(int(f));
    EXPECT_EQ(d->pointCapacity, 8u);
    // The ninth point no longer fits in 8, so the storage grows by 4 to 12. The zigzag in y keeps
    // the points off one straight line.
    for (int i = 0; i < 9; ++i)
        Call("physics_fixture_add_point", {f, double(i * 10), double((i % 2) * 10)});
    EXPECT_EQ(d->pointCapacity, 12u);
    CInstance* i = Place(1, 0, 0);
    EXPECT_EQ(Call("physics_fixture_bind", {f, double(i->id)}, i), 0.0);
    // A count of 9 also shows that the chain is open: the library stores a closing point as well
    // for a loop, which would make 10.
    EXPECT_EQ(static_cast<const b2ChainShape*>(BodyOf(i)->GetFixtureList()->GetShape())->m_count, 9);
}

TEST_F(PhysicsBodies, AnOffsetIsRotatedByTheInstancesAngleAndMovesTheShapeNotTheBody) {
    CInstance* i = Place(1, 100, 100);
    // Set before the bind, which uses the angle both for the offset and for the body.
    i->imageAngle = 90;
    const double f = Fixture();
    Call("physics_fixture_set_circle_shape", {f, 4});
    Call("physics_fixture_bind_ext", {f, double(i->id), 16, 0}, i);
    const b2Body* body = BodyOf(i);
    // 100 pixels at 0.1 per pixel; the offset of 16 does not show in the body's position.
    EXPECT_FLOAT_EQ(body->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 10.0f);
    // The shape sits 16 pixels above the body origin: the offset turned by
    // the instance's angle.
    const b2Vec2 centre = static_cast<const b2CircleShape*>(body->GetFixtureList()->GetShape())->m_p;
    EXPECT_NEAR(centre.x / 0.1f, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y / 0.1f, -16.0f, 1e-3f);
    // The body is turned by the same angle, so in the room the shape lies
    // at the offset turned twice: 16 pixels left of the instance.
    const b2Vec2 inRoom = body->GetWorldPoint(centre);
    EXPECT_NEAR(inRoom.x / 0.1f, 84.0f, 1e-3f);
    EXPECT_NEAR(inRoom.y / 0.1f, 100.0f, 1e-3f);
}

TEST_F(PhysicsBodies, PhySpeedCountsPixelsPerGameStep) {
    m_room.speed = 30;
    CInstance* i = Place(1, 100, 100);
    BindCircle(i, 4, 1);
    ASSERT_TRUE(Set(i, "phy_speed_x", 2));
    // 2 pixels a step at 30 steps a second is 60 pixels a second, times 0.1 is 6. Reading the
    // variable back undoes both factors.
    EXPECT_FLOAT_EQ(BodyOf(i)->GetLinearVelocity().x, 6.0f);
    EXPECT_FLOAT_EQ(float(Real(i, "phy_speed_x")), 2.0f);
    // A static body given a velocity becomes kinematic and moves.
    CInstance* wall = Place(1, 0, 0);
    // Density 0 makes the wall static, which the library would never move.
    BindBox(wall, 4, 4, 0);
    ASSERT_TRUE(Set(wall, "phy_linear_velocity_x", 30));
    EXPECT_EQ(BodyOf(wall)->GetType(), b2_kinematicBody);
    Step();
    EXPECT_GT(wall->x, 0.0f);
}

TEST_F(PhysicsBodies, ACircleFromObjectDataKeepsItsCentreOffset) {
    AddSprite(1, 16, 16);
    ObjectProperties ball;
    ball.spriteIndex = 1;
    ball.usesPhysics = true;
    ball.physics.points = {8, 8, 8, 0};
    AddObject(2, ball);
    CInstance* i = Place(2, 100, 100);
    i->imageAngle = 90;
    Instance_CreatePhysicsBody(i, World());
    // Body origin: the instance plus (8, 8) turned by the angle.
    const float a = -kPhysicsPi / 2;
    // With cosine 0 and sine -1 the origin comes out at (108, 92).
    EXPECT_NEAR(BodyOf(i)->GetPosition().x / 0.1f, 100 + 8 * std::cos(a) - 8 * std::sin(a), 1e-3);
    EXPECT_NEAR(BodyOf(i)->GetPosition().y / 0.1f, 100 + 8 * std::sin(a) + 8 * std::cos(a), 1e-3);
    // Without gravity the step should leave the body where it is, so the instance returns to (100,
    // 100) only if the turned centre offset is taken off again when its position is written back.
    Call("physics_world_gravity", {0, 0});
    Step();
    EXPECT_NEAR(i->x, 100.0f, 1e-3f);
    EXPECT_NEAR(i->y, 100.0f, 1e-3f);
}

TEST_F(PhysicsBodies, ForcesMoveOnlyDynamicBodies) {
    Call("physics_world_gravity", {0, 0});
    CInstance* ball = Place(1, 100, 100);
    BindCircle(ball, 4, 1);
    CInstance* wall = Place(1, 200, 100);
    BindBox(wall, 4, 4, 0);
    for (CInstance* i : {ball, wall}) {
        // The impulse acts along x and the force along y, so with gravity off each axis of the
        // ball's movement shows one of the two calls.
        Call("physics_apply_impulse", {i->x, i->y, 1, 0}, i);
        Call("physics_apply_force", {i->x, i->y, 0, 50}, i);
    }
    Step();
    EXPECT_GT(ball->x, 100.0f);
    EXPECT_GT(ball->y, 100.0f);
    // Compared exactly, since a static body has no movement that could bring in rounding.
    EXPECT_EQ(wall->x, 200.0f);
    EXPECT_EQ(wall->y, 100.0f);
}

// Each of these would end the process inside the library; here it is
// refused, and with the handler installed it is a runtime error.
TEST_F(PhysicsBodies, InputsTheLibraryWouldAbortOnAreRefused) {
    const double inf = INFINITY, nan = NAN;
    struct Case {
        const char* what;
        // The case gets the test object as an argument and makes its own fixtures and instances,
        // because it may be run twice and must not depend on what the first run left.
        std::function<void(PhysicsBodies*)> call;
        bool alwaysReported = false; // a message of its own besides the refusal
    };
    const Case cases[] = {
        {"negative density", [](PhysicsBodies* t) { t->Call("physics_fixture_set_density", {t->Fixture(), -1}); }},
        {"negative damping",
         [](PhysicsBodies* t) { t->Call("physics_fixture_set_linear_damping", {t->Fixture(), -0.5}); }},
        {"collinear polygon",
         [](PhysicsBodies* t) {
             const double f = t->Fixture();
             t->Call("physics_fixture_set_polygon_shape", {f});
             // Points on one line have a cross product of 0, which is not an anti-clockwise turn,
             // so adding them reports nothing. They enclose no area, and that comes out at the
             // bind.
             for (double x : {0.0, 10.0, 20.0})
                 t->Call("physics_fixture_add_point", {f, x, 0});
             t->Call("physics_fixture_set_density", {f, 1});
             CInstance* i = t->Place(1, 50, 50);
             t->Call("physics_fixture_bind", {f, double(i->id)}, i);
         }},
        {"empty polygon",
         [](PhysicsBodies* t) {
             // No point is ever added. This case reports an error even without the handler, so the
             // silent run is skipped for it.
             const double f = t->Fixture();
             t->Call("physics_fixture_set_polygon_shape", {f});
             t->Call("physics_fixture_set_density", {f, 1});
             CInstance* i = t->Place(1, 50, 50);
             t->Call("physics_fixture_bind", {f, double(i->id)}, i);
         },
         true},
        {"one-point chain",
         [](PhysicsBodies* t) {
             const double f = t->Fixture();
             t->Call("physics_fixture_set_chain_shape", {f, 1});
             // A single point makes no edge, neither for an open chain nor for a closed one.
             t->Call("physics_fixture_add_point", {f, 1, 1});
             CInstance* i = t->Place(1, 50, 50);
             t->Call("physics_fixture_bind", {f, double(i->id)}, i);
         }},
        {"zero box", [](PhysicsBodies* t) { t->Call("physics_fixture_set_box_shape", {t->Fixture(), 0, 5}); }},
        {"infinite radius",
         [inf](PhysicsBodies* t) { t->Call("physics_fixture_set_circle_shape", {t->Fixture(), inf}); }},
        {"nan position",
         [nan](PhysicsBodies* t) {
             CInstance* i = t->Place(1, nan, 50);
             t->BindCircle(i, 4);
         }},
        {"angle too large for radians",
         [](PhysicsBodies* t) {
             CInstance* i = t->Place(1, 50, 50);
             // The value is finite as a float, but times pi it is about 9.4e38, above the largest
             // float of about 3.4e38.
             i->imageAngle = 3.0e38f;
             t->BindCircle(i, 4);
         }},
        {"nan force",
         [nan](PhysicsBodies* t) {
             CInstance* i = t->Place(1, 50, 50);
             t->BindCircle(i, 4);
             t->Call("physics_apply_force", {50, 50, nan, 0}, i);
         }},
        {"inertia below the centre's share",
         [](PhysicsBodies* t) {
             // The library takes mass times the squared distance of the centre from the inertia
             // given. For mass 1 that is 100 even at a distance of 10, far above 0.5, so what is
             // left would be negative.
             CInstance* i = t->Place(1, 50, 50);
             t->BindCircle(i, 4);
             t->Call("physics_mass_properties", {1, 100, 0, 0.5}, i);
         }},
        {"joint of a body with itself",
         [](PhysicsBodies* t) {
             CInstance* i = t->Place(1, 50, 50);
             t->BindCircle(i, 4);
             t->Call("physics_joint_distance_create", {double(i->id), double(i->id), 0, 0, 10, 10, 0}, i);
         }},
        {"revolute limits the wrong way",
         [](PhysicsBodies* t) {
             CInstance* a = t->Place(1, 50, 50);
             CInstance* b = t->Place(1, 80, 50);
             t->BindCircle(a, 4);
             t->BindCircle(b, 4);
             // The limits are passed as 45 and then -45, so the lower one lies above the upper.
             t->Call("physics_joint_revolute_create",
                     {double(a->id), double(b->id), 60, 50, 45, -45, 1, 0, 0, 0, 0}, a);
         }},
        {"negative friction-joint force",
         [](PhysicsBodies* t) {
             CInstance* a = t->Place(1, 50, 50);
             CInstance* b = t->Place(1, 80, 50);
             t->BindCircle(a, 4);
             t->BindCircle(b, 4);
             // The joint itself is legal; the write of -1 that follows is what must be refused.
             const double j = t->Call("physics_joint_friction_create", {double(a->id), double(b->id), 60, 50, 1, 1, 0}, a);
             t->Call("physics_joint_set_value", {j, 24, -1});
         }},
        {"zero pulley ratio",
         [](PhysicsBodies* t) {
             CInstance* a = t->Place(1, 50, 50);
             CInstance* b = t->Place(1, 80, 50);
             t->BindCircle(a, 4);
             t->BindCircle(b, 4);
             t->Call("physics_joint_pulley_create",
                     {double(a->id), double(b->id), 50, 0, 80, 0, 0, 0, 0, 0, 0, 0}, a);
         }},
    };
    for (const Case& c : cases) {
        // Silent by default: nothing reaches the library.
        if (!c.alwaysReported) {
            EXPECT_EQ(ErrorOf([&] { c.call(this); }), "") << c.what;
        }
        // Installed and removed within each pass, so that the next case's silent run starts
        // without the handler.
        Physics_InstallAssertHandler();
        EXPECT_NE(ErrorOf([&] { c.call(this); }), "") << c.what;
        Physics_RemoveAssertHandler();
    }
    // The world must still step after all the refusals, with the bodies made along the way in it.
    Step(3);
}

// instance_change's back end: the old object's body goes and a physics
// object's instance gets a body of the new object's shape at its place.
TEST_F(PhysicsBodies, AChangedObjectTakesTheBodyOfItsNewObject) {
    AddSprite(1, 16, 16);
    ObjectProperties plain;
    plain.spriteIndex = 1;
    AddObject(2, plain);
    // Copies of the plain object keep its sprite, so the objects differ only in their physics
    // data.
    ObjectProperties ball = plain;
    ball.usesPhysics = true;
    ball.physics.points = {8, 8, 8, 0};
    AddObject(3, ball);
    ObjectProperties box = plain;
    box.usesPhysics = true;
    box.physics.shapeKind = 1;
    box.physics.points = {0, 0, 16, 0, 16, 16, 0, 16};
    AddObject(4, box);
    struct Case {
        const char* name;
        int from, to;
        bool bodyAfter;
        b2Shape::Type shape;
    };
    // In the second row the shape is not looked at, because no body is left to compare.
    const Case cases[] = {
        {"plain to physics", 2, 3, true, b2Shape::e_circle},
        {"physics to plain", 3, 2, false, b2Shape::e_circle},
        {"physics to other physics", 3, 4, true, b2Shape::e_polygon},
    };
    for (const Case& c : cases) {
        CInstance* i = Place(c.from, 40, 60);
        Instance_CreatePhysicsBody(i, World());
        // The change destroys this body, so afterwards the pointer may only be tested for null,
        // not followed.
        const b2Body* before = BodyOf(i);
        ASSERT_EQ(before != nullptr, c.from != 2) << c.name;
        // Bodies from earlier cases stay in the world, so the check is on the difference: physics
        // to plain loses one, plain to physics gains one, and physics to physics ends with the
        // same number.
        const int bodiesBefore = World()->World()->GetBodyCount();
        Instance_ChangeObject(i, c.to);
        const b2Body* after = BodyOf(i);
        ASSERT_EQ(after != nullptr, c.bodyAfter) << c.name;
        // The old body left the world; only the new one (if any) is in it.
        EXPECT_EQ(World()->World()->GetBodyCount(), bodiesBefore - (before ? 1 : 0) + (after ? 1 : 0)) << c.name;
        if (!after) continue;
        ASSERT_NE(after->GetFixtureList(), nullptr) << c.name;
        EXPECT_EQ(after->GetFixtureList()->GetType(), c.shape) << c.name;
        // With gravity off, the step only writes the body's place back to the instance, which
        // shows whether the new body was set up for (40, 60).
        Call("physics_world_gravity", {0, 0});
        Step();
        EXPECT_NEAR(i->x, 40.0f, 1e-3f) << c.name;
        EXPECT_NEAR(i->y, 60.0f, 1e-3f) << c.name;
    }
}

} // namespace
