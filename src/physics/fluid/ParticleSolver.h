#pragma once
// The particle solver behind a physics world's particles: fluid particles
// that fall, push each other apart, drag on their neighbours and collide
// with the world's fixtures. Particles are named by index (0 to count - 1);
// indexes change when destroyed particles are removed at the next step, and
// every group's particles stay contiguous. Flag bits are stored whether the
// solver models them or not.

#include "physics/b2compat.h"
#include "physics/fluid/ParticlePairs.h"

#include <cstdint>
#include <memory>

// Particle flag bits the solver gives motion to.
constexpr uint32_t kParticleZombie = 1u << 1;  // removed at the next step
constexpr uint32_t kParticleWall = 1u << 2;    // never moves
constexpr uint32_t kParticleViscous = 1u << 5; // drags on its neighbours
// A world never holds more particles than this, whatever its maximum.
constexpr int kParticleHardLimit = 1 << 20;

struct ParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct ParticleDefinition {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    ParticleColour colour;
    int32_t userData = 0;
};

struct ParticleGroupDefinition {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    ParticleColour colour;
    float strength = 1.0f;
    const b2Shape* shape = nullptr;
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

// A group as the solver names it; 0 is none. A handle of a removed group
// names nothing from then on (handles are never reused).
using ParticleGroupHandle = uint32_t;

struct ParticleGroupState {
    int first = 0, last = 0; // particles first .. last - 1
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    float mass = 0.0f;
    float inertia = 0.0f;
};

// World-level settings (library units).
struct ParticleSettings {
    int maxCount = 0; // 0: no limit but the hard one
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
};

class IParticleSolver {
public:
    virtual ~IParticleSolver() = default;

    virtual ParticleSettings& Settings() = 0;
    virtual int Count() const = 0;
    // The new particle's index, or -1 when the world is full.
    virtual int Create(const ParticleDefinition& definition) = 0;
    // Marks the particle for removal at the next step; other indexes are ignored.
    virtual void Destroy(int index) = 0;
    // Marks every particle inside the placed shape; how many.
    virtual int DestroyInShape(const b2Shape& shape, const b2Transform& transform) = 0;

    // The group of particles filling the definition's shape on a lattice in
    // the group's own frame (none without a shape), with as many as fit
    // under the limit; 0 when the definition is not finite.
    virtual ParticleGroupHandle CreateGroup(const ParticleGroupDefinition& definition) = 0;
    virtual void DestroyGroupParticles(ParticleGroupHandle group) = 0;
    // B's particles join A (moved next to A's), A's flags take B's too; B
    // is removed.
    virtual bool JoinGroups(ParticleGroupHandle a, ParticleGroupHandle b) = 0;
    // False for a handle naming no group.
    virtual bool GetGroup(ParticleGroupHandle group, ParticleGroupState* out) const = 0;
    virtual void SetGroupFlags(ParticleGroupHandle group, uint32_t groupFlags) = 0;

    // Per-particle arrays, Count() long, valid until the next change.
    virtual const uint32_t* Flags() const = 0;
    virtual const b2Vec2* Positions() const = 0;
    virtual const b2Vec2* Velocities() const = 0;
    virtual const ParticleColour* Colours() const = 0;
    virtual const int32_t* UserData() const = 0;
    virtual void SetFlags(int index, uint32_t flags) = 0;

    // One step of dt seconds under gravity, colliding with the world's
    // fixtures (none when world is null).
    virtual void Step(float dt, b2Vec2 gravity, const b2World* world) = 0;
};

// Neighbours found on the uniform grid unless another finder is given.
std::unique_ptr<IParticleSolver> ParticleSolver_Create(ParticlePairFinder finder = nullptr);
