#pragma once
// The effect-particle engine: particle types and systems in two tables
// addressed by small ids (a freed slot is reused lowest first), each system
// owning its particles and emitters. With layers every system is also a
// particle element of the current room, drawn at its layer's place; without
// layers the room drawing interleaves systems with instances by depth.
// Everything runs on the main thread and draws from the runtime's random
// generator in a fixed order, so a seeded run repeats exactly.

#include <cstdint>
#include <vector>

constexpr int kParticleShapeCount = 14;
// No system holds more particles than this; bursts and creations are clamped.
constexpr int64_t kParticleSystemMaxParticles = int64_t(1) << 24;
// The limit in force (tests lower it).
int64_t& Particle_SystemLimit();
// Particles spawned by deaths and steps within one ageing pass of a system.
constexpr int64_t kParticleSpawnCapPerPass = 100000;

enum ParticleColourMode { kColourOne = 0, kColourTwo, kColourThree, kColourRGB, kColourHSV, kColourMix };
enum ParticleRegionShape { kRegionRectangle = 0, kRegionEllipse, kRegionDiamond, kRegionLine };
enum ParticleDistribution { kDistrLinear = 0, kDistrGaussian, kDistrInvGaussian };

struct CParticleType {
    int sprite = -1;
    bool animate = true, stretch = false, randomStart = false;
    int shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int lifeMin = 100, lifeMax = 100;
    int deathType = 0, deathNumber = 0;
    int stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float angleMin = 0, angleMax = 0, angleIncrement = 0, angleWiggle = 0;
    bool angleRelative = false;
    int colourMode = kColourOne;
    // By mode: colours 1 to 3; red, green, blue min/max; hue, saturation,
    // value min/max; the two colours of a mix.
    int colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct CParticle {
    bool alive = true;
    int type = 0;
    int age = 0;
    int life = 0;
    float x = 0, y = 0;
    float xprevious = 0, yprevious = 0;
    float speed = 0, direction = 0, angle = 0;
    uint32_t colour = 0xFFFFFF; // 24-bit BGR
    float alpha = 1, size = 1;
    int startFrame = 0;
    int seed = 0; // below 100000: desynchronises the wobbles
};

struct CParticleEmitter {
    bool inUse = false;
    int streamNumber = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int distribution = kDistrLinear;
    int shape = kRegionRectangle;
    int streamType = 0;
};

struct CParticleSystem {
    std::vector<CParticle> particles;
    std::vector<CParticleEmitter> emitters;
    bool oldestFirst = true;
    float depth = 0;
    float x = 0, y = 0;
    bool autoUpdate = true, autoDraw = true;
    int layerElement = -1;
    bool destroyAtRoomEnd = false;
    // Spawns of the running ageing pass (bounded per pass).
    int64_t spawnedThisPass = 0;
    bool ageing = false, capReported = false;
};

// Whether systems live on layers (games made with layers).
bool Particle_LayerMode();

// --- Types -----------------------------------------------------------------------------
int ParticleType_Create();
// Every field back to its start value except the additive flag and the last
// three colour parameters.
void ParticleType_Reset(int id);
void ParticleType_Destroy(int id);
bool ParticleType_Exists(int id);
void ParticleType_DestroyAll();
int ParticleType_CountExisting();
// The record of a live type, null otherwise.
CParticleType* ParticleType_Get(int id);
void ParticleType_Shape(int id, int shape);
void ParticleType_Sprite(int id, int sprite, bool animate, bool stretch, bool randomStart);
void ParticleType_Size(int id, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int id, float xscale, float yscale);
void ParticleType_Life(int id, int min, int max);
void ParticleType_Step(int id, int number, int type);
void ParticleType_Death(int id, int number, int type);
void ParticleType_Speed(int id, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int id, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int id, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int id, float amount, float direction);
void ParticleType_Colour1(int id, int colour);
void ParticleType_Colour2(int id, int colour1, int colour2);
void ParticleType_Colour3(int id, int colour1, int colour2, int colour3);
void ParticleType_ColourRGB(int id, int rmin, int rmax, int gmin, int gmax, int bmin, int bmax);
void ParticleType_ColourHSV(int id, int hmin, int hmax, int smin, int smax, int vmin, int vmax);
void ParticleType_ColourMix(int id, int colour1, int colour2);
void ParticleType_Alpha1(int id, float alpha);
void ParticleType_Alpha2(int id, float alpha1, float alpha2);
void ParticleType_Alpha3(int id, float alpha1, float alpha2, float alpha3);
void ParticleType_Blend(int id, bool additive);

// --- Systems ---------------------------------------------------------------------------
// layer -1: the current room at depth 0 (with layers). -1 when the layer is
// not found.
int ParticleSystem_Create(int layerId, bool persistent);
void ParticleSystem_Destroy(int id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int id);
// The record of a live system, null otherwise.
CParticleSystem* ParticleSystem_Get(int id);
// Slots of the system table (live or not).
int ParticleSystem_TableLength();
int ParticleSystem_CountExisting();
void ParticleSystem_Clear(int id, bool resetLayer);
void ParticleSystem_ClearParticles(int id);
int64_t ParticleSystem_Count(int id);
void ParticleSystem_SetDrawOrder(int id, bool oldestFirst);
void ParticleSystem_SetPosition(int id, float x, float y);
void ParticleSystem_SetAutoUpdate(int id, bool on);
void ParticleSystem_SetAutoDraw(int id, bool on);
// Stores the depth; the system changes layer when pending changes are applied.
void ParticleSystem_SetDepth(int id, float depth);
void ParticleSystem_Relayer(int id);
void ParticleSystem_SetLayer(int id, int layerId);
int ParticleSystem_GetLayer(int id);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
// Every type and system destroyed (start of a run).
void Particle_Reset();

// --- Emitters --------------------------------------------------------------------------
int ParticleEmitter_Create(int system);
void ParticleEmitter_Destroy(int system, int index);
void ParticleEmitter_DestroyAll(int system);
bool ParticleEmitter_Exists(int system, int index);
void ParticleEmitter_Clear(int system, int index);
void ParticleEmitter_Region(int system, int index, float xmin, float xmax, float ymin, float ymax, int shape,
                            int distribution);
void ParticleEmitter_Stream(int system, int index, int type, int number);
void ParticleEmitter_Burst(int system, int index, int type, int number);
// Emitters in use over all systems.
int ParticleEmitter_CountInUse();

// --- Particles and the step ------------------------------------------------------------
void ParticleSystem_CreateParticles(int system, float x, float y, int type, int number);
void ParticleSystem_CreateParticlesColour(int system, float x, float y, int type, uint32_t colour,
                                          int number);
float Random_InDistribution(float low, float high, int distribution);
// Ageing and spawning, moving, looks, then the emitters' streams.
void ParticleSystem_Update(int id);
// Every existing system with automatic update, in id order.
void ParticleSystem_UpdateAll();
// w(p, d): a triangle wave between -1 and 1 over whole numbers p.
inline float Particle_Wobble(int p, int d) {
    const float t = float(p) / float(d);
    return (t > 2.0f ? 4.0f - t : t) - 1.0f;
}

// --- Drawing ---------------------------------------------------------------------------
void ParticleSystem_Draw(int id);
// A particle element's draw: the system when it exists and draws itself.
void ParticleSystem_DrawElement(int id);
// The depth queries and depth-ordered drawing of layers/draw/ParticleDrawing.h
// answer through the hooks that Particles_Install sets.
// One texture per shape from the built-in images, at start-up.
void Particle_CreateShapeTextures();
// Embedded images of the data file named after a shape replace its texture.
void Particle_FindShapeImages();
// Every system's particles and emitters, the types, the systems and the
// shape textures freed (process end); rooms are not touched.
void Particle_Shutdown();
// What Particles_Install hands the layer drawing.
void Particle_DrawAtDepth(double depth);
double Particle_MaxDepth();
double Particle_NextDepth(double depth);
void Particle_FreeShapeTextures();

// --- Built-in effects ------------------------------------------------------------------
enum EffectKind {
    ef_explosion = 0,
    ef_ring,
    ef_ellipse,
    ef_firework,
    ef_smoke,
    ef_smokeup,
    ef_star,
    ef_spark,
    ef_flare,
    ef_cloud,
    ef_rain,
    ef_snow
};
// Kinds outside 0 to 11 do nothing; size 0 small, 2 large, else medium.
void Effect_Create(bool below, int kind, float x, float y, int size, uint32_t colour);
// The particles of both effect systems cleared.
void Effect_Clear();
// The frame-rate scale of effect lives and speeds (1 at 30 frames per second).
double Effect_SpeedScale();
// The effect systems (-1 until made) and types forgotten (start of a run).
void Effect_Reset();
int Effect_BelowSystem();
int Effect_AboveSystem();
