// The solver's motion: free fall, walls, a fluid in a box, viscosity,
// repeatability, and the grid's neighbour pairs.
#include "physics/fluid/PhysicsParticlesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>

namespace {

constexpr float kDt = 1.0f / 60.0f;

ParticleDefinition Water(float x, float y, float vx = 0, float vy = 0, uint32_t flags = 0) {
    ParticleDefinition d;
    d.flags = flags;
    d.position.Set(x, y);
    d.velocity.Set(vx, vy);
    return d;
}

// A closed static box of walls 1 m thick around the inside (0, 0) - (w, h).
b2Body* MakeBox(b2World* world, float w, float h) {
    b2BodyDef def;
    b2Body* body = world->CreateBody(&def);
    b2PolygonShape wall;
    wall.SetAsBox(w / 2 + 1, 0.5f, b2Vec2(w / 2, -0.5f), 0);
    body->CreateFixture(&wall, 0);
    wall.SetAsBox(w / 2 + 1, 0.5f, b2Vec2(w / 2, h + 0.5f), 0);
    body->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, h / 2 + 1, b2Vec2(-0.5f, h / 2), 0);
    body->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, h / 2 + 1, b2Vec2(w + 0.5f, h / 2), 0);
    body->CreateFixture(&wall, 0);
    return body;
}

// 400 particles of radius 0.1 as a 10 x 40 column at the box's left.
void PourColumn(IParticleSolver* s, uint32_t flags = 0) {
    s->Settings().radius = 0.1f;
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 10; ++column)
            s->Create(Water(0.15f + 0.15f * float(column), 5.9f - 0.15f * float(row), 0, 0, flags));
}

TEST_F(PhysicsParticles, AFreeParticleFollowsTheExactFall) {
    auto s = ParticleSolver_Create();
    s->Create(Water(1, 2, 3, -4));
    const b2Vec2 g(0.5f, 9.8f);
    for (int step = 1; step <= 120; ++step) {
        s->Step(kDt, g, nullptr);
        const float t = float(step) * kDt;
        EXPECT_NEAR(s->Positions()[0].x, 1 + 3 * t + 0.5f * g.x * t * t, 1e-4) << step;
        EXPECT_NEAR(s->Positions()[0].y, 2 - 4 * t + 0.5f * g.y * t * t, 1e-4) << step;
    }
    // The gravity scale scales the fall.
    auto half = ParticleSolver_Create();
    half->Settings().gravityScale = 0.5f;
    half->Create(Water(0, 0));
    for (int step = 0; step < 60; ++step)
        half->Step(kDt, b2Vec2(0, 10), nullptr);
    EXPECT_NEAR(half->Positions()[0].y, 2.5f, 1e-4);
}

TEST_F(PhysicsParticles, WallParticlesNeverMove) {
    auto s = ParticleSolver_Create();
    s->Settings().radius = 0.1f;
    // A floor of walls two rows deep and water falling onto it and pushing at it.
    for (int i = 0; i < 160; ++i)
        s->Create(Water(0.1f * float(i / 2), 3.0f + 0.1f * float(i % 2), 0, 0, kParticleWall));
    for (int i = 0; i < 60; ++i)
        s->Create(Water(1.0f + 0.15f * float(i % 10), 2.8f - 0.15f * float(i / 10), 0.5f, 0));
    std::vector<b2Vec2> walls(s->Positions(), s->Positions() + 160);
    for (int step = 0; step < 200; ++step)
        s->Step(kDt, b2Vec2(0, 10), nullptr);
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(s->Positions()[i].x, walls[size_t(i)].x) << i;
        EXPECT_EQ(s->Positions()[i].y, walls[size_t(i)].y) << i;
    }
    // The water rests on them rather than falling through: what is below
    // them ran off the floor's ends.
    int above = 0;
    for (int i = 160; i < s->Count(); ++i) {
        const b2Vec2 p = s->Positions()[i];
        if (p.y < 3.0f) ++above;
        else EXPECT_TRUE(p.x < 0.0f || p.x > 7.9f) << i << ": " << p.x << ", " << p.y;
    }
    EXPECT_GT(above, 30);
}

