// Collision categories and the contacts of a step turned into events.
#include "physics/PhysicsTestFixture.h"

#include "assets/header/GameHeader.h"

namespace {

class PhysicsContacts : public PhysicsFixture {
protected:
    // Objects 1 and 2 collide with each other; 3 has no collision event.
    void TwoPartners() {
        AddPhysicsObject(1, "obj_a");
        AddPhysicsObject(2, "obj_b");
        AddPhysicsObject(3, "obj_c");
        Record(1, kEventCollision, 2);
        Record(2, kEventCollision, 1);
    }
    // A resting box (density 1) on a static ground box, touching.
    std::pair<CInstance*, CInstance*> BoxOnGround() {
        CInstance* ground = Place(2, 100, 100);
        BindBox(ground, 50, 5, 0);
        CInstance* box = Place(1, 100, 100 - 5 - 5);
        BindBox(box, 5, 5, 1);
        return {box, ground};
    }
};

TEST_F(PhysicsContacts, PartnersTakeTwoSlotsWithEachOthersBitsAndOthersPassThrough) {
    TwoPartners();
    CInstance* a = Place(1, 100, 100);
    CInstance* b = Place(2, 100, 200);
    CInstance* c = Place(3, 100, 50);
    BindCircle(a, 8);
    BindBox(b, 50, 5, 0);
    BindCircle(c, 8);
    const CPhysicsObject* oa = PhysicsObject_Of(a);
    const CPhysicsObject* ob = PhysicsObject_Of(b);
    ASSERT_GE(oa->categorySlot, 0);
    ASSERT_GE(ob->categorySlot, 0);
    ASSERT_NE(oa->categorySlot, ob->categorySlot);
    const PhysicsCategorySlot& sa = World()->categories[oa->categorySlot];
    const PhysicsCategorySlot& sb = World()->categories[ob->categorySlot];
    EXPECT_EQ(sa.mask & sb.bit, sb.bit);
    EXPECT_EQ(sb.mask & sa.bit, sa.bit);
    EXPECT_EQ(PhysicsObject_Of(c)->categorySlot, -1);
    const b2Fixture* fc = BodyOf(c)->GetFixtureList();
    EXPECT_EQ(b2compat::Category(fc), 0u);
    EXPECT_EQ(b2compat::Mask(fc), 0u);
    // a lands on b; c falls through b.
    Step(120);
    EXPECT_LT(a->y, 200.0f);
    EXPECT_GT(c->y, 220.0f);
}

TEST_F(PhysicsContacts, AChildWithAsManyPartnersAsItsParentSharesTheParentsSlot) {
    AddPhysicsObject(1, "obj_parent");
    AddPhysicsObject(2, "obj_child", 1);
    AddPhysicsObject(3, "obj_wall");
    Record(1, kEventCollision, 3);
    Record(2, kEventCollision, 3);
    Record(3, kEventCollision, 1);
    const int parentSlot = World()->AssignCategory(1);
    EXPECT_EQ(World()->AssignCategory(2), parentSlot);
    EXPECT_NE(World()->AssignCategory(3), parentSlot);
}

TEST_F(PhysicsContacts, The33rdCategoryIsAnErrorAndTheFixtureCollidesWithNothing) {
    // 33 objects, each colliding with object 0.
    AddPhysicsObject(0, "obj_hub");
    for (int i = 1; i <= 33; ++i) {
        AddPhysicsObject(i, ("obj_" + std::to_string(i)).c_str());
        Record(i, kEventCollision, 0);
    }
    for (int i = 0; i < 32; ++i)
        ASSERT_GE(World()->AssignCategory(i), 0) << i;
    const std::string message = ErrorOf([&] { World()->AssignCategory(32); });
    EXPECT_EQ(message.find("Unable to assign a collision category for object obj_32.\nConsider using parenting"),
              0u)
        << message;
    Error_Suppressed = true;
    EXPECT_EQ(World()->AssignCategory(33), -1);
    Error_Suppressed = false;
    Error_Pending = false;
}

TEST_F(PhysicsContacts, ASensorReportsWhenTheOverlapBeginsAndNotWhileItLasts) {
    TwoPartners();
    CInstance* ground = Place(2, 100, 100);
    BindBox(ground, 50, 20, 0);
    CInstance* sensor = Place(1, 100, 100);
    Call("physics_world_gravity", {0, 0});
    BindCircle(sensor, 8, 1, true);
    Step();
    EXPECT_EQ(Raised().size(), 2u);
    Step(5);
    EXPECT_EQ(Raised().size(), 2u);
}

TEST_F(PhysicsContacts, ACollisionQueriedInsideItsEventGivesItsPointsAndNothingOutside) {
    TwoPartners();
    std::vector<double> counts, xs, xs0, missing;
    eventlog::TheLog().onRaise = [&](CInstance* self) {
        if (self->objectIndex != 1) return;
        counts.push_back(Real(self, "phy_collision_points"));
        xs0.push_back(Real(self, "phy_collision_x", 0));
        xs.push_back(Real(self, "phy_collision_x", 1));
        missing.push_back(double(Get(self, "phy_collision_x", 2).Kind() == RValueKind::Unset));
    };
    auto [box, ground] = BoxOnGround();
    Step(10);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 2.0);
    // The two points are the box's bottom corners.
    EXPECT_NEAR(std::min(xs0.back(), xs.back()), 95.0, 0.5);
    EXPECT_NEAR(std::max(xs0.back(), xs.back()), 105.0, 0.5);
    EXPECT_EQ(missing.back(), 1.0);
    EXPECT_EQ(Real(box, "phy_collision_points"), 0.0);
    (void)ground;
}

