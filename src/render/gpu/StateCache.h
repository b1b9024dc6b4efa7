#pragma once
// Turns the applied render and sampler states into device state objects
// and the built-in shaders' constant buffers, rebuilding only what is dirty
// right before a draw; and the eight fixed-function light slots the lit
// shaders read.

#include "platform/gpu/GpuDevice.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kStateCacheMatrixBit = 0x1;
constexpr uint32_t kStateCacheBlendBit = 0x2;
constexpr uint32_t kStateCacheDepthBit = 0x4;
constexpr uint32_t kStateCacheRasterBit = 0x8;
constexpr uint32_t kStateCacheSamplerBits = 0xFF0;
constexpr uint32_t kStateCachePixelMaterialBit = 0x1000;
constexpr uint32_t kStateCacheVertexMaterialBit = 0x2000;
constexpr uint32_t kStateCacheLightBit = 0x4000;

struct StateCacheSamplerValues {
    int32_t magFilter = 1, minFilter = 1, mipFilter = 1, addressU = 1, addressV = 1;
    float minMip = 0.0f, maxMip = 16.0f, mipBias = 0.0f;
    int32_t maxAniso = 16;
};

struct StateCacheValues {
    int32_t srcBlend = 2, destBlend = 1, srcBlendAlpha = 2, destBlendAlpha = 1;
    int32_t colourWriteMask = 15;
    bool blendEnable = false;
    bool depthTest = true;
    bool depthWrite = true;
    bool lighting = true;
    int32_t depthFunc = 4;
    int32_t cullMode = 0;
    int32_t fillMode = 3;
    StateCacheSamplerValues samplers[8];
    bool alphaTest = false;
    int32_t alphaRef = 0;
    bool fog = false;
    uint32_t fogColour = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencil = false;
    int32_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1, stencilFunc = 8;
    uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu;
};

// Byte images of the constant buffers (std140 blocks of scalar members).
struct MatrixConstants {
    float worldmat[16], worldviewmat[16], worldviewprojmat[16];
};
struct VertexMaterialConstants {
    int32_t lightingenable, fogenable;
    float fogstart, rcpfogrange;
};
struct PixelMaterialConstants {
    int32_t fogenable;
    float fogcol[3];
    int32_t alphatestenable;
    float alpharef;
    float pad[2];
};
struct LightSlotConstants {
    float posrange[4];
    float colour[4];
};
struct LightingConstants {
    float ambientcol[4];
    LightSlotConstants dirlights[8];
    LightSlotConstants pointlights[8];
};
static_assert(sizeof(MatrixConstants) == 192 && sizeof(VertexMaterialConstants) == 16 &&
              sizeof(PixelMaterialConstants) == 32 && sizeof(LightingConstants) == 528);

// Device state objects kept by description, so that going back to a state
// already seen binds the object made then: no device call, no allocation.
// Bounded: once full, the entry used longest ago that is not bound is
// released to make room.
class StateObjectTable {
public:
    static constexpr int kCapacity = 64;
    // The description's fields packed end to end (no padding bytes).
    struct Key {
        uint8_t bytes[32];
    };
    // The kept handle for key, 0 for none.
    gpu::Handle Find(const Key& key);
    // Keeps handle for key; a full table first releases its least recently
    // used entry that is not among bound[0..boundCount), boundCount being
    // below kCapacity.
    void Add(const Key& key, gpu::Handle handle, gpu::Device* device, const gpu::Handle* bound, int boundCount);
    // Releases every kept object (device null: only forgets them).
    void Clear(gpu::Device* device);
    int Size() const { return m_count; }

private:
    struct Entry {
        Key key;
        uint64_t hash;
        uint64_t lastUse;
        gpu::Handle handle;
    };
    Entry m_entries[kCapacity];
    int m_count = 0;
    uint64_t m_clock = 0;
};

