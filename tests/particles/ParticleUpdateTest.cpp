// Making and advancing particles: ageing with death and step spawning,
// speed, gravity, colour and alpha over life, emitter regions, and the
// bounds on spawning chains and system size.

#include "ParticleTestSupport.h"

#include "render/draw/Colour.h"

#include <cmath>

namespace {

// Drives particle systems one update at a time and compares age, position, speed, colour and count
// with values worked out by hand or by replaying the random generator. Each fixture test starts
// from a reset engine with a fixed seed, one system and one type; it sets the type up, creates
// particles directly or through an emitter, then updates and reads them back. Particle state is
// global to the engine, so the last test, which has no fixture, makes the same scope itself.
struct UpdateFixture : ::testing::Test {
    // Members are built in this order. The scope's constructor resets the particle state, so it
    // has to run before the system and the type are created.
    ParticleEngineScope engine{false};
    int system = ParticleSystem_Create(-1, true);
    int type = ParticleType_Create();
    // The system is looked up on every call, so an index means whichever particle holds that
    // position now. The index must be below the current count.
    CParticle& At(size_t i) { return ParticleSystem_Get(system)->particles[i]; }
};

TEST_F(UpdateFixture, ShortLivesDieInTheFirstUpdateAndSpawnsAreAgedInTheSamePass) {
    ParticleType_Life(type, 1, 1);
    ParticleSystem_CreateParticles(system, 10, 20, type, 3);
    ASSERT_EQ(ParticleSystem_Count(system), 3);
    EXPECT_EQ(At(0).age, 0);
    // This update raises the age from 0 to 1, which reaches the life of 1, so the particles die in
    // their first update.
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 0);

    // Dying particles spawn a longer-lived kind, which is aged in the same pass.
    const int child = ParticleType_Create();
    ParticleType_Life(child, 10, 10);
    ParticleType_Death(type, 2, child);
    ParticleSystem_CreateParticles(system, 10, 20, type, 3);
    ParticleSystem_Update(system);
    // Three deaths with two children each give 6. Age 1 rather than 0 shows that the pass also
    // reached particles added while it was under way.
    ASSERT_EQ(ParticleSystem_Count(system), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(At(size_t(i)).type, child);
        EXPECT_EQ(At(size_t(i)).age, 1);
    }
}

TEST_F(UpdateFixture, NegativeDeathNumberSpawnsWithAChanceFollowingTheSeed) {
    ParticleType_Life(type, 1, 1);
    const int child = ParticleType_Create();
    ParticleType_Life(child, 5, 5);
    ParticleType_Death(type, -4, child);
    constexpr int kParents = 2000;
    ParticleSystem_CreateParticles(system, 0, 0, type, kParents);
    ParticleSystem_Update(system);
    const int64_t got = ParticleSystem_Count(system);

    // The same draws again: one seed per parent made, then per death one
    // chance draw and, for each spawn, the child's seed.
    Random_SetSeed(kParticleTestSeed);
    // The result is thrown away; the call only moves the generator past a creation draw. All
    // parents were made before the first death, so these draws come first, and one too many or too
    // few would shift all that follow.
    for (int i = 0; i < kParents; ++i)
        Random_Int(100000);
    int64_t expected = 0;
    // For a death number of -4 a draw below 0.25 spawns: 0.2 gives int(0.8) = 0 and a child, 0.3
    // gives int(1.2) = 1 and none.
    for (int i = 0; i < kParents; ++i)
        if (int(Random_Real(1.0) * 4.0) == 0) {
            ++expected;
            Random_Int(100000);
        }
    EXPECT_EQ(got, expected);
    // About 500 of 2000 deaths should spawn. The bounds of 250 and 1000 catch a chance that is far
    // off even if the replay agrees with it.
    EXPECT_GT(got, kParents / 8);
    EXPECT_LT(got, kParents / 2);

    // A step number of 0 spawns none.
    ParticleType_Step(child, 0, type);
    // The children are at age 1 of 5, so none die here and a change in the count could only come
    // from step spawning.
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), expected);
}

TEST_F(UpdateFixture, SpawningItsOwnTypeIsAnErrorAfterThePass) {
    ParticleType_Life(type, 10, 10);
    ParticleType_Step(type, 1, type);
    ParticleSystem_CreateParticles(system, 0, 0, type, 2);
    EXPECT_THROW(ParticleSystem_Update(system), KXQVLException);
    // The system is whole: the particles lived, aged and spawned nothing.
    ASSERT_EQ(ParticleSystem_Count(system), 2);
    // Age 1 on the second particle shows that the error did not cut the pass short at the first
    // one.
    EXPECT_EQ(At(1).age, 1);
}

