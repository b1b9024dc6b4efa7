// The twelve built-in effects in three sizes, drawn by two shared persistent
// systems, one below everything and one above.
#include "core/base/Random.h"
#include "core/services/ShellServices.h"
#include "particles/Particles.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"

#include <cmath>

namespace {

// Turns an effect kind, size and colour into particles in one of two shared systems. Effect_Create
// first has Effect_Init supply the systems and types, then picks a size index and a speed scale
// and hands over to one drawing function per family. Those functions write the settings of their
// shared types anew on each call, just before they emit, so nothing needs configuring beforehand.
// A system id of -1 means that none has been made yet.
int s_below = -1, s_above = -1;
// The types are guarded by this flag alone, while the systems are checked for existence on every
// effect.
bool s_typesMade = false;

// The 38 effect types, made together in this order.
enum EffectTypeSlot {
    // Six slots, two per size: slot = 2 * z plus 0 for A or 1 for B, so medium B is 2 * 1 + 1 = 3.
    // The families up to kCloud take three slots each, one per size.
    kExplosion = 0, // small A, small B, medium A, medium B, large A, large B
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,
    kSmoke = 15,
    kSmokeUp = 18,
    kStar = 21,
    kSpark = 24,
    kFlare = 27,
    kCloud = 30,
    kRain = 33,
    kSnow = 34,
    kEffectTypeCount = 38
};
int s_types[kEffectTypeCount];

// Runs at the start of every Effect_Create, so a system destroyed in between is made again before
// it is used.
void Effect_Init() {
    const bool layers = Particle_LayerMode();
    if (!ParticleSystem_Exists(s_below)) {
        s_below = ParticleSystem_Create(-1, true);
        // A larger depth lies further back, so the below system gets the large positive value and
        // the above system a negative one. Layer mode uses a narrower range.
        ParticleSystem_SetDepth(s_below, layers ? 50.0f : 100000.0f);
    }
    if (!ParticleSystem_Exists(s_above)) {
        s_above = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(s_above, layers ? -15000.0f : -100000.0f);
    }
    // Past this point runs once until Effect_Reset clears the flag; otherwise each effect would
    // create another 38 types.
    if (s_typesMade) return;
    s_typesMade = true;
    for (int& type : s_types)
        type = ParticleType_Create();
}

// Lives are k / s rounded half to even.
int Nearest(double k, double s) {
    return int(std::nearbyint(k / s));
}

// One value per effect size, indexed by the size number.
struct Sized {
    double small, medium, large;
    // Anything other than 0 and 2 yields the medium value.
    double operator[](int z) const { return z == 0 ? small : z == 2 ? large : medium; }
};

// Emits two layers: 20 particles of type A in the chosen colour, flying outwards, and a single
// type B particle in colour 0, black, that grows and fades.
void Explosion(int system, int z, float x, float y, uint32_t colour, double s) {
    const int a = s_types[kExplosion + 2 * z], b = s_types[kExplosion + 2 * z + 1];
    const Sized size{0.1, 0.3, 0.4}, growA{0.05, 0.1, 0.2}, speed{2, 4, 7}, slow{-0.1, -0.18, -0.2};
    const Sized lifeMin{10, 12, 15}, lifeMax{15, 17, 20}, growB{0.1, 0.2, 0.4}, lifeB{15, 17, 20};
    ParticleType_Shape(a, 10);
    // The starting size is not scaled but the growth per step is. Large at s = 0.5 grows 0.1 for
    // at least 30 steps, the same total of 3 as 0.2 for 15 steps at s = 1.
    ParticleType_Size(a, float(size[z]), float(size[z]), float(growA[z] * s), 0);
    ParticleType_Orientation(a, 0, 360, 0, 0, false);
    ParticleType_Direction(a, 0, 360, 0, 0);
    ParticleType_Speed(a, float(speed[z] * s), float(speed[z] * s), float(slow[z] * s), 0);
    ParticleType_Alpha2(a, 0.6f, 0.0f);
    ParticleType_Life(a, Nearest(lifeMin[z], s), Nearest(lifeMax[z], s));
    ParticleSystem_CreateParticlesColour(system, x, y, a, colour, 20);
    ParticleType_Shape(b, 10);
    ParticleType_Size(b, float(size[z]), float(size[z]), float(growB[z] * s), 0);
    ParticleType_Orientation(b, 0, 360, 0, 0, false);
    ParticleType_Alpha2(b, 0.8f, 0.0f);
    ParticleType_Life(b, Nearest(lifeB[z], s), Nearest(lifeB[z], s));
    ParticleSystem_CreateParticlesColour(system, x, y, b, 0, 1);
}

// Draws both rings and ellipses: one particle that starts at size 0, grows and fades out. A medium
// ring grows 0.25 a step for 13 to 15 steps and ends at about 3.25 to 3.75.
void Ring(int system, int slot, const Sized& grow, int z, float x, float y, uint32_t colour, double s) {
    const int t = s_types[slot + z];
    const Sized lifeMin{10, 13, 18}, lifeMax{12, 15, 20};
    ParticleType_Shape(t, 6);
    ParticleType_Alpha2(t, 1.0f, 0.0f);
    ParticleType_Size(t, 0, 0, float(grow[z] * s), 0);
    ParticleType_Life(t, Nearest(lifeMin[z], s), Nearest(lifeMax[z], s));
    // Ellipses have slots of their own, so halving their height does not touch the ring types.
    if (slot == kEllipse) ParticleType_Scale(t, 1.0f, 0.5f);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Firework(int system, int z, float x, float y, uint32_t colour, double s) {
    // All three sizes use slot 13; z changes only the values written to it and the number of
    // particles.
    const int t = s_types[kFirework + 1];
    const Sized top{3, 6, 8}, lifeMin{15, 20, 30}, lifeMax{25, 30, 40}, gravity{0.1, 0.15, 0.17},
        count{75, 150, 250};
    ParticleType_Shape(t, 8);
    ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
    ParticleType_Speed(t, float(0.5 * s), float(top[z] * s), 0, 0);
    ParticleType_Direction(t, 0, 360, 0, 0);
    ParticleType_Alpha2(t, 1.0f, 0.4f);
    ParticleType_Life(t, Nearest(lifeMin[z], s), Nearest(lifeMax[z], s));
    // Direction 270 points down, so the sparks sink after bursting in all directions.
    ParticleType_Gravity(t, float(gravity[z] * s), 270);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, int(count[z]));
}

void Smoke(int system, bool up, int z, float x, float y, uint32_t colour, double s) {
    const int t = s_types[(up ? kSmokeUp : kSmoke) + z];
    const Sized sizeMin{0.2, 0.4, 0.4}, sizeMax{0.4, 0.7, 1.0}, life{25, 30, 50}, count{6, 11, 16};
    const Sized offset{5, 15, 30}, spread{10, 30, 60}, speedMin{3, 5, 6}, speedMax{4, 6, 7};
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, float(sizeMin[z]), float(sizeMax[z]), float(-0.01 * s), 0);
    ParticleType_Alpha2(t, 0.4f, 0.0f);
    ParticleType_Life(t, Nearest(life[z], s), Nearest(life[z], s));
    // Only rising smoke gets a speed, straight up at 90. Its types are separate from those of
    // plain smoke, which therefore never picks it up.
    if (up) {
        ParticleType_Speed(t, float(speedMin[z] * s), float(speedMax[z] * s), 0, 0);
        ParticleType_Direction(t, 90, 90, 0, 0);
    }
    for (int i = 0; i < int(count[z]); ++i) {
        // Two statements fix the order of the random draws, vertical first; as call arguments
        // their order would be unspecified.
        const int q = int(Random_Int(int32_t(spread[z])));
        const int r = int(Random_Int(int32_t(spread[z])));
        // The offset is half the spread, so the puffs scatter around the given point: medium
        // subtracts 15 from a spread of 30.
        ParticleSystem_CreateParticlesColour(system, float(x - offset[z] + r), float(y - offset[z] + q), t,
                                             colour, 1);
    }
}