class D3DStateCache {
public:
    void SetRenderState(int index, int32_t value);
    void SetSamplerState(int stage, int state, int32_t value);
    void Apply(bool builtin);
    void Reset();
    void Save();
    void Restore();
    void Release();
    void MarkDirty(uint32_t bits) { m_dirty |= bits; }
    uint32_t Dirty() const { return m_dirty; }
    // Sampler changes of a stage reach the device only while it has a texture.
    void SetStageHasTexture(int stage, bool has);

    StateCacheValues& Values() { return m_values; }
    const StateCacheValues& Values() const { return m_values; }
    // What the built-in shaders are given; also what tests compare against.
    MatrixConstants BuildMatrixConstants() const;
    VertexMaterialConstants BuildVertexMaterial() const;
    PixelMaterialConstants BuildPixelMaterial() const;
    LightingConstants BuildLighting() const;
    gpu::BlendDesc BuildBlend() const;
    gpu::DepthStencilDesc BuildDepthStencil() const;
    gpu::RasterDesc BuildRaster() const;
    gpu::SamplerDesc BuildSampler(int stage) const;
    // The device object for a description: the one made for an equal
    // description before, else a new one kept from then on; 0 when the
    // device refuses (reported).
    gpu::Handle BlendObject(const gpu::BlendDesc& desc);
    gpu::Handle DepthStencilObject(const gpu::DepthStencilDesc& desc);
    gpu::Handle RasterObject(const gpu::RasterDesc& desc);
    gpu::Handle SamplerObject(const gpu::SamplerDesc& desc);

    // Whether depth writes follow the depth test (old data formats).
    void SetNewFormat(bool newFormat) { m_newFormat = newFormat; }
    // Mirror bytes for the shader choice.
    bool LightingOn() const { return m_values.lighting; }
    // Whether the applied blend gives source * 1 + destination * 0 once the
    // source alpha is 1, so that a draw of opaque colours may skip it.
    bool BlendReplacesOpaque() const;
    // Has the device skip blending for such a draw, or blend again.
    void BindOpaqueBlend(bool opaque);

private:
    // What a constant buffer last received, so that unchanged bytes are not
    // sent again: an upload makes the device take a new copy of its state
    // (a render-target switch re-applies the matrices without changing them).
    struct UploadedConstants {
        gpu::Handle buffer = 0; // the buffer the bytes went to; 0: none
        std::vector<uint8_t> bytes;
    };
    void UploadConstants(gpu::Handle* buffer, size_t bytes, const void* data, gpu::ShaderStage stage, int slot,
                         UploadedConstants* last);

    StateCacheValues m_values;
    StateCacheValues m_saved;
    uint32_t m_dirty = 0x7FFF;
    bool m_newFormat = false;
    bool m_stageHasTexture[8] = {};
    // What is bound; each is 0 or kept in its table.
    gpu::Handle m_blend = 0, m_depth = 0, m_raster = 0, m_samplers[8] = {};
    StateObjectTable m_blendObjects, m_depthObjects, m_rasterObjects, m_samplerObjects;
    bool m_opaqueBound = false; // the device's blend bypass is on
    bool m_blendReplacesOpaque = false;
    gpu::Handle m_matrixBuffer = 0, m_lightBuffer = 0, m_pixelMaterial = 0, m_vertexMaterial = 0;
    UploadedConstants m_uploadedMatrix, m_uploadedLight, m_uploadedPixelMaterial, m_uploadedVertexMaterial;
};

D3DStateCache& StateCache();
// Routes the render-state manager's applied states into the cache.
void StateCache_ConnectRenderStates();

// Light slots.
struct FixedLight {
    float colour[4];
    int32_t kind; // 0 directional, 1 point
    float x, y, z, range;
    uint8_t enabled;
};
struct FixedLightState {
    FixedLight lights[8];
    float ambient[4];
};
const FixedLightState& GR_Lights();
void GR_ResetLights();
void GR_SetLightDirectional(uint32_t slot, float x, float y, float z, uint32_t colour);
void GR_SetLightPoint(uint32_t slot, float x, float y, float z, float range, uint32_t colour);
void GR_EnableLight(int slot, bool enabled);
void GR_SetAmbientColour(uint32_t colour);
