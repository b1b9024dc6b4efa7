#pragma once
// A physics world's particles as scripts see them: pixels, degrees and
// 0xBBGGRR colours in, library units out; the pending group definition and
// its shape; the table giving groups small indexes; particle data written
// into buffers; and drawing with a sprite into the vertex batch.

#include "physics/fluid/ParticleSolver.h"

#include <cstdint>
#include <memory>

class CPhysicsWorld;
class CSprite;
class IBuffer;

// Data flags of WriteParticleData.
constexpr uint32_t kParticleDataFlags = 1, kParticleDataPosition = 2, kParticleDataVelocity = 4,
                   kParticleDataColour = 8, kParticleDataCategory = 16;

enum class ParticleGroupQuery { Count, X, Y, CentreX, CentreY, SpeedX, SpeedY, Angle, AngularSpeed, Mass, Inertia };

class CPhysicsParticles {
public:
    explicit CPhysicsParticles(CPhysicsWorld* world);
    // The particles of every group in the table go first.
    ~CPhysicsParticles();
    CPhysicsParticles(const CPhysicsParticles&) = delete;
    CPhysicsParticles& operator=(const CPhysicsParticles&) = delete;

    IParticleSolver& Solver() { return *m_solver; }
    const IParticleSolver& Solver() const { return *m_solver; }

    int CreateParticle(uint32_t flags, float x, float y, float xSpeed, float ySpeed, uint32_t colour, float alpha,
                       int32_t category);
    void DestroyParticle(int index);
    void DestroyParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DestroyParticlesInCircle(float x, float y, float radius);
    // points: x, y pairs (pixels); at most the first 8 are used.
    void DestroyParticlesInPolygon(const float* points, int count);
    void SetParticleFlags(int index, uint32_t flags);
    void SetCategoryFlags(int32_t category, uint32_t flags);

    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float xSpeed,
                            float ySpeed, float angularSpeed, uint32_t colour, float alpha, float strength,
                            int32_t category);
    void SetGroupCircle(float radius);
    void SetGroupBox(float halfWidth, float halfHeight);
    void SetGroupPolygon();
    void AddGroupPoint(float x, float y);
    // The group's index in the table, -1 when it could not be made.
    int EndParticleGroup();
    void DeleteParticleGroup(int index);
    void JoinParticleGroups(int a, int b);
    void SetGroupFlags(int index, uint32_t flags);
    uint32_t GetGroupFlags(int index) const;
    // 0 for a free, removed or out-of-range slot.
    double GroupValue(int index, ParticleGroupQuery query) const;
    // The group's particles first .. end - 1; false for a slot naming none.
    bool GroupRange(int index, int* first, int* end) const;

    // Particles first .. end - 1 into the buffer at its seek position, which
    // is then put back; nothing unless 0 <= first < count and first <= end <= count.
    void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int first, int end) const;

    void DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int subImage);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int subImage, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha);

    // After the library steps of a game step, one solver step for each.
    void Step(const float* times, int count);

    int TableSize() const { return m_tableSize; }
    const ParticleGroupDefinition& Pending() const { return m_pending; }
    const b2Shape* PendingShape() const { return m_shape.get(); }

private:
    ParticleGroupHandle Slot(int index) const;
    float Scale() const;

    CPhysicsWorld* m_world;
    std::unique_ptr<IParticleSolver> m_solver;
    ParticleGroupDefinition m_pending;
    std::unique_ptr<b2Shape> m_shape;
    ParticleGroupHandle* m_table = nullptr;
    int m_tableSize = 0;
};
