// 1,000, 5,000 and 10,000 water particles falling as a block into a closed
// static box: one solver step (neighbours on the uniform grid, pressure and
// damping, fixture contacts through the world's tree) per iteration, 600
// steps, against the same step with every pair of particles tried. The
// all-pairs step costs the same at every step, so it is timed over the
// first steps only (600, 60 and 20) to keep each case to a few seconds.
// Goal: at least 5x faster at 5,000. Also 2,000 and 8,000 particles all at
// one spot, the first step (each particle meets a bounded window of its
// crowded cell): the time of a step grows with the count, not its square.

#include "RatioReporter.h"

#include "physics/fluid/ParticlePairs.h"
#include "physics/fluid/ParticleSolver.h"

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kRadius = 0.05f;
constexpr float kSpacing = 1.5f * kRadius;
constexpr float kDt = 1.0f / 60.0f;

void AllPairs(const b2Vec2* positions, int n, float distance, std::vector<ParticlePair>* out) {
    out->clear();
    const float inverse = 1.0f / distance;
    ParticlePair pair;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (ParticlePairs_Make(a, positions[a], b, positions[b], distance, inverse, &pair)) out->push_back(pair);
}

// A box twice the block's side, the block a square in its lower left.
struct Scene {
    std::unique_ptr<b2World> world;
    std::unique_ptr<IParticleSolver> solver;
};

Scene MakeScene(int count, ParticlePairFinder finder) {
    Scene s;
    s.world = std::make_unique<b2World>(b2Vec2(0, 10));
    const int side = int(std::ceil(std::sqrt(double(count))));
    const float size = 2.0f * float(side) * kSpacing;
    b2BodyDef def;
    b2Body* box = s.world->CreateBody(&def);
    b2PolygonShape wall;
    wall.SetAsBox(size / 2 + 1, 0.5f, b2Vec2(size / 2, size + 0.5f), 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(size / 2 + 1, 0.5f, b2Vec2(size / 2, -0.5f), 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, size / 2 + 1, b2Vec2(-0.5f, size / 2), 0);
    box->CreateFixture(&wall, 0);
    wall.SetAsBox(0.5f, size / 2 + 1, b2Vec2(size + 0.5f, size / 2), 0);
    box->CreateFixture(&wall, 0);
    s.solver = ParticleSolver_Create(finder);
    s.solver->Settings().radius = kRadius;
    for (int i = 0; i < count; ++i) {
        ParticleDefinition d;
        d.position.Set(kSpacing * (0.5f + float(i % side)), size - kSpacing * (0.5f + float(i / side)));
        s.solver->Create(d);
    }
    return s;
}

void BM_GridStep(benchmark::State& state) {
    Scene s = MakeScene(int(state.range(0)), nullptr);
    for (auto _ : state)
        s.solver->Step(kDt, s.world->GetGravity(), s.world.get());
    benchmark::DoNotOptimize(s.solver->Positions());
    if (s.solver->Count() != state.range(0)) state.SkipWithError("particles were lost");
}
BENCHMARK(BM_GridStep)->Arg(1000)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridStep)->Arg(5000)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridStep)->Arg(10000)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_AllPairsStep(benchmark::State& state) {
    Scene s = MakeScene(int(state.range(0)), AllPairs);
    for (auto _ : state)
        s.solver->Step(kDt, s.world->GetGravity(), s.world.get());
    benchmark::DoNotOptimize(s.solver->Positions());
}
BENCHMARK(BM_AllPairsStep)->Arg(1000)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPairsStep)->Arg(5000)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPairsStep)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

// count particles at one point; a fresh scene each iteration, so every
// step is the crowded first one.
void BM_OneSpotStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto solver = ParticleSolver_Create();
        solver->Settings().radius = kRadius;
        for (int i = 0; i < state.range(0); ++i) {
            ParticleDefinition d;
            d.position.Set(1.0f, 1.0f);
            solver->Create(d);
        }
        state.ResumeTiming();
        solver->Step(kDt, b2Vec2(0, 10), nullptr);
        benchmark::DoNotOptimize(solver->Positions());
    }
}
BENCHMARK(BM_OneSpotStep)->Arg(2000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSpotStep)->Arg(8000)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"grid vs all pairs, 1000 particles", "BM_GridStep/1000/iterations:600",
          "BM_AllPairsStep/1000/iterations:600", 0.0},
         {"grid vs all pairs, 5000 particles", "BM_GridStep/5000/iterations:600",
          "BM_AllPairsStep/5000/iterations:60", 5.0},
         {"grid vs all pairs, 10000 particles", "BM_GridStep/10000/iterations:600",
          "BM_AllPairsStep/10000/iterations:20", 0.0},
         {"one spot, 8000 vs 2000 particles (4 times the count)", "BM_OneSpotStep/8000/iterations:10",
          "BM_OneSpotStep/2000/iterations:10", 0.0}});
}