TEST_F(UpdateFixture, SpawnChainsAreCappedPerPass) {
    // Two kinds that die at once and make each other: without a bound the
    // pass would never end.
    const int other = ParticleType_Create();
    ParticleType_Life(type, 0, 0);
    ParticleType_Life(other, 0, 0);
    ParticleType_Death(type, 2, other);
    ParticleType_Death(other, 2, type);
    // One particle leads to generations of 2, 4, 8 and so on: 65534 spawned in all after fifteen,
    // so the sixteenth runs into the bound of 100000.
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 0);
    const std::string& text = engine.console.text;
    const size_t line = text.find("more than 100000 particles spawned in one step");
    ASSERT_NE(line, std::string::npos);
    // Searching from one past the first hit skips that hit, so a second report would be found.
    EXPECT_EQ(text.find("more than", line + 1), std::string::npos); // one line only
}

TEST_F(UpdateFixture, CreationsBurstsAndStreamsAreClampedToTheSystemLimit) {
    EXPECT_EQ(Particle_SystemLimit(), int64_t(1) << 24);
    const int64_t saved = Particle_SystemLimit();
    // The limit is one shared value handed out by reference, so it is put back at the end. The
    // checks in between are EXPECTs, which carry on after a failure; an ASSERT would return before
    // the restore.
    Particle_SystemLimit() = 1000;
    ParticleType_Life(type, 100, 100);
    ParticleSystem_CreateParticles(system, 0, 0, type, 997);
    // 997 + 10 would be 1007, so 3 are made and 7 dropped: a request is cut to fit, not refused
    // whole.
    ParticleSystem_CreateParticles(system, 0, 0, type, 10);
    EXPECT_EQ(ParticleSystem_Count(system), 1000);
    ParticleSystem_ClearParticles(system);
    const int emitter = ParticleEmitter_Create(system);
    ParticleEmitter_Burst(system, emitter, type, 2147483647);
    EXPECT_EQ(ParticleSystem_Count(system), 1000);
    ParticleSystem_ClearParticles(system);
    ParticleEmitter_Stream(system, emitter, type, 600);
    ParticleSystem_Update(system);
    // The first update streams 600 and this one has room for 400 of its 600. With a life of 100
    // none die in between.
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 1000);
    Particle_SystemLimit() = saved;
}

TEST_F(UpdateFixture, SpeedNeverFallsBelowZero) {
    ParticleType_Speed(type, 3, 3, -1, 0);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    std::vector<float> speeds;
    for (int i = 0; i < 4; ++i) {
        ParticleSystem_Update(system);
        speeds.push_back(At(0).speed);
    }
    EXPECT_EQ(speeds, (std::vector<float>{2, 1, 0, 0}));
    // The speed changes before the move, so the distance is 2 + 1 + 0 + 0. Moving first would give
    // 3 + 2 + 1 = 6.
    EXPECT_FLOAT_EQ(At(0).x, 3.0f); // moved 2 then 1
}

TEST_F(UpdateFixture, GravityTurnsAParticleDownwards) {
    ParticleType_Speed(type, 2, 2, 0, 0);
    ParticleType_Gravity(type, 0.5f, 270);
    ParticleSystem_CreateParticles(system, 100, 100, type, 1);
    ParticleSystem_Update(system);
    // 2 to the right and 0.5 down give sqrt(4 + 0.25), about 2.06, at about 346 degrees.
    EXPECT_NEAR(At(0).speed, std::sqrt(4.25), 1e-5);
    EXPECT_GT(At(0).direction, 270.0f);
    EXPECT_LT(At(0).direction, 360.0f);
    EXPECT_GT(At(0).y, 100.0f); // screen y grows downwards
    EXPECT_GT(At(0).x, 100.0f);
}

