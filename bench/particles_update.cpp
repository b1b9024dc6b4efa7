// One step of 10,000 live particles of four types (colour and alpha over
// life, wobble, gravity): updated and drawn into the GPU batch on the null
// device, against a plain loop doing the same per-particle arithmetic and
// writing six vertices each. Goal: at most 1.5 times the plain loop, and at
// most 2 ms per step.

#include "RatioReporter.h"

#include "core/base/Random.h"
#include "particles/Particles.h"
#include "platform/gpu/NullDevice.h"
#include "render/draw/Colour.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/VertexBuilder.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times a whole engine particle step, from update through draw to submitting the batch, and then
// the same motion and quad building written out by hand. The engine side starts a null device,
// fills one system with equal shares of four types and shuts everything down again, since the
// benchmark library may call the function several times. The plain side keeps its particles and
// vertices in vectors and makes two passes per step, one to move and one to write vertices. Both
// seed the random generator with 1, and the type values are written out twice, so a change to one
// side must be repeated in the other.
constexpr int kBenchParticles = 10000;
constexpr int kBenchTypes = 4;
constexpr int kBenchLife = 1000000; // alive for the whole run

// The four types: every one changes colour and alpha over its life; they
// differ in wobble and gravity.
void BenchParticles_MakeType(int t, int i) {
    // t is the engine's id for the type, i its case from 0 to 3. Case 1 wobbles in size, case 2 in
    // speed and direction, case 3 in angle, and cases 2 and 3 have gravity.
    ParticleType_Shape(t, i);
    ParticleType_Life(t, kBenchLife, kBenchLife);
    ParticleType_Size(t, 0.2f, 0.4f, 0.0001f, i == 1 ? 0.1f : 0.0f);
    ParticleType_Speed(t, 0.5f, 1.5f, 0.0f, i == 2 ? 0.5f : 0.0f);
    ParticleType_Direction(t, 0, 360, 0.5f, i == 2 ? 10.0f : 0.0f);
    ParticleType_Orientation(t, 0, 360, 1, i == 3 ? 5.0f : 0.0f, false);
    ParticleType_Gravity(t, i >= 2 ? 0.05f : 0.0f, 270);
    ParticleType_Colour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_Alpha3(t, 1.0f, 0.6f, 0.2f);
}

bool BenchParticles_StartNull() {
    GR_SetMessageSink([](const char*) {});
    // The factory has to be in place before GR_D3D_Init, which is to start on the null device.
    GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(nullptr, 640, 480); });
    return GR_D3D_Init(640, 480, 0) && GR_Device();
}

void BenchParticles_EndFrame() {
    VertexBuilder_Submit();
    VertexBuilder_EndFrame();
    // The cast relies on the factory set in BenchParticles_StartNull. Clearing each frame keeps
    // the device's calls from piling up over the run.
    static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
}

