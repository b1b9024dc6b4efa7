// The world's game step: sub-steps, the copy of bodies into instances, the
// room speed 0 case, and free fall against a raw library replica.
#include "physics/PhysicsTestFixture.h"

#include <cmath>

namespace {

// Checks how one game step of the physics world is cut into sub-steps and how body positions and
// angles come back to the instances. The first tests call Update with chosen speeds and read
// lastStepTimes, the list of sub-step lengths from the latest call. The rest cover cases where
// nothing may move, the conversion of angles and the mapping of debug drawing bits. At the end a
// ball and ground made from object data run in lockstep with the same scene in a bare b2World, and
// their positions must match exactly up to and beyond the landing.
class PhysicsWorldStep : public PhysicsFixture {};

TEST_F(PhysicsWorldStep, EachGameStepSimulatesOneRoomStepInSubStepsOfTheUpdateRate) {
    struct Case {
        int updateSpeed, roomSpeed;
        std::vector<float> steps;
    };
    // A game step lasts 1 / roomSpeed and is filled with steps of 1 / updateSpeed, the last one
    // cut to the remainder. For 100 and 30, three steps of 0.01 leave 0.0333 - 0.03 = 1/300. For
    // 45 and 60 the game step is shorter than one library step, so a single step of 1/60 remains.
    const Case cases[] = {
        {60, 60, {1.0f / 60}},
        {60, 15, {1.0f / 60, 1.0f / 60, 1.0f / 60, 1.0f / 60}},
        {45, 60, {1.0f / 60}},
        {100, 30, {1.0f / 100, 1.0f / 100, 1.0f / 100, 1.0f / 300}},
    };
    for (const Case& c : cases) {
        World()->updateSpeed = c.updateSpeed;
        World()->Update(c.roomSpeed, false);
        ASSERT_EQ(World()->lastStepTimes.size(), c.steps.size()) << c.updateSpeed << "/" << c.roomSpeed;
        float total = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_NEAR(World()->lastStepTimes[i], c.steps[i], 1e-6f) << c.updateSpeed << "/" << c.roomSpeed;
            total += World()->lastStepTimes[i];
        }
        EXPECT_NEAR(total, 1.0f / float(c.roomSpeed), 1e-6f);
    }
}

TEST_F(PhysicsWorldStep, AnAbsurdUpdateSpeedIsHeldToAThousandStepsAGameStep) {
    World()->updateSpeed = 2000000000;
    // A room speed of 1 makes the game step a whole second, which would otherwise ask for two
    // billion sub-steps.
    World()->Update(1, false);
    EXPECT_EQ(World()->lastStepTimes.size(), size_t(kPhysicsMaxSubSteps));
}

TEST_F(PhysicsWorldStep, ARoomSpeedOfZeroOrLessLeavesBodiesAndInstancesAlone) {
    AddPhysicsObject(1);
    CInstance* ball = Place(1, 100, 50);
    BindCircle(ball, 8);
    for (int speed : {0, -30}) {
        World()->Update(speed, false);
        EXPECT_TRUE(World()->lastStepTimes.empty());
        EXPECT_EQ(ball->y, 50.0f);
        // 50 pixels at a scale of 0.1 are 5 library units.
        EXPECT_EQ(BodyOf(ball)->GetPosition().y, 5.0f);
    }
    // At the room's normal speed the same ball falls, so it was the speed that held it before.
    Step();
    EXPECT_GT(ball->y, 50.0f);
}

TEST_F(PhysicsWorldStep, AnImageAngleOf90IsALibraryAngleOfMinusHalfPiAndComesBack) {
    AddPhysicsObject(1);
    CInstance* box = Place(1, 40, 40);
    box->imageAngle = 90;
    BindBox(box, 8, 4, 0); // static: it does not turn
    EXPECT_FLOAT_EQ(BodyOf(box)->GetAngle(), -kPhysicsPi / 2);
    // Clears the instance's own angle, so the 90 read after the step can only have come from the
    // body.
    box->imageAngle = 0;
    Step();
    EXPECT_FLOAT_EQ(box->imageAngle, 90.0f);
    // phy_rotation is in degrees but keeps the library's sign, opposite to imageAngle.
    EXPECT_FLOAT_EQ(float(Real(box, "phy_rotation")), -90.0f);
}

