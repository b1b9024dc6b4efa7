#pragma once
// The physics fixture's room and world (scale 0.1, gravity (0, 10)) with
// the particle built-ins, buffers for particle data, and on request the
// renderer on a null device with a sprite to draw particles with.

#include "physics/PhysicsTestFixture.h"
#include "render/texture/TextureTestSupport.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/SpriteRegistry.h"
#include "data/buffer/BufferTable.h"
#include "physics/fluid/ParticleSolver.h"
#include "physics/fluid/PhysicsParticles.h"

#include <cstring>
#include <vector>

// The texture tests' renderer, started and stopped by hand.
class ParticleGpuRig : public TextureGpuTest {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    std::vector<TriangleVertex> Vertices() { return Drawn24(); }
    void TestBody() override {}
};

class PhysicsParticles : public PhysicsFixture {
public:
    void SetUp() override {
        PhysicsFixture::SetUp();
        Buffer_InitTable();
    }
    void TearDown() override {
        for (int id : m_buffers)
            Buffer_Delete(id);
        PhysicsFixture::TearDown();
        if (m_gpu) {
            Sprite_Init();
            m_gpu->Stop();
            m_gpu.reset();
        }
    }

    CPhysicsParticles& P() { return *World()->Particles(); }
    IParticleSolver& Solver() { return P().Solver(); }

    int NewBuffer(int size = 64) {
        const int id = Buffer_Create(size, buffer_grow, 1);
        m_buffers.push_back(id);
        return id;
    }
    // The first size bytes of the buffer.
    static std::vector<uint8_t> Bytes(int id, int size) {
        const IBuffer* b = Buffer_Get(id);
        if (!b || b->size < size) return {};
        return std::vector<uint8_t>(b->data, b->data + size);
    }
    template <class T> static T At(const std::vector<uint8_t>& bytes, size_t offset) {
        T value{};
        if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }

    // The renderer and a sprite of width x height with origin (ox, oy); its index.
    int StartDrawing(int width, int height, int ox, int oy) {
        m_gpu = std::make_unique<ParticleGpuRig>();
        m_gpu->Start();
        Sprite_Init();
        const int index = Sprite_CreateEmpty();
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFFFFFFFFu);
        Sprite_Get(index)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), width, height), false, false, false,
                                            true, ox, oy, true);
        return index;
    }
    std::vector<TriangleVertex> Drawn() { return m_gpu->Vertices(); }

private:
    std::vector<int> m_buffers;
    std::unique_ptr<ParticleGpuRig> m_gpu;
};