void BM_ParticleStep(benchmark::State& state) {
    if (!BenchParticles_StartNull()) {
        state.SkipWithError("null device did not start");
        return;
    }
    Random_SetSeed(1);
    Particle_Reset();
    const int system = ParticleSystem_Create(-1, true);
    for (int i = 0; i < kBenchTypes; ++i) {
        const int t = ParticleType_Create();
        BenchParticles_MakeType(t, i);
        ParticleSystem_CreateParticles(system, 320, 240, t, kBenchParticles / kBenchTypes);
    }
    // A smaller count would make the step look cheaper than it is, so the run is given up instead
    // of timed.
    if (ParticleSystem_Count(system) != kBenchParticles) {
        state.SkipWithError("the particles were not made");
        return;
    }
    for (auto _ : state) {
        ParticleSystem_UpdateAll();
        ParticleSystem_Draw(system);
        BenchParticles_EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
    Particle_Reset();
    Graphics_Shutdown();
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond);

// The plain loop: the same fields and arithmetic, no tables, no batch.
struct PlainParticle {
    int type, age, life, seed;
    float x, y, speed, direction, angle, size, alpha;
    uint32_t colour;
};
struct PlainType {
    float sizeIncrement, sizeWiggle, speedWiggle, directionIncrement, directionWiggle, angleIncrement,
        angleWiggle, gravity, gravityDirection;
};
struct PlainVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Triangle wave from -1 to 1 with a period of 4 * d. With d = 4, p = 0 gives -1, p = 4 gives 0, p
// = 8 gives 1 and p = 12 gives 0 again. Callers reduce p modulo 4 * d first (16 with 4, 20 with 5,
// 24 with 6); a larger p would fall below -1.
float PlainWobble(int p, int d) {
    const float t = float(p) / float(d);
    return (t > 2.0f ? 4.0f - t : t) - 1.0f;
}

void BM_PlainLoop(benchmark::State& state) {
    Random_SetSeed(1);
    PlainType types[kBenchTypes];
    for (int i = 0; i < kBenchTypes; ++i)
        types[i] = {0.0001f, i == 1 ? 0.1f : 0.0f, i == 2 ? 0.5f : 0.0f,  0.5f, i == 2 ? 10.0f : 0.0f,
                    1,       i == 3 ? 5.0f : 0.0f, i >= 2 ? 0.05f : 0.0f, 270};
    std::vector<PlainParticle> particles(kBenchParticles);
    for (int i = 0; i < kBenchParticles; ++i) {
        PlainParticle& p = particles[size_t(i)];
        // The integer division deals out types in blocks of 2,500: particle 7,499 gets type 2. The
        // particle count must stay a multiple of kBenchTypes, or the last ones would index past
        // the types table.
        p = {i / (kBenchParticles / kBenchTypes),
             0,
             kBenchLife,
             int(Random_Int(100000)),
             320,
             240,
             float(0.5 + Random_Real(1)),
             float(Random_Real(360)),
             float(Random_Real(360)),
             float(0.2 + Random_Real(0.2)),
             1,
             0xFF};
    }
    std::vector<PlainVertex> out(size_t(kBenchParticles) * 6);
    constexpr double k = 3.14159265358979323846 / 180.0;
    for (auto _ : state) {
        for (PlainParticle& p : particles) {
            const PlainType& t = types[p.type];
            if (++p.age >= p.life) continue;
            p.speed = std::max(0.0f, p.speed);
            p.direction += t.directionIncrement;
            p.angle += t.angleIncrement;
            // Gravity is added as a vector: speed and direction become vx and vy, gravity's parts
            // are added, and the sum is turned back. The sines are negated because angles run
            // counter-clockwise while y grows downwards, so 270 degrees pulls towards larger y.
            if (t.gravity != 0.0f) {
                const double d = p.direction * k, g = t.gravityDirection * k;
                const double vx = std::cos(d) * p.speed + std::cos(g) * t.gravity;
                const double vy = -std::sin(d) * p.speed - std::sin(g) * t.gravity;
                p.speed = float(std::sqrt(vx * vx + vy * vy));
                double e = std::atan2(vy, vx) / k;
                // Turns the y-down angle back into 0 to 360 counter-clockwise: straight down is
                // atan2 = 90 and becomes 270, straight up is -90 and becomes 90.
                e = e <= 0 ? -e : 360 - e;
                p.direction = float(e - 360.0 * std::floor(e / 360.0));
            }
            // The wobble goes into this step's move alone; p.direction and p.speed keep their
            // unwobbled values, so it does not build up. The seed shifts the phase from particle
            // to particle.
            const double a =
                (p.direction + t.directionWiggle * PlainWobble((p.age + 3 * p.seed) % 24, 6)) * k;
            const double s = p.speed + t.speedWiggle * PlainWobble((p.age + 4 * p.seed) % 20, 5);
            p.x += float(std::cos(a) * s);
            p.y -= float(std::sin(a) * s);
            p.size += t.sizeIncrement;
            // f runs from 0 to 2 over the life, with the middle colour and alpha at 1. At age
            // 250,000 f is 0.5 and alpha 0.5 * 1.0 + 0.5 * 0.6 = 0.8; at 750,000 f is 1.5 and
            // alpha 0.4.
            const float f = std::min(2.0f, 2.0f * float(p.age) / float(p.life));
            p.colour = f < 1 ? Colour_Merge(0x0000FF, 0x00FF00, f) : Colour_Merge(0x00FF00, 0xFF0000, f - 1);
            p.alpha = f < 1 ? (1 - f) * 1.0f + f * 0.6f : (2 - f) * 0.6f + (f - 1) * 0.2f;
        }
        PlainVertex* v = out.data();
        for (const PlainParticle& p : particles) {
            const PlainType& t = types[p.type];
            const float angle = p.angle + t.angleWiggle * PlainWobble((p.age + 2 * p.seed) % 16, 4);
            const float h = 32.0f * (p.size + t.sizeWiggle * PlainWobble((p.age + p.seed) % 16, 4));
            const double r = angle * k;
            const float c = float(std::cos(r)), sn = float(std::sin(r));
            // The centre is cut to whole pixels for drawing only; p.x and p.y keep their fractions
            // for the next move.
            const float cx = float(int(p.x)), cy = float(int(p.y));
            const uint32_t colour = Colour_WithAlpha(p.colour, p.alpha);
            // Two triangles per quad: top left, top right, bottom right, then bottom right, bottom
            // left, top left. The u and v tests below follow this same order.
            const float dx[6] = {-h, h, h, h, -h, -h}, dy[6] = {-h, -h, h, h, h, -h};
            for (int i = 0; i < 6; ++i)
                v[i] = {float(i == 1 || i == 2 || i == 3), float(i >= 2 && i <= 4),     colour,
                        cx + dx[i] * c + dy[i] * sn,       cy - dx[i] * sn + dy[i] * c, 0};
            v += 6;
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the vertices as read, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

// The limit is the plain time over the engine's: 1.0 / 1.5 is about 0.67, so 2 ms plain against 3
// ms engine just meets it.
int main(int argc, char** argv) {
    // Goal: the engine at most 1.5 times the plain loop's time.
    return bench::RunWithRatios(
        argc, argv, {{"particle step vs plain loop", "BM_ParticleStep", "BM_PlainLoop", 1.0 / 1.5}});
}