TEST_F(PhysicsParticles, WaterInAClosedBoxStaysInsideAndSpreadsOverTheFloor) {
    b2World world(b2Vec2(0, 10));
    MakeBox(&world, 6, 6);
    auto s = ParticleSolver_Create();
    PourColumn(s.get());
    ASSERT_EQ(s->Count(), 400);
    for (int step = 0; step < 300; ++step)
        s->Step(kDt, world.GetGravity(), &world);
    float left = 1e9f, right = -1e9f, top = 1e9f;
    for (int i = 0; i < s->Count(); ++i) {
        const b2Vec2 p = s->Positions()[i];
        EXPECT_TRUE(p.x > 0 && p.x < 6 && p.y > 0 && p.y < 6) << i << ": " << p.x << ", " << p.y;
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
    }
    // The column (1.5 m wide, 6 m tall) has become a layer across the floor.
    EXPECT_LT(left, 0.5f);
    EXPECT_GT(right, 5.5f);
    EXPECT_GT(top, 4.0f);
}

// The spread of the particles' velocities about their mean.
float VelocitySpread(const IParticleSolver& s) {
    b2Vec2 mean(0, 0);
    for (int i = 0; i < s.Count(); ++i)
        mean += s.Velocities()[i];
    mean *= 1.0f / float(s.Count());
    float sum = 0;
    for (int i = 0; i < s.Count(); ++i)
        sum += (s.Velocities()[i] - mean).LengthSquared();
    return std::sqrt(sum / float(s.Count()));
}

TEST_F(PhysicsParticles, ViscousParticlesLoseRelativeVelocityFasterThanWater) {
    float spread[2] = {};
    for (int viscous = 0; viscous < 2; ++viscous) {
        auto s = ParticleSolver_Create();
        s->Settings().radius = 0.1f;
        // A sheared block: each row moves along x the other way from the one above.
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
                s->Create(Water(0.15f * float(column), 0.15f * float(row), row % 2 ? 1.0f : -1.0f, 0,
                                viscous ? kParticleViscous : 0));
        for (int step = 0; step < 20; ++step)
            s->Step(kDt, b2Vec2(0, 0), nullptr);
        spread[viscous] = VelocitySpread(*s);
    }
    EXPECT_LT(spread[1], 0.75f * spread[0]);
}