TEST_F(PhysicsWorldStep, APausedWorldStandsStill) {
    AddPhysicsObject(1);
    CInstance* ball = Place(1, 100, 50);
    BindCircle(ball, 8);
    Call("physics_pause_enable", {1});
    Step(5);
    EXPECT_EQ(ball->y, 50.0f);
    Call("physics_pause_enable", {0});
    Step();
    EXPECT_GT(ball->y, 50.0f);
}

TEST_F(PhysicsWorldStep, DebugDrawingTakesShapesJointsCentresBoxesAndPairsOnly) {
    struct Case {
        uint32_t script, library;
    };
    // The two sides number their bits differently: the script's 4 means centres of mass, while the
    // library's 4 is the box bit. Bits 16 and 32 have no counterpart and are dropped, also when
    // every bit is set.
    const Case cases[] = {
        {1 | 2, b2Draw::e_shapeBit | b2Draw::e_jointBit},
        {4, b2Draw::e_centerOfMassBit},
        {8, b2Draw::e_aabbBit},
        {64, b2Draw::e_pairBit},
        {16 | 32, 0},
        {0xFFFFFFFFu, b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_centerOfMassBit | b2Draw::e_aabbBit |
                          b2Draw::e_pairBit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Physics_DebugDrawFlags(c.script), c.library) << c.script;
}

// The room of the sample: a static ground and a dynamic ball made from
// object data, against the same scene built on the library alone.
class PhysicsAcceptance : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        AddSprite(1, 16, 16);
        ObjectProperties ground;
        ground.spriteIndex = 1;
        ground.usesPhysics = true;
        ground.physics.shapeKind = 1;
        // A box of 320 by 16 pixels, which is 32 by 1.6 in library units, the corners the replica
        // uses.
        ground.physics.points = {0, 0, 320, 0, 320, 16, 0, 16};
        // Density 0 makes the body static.
        ground.physics.density = 0;
        ground.physics.friction = 0.5f;
        ground.physics.restitution = 0;
        AddObject(1, ground);
        ObjectProperties ball;
        ball.spriteIndex = 1;
        ball.usesPhysics = true;
        ball.physics.shapeKind = 0;
        ball.physics.points = {8, 8, 8, 0}; // centre (8, 8), radius 8
        ball.physics.density = 1;
        ball.physics.restitution = 0.2f;
        ball.physics.friction = 0.5f;
        // The free fall formula in the test leaves out damping, so it must be 0 here.
        ball.physics.linearDamping = 0;
        ball.physics.angularDamping = 0;
        AddObject(2, ball);
        // Recorded before the bodies are made, because a fixture gets its collision category from
        // its object's collision events.
        Record(1, kEventCollision, 2);
        Record(2, kEventCollision, 1);
        m_ground = Place(1, 0, 200);
        m_ball = Place(2, 152, 20);
        Instance_CreatePhysicsBody(m_ground, World());
        Instance_CreatePhysicsBody(m_ball, World());
    }
    CInstance* m_ground = nullptr;
    CInstance* m_ball = nullptr;
};