// Serves star, spark and flare, which differ in slot and shape. Shrinkage times life equals the
// starting size, so each vanishes as it dies: small 0.02 * 20 = 0.4, medium 0.03 * 25 = 0.75,
// large 0.04 * 30 = 1.2.
void Star(int system, int slot, int shape, int z, float x, float y, uint32_t colour, double s) {
    const int t = s_types[slot + z];
    const Sized size{0.4, 0.75, 1.2}, shrink{-0.02, -0.03, -0.04}, life{20, 25, 30};
    ParticleType_Shape(t, shape);
    ParticleType_Size(t, float(size[z]), float(size[z]), float(shrink[z] * s), 0);
    ParticleType_Orientation(t, 0, 360, 0, 0, false);
    ParticleType_Life(t, Nearest(life[z], s), Nearest(life[z], s));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Cloud(int system, int z, float x, float y, uint32_t colour, double s) {
    const int t = s_types[kCloud + z];
    const Sized size{2, 4, 8};
    ParticleType_Shape(t, 10);
    ParticleType_Size(t, float(size[z]), float(size[z]), 0, 0);
    ParticleType_Scale(t, 1.0f, 0.5f);
    // Fades in to 0.3 and out again, so a cloud neither pops up nor cuts off.
    ParticleType_Alpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_Life(t, Nearest(100, s), Nearest(100, s));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// Covers the whole room, so it takes no position, and without a current room it does nothing. The
// size changes only how many particles are added per call.
void Weather(int system, bool snow, int z, uint32_t colour, double s) {
    const RoomModel* room = Room_Current();
    if (!room) return;
    const int t = s_types[snow ? kSnow : kRain];
    const double width = room->width, height = room->height;
    int count;
    if (snow) {
        ParticleType_Shape(t, 13);
        ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
        ParticleType_Alpha1(t, 0.6f);
        ParticleType_Orientation(t, 0, 360, 0, 0, false);
        ParticleType_Speed(t, float(2.5 * s), float(3 * s), 0, 0);
        ParticleType_Direction(t, 240, 300, 0, 20);
        // Life follows the room height so that flakes can cross it: at height 480 and s = 1, 240
        // steps at 2.5 to 3 give a path of 600 to 720.
        ParticleType_Life(t, Nearest(height * 0.5, s), Nearest(height * 0.5, s));
        count = int(Sized{1, 3, 7}[z]);
    } else {
        ParticleType_Shape(t, 3);
        ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
        ParticleType_Orientation(t, 0, 0, 0, 0, true);
        ParticleType_Speed(t, float(7 * s), float(7 * s), 0, 0);
        ParticleType_Direction(t, 260, 260, 0, 0);
        ParticleType_Alpha1(t, 0.4f);
        // Rain is faster and needs fewer steps: at height 480 and s = 1, 96 steps at 7 cover 672.
        ParticleType_Life(t, Nearest(height * 0.2, s), Nearest(height * 0.2, s));
        count = int(Sized{2, 5, 9}[z]);
    }
    for (int i = 0; i < count; ++i) {
        const double y = Random_Real(20) - 30;
        // The span is a fifth wider than the room. Rain leans left at 260 degrees, so its extra
        // width lies on the right; snow drifts both ways and is moved 60 to the left.
        const double x = Random_Real(1) * 1.2 * width - (snow ? 60 : 0);
        ParticleSystem_CreateParticlesColour(system, float(x), float(y), t, colour, 1);
    }
}

} // namespace

double Effect_SpeedScale() {
    const RoomModel* room = Room_Current();
    const double speed = Particle_LayerMode() ? std::trunc(GameSpeedTimer::GetFPS()) : room ? room->speed : 0;
    const double measured = Run_State().fps;
    // Uses the intended speed while the measured rate keeps up, else the measured one. With speed
    // 60, a measured 58 gives 30 / 60 = 0.5, but a measured 40 gives 30 / 40 = 0.75. At 30 or
    // below the scale is 1, so it never exceeds 1.
    if (speed > 30 && measured > 30) return speed / measured < 1.2 ? 30.0 / speed : 30.0 / measured;
    return 1.0;
}

void Effect_Create(bool below, int kind, float x, float y, int size, uint32_t colour) {
    Effect_Init();
    const int system = below ? s_below : s_above;
    // Folds unknown sizes into medium, which keeps z within 0 to 2 and the slot sums inside the
    // right family.
    const int z = size == 0 ? 0 : size == 2 ? 2 : 1;
    const double s = Effect_SpeedScale();
    switch (kind) {
    case ef_explosion:
        Explosion(system, z, x, y, colour, s);
        break;
    case ef_ring:
        Ring(system, kRing, Sized{0.15, 0.25, 0.4}, z, x, y, colour, s);
        break;
    case ef_ellipse:
        Ring(system, kEllipse, Sized{0.2, 0.35, 0.6}, z, x, y, colour, s);
        break;
    case ef_firework:
        Firework(system, z, x, y, colour, s);
        break;
    case ef_smoke:
        Smoke(system, false, z, x, y, colour, s);
        break;
    case ef_smokeup:
        Smoke(system, true, z, x, y, colour, s);
        break;
    case ef_star:
        Star(system, kStar, 4, z, x, y, colour, s);
        break;
    case ef_spark:
        Star(system, kSpark, 9, z, x, y, colour, s);
        break;
    case ef_flare:
        Star(system, kFlare, 8, z, x, y, colour, s);
        break;
    case ef_cloud:
        Cloud(system, z, x, y, colour, s);
        break;
    case ef_rain:
        Weather(system, false, z, colour, s);
        break;
    case ef_snow:
        Weather(system, true, z, colour, s);
        break;
    // An unknown kind emits nothing, though Effect_Init has already made the systems and types.
    default:
        break;
    }
}

// Removes the particles only; the systems and types stay for the next effect.
void Effect_Clear() {
    ParticleSystem_ClearParticles(s_below);
    ParticleSystem_ClearParticles(s_above);
}

// Forgets the ids without destroying anything; the next Effect_Create makes new systems and a new
// set of types.
void Effect_Reset() {
    s_below = s_above = -1;
    s_typesMade = false;
}

// Gives -1 before the first effect and after Effect_Reset.
int Effect_BelowSystem() {
    return s_below;
}

int Effect_AboveSystem() {
    return s_above;
}