TEST_F(PhysicsParticles, TwoRunsGiveTheSameBits) {
    std::vector<uint8_t> runs[2];
    for (auto& run : runs) {
        b2World world(b2Vec2(0, 10));
        MakeBox(&world, 6, 6);
        auto s = ParticleSolver_Create();
        PourColumn(s.get());
        s->Create(Water(3, 1, 0, 0, kParticleViscous));
        for (int step = 0; step < 120; ++step) {
            if (step == 60) s->Destroy(17);
            s->Step(kDt, world.GetGravity(), &world);
        }
        const size_t n = size_t(s->Count()) * sizeof(b2Vec2);
        run.resize(2 * n);
        std::memcpy(run.data(), s->Positions(), n);
        std::memcpy(run.data() + n, s->Velocities(), n);
    }
    EXPECT_EQ(runs[0].size(), 2 * 400 * sizeof(b2Vec2));
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(PhysicsParticles, AWorldHoldsNoMoreThanItsHardLimitWhateverItsMaximum) {
    auto s = ParticleSolver_Create();
    s->Settings().maxCount = kParticleHardLimit + 100;
    for (int i = 0; i < kParticleHardLimit; ++i)
        ASSERT_EQ(s->Create(Water(float(i % 1000), float(i / 1000))), i);
    EXPECT_EQ(s->Create(Water(0, 0)), -1);
    ParticleGroupDefinition group;
    b2CircleShape circle;
    circle.m_radius = 3;
    group.shape = &circle;
    // The group is made with the particles that fit: none.
    const ParticleGroupHandle full = s->CreateGroup(group);
    ASSERT_NE(full, 0u);
    ParticleGroupState state;
    ASSERT_TRUE(s->GetGroup(full, &state));
    EXPECT_EQ(state.last - state.first, 0);
    EXPECT_EQ(s->Count(), kParticleHardLimit);
}

// The finder, as the solver calls it, noting the most pairs and the most
// room it held.
size_t g_mostPairs = 0, g_mostRoom = 0;
void CountingFinder(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out) {
    ParticlePairs_Grid(positions, n, distance, out);
    g_mostPairs = std::max(g_mostPairs, out->size());
    g_mostRoom = std::max(g_mostRoom, out->capacity());
}

TEST_F(PhysicsParticles, ACrowdAtOneSpotCostsPairsInProportionToItsCount) {
    // k particles at one point (and a second crowd in the next cell) held
    // k x k pairs: 8,000 took 1.28 GB and seconds a step.
    for (const int k : {500, 3000}) {
        SCOPED_TRACE(k);
        g_mostPairs = g_mostRoom = 0;
        auto s = ParticleSolver_Create(CountingFinder);
        s->Settings().radius = 0.1f;
        for (int i = 0; i < k; ++i)
            s->Create(Water(1.0f, 1.0f));
        for (int i = 0; i < k / 2; ++i)
            s->Create(Water(1.25f, 1.0f));
        const size_t n = size_t(s->Count());
        // Each particle tries at most a window of its own cell and of each of
        // the two neighbouring runs after it.
        const size_t bound = n * 3 * kParticlePairWindow;
        for (int step = 0; step < 3; ++step)
            s->Step(kDt, b2Vec2(0, 10), nullptr);
        EXPECT_GT(g_mostPairs, n * kParticlePairWindow / 2);
        EXPECT_LE(g_mostPairs, bound);
        EXPECT_LE(g_mostRoom, 2 * bound);
        // The crowd still parts.
        float spread = 0.0f;
        for (int i = 0; i < s->Count(); ++i)
            spread = std::max(spread, (s->Positions()[i] - b2Vec2(1.0f, 1.0f)).Length());
        EXPECT_GT(spread, 0.05f);
    }
}

TEST_F(PhysicsParticles, APilePastTheStepsPairLimitKeepsNoMoreThanIt) {
    // 300,000 particles at one point ask for 32 pairs each, 9.6 million:
    // the step keeps the limit and holds no more room than it.
    const std::vector<b2Vec2> pile(300000, b2Vec2(0.5f, 0.5f));
    std::vector<ParticlePair> pairs;
    ParticlePairs_Grid(pile.data(), int(pile.size()), 0.2f, &pairs);
    EXPECT_GE(pairs.size(), kParticlePairLimit);
    EXPECT_LT(pairs.size(), kParticlePairLimit + 3 * kParticlePairWindow);
    EXPECT_LE(pairs.capacity(), kParticlePairLimit + 3 * kParticlePairWindow);
    // The pairs kept are real ones, each once.
    for (size_t i = 0; i < pairs.size(); i += 4099) {
        EXPECT_NE(pairs[i].a, pairs[i].b);
        EXPECT_LT(size_t(pairs[i].a), pile.size());
        EXPECT_LT(size_t(pairs[i].b), pile.size());
    }
}

TEST_F(PhysicsParticles, AGroupIsLaidOnALatticeInItsOwnFrame) {
    auto s = ParticleSolver_Create();
    s->Settings().radius = 0.1f;
    const float stride = 0.75f * 0.2f;
    b2PolygonShape box;
    box.SetAsBox(1.0f, 0.5f);
    const struct {
        float x, y, angle;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {1.03f, -2.01f, 0.0f}, {3.0f, 4.0f, 0.7853982f}, {-1.07f, 0.4f, -1.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ParticleGroupDefinition group;
        group.shape = &box;
        group.position.Set(c.x, c.y);
        group.angle = c.angle;
        const ParticleGroupHandle handle = s->CreateGroup(group);
        ParticleGroupState state;
        ASSERT_TRUE(s->GetGroup(handle, &state));
        // As many as the box's own lattice holds, whatever the turn: 13
        // columns (-6 to 6 strides) and 7 rows (-3 to 3) in its 2 x 1 metres.
        EXPECT_EQ(state.last - state.first, 13 * 7);
        const b2Transform xf(group.position, b2Rot(c.angle));
        for (int i = state.first; i < state.last; ++i) {
            const b2Vec2 local = b2MulT(xf, s->Positions()[i]);
            EXPECT_NEAR(local.x / stride, std::round(local.x / stride), 1e-3) << i;
            EXPECT_NEAR(local.y / stride, std::round(local.y / stride), 1e-3) << i;
        }
    }
}

TEST_F(PhysicsParticles, JoinedGroupsCombineTheirFlags) {
    auto s = ParticleSolver_Create();
    s->Settings().radius = 0.1f;
    b2CircleShape circle;
    circle.m_radius = 0.3f;
    ParticleGroupDefinition group;
    group.shape = &circle;
    group.groupFlags = 1;
    const ParticleGroupHandle a = s->CreateGroup(group);
    group.groupFlags = 6;
    group.position.Set(2.0f, 0.0f);
    const ParticleGroupHandle b = s->CreateGroup(group);
    ASSERT_TRUE(s->JoinGroups(a, b));
    ParticleGroupState state;
    ASSERT_TRUE(s->GetGroup(a, &state));
    EXPECT_EQ(state.groupFlags, 7u);
    EXPECT_FALSE(s->GetGroup(b, &state));
}

TEST_F(PhysicsParticles, TheGridFindsExactlyTheCloseNeighboursInAnOrderItsHistoryDoesNotChange) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(-3, 3);
    std::vector<b2Vec2> points;
    for (int i = 0; i < 600; ++i)
        points.emplace_back(across(random), across(random));
    // Some share a place, some sit on cell edges.
    points.push_back(points[0]);
    points.emplace_back(0.5f, 0.5f);
    points.emplace_back(0.5f, 0.25f);
    const float distance = 0.25f;
    std::set<std::pair<int, int>> all;
    for (int a = 0; a < int(points.size()); ++a)
        for (int b = a + 1; b < int(points.size()); ++b)
            if ((points[size_t(b)] - points[size_t(a)]).LengthSquared() < distance * distance) all.insert({a, b});
    ASSERT_GT(all.size(), 100u);

    // The grid starts its sort from the order of its last call: what came
    // before must not change the pairs or their order.
    std::vector<b2Vec2> nudged = points, shuffled = points, fewer(points.begin(), points.begin() + 10);
    for (b2Vec2& p : nudged)
        p += b2Vec2(0.01f, -0.02f);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (b2Vec2& p : shuffled)
        p = b2Vec2(p.y * 2.0f, p.x);
    const struct {
        const char* before;
        const std::vector<b2Vec2>* history;
    } cases[] = {{"nothing", nullptr}, {"the same points", &points}, {"the points nudged", &nudged},
                 {"a shuffled set", &shuffled}, {"fewer points", &fewer}};
    std::vector<ParticlePair> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        std::vector<ParticlePair> pairs;
        if (c.history) ParticlePairs_Grid(c.history->data(), int(c.history->size()), distance, &pairs);
        ParticlePairs_Grid(points.data(), int(points.size()), distance, &pairs);
        std::set<std::pair<int, int>> grid;
        for (const ParticlePair& p : pairs) {
            EXPECT_TRUE(grid.insert({std::min(p.a, p.b), std::max(p.a, p.b)}).second) << "pair twice";
            EXPECT_GT(p.weight, 0.0f);
        }
        EXPECT_EQ(grid, all);
        if (first.empty()) {
            first = pairs;
            continue;
        }
        ASSERT_EQ(pairs.size(), first.size());
        EXPECT_EQ(std::memcmp(pairs.data(), first.data(), pairs.size() * sizeof(ParticlePair)), 0);
    }
}

} // namespace