TEST_F(PhysicsAcceptance, BodiesFollowTheLibraryExactlyFallFreelyAndRaiseOneEventASide) {
    ASSERT_NE(BodyOf(m_ball), nullptr);
    ASSERT_NE(BodyOf(m_ground), nullptr);
    EXPECT_EQ(BodyOf(m_ball)->GetType(), b2_dynamicBody);
    EXPECT_EQ(BodyOf(m_ground)->GetType(), b2_staticBody);

    // The replica, built in the same order from the same numbers.
    b2World raw(b2Vec2(0, 10));
    b2BodyDef groundDef;
    groundDef.position.Set(0.0f, 20.0f);
    b2Body* ground = raw.CreateBody(&groundDef);
    b2PolygonShape groundShape;
    const b2Vec2 corners[] = {{0, 0}, {32, 0}, {32, 1.6f}, {0, 1.6f}};
    groundShape.Set(corners, 4);
    b2FixtureDef groundFixture;
    groundFixture.shape = &groundShape;
    groundFixture.friction = 0.5f;
    ground->CreateFixture(&groundFixture);
    b2BodyDef ballDef;
    ballDef.type = b2_dynamicBody;
    // Spelled out as the same float operations instead of 16 and 2.8, since the comparisons below
    // are exact and a different rounding would fail them.
    ballDef.position.Set(152.0f * 0.1f - -8.0f * 0.1f, 20.0f * 0.1f - -8.0f * 0.1f);
    b2Body* ball = raw.CreateBody(&ballDef);
    b2CircleShape ballShape;
    ballShape.m_radius = 0.8f;
    b2FixtureDef ballFixture;
    ballFixture.shape = &ballShape;
    ballFixture.density = 1;
    ballFixture.restitution = 0.2f;
    ballFixture.friction = 0.5f;
    ball->CreateFixture(&ballFixture);

    const float y0 = m_ball->y;
    EXPECT_FLOAT_EQ(BodyOf(m_ball)->GetPosition().y, ball->GetPosition().y);
    int firstContact = -1;
    std::vector<eventlog::Raised> firstEvents;
    double v = 0, fall = 0; // the discrete free fall: v += g dt, y += v dt
    // After n steps the ball has fallen n(n + 1) / 720 units. It has about 16.4 to go, from 2.8 to
    // 19.2, and gets there after some 108 steps, so 120 include the landing.
    for (int step = 1; step <= 120; ++step) {
        // The log keeps growing, so the events of this step are those past the old size.
        const size_t before = Raised().size();
        Step();
        // The 10 velocity and 10 position iterations must equal those of the world's own step, or
        // the two would drift apart after contact.
        raw.Step(1.0f / 60, 10, 10);
        raw.ClearForces();
        ASSERT_EQ(BodyOf(m_ball)->GetPosition().x, ball->GetPosition().x) << step;
        ASSERT_EQ(BodyOf(m_ball)->GetPosition().y, ball->GetPosition().y) << step;
        ASSERT_EQ(BodyOf(m_ball)->GetAngle(), ball->GetAngle()) << step;
        // The instance sits at the body less the circle's centre.
        EXPECT_FLOAT_EQ(m_ball->y, ball->GetPosition().y / 0.1f - 8.0f);
        // Velocity is advanced before position, as in the library. The first step gives v = 0.1667
        // and a fall of 0.00278 units, or 0.0278 pixels.
        v += 10.0 / 60;
        fall += v / 60;
        if (firstContact < 0 && Raised().size() > before) {
            firstContact = step;
            firstEvents.assign(Raised().begin() + long(before), Raised().end());
        }
        // Tested after firstContact is set, so the landing step itself is no longer held to free
        // fall.
        if (firstContact < 0) {
            EXPECT_NEAR(m_ball->y, y0 + fall / 0.1, 1e-4) << step;
        }
    }
    ASSERT_GT(firstContact, 0);
    ASSERT_EQ(firstEvents.size(), 2u);
    const eventlog::Raised ballEvent{kEventCollision, 1, m_ball->id};
    const eventlog::Raised groundEvent{kEventCollision, 2, m_ground->id};
    // Either side may come first; what counts is one event for each.
    EXPECT_TRUE((firstEvents[0] == ballEvent && firstEvents[1] == groundEvent) ||
                (firstEvents[0] == groundEvent && firstEvents[1] == ballEvent))
        << firstEvents[0] << firstEvents[1];
    EXPECT_GT(m_ball->y, y0);
}

} // namespace