TEST_F(PhysicsContacts, DestroyingAInItsEventStillRunsBsEventWithA) {
    TwoPartners();
    CInstance* first = nullptr;
    eventlog::TheLog().onRaise = [&first](CInstance* self) {
        if (first) return;
        first = self;
        self->instanceFlags |= kInstanceFlagDestroyed;
    };
    auto [box, ground] = BoxOnGround();
    Step();
    ASSERT_EQ(Raised().size(), 2u);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(Raised()[1].instanceId, first->id);
    // Before the next step the destroyed instance loses its body.
    Step();
    EXPECT_EQ(PhysicsObject_Of(first), nullptr);
    EXPECT_NE(PhysicsObject_Of(first == box ? ground : box), nullptr);
    EXPECT_EQ(Raised().size(), 2u);
}

TEST_F(PhysicsContacts, AFixtureRemovedInItsOwnEventRaisesNoFurtherEvents) {
    TwoPartners();
    // Two fixtures on the box touch the ground: two entries for one pair of
    // instances. The first event removes both.
    CInstance* ground = Place(2, 100, 100);
    BindBox(ground, 50, 5, 0);
    CInstance* box = Place(1, 100, 90);
    BindBox(box, 5, 5, 1);
    const double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {f, 5, 5});
    Call("physics_fixture_set_density", {f, 1});
    Call("physics_fixture_bind_ext", {f, double(box->id), 20, 0}, box);
    eventlog::TheLog().onRaise = [&](CInstance* self) {
        if (self == box) {
            Call("physics_remove_fixture", {double(box->id), 0}, box);
            Call("physics_remove_fixture", {double(box->id), 1}, box);
        }
    };
    Step();
    // One entry's two events; the other entry lost its fixture.
    EXPECT_EQ(Raised().size(), 2u);
    EXPECT_EQ(BodyOf(box)->GetFixtureList(), nullptr);
}

// However many entries a step records, each touching pair is one entry that
// holds the manifold of every sub-step it touched in: 30 boxes resting apart
// on one ground, three sub-steps a game step.
TEST_F(PhysicsContacts, EachTouchingPairIsOneEntryHoldingEverySubStepsManifolds) {
    TwoPartners();
    CInstance* ground = Place(2, 500, 100);
    BindBox(ground, 480, 5, 0);
    constexpr int kBoxes = 30;
    for (int i = 0; i < kBoxes; ++i)
        BindBox(Place(1, 40.0f + float(i) * 30.0f, 90), 5, 5, 1);
    Step(2);
    World()->updateSpeed = 180;
    std::vector<double> points;
    eventlog::TheLog().onRaise = [&](CInstance* self) {
        if (self->objectIndex == 1) points.push_back(Real(self, "phy_collision_points"));
    };
    Raised().clear();
    Step();
    EXPECT_EQ(Raised().size(), 2u * kBoxes);
    ASSERT_EQ(points.size(), size_t(kBoxes));
    // Two corners in each of three sub-steps.
    for (double p : points)
        EXPECT_EQ(p, 6.0);
    EXPECT_EQ(World()->ContactCount(), 0);
    (void)ground;
}

// Bodies bound by script to instances of objects that are not physics
// objects: only the header's collision-pair feature bit lists their
// collision events as pairs, so without it they meet nothing.
struct PairFeatureCase {
    const char* name;
    uint64_t features;
    bool collides;
};

class PhysicsPairFeature : public PhysicsFixture, public ::testing::WithParamInterface<PairFeatureCase> {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        m_features = Game_Header().featureFlags;
    }
    void TearDown() override {
        Game_Header().featureFlags = m_features;
        PhysicsFixture::TearDown();
    }
    uint64_t m_features = 0;
};

TEST_P(PhysicsPairFeature, ScriptBoundBodiesMeetOnlyWhenCollisionPairsAreListed) {
    const PairFeatureCase& c = GetParam();
    Game_Header().featureFlags = c.features;
    AddObject(1, ObjectProperties{});
    AddObject(2, ObjectProperties{});
    Record(1, kEventCollision, 2);
    Record(2, kEventCollision, 1);
    ASSERT_EQ(CollisionPairs_Count(), c.collides ? 1 : 0);
    CInstance* ground = Place(2, 100, 200);
    BindBox(ground, 50, 5, 0);
    CInstance* ball = Place(1, 100, 100);
    BindCircle(ball, 8);
    Step(120);
    if (c.collides) {
        EXPECT_LT(ball->y, 200.0f);
        EXPECT_FALSE(Raised().empty());
    } else {
        EXPECT_GT(ball->y, 220.0f);
        EXPECT_TRUE(Raised().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(HeaderFeature, PhysicsPairFeature,
                         ::testing::Values(PairFeatureCase{"Clear", 0, false},
                                           PairFeatureCase{"Set", kFeatureCollisionPairs, true},
                                           PairFeatureCase{"OthersSetOnly", ~kFeatureCollisionPairs, false}),
                         [](const ::testing::TestParamInfo<PairFeatureCase>& info) { return std::string(info.param.name); });

} // namespace