TEST_F(UpdateFixture, ColourAndAlphaFollowTheAge) {
    ParticleType_Life(type, 100, 100);
    ParticleType_Colour3(type, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_Alpha3(type, 1.0f, 0.5f, 0.0f);
    const int two = ParticleType_Create();
    ParticleType_Life(two, 100, 100);
    ParticleType_Colour2(two, 0x000000, 0xC8C8C8);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleSystem_CreateParticles(system, 0, 0, two, 1);
    // A channel of the two-colour type runs from 0 to 200 over 100 updates, so age 25 gives 50
    // (0x32). Three values split the life in halves: age 25 is midway from alpha 1 to 0.5, which
    // is 0.75.
    const struct {
        int age;
        uint32_t three, two;
        float alpha;
    } cases[] = {
        {25, Colour_Merge(0x0000FF, 0x00FF00, 0.5f), 0x323232, 0.75f},
        {50, 0x00FF00, 0x646464, 0.5f},
        {75, Colour_Merge(0x00FF00, 0xFF0000, 0.5f), 0x969696, 0.25f},
    };
    int age = 0;
    // Ages must ascend, because the same two particles are carried on from case to case.
    for (const auto& c : cases) {
        while (age < c.age) {
            ParticleSystem_Update(system);
            ++age;
        }
        EXPECT_EQ(At(0).colour, c.three) << c.age;
        EXPECT_EQ(At(1).colour, c.two) << c.age;
        EXPECT_FLOAT_EQ(At(0).alpha, c.alpha) << c.age;
    }
    EXPECT_EQ(Colour_Merge(0x0000FF, 0x00FF00, 0.5f), 0x008080u);
}

TEST_F(UpdateFixture, EllipseAndLineRegionsHoldTheirParticles) {
    ParticleType_Life(type, 100, 100);
    const int emitter = ParticleEmitter_Create(system);
    const struct {
        int shape, distribution;
    } cases[] = {{kRegionEllipse, kDistrLinear},
                 {kRegionEllipse, kDistrGaussian},
                 {kRegionEllipse, kDistrInvGaussian},
                 {kRegionLine, kDistrLinear},
                 {kRegionLine, kDistrInvGaussian}};
    for (const auto& c : cases) {
        ParticleSystem_ClearParticles(system);
        ParticleEmitter_Region(system, emitter, 100, 300, 50, 90, c.shape, c.distribution);
        for (int i = 0; i < 10000; ++i)
            ParticleEmitter_Burst(system, emitter, type, 1);
        ASSERT_EQ(ParticleSystem_Count(system), 10000);
        float minX = 1e9f, maxX = -1e9f;
        for (const CParticle& p : ParticleSystem_Get(system)->particles) {
            // Maps the region to 0..1 on both axes, so the ellipse becomes a circle of radius 0.5
            // around (0.5, 0.5) and the line its diagonal, where both fractions are equal.
            const double fx = (p.x - 100.0) / 200.0, fy = (p.y - 50.0) / 40.0;
            if (c.shape == kRegionEllipse)
                ASSERT_LE((fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5), 0.25 + 1e-6) << c.distribution;
            else
                ASSERT_NEAR(fx, fy, 1e-5) << c.distribution;
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        // The particles must come within 30 of the region's 200 pixels at either end; otherwise a
        // distribution that put them all in the centre would pass.
        EXPECT_LT(minX, 130.0f) << c.shape << " " << c.distribution;
        EXPECT_GT(maxX, 270.0f) << c.shape << " " << c.distribution;
    }
    // A negative number is one particle with a chance; 0 none; an emitter
    // not in use none.
    ParticleSystem_ClearParticles(system);
    ParticleEmitter_Burst(system, emitter, type, 0);
    ParticleEmitter_Destroy(system, emitter);
    ParticleEmitter_Burst(system, emitter, type, 5);
    EXPECT_EQ(ParticleSystem_Count(system), 0);
}

TEST_F(UpdateFixture, DestroyedTypeParticlesAgeAndDieButDoNotMove) {
    ParticleType_Life(type, 3, 3);
    ParticleType_Speed(type, 5, 5, 0, 0);
    ParticleSystem_CreateParticles(system, 0, 0, type, 1);
    ParticleType_Destroy(type);
    ParticleSystem_Update(system);
    // At speed 5 the particle would be at x = 5 had it moved.
    EXPECT_EQ(At(0).x, 0.0f);
    EXPECT_EQ(At(0).age, 1);
    ParticleSystem_Update(system);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_Count(system), 0);
}

TEST(ParticleUpdateAll, OnlySystemsWithAutomaticUpdate) {
    ParticleEngineScope engine(false);
    const int a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
    const int type = ParticleType_Create();
    ParticleSystem_CreateParticles(a, 0, 0, type, 1);
    ParticleSystem_CreateParticles(b, 0, 0, type, 1);
    ParticleEngineScope::Call("part_system_automatic_update",
                              {ParticleEngineScope::Num(b), ParticleEngineScope::Num(0)});
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_Get(a)->particles[0].age, 1);
    EXPECT_EQ(ParticleSystem_Get(b)->particles[0].age, 0);
    // Switching automatic updates off does not block an update asked for by name.
    ParticleEngineScope::Call("part_system_update", {ParticleEngineScope::Num(b)});
    EXPECT_EQ(ParticleSystem_Get(b)->particles[0].age, 1);
}

} // namespace
