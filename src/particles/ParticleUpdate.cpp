// Making particles and advancing them once per step: ageing with death and
// step spawning, moving with gravity and wobble, size, colour and alpha over
// life, and the emitters' streams. Random draws come in a fixed order.
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/error/RuntimeError.h"
#include "particles/Particles.h"
#include "render/draw/Colour.h"

#include "core/profiler/Profiler.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kUpdateDegToRad = 3.14159265358979323846 / 180.0;

// An empty or inverted range gives a without drawing a number, so the count of random draws
// depends on the type's settings. Changing that would shift every later draw of a seeded run.
float RandomRange(float a, float b) {
    return b - a > 0.0f ? float(double(a) + Random_Real(1.0) * double(b - a)) : a;
}

// A drawn bound truncated to int. An int bound near INT_MAX comes back from
// float as 2^31, past every int: it stays at the range's end (a life of
// INT_MAX means for good, a colour byte that high is full).
int TruncatedBound(float v) {
    if (!(v < 2147483648.0f)) return v != v ? 0 : INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    return int(v);
}

// Gives the colour a particle is born with. The two-colour and three-colour modes fall to the
// default branch and start at their first colour, and UpdateLooks blends them from there as the
// particle ages. Each component is drawn in its own statement, which fixes the order of the draws;
// as arguments of one call their order would be unspecified.
uint32_t ComputeColour(const CParticleType& t) {
    switch (t.colourMode) {
    case kColourRGB: {
        const int r = TruncatedBound(RandomRange(float(t.colour[0]), float(t.colour[1])));
        const int g = TruncatedBound(RandomRange(float(t.colour[2]), float(t.colour[3])));
        const int b = TruncatedBound(RandomRange(float(t.colour[4]), float(t.colour[5])));
        return Colour_FromRGB(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
    case kColourHSV: {
        const int h = TruncatedBound(RandomRange(float(t.colour[0]), float(t.colour[1])));
        const int s = TruncatedBound(RandomRange(float(t.colour[2]), float(t.colour[3])));
        const int v = TruncatedBound(RandomRange(float(t.colour[4]), float(t.colour[5])));
        HSVTriple hsv;
        Colour_SetHSVTriple(&hsv, float(h), float(s), float(v));
        return Colour_FromHSV(hsv);
    }
    case kColourMix:
        return Colour_Merge(uint32_t(t.colour[0]), uint32_t(t.colour[1]), float(Random_Real(1.0)));
    default:
        return uint32_t(t.colour[0]) & 0xFFFFFFu;
    }
}

// The order of these lines is the order of the random draws: speed, direction, angle, life,
// colour, size, start frame, seed. Moving one changes every seeded run. The start frame draws only
// for types that ask for it, while the seed is drawn for each particle.
void Particle_Init(CParticle& p, const CParticleType& t, int type, float x, float y) {
    p.alive = true;
    p.type = type;
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.speed = RandomRange(t.speedMin, t.speedMax);
    p.direction = RandomRange(t.directionMin, t.directionMax);
    p.angle = RandomRange(t.angleMin, t.angleMax);
    // The drawn life is cut, not rounded: with bounds 10 and 20, a draw of 19.9 gives 19 steps.
    p.life = TruncatedBound(RandomRange(float(t.lifeMin), float(t.lifeMax)));
    p.age = 0;
    p.colour = ComputeColour(t);
    p.alpha = t.alpha1;
    p.size = RandomRange(t.sizeMin, t.sizeMax);
    p.startFrame = t.randomStart ? int(Random_Int(10000)) : 0;
    p.seed = int(Random_Int(100000));
}

// How many of wanted fit before the system's limit.
int64_t Room(const CParticleSystem& s, int64_t wanted) {
    // With a limit of 1000 and 990 particles held, a wish for 50 gives 10. The lower bound of 0
    // matters when the limit has been set below the present count. The callers must pass a wanted
    // that is not negative, since std::clamp needs its bounds in order.
    return std::clamp<int64_t>(Particle_SystemLimit() - int64_t(s.particles.size()), 0, wanted);
}

// Creates up to number particles; false when the system or type is missing.
void CreateParticles(int system, float x, float y, int type, int64_t number, const uint32_t* colour) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s) {
        g_DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    const CParticleType* t = ParticleType_Get(type);
    if (!t) {
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    if (number <= 0) return;
    // Only Age raises this flag, so the cap per pass applies to death and step spawns and not to
    // bursts or direct creations.
    if (s->ageing) {
        // Types that spawn each other without end must not stall the pass.
        const int64_t left = std::max<int64_t>(0, kParticleSpawnCapPerPass - s->spawnedThisPass);
        if (number > left && !s->capReported) {
            s->capReported = true;
            g_DebugConsole->Output(
                "particle system %d: more than %lld particles spawned in one step, the rest "
                "are not made\n",
                system, static_cast<long long>(kParticleSpawnCapPerPass));
        }
        number = std::min(number, left);
        // Counted before Room cuts the number, so spawns refused by the system's limit still use
        // up the pass's allowance.
        s->spawnedThisPass += number;
    }
    number = Room(*s, number);
    // Grown geometrically: spawns come a few at a time.
    const size_t needed = s->particles.size() + size_t(number);
    // Reserving exactly what is needed would reallocate on nearly every small spawn: with capacity
    // 100 and 101 needed, this asks for 200. Growth moves the records, so references into the
    // vector held by a caller end here.
    if (needed > s->particles.capacity()) s->particles.reserve(std::max(needed, s->particles.capacity() * 2));
    for (int64_t i = 0; i < number; ++i) {
        CParticle p;
        Particle_Init(p, *t, type, x, y);
        // Applied after Particle_Init has made its own colour draws, so a given colour leaves the
        // random sequence as it would be without one.
        if (colour) p.colour = *colour & 0xFFFFFFu;
        s->particles.push_back(p);
    }
}

// n > 0: n; n < 0: one with a chance of 1 in -n; 0: none.
int64_t SpawnCount(int n) {
    // For -4 the draw is scaled to the range from 0 to 4, and only a value below 1 truncates to 0
    // and spawns. Negating as a double keeps INT_MIN from overflowing. Only negative numbers use
    // up a draw.
    if (n > 0) return n;
    if (n < 0) return int64_t(Random_Real(1.0) * -double(n)) == 0 ? 1 : 0;
    return 0;
}

// True when a type asked to spawn its own kind (reported by the caller).
bool Age(int id, CParticleSystem& s) {
    // Opens the stretch in which CreateParticles counts spawns against the cap. The counter and
    // the report flag restart with it, so the console message comes at most once per pass.
    s.ageing = true;
    s.spawnedThisPass = 0;
    s.capReported = false;
    bool sameTypeSpawn = false;
    // Particles spawned in this pass are aged in it too: the count is read
    // again for each particle, and records are reached by index.
    for (size_t i = 0; i < s.particles.size(); ++i) {
        // This reference holds only until CreateParticles is called, because that may reallocate
        // the vector. Position and spawn type are therefore copied out first, and p is not used
        // after a spawn.
        CParticle& p = s.particles[i];
        ++p.age;
        const float x = p.x, y = p.y;
        const CParticleType* t = ParticleType_Get(p.type);
        // A life of 1 or less ends at the first ageing, even in the pass that made the particle.
        // The dead record stays in place until the loop is over, so it still counts towards the
        // system's limit meanwhile.
        if (p.age >= p.life) {
            s.particles[i].alive = false;
            if (t) {
                const int deathType = t->deathType;
                const int64_t n = SpawnCount(t->deathNumber);
                if (n > 0) CreateParticles(id, x, y, deathType, n, nullptr);
            }
            continue;
        }
        if (!t) continue;
        // Nothing is spawned here; the particle lives on and the caller gets the flag. A death
        // type equal to the particle's own type is not stopped this way and is bounded by the cap
        // alone.
        if (t->stepType == p.type && t->stepNumber != 0) {
            sameTypeSpawn = true;
            continue;
        }
        const int stepType = t->stepType;
        const int64_t n = SpawnCount(t->stepNumber);
        if (n > 0) CreateParticles(id, x, y, stepType, n, nullptr);
    }
    s.ageing = false;
    size_t kept = 0;
    // Survivors slide down in their old order, so the vector stays sorted from oldest to newest.
    // The write index never passes the read index, so no unread record is overwritten.
    for (size_t i = 0; i < s.particles.size(); ++i)
        if (s.particles[i].alive) s.particles[kept++] = s.particles[i];
    s.particles.resize(kept);
    return sameTypeSpawn;
}

// Increments come first, then gravity changes the stored speed and direction, and last the wobble
// bends this step's displacement only. Directions are degrees with y growing downwards, hence the
// minus signs before the sines.
void Move(CParticle& p, const CParticleType* t) {
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t->speedIncrement;
    // A negative increment brings the particle to rest instead of sending it backwards.
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction += t->directionIncrement;
    p.angle += t->angleIncrement;
    if (t->gravityAmount != 0.0f) {
        const double d = double(p.direction) * kUpdateDegToRad, g = double(t->gravityDirection) * kUpdateDegToRad;
        // Gravity is added as a velocity vector once per step. Speed 3 at direction 0 with gravity
        // 4 at 270 gives about vx 3 and vy 4, so speed 5 and direction 306.87.
        const double vx = std::cos(d) * p.speed + std::cos(g) * t->gravityAmount;
        const double vy = -std::sin(d) * p.speed - std::sin(g) * t->gravityAmount;
        p.speed = float(std::sqrt(vx * vx + vy * vy));
        double direction;
        if (vx == 0.0) {
            // Velocity cancelled exactly: the direction is kept.
            direction = vy > 0.0 ? 270.0 : vy < 0.0 ? 90.0 : double(p.direction);
        } else {
            const double e = std::atan2(vy, vx) / kUpdateDegToRad;
            direction = e <= 0.0 ? -e : 360.0 - e;
        }
        // Brings a kept direction back into one turn too: -90 becomes 270.
        direction -= 360.0 * std::floor(direction / 360.0);
        p.direction = float(direction);
    }
    // The wobble repeats every 24 steps, four times the 6 passed as d: remainders 0, 6, 12 and 18
    // give -1, 0, 1 and 0. A directionWiggle of 10 thus swings 10 degrees either way, with the
    // seed shifting the phase.
    const double a =
        (double(p.direction) + double(t->directionWiggle) * Particle_Wobble((p.age + 3 * p.seed) % 24, 6)) *
        kUpdateDegToRad;
    // This sum is not held at zero, so a wiggle larger than the speed moves the particle backwards
    // for part of its period.
    const double speed =
        double(p.speed) + double(t->speedWiggle) * Particle_Wobble((p.age + 4 * p.seed) % 20, 5);
    p.x += float(std::cos(a) * speed);
    p.y -= float(std::sin(a) * speed);
}

// Must run after Age in the same step: survivors have an age of at least 1 and a larger life, so
// the divisions by life below do not meet zero.
void UpdateLooks(CParticle& p, const CParticleType* t) {
    p.size += t->sizeIncrement;
    if (p.size < 0.0f) p.size = 0.0f;
    const float life = float(p.life);
    if (t->colourMode == kColourTwo) {
        p.colour =
            Colour_Merge(uint32_t(t->colour[0]), uint32_t(t->colour[1]), std::min(1.0f, float(p.age) / life));
    } else if (t->colourMode == kColourThree) {
        // k runs from 0 to 2 over the life. At age 75 of 100 it is 1.5, which blends the second
        // and third colours half and half.
        const float k = std::min(2.0f, 2.0f * float(p.age) / life);
        p.colour = k < 1.0f ? Colour_Merge(uint32_t(t->colour[0]), uint32_t(t->colour[1]), k)
                            : Colour_Merge(uint32_t(t->colour[1]), uint32_t(t->colour[2]), k - 1.0f);
    }
    const float k = 2.0f * float(p.age) / life;
    p.alpha =
        k < 1.0f ? (1.0f - k) * t->alpha1 + k * t->alpha2 : (2.0f - k) * t->alpha2 + (k - 1.0f) * t->alpha3;
}

} // namespace

int64_t& Particle_SystemLimit() {
    static int64_t limit = kParticleSystemMaxParticles;
    return limit;
}

void ParticleSystem_CreateParticles(int system, float x, float y, int type, int number) {
    CreateParticles(system, x, y, type, number, nullptr);
}

void ParticleSystem_CreateParticlesColour(int system, float x, float y, int type, uint32_t colour,
                                          int number) {
    CreateParticles(system, x, y, type, number, &colour);
}

// An empty or inverted range returns low without a draw. The Gaussian kinds keep a value between
// -3 and 3 with probability exp(-u*u/2) and draw again otherwise, so the number of draws varies.
// For the range 10 to 20, u = 0 gives 15.
float Random_InDistribution(float low, float high, int distribution) {
    const double r = double(high) - double(low);
    if (r <= 0.0) return low;
    if (distribution == kDistrGaussian || distribution == kDistrInvGaussian) {
        double u;
        do {
            u = (Random_Real(1.0) - 0.5) * 6.0;
        } while (!(std::exp(-0.5 * u * u) > Random_Real(1.0)));
        if (distribution == kDistrGaussian) return float((u + 3.0) / 6.0 * r + double(low));
        // Moves the peak from the middle to both ends: u = -0.6 becomes 5.4 and lands at 0.9 of
        // the range, while 0.6 lands at 0.1.
        if (u < 0.0) u += 6.0;
        return float(u / 6.0 * r + double(low));
    }
    return float(double(low) + Random_Real(1.0) * r);
}

void ParticleEmitter_Burst(int system, int index, int type, int number) {
    CParticleSystem* s = ParticleSystem_Get(system);
    if (!s || index < 0 || size_t(index) >= s->emitters.size() || !s->emitters[size_t(index)].inUse) return;
    int64_t n = number;
    if (n < 0) {
        // A number of -5 makes one particle with a chance of 1 in 5. The negation is done in 64
        // bits so that INT_MIN has a positive counterpart, then held to what Random_Int takes.
        if (Random_Int(int32_t(std::min<int64_t>(-n, INT32_MAX))) != 0) return;
        n = 1;
    }
    if (n == 0) return;
    if (!ParticleType_Get(type)) {
        // Said once rather than for every particle of the burst.
        g_DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    // Cut before the loop so that no positions are drawn for particles that would not fit.
    n = Room(*s, n);
    const CParticleEmitter e = s->emitters[size_t(index)];
    for (int64_t made = 0; made < n; ++made) {
        float fx, fy;
        for (;;) {
            fx = Random_InDistribution(0.0f, 1.0f, e.distribution);
            fy = Random_InDistribution(0.0f, 1.0f, e.distribution);
            // With both coordinates pushed to the ends, particles would gather in the corners.
            // Making one of them uniform spreads them along the edges instead. A line needs only
            // fx and is left out.
            if (e.distribution == kDistrInvGaussian && e.shape != kRegionLine) {
                if (Random_Real(1.0) < 0.5)
                    fx = float(Random_Real(1.0));
                else
                    fy = float(Random_Real(1.0));
            }
            const float dx = fx - 0.5f, dy = fy - 0.5f;
            // Points outside the shape are drawn afresh in the unit square. At fx = fy = 0.9 both
            // offsets are 0.4: the ellipse sees 0.32 against 0.25 and the diamond 0.8 against 0.5,
            // so both refuse.
            if (e.shape == kRegionEllipse && dx * dx + dy * dy > 0.25f) continue;
            if (e.shape == kRegionDiamond && std::fabs(dx) + std::fabs(dy) > 0.5f) continue;
            // The line runs from the minimum corner to the maximum corner. The draws for fy were
            // still made, so they count in the random sequence.
            if (e.shape == kRegionLine) fy = fx;
            break;
        }
        CreateParticles(system, e.xmin + (e.xmax - e.xmin) * fx, e.ymin + (e.ymax - e.ymin) * fy, type, 1,
                        nullptr);
    }
}

namespace {

// The error a type that spawns its own kind raises is reported once the
// systems are whole again.
void ReportSameTypeSpawn() {
    Error_Report("Error: a particle cannot spawn another of the same type");
}

// Streams come last, so particles they make are neither aged nor moved until the next step.
bool UpdateOne(int id) {
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s) return false;
    const bool sameType = Age(id, *s);
    // Moving and the looks touch only the particle itself: one pass does both.
    for (CParticle& p : s->particles)
        if (const CParticleType* t = ParticleType_Get(p.type)) {
            Move(p, t);
            UpdateLooks(p, t);
        }
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        const CParticleEmitter e = s->emitters[i];
        if (e.inUse && e.streamNumber != 0) ParticleEmitter_Burst(id, int(i), e.streamType, e.streamNumber);
    }
    return sameType;
}

} // namespace

void ParticleSystem_Update(int id) {
    if (UpdateOne(id)) ReportSameTypeSpawn();
}

void ParticleSystem_UpdateAll() {
    const ProfileScope profile(kSectionParticleSystemUpdateAll);
    bool sameType = false;
    for (int id = 0; id < ParticleSystem_TableLength(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        // The compound assignment evaluates UpdateOne even when the flag is already set, so each
        // system is updated and one report covers them all.
        if (s && s->autoUpdate) sameType |= UpdateOne(id);
    }
    if (sameType) ReportSameTypeSpawn();
}
