/*
 * Keeps the wanted render state on the CPU and, when Apply runs before a draw, hands the changed
 * parts to the GPU device. Setters store a value and raise a bit in m_dirty; Apply turns the
 * raised bits into descriptions or constant blocks built from the stored values, then binds the
 * results. State objects are found again by the packed bytes of their description, so a repeated
 * description reuses its handle. The light functions fill a separate static table that reaches the
 * vertex shader through the same dirty bits. Changes made in the render-state manager arrive here
 * only after StateCache_ConnectRenderStates has set the sink.
 */
#include "render/gpu/StateCache.h"

#include "render/gpu/GpuCore.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

D3DStateCache s_stateCache;
FixedLightState s_fixedLights{};

// Codes 2 to 11, 14 and 15 pass through unchanged; anything else, such as 0, 12 or 13, becomes 1,
// the zero factor, so the device is not handed a code outside that set.
int StateCache_MapColourFactor(int32_t f) {
    return (f >= 2 && f <= 11) || f == 14 || f == 15 ? int(f) : 1;
}

// Direct3D takes no colour factors in the alpha slots, so a colour code is folded onto its alpha
// partner: 3 joins 5, 4 joins 6, 9 joins 7 and 10 joins 8. Codes 11, 14 and 15 pass through, and
// the rest become 1.
int StateCache_MapAlphaFactor(int32_t f) {
    switch (f) {
    case 2: return 2;
    case 3:
    case 5: return 5;
    case 4:
    case 6: return 6;
    case 7:
    case 9: return 7;
    case 8:
    case 10: return 8;
    case 11:
    case 14:
    case 15: return int(f);
    default: return 1;
    }
}

// Comparison codes 1 to 7 are kept; everything else, 0 and negative values included, becomes 8.
int StateCache_MapCompare(int32_t f) {
    return f >= 1 && f <= 7 ? int(f) : 8;
}

int StateCache_MapStencilOp(int32_t op) {
    return op >= 2 && op <= 8 ? int(op) : 1;
}

// The lowest byte goes to out[0] and the top byte is ignored, with out[3] fixed at 1. For example
// 0x000080FF gives 1.0, about 0.502, 0.0 and 1.0.
void StateCache_ColourWordToFloats(uint32_t colour, float out[4]) {
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

// Mixes the key eight bytes at a time, so the size of Key::bytes must stay a multiple of 8 or the
// last memcpy would read past it. The hash only speeds up Find, which compares the full bytes too,
// so two keys sharing a hash cannot be confused.
uint64_t StateCache_KeyHash(const StateObjectTable::Key& key) {
    uint64_t hash = 0;
    for (size_t at = 0; at < sizeof key.bytes; at += 8) {
        uint64_t word;
        std::memcpy(&word, key.bytes + at, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    }
    return hash;
}

// Every field of a description must be in its key: a field added to one of
// these structs changes its size and stops the build here.
static_assert(sizeof(gpu::BlendDesc) == 24 && sizeof(gpu::DepthStencilDesc) == 28 &&
              sizeof(gpu::RasterDesc) == 12 && sizeof(gpu::SamplerDesc) == 24);
// A full table must always hold an entry that no sampler stage binds.
static_assert(StateObjectTable::kCapacity > 8);

// Copies the fields one after another into a zeroed key. Copying the whole struct instead would
// bring in padding bytes of undefined value, and equal descriptions could then fail to match. The
// tail that the fields do not reach stays zero for the same reason.
template <class... Field>
StateObjectTable::Key StateCache_Key(const Field&... fields) {
    static_assert((sizeof(Field) + ...) <= sizeof(StateObjectTable::Key::bytes));
    StateObjectTable::Key key{};
    size_t at = 0;
    ((std::memcpy(key.bytes + at, &fields, sizeof fields), at += sizeof fields), ...);
    return key;
}

// The kept object for desc, or a new one kept from now on; status of the
// device's creation call (kOk when kept).
template <class Desc>
int32_t StateCache_Object(StateObjectTable& table, const StateObjectTable::Key& key, const Desc& desc,
                          int32_t (gpu::Device::*create)(const Desc&, gpu::Handle*), const gpu::Handle* bound,
                          int boundCount, gpu::Handle* out) {
    *out = table.Find(key);
    // A hit ends here without touching the device; Find has also marked the entry as just used.
    if (*out) return gpu::kOk;
    gpu::Device* device = GR_Device();
    // With no device the result stays kNone but the status is kOk, so the callers report no error.
    if (!device) return gpu::kOk;
    int32_t code = (device->*create)(desc, out);
    // A refused description is not added to the table, so the next request for it asks the device
    // again.
    if (code < 0) {
        *out = gpu::kNone;
        return code;
    }
    table.Add(key, *out, device, bound, boundCount);
    return code;
}

} // namespace

D3DStateCache& StateCache() {
    return s_stateCache;
}

// The sink calls StateCache() at the time of each change, so it holds no pointer of its own to the
// cache.
void StateCache_ConnectRenderStates() {
    RenderStates().SetSink({[](int index, int32_t value) { StateCache().SetRenderState(index, value); },
                            [](int sampler, int state, int32_t value) {
                                StateCache().SetSamplerState(sampler, state, value);
                            }});
}

// Stores one state under the manager's index and marks the group of device state it belongs to.
// Nothing reaches the device until Apply. An index not listed is ignored and marks nothing.
void D3DStateCache::SetRenderState(int index, int32_t value) {
    StateCacheValues& v = m_values;
    bool on = value != 0;
    switch (index) {
    case 1:
        v.depthTest = on;
        // In the old format, switching the depth test also switches depth writes. A later change
        // of state 4 can still set the writes on their own, so the order of the two matters.
        if (!m_newFormat) v.depthWrite = on;
        m_dirty |= kStateCacheDepthBit;
        break;
    case 2: v.fillMode = value, m_dirty |= kStateCacheRasterBit; break;
    case 4: v.depthWrite = on, m_dirty |= kStateCacheDepthBit; break;
    case 5: v.alphaTest = on, m_dirty |= kStateCachePixelMaterialBit; break;
    case 6: v.srcBlend = value, m_dirty |= kStateCacheBlendBit; break;
    case 7: v.destBlend = value, m_dirty |= kStateCacheBlendBit; break;
    case 34: v.srcBlendAlpha = value, m_dirty |= kStateCacheBlendBit; break;
    case 35: v.destBlendAlpha = value, m_dirty |= kStateCacheBlendBit; break;
    case 8: v.cullMode = value, m_dirty |= kStateCacheRasterBit; break;
    case 9: v.depthFunc = value, m_dirty |= kStateCacheDepthBit; break;
    case 10: v.alphaRef = value, m_dirty |= kStateCachePixelMaterialBit; break;
    case 12: v.blendEnable = on, m_dirty |= kStateCacheBlendBit; break;
    // Both shader stages read the fog switch, so both material buffers have to be rebuilt.
    case 13: v.fog = on, m_dirty |= kStateCachePixelMaterialBit | kStateCacheVertexMaterialBit; break;
    case 15: v.fogColour = uint32_t(value), m_dirty |= kStateCachePixelMaterialBit; break;
    // The fog distances arrive as the bit pattern of a float inside an integer, and a plain
    // numeric cast would give a wrong distance.
    case 17: v.fogStart = RenderState_BitsFloat(value), m_dirty |= kStateCacheVertexMaterialBit; break;
    case 18: v.fogEnd = RenderState_BitsFloat(value), m_dirty |= kStateCacheVertexMaterialBit; break;
    case 21: v.lighting = on, m_dirty |= kStateCacheVertexMaterialBit; break;
    case 24: v.colourWriteMask = value, m_dirty |= kStateCacheBlendBit; break;
    case 25: v.stencil = on, m_dirty |= kStateCacheDepthBit; break;
    case 26: v.stencilFail = value, m_dirty |= kStateCacheDepthBit; break;
    case 27: v.stencilDepthFail = value, m_dirty |= kStateCacheDepthBit; break;
    case 28: v.stencilPass = value, m_dirty |= kStateCacheDepthBit; break;
    case 29: v.stencilFunc = value, m_dirty |= kStateCacheDepthBit; break;
    case 30: v.stencilRef = uint32_t(value), m_dirty |= kStateCacheDepthBit; break;
    case 31: v.stencilReadMask = uint32_t(value), m_dirty |= kStateCacheDepthBit; break;
    case 32: v.stencilWriteMask = uint32_t(value), m_dirty |= kStateCacheDepthBit; break;
    default: break;
    }
}

void D3DStateCache::SetSamplerState(int stage, int state, int32_t value) {
    if (stage < 0 || stage > 7) return;
    StateCacheSamplerValues& s = m_values.samplers[stage];
    switch (state) {
    case 0: s.magFilter = value; break;
    case 1: s.minFilter = value; break;
    case 2: s.addressU = value; break;
    case 3: s.addressV = value; break;
    case 4: s.mipFilter = value; break;
    case 5: s.minMip = RenderState_BitsFloat(value); break;
    case 6: s.maxMip = RenderState_BitsFloat(value); break;
    case 7: s.mipBias = RenderState_BitsFloat(value); break;
    case 8: s.maxAniso = value; break;
    default: return;
    }
    // Sampler bits start at 0x10, so stage 3 uses 0x80. A change on a stage without a texture is
    // stored but not marked; SetStageHasTexture marks the stage once a texture arrives.
    if (m_stageHasTexture[stage]) m_dirty |= 0x10u << stage;
}

void D3DStateCache::SetStageHasTexture(int stage, bool has) {
    if (stage < 0 || stage > 7) return;
    // Only the step from no texture to a texture marks the stage, picking up sampler values that
    // changed while it was empty. Swapping one texture for another leaves the sampler as it is.
    if (has && !m_stageHasTexture[stage]) m_dirty |= 0x10u << stage;
    m_stageHasTexture[stage] = has;
}

MatrixConstants D3DStateCache::BuildMatrixConstants() const {
    MatrixConstants c;
    Matrix world, worldView, projection, wvp;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_WORLD_VIEW, &worldView);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    // World-view comes first and projection second; matrix products depend on order, so swapping
    // the two would give a different transform.
    Matrix_Multiply(&wvp, worldView, projection);
    std::memcpy(c.worldmat, world.m, sizeof c.worldmat);
    std::memcpy(c.worldviewmat, worldView.m, sizeof c.worldviewmat);
    std::memcpy(c.worldviewprojmat, wvp.m, sizeof c.worldviewprojmat);
    return c;
}

VertexMaterialConstants D3DStateCache::BuildVertexMaterial() const {
    VertexMaterialConstants c;
    c.lightingenable = m_values.lighting ? 1 : 0;
    c.fogenable = m_values.fog ? 1 : 0;
    c.fogstart = m_values.fogStart;
    float range = m_values.fogEnd - m_values.fogStart;
    // The reciprocal lets the shader multiply instead of divide. Fog from 100 to 300 gives 1/200 =
    // 0.005; an empty or reversed range gives 1, which avoids dividing by zero.
    c.rcpfogrange = range > 0.0f ? 1.0f / range : 1.0f;
    return c;
}

PixelMaterialConstants D3DStateCache::BuildPixelMaterial() const {
    // Zeroing the block also fills the pad members, which matters because UploadConstants compares
    // raw bytes to decide whether to send it.
    PixelMaterialConstants c{};
    c.fogenable = m_values.fog ? 1 : 0;
    c.fogcol[0] = float(m_values.fogColour & 0xFF) * 0.003921569f;
    c.fogcol[1] = float((m_values.fogColour >> 8) & 0xFF) * 0.003921569f;
    c.fogcol[2] = float((m_values.fogColour >> 16) & 0xFF) * 0.003921569f;
    c.alphatestenable = m_values.alphaTest ? 1 : 0;
    // The reference is scaled from 0..255 to 0..1, so 128 becomes about 0.502. It is not clamped
    // here.
    c.alpharef = float(m_values.alphaRef) / 255.0f;
    return c;
}

// Each light number owns one place in dirlights and one in pointlights. Both start with a position
// of 0, 1, 0, a range of 1 and black, so a disabled light, and the unused twin of an enabled one,
// add no colour.
LightingConstants D3DStateCache::BuildLighting() const {
    LightingConstants c{};
    std::memcpy(c.ambientcol, s_fixedLights.ambient, sizeof c.ambientcol);
    for (int i = 0; i < 8; i++) {
        const FixedLight& light = s_fixedLights.lights[i];
        for (LightSlotConstants* slot : {&c.dirlights[i], &c.pointlights[i]}) {
            slot->posrange[0] = 0.0f, slot->posrange[1] = 1.0f, slot->posrange[2] = 0.0f, slot->posrange[3] = 1.0f;
        }
        if (!light.enabled) continue;
        LightSlotConstants& slot = light.kind == 1 ? c.pointlights[i] : c.dirlights[i];
        slot.posrange[0] = light.x, slot.posrange[1] = light.y, slot.posrange[2] = light.z;
        slot.posrange[3] = light.range;
        std::memcpy(slot.colour, light.colour, sizeof slot.colour);
    }
    return c;
}

gpu::BlendDesc D3DStateCache::BuildBlend() const {
    gpu::BlendDesc d;
    d.enable = m_values.blendEnable;
    d.src = StateCache_MapColourFactor(m_values.srcBlend);
    d.dst = StateCache_MapColourFactor(m_values.destBlend);
    d.srcAlpha = StateCache_MapAlphaFactor(m_values.srcBlendAlpha);
    d.dstAlpha = StateCache_MapAlphaFactor(m_values.destBlendAlpha);
    d.writeMask = uint8_t(m_values.colourWriteMask & 15);
    return d;
}

gpu::DepthStencilDesc D3DStateCache::BuildDepthStencil() const {
    gpu::DepthStencilDesc d;
    d.depthEnable = m_values.depthTest;
    d.depthWrite = m_values.depthWrite;
    d.depthFunc = StateCache_MapCompare(m_values.depthFunc);
    d.stencilEnable = m_values.stencil;
    // Only the low eight bits of a mask count, so the default 0xFFFFFFFF becomes 0xFF.
    d.readMask = uint8_t(m_values.stencilReadMask & 0xFF);
    d.writeMask = uint8_t(m_values.stencilWriteMask & 0xFF);
    d.failOp = StateCache_MapStencilOp(m_values.stencilFail);
    d.depthFailOp = StateCache_MapStencilOp(m_values.stencilDepthFail);
    d.passOp = StateCache_MapStencilOp(m_values.stencilPass);
    d.stencilFunc = StateCache_MapCompare(m_values.stencilFunc);
    return d;
}

gpu::RasterDesc D3DStateCache::BuildRaster() const {
    gpu::RasterDesc d;
    // Fill modes 1 and 2 both give wireframe, and any other value, such as the default 3, gives
    // solid. Cull codes other than 1 and 2 turn culling off.
    d.wireframe = m_values.fillMode == 1 || m_values.fillMode == 2;
    d.cull = m_values.cullMode == 1 ? 1 : m_values.cullMode == 2 ? 2 : 0;
    d.scissor = true;
    return d;
}

gpu::SamplerDesc D3DStateCache::BuildSampler(int stage) const {
    const StateCacheSamplerValues& s = m_values.samplers[stage & 7];
    gpu::SamplerDesc d;
    // Mip filter 2 selects anisotropic filtering and 1 selects linear mips, so the two flags are
    // never set together. An address value of 0 means wrap and any other value does not.
    d.anisotropic = s.mipFilter == 2;
    d.minLinear = s.minFilter == 1;
    d.magLinear = s.magFilter == 1;
    d.mipLinear = s.mipFilter == 1;
    d.wrapU = s.addressU == 0;
    d.wrapV = s.addressV == 0;
    d.lodBias = s.mipBias;
    d.maxAnisotropy = s.maxAniso;
    d.minLod = s.minMip;
    d.maxLod = s.maxMip;
    return d;
}

gpu::Handle StateObjectTable::Find(const Key& key) {
    const uint64_t hash = StateCache_KeyHash(key);
    for (int i = 0; i < m_count; i++) {
        Entry& entry = m_entries[i];
        if (entry.hash == hash && std::memcmp(entry.key.bytes, key.bytes, sizeof key.bytes) == 0) {
            // Looking an entry up counts as using it. The clock rises with each hit and each Add,
            // so the smallest lastUse marks the entry unused for longest.
            entry.lastUse = ++m_clock;
            return entry.handle;
        }
    }
    return gpu::kNone;
}

// Does not look for an equal key, so the caller must have had a miss from Find first; otherwise
// the table would hold the description twice.
void StateObjectTable::Add(const Key& key, gpu::Handle handle, gpu::Device* device,
                           const gpu::Handle* bound, int boundCount) {
    int slot = m_count;
    if (m_count == kCapacity) {
        slot = -1;
        for (int i = 0; i < m_count; i++) {
            const gpu::Handle kept = m_entries[i].handle;
            // Handles in use by the caller are passed over whatever their age. With at most 8
            // bound and 64 entries, at least 56 stay open to replacement, so slot has been set by
            // the end of the loop.
            if (std::find(bound, bound + boundCount, kept) != bound + boundCount) continue;
            if (slot < 0 || m_entries[i].lastUse < m_entries[slot].lastUse) slot = i;
        }
        device->ReleaseState(m_entries[slot].handle);
    } else {
        m_count++;
    }
    m_entries[slot] = Entry{key, StateCache_KeyHash(key), ++m_clock, handle};
}

void StateObjectTable::Clear(gpu::Device* device) {
    if (device)
        for (int i = 0; i < m_count; i++) device->ReleaseState(m_entries[i].handle);
    m_count = 0;
}

// Passing m_blend as the bound handle keeps a full table from releasing the blend state in use
// while the new one is made. The depth and raster versions do the same with their own handles.
gpu::Handle D3DStateCache::BlendObject(const gpu::BlendDesc& d) {
    gpu::Handle made;
    int32_t code = StateCache_Object(m_blendObjects,
                                     StateCache_Key(d.enable, d.src, d.dst, d.srcAlpha, d.dstAlpha, d.writeMask),
                                     d, &gpu::Device::CreateBlendState, &m_blend, 1, &made);
    if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateBlendState");
    return made;
}

gpu::Handle D3DStateCache::DepthStencilObject(const gpu::DepthStencilDesc& d) {
    gpu::Handle made;
    int32_t code = StateCache_Object(m_depthObjects,
                                     StateCache_Key(d.depthEnable, d.depthWrite, d.depthFunc, d.stencilEnable,
                                                    d.readMask, d.writeMask, d.failOp, d.depthFailOp, d.passOp,
                                                    d.stencilFunc),
                                     d, &gpu::Device::CreateDepthStencilState, &m_depth, 1, &made);
    if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateDepthStencilState");
    return made;
}

gpu::Handle D3DStateCache::RasterObject(const gpu::RasterDesc& d) {
    gpu::Handle made;
    int32_t code = StateCache_Object(m_rasterObjects, StateCache_Key(d.wireframe, d.cull, d.scissor), d,
                                     &gpu::Device::CreateRasterState, &m_raster, 1, &made);
    if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateRasterizerState");
    return made;
}

// The whole m_samplers array is passed as bound. Apply stores each new handle there before asking
// for the next stage's, so a later stage cannot push out one made a moment earlier.
gpu::Handle D3DStateCache::SamplerObject(const gpu::SamplerDesc& d) {
    gpu::Handle made;
    int32_t code = StateCache_Object(m_samplerObjects,
                                     StateCache_Key(d.minLinear, d.magLinear, d.mipLinear, d.anisotropic, d.wrapU,
                                                    d.wrapV, d.minLod, d.maxLod, d.lodBias, d.maxAnisotropy),
                                     d, &gpu::Device::CreateSampler, m_samplers, 8, &made);
    if (code < 0) Graphics_ReportHResult(code, "", "", 0);
    return made;
}

void D3DStateCache::UploadConstants(gpu::Handle* buffer, size_t bytes, const void* data, gpu::ShaderStage stage,
                                    int slot, UploadedConstants* last) {
    gpu::Device* device = GR_Device();
    // The buffer is created on first use. If that fails, the handle goes back to 0 and the next
    // upload tries again.
    if (!*buffer) {
        int32_t code = device->CreateConstantBuffer(bytes, buffer);
        if (code < 0) {
            GR_REPORT(code, "GR_D3D_Device->CreateBuffer");
            *buffer = 0;
            return;
        }
    }
    const auto* source = static_cast<const uint8_t*>(data);
    // The handle is compared as well as the bytes, because a newly made buffer holds nothing yet
    // even when the bytes equal those last sent.
    if (last->buffer != *buffer || last->bytes.size() != bytes || std::memcmp(last->bytes.data(), source, bytes) != 0) {
        device->UpdateBuffer(*buffer, data, bytes);
        last->buffer = *buffer;
        last->bytes.assign(source, source + bytes);
    }
    // Bound every time: a user shader may have put its own buffer in the slot.
    device->SetConstantBuffer(stage, slot, *buffer);
}

// Brings the device up to date with the marked states. Pass builtin true when the built-in shaders
// will draw; otherwise their constant blocks are left alone and stay marked. With no device the
// marks are kept for later.
void D3DStateCache::Apply(bool builtin) {
    gpu::Device* device = GR_Device();
    if (m_dirty == 0 || !device) return;
    if (builtin) {
        if (m_dirty & kStateCacheMatrixBit) {
            MatrixConstants c = BuildMatrixConstants();
            UploadConstants(&m_matrixBuffer, sizeof c, &c, gpu::ShaderStage::Vertex, 0, &m_uploadedMatrix);
        }
        if (m_dirty & kStateCacheVertexMaterialBit) {
            VertexMaterialConstants c = BuildVertexMaterial();
            UploadConstants(&m_vertexMaterial, sizeof c, &c, gpu::ShaderStage::Vertex, 1, &m_uploadedVertexMaterial);
        }
        if (m_dirty & kStateCacheLightBit) {
            LightingConstants c = BuildLighting();
            UploadConstants(&m_lightBuffer, sizeof c, &c, gpu::ShaderStage::Vertex, 2, &m_uploadedLight);
        }
        if (m_dirty & kStateCachePixelMaterialBit) {
            PixelMaterialConstants c = BuildPixelMaterial();
            UploadConstants(&m_pixelMaterial, sizeof c, &c, gpu::ShaderStage::Pixel, 0, &m_uploadedPixelMaterial);
        }
    }
    if (m_dirty & kStateCacheBlendBit) {
        const gpu::BlendDesc desc = BuildBlend();
        // Factor codes: 1 zero, 2 one, 5 source alpha, 6 one minus source alpha.
        auto one = [](int f) { return f == 2 || f == 5; };
        auto zero = [](int f) { return f == 1 || f == 6; };
        // Source alpha counts as one here and its inverse as zero, which holds only for opaque
        // pixels. With factors 5 and 6 and an alpha of 1 the result is source * 1 + destination *
        // 0, the same as not blending.
        m_blendReplacesOpaque =
            desc.enable && one(desc.src) && zero(desc.dst) && one(desc.srcAlpha) && zero(desc.dstAlpha);
        m_blend = BlendObject(desc);
        device->SetBlendState(m_blend);
    }
    if (m_dirty & kStateCacheDepthBit) {
        m_depth = DepthStencilObject(BuildDepthStencil());
        // The stencil reference is given at bind time and is not part of the description, so
        // changing it alone finds the same object again and only binds it anew.
        device->SetDepthStencilState(m_depth, m_values.stencilRef);
    }
    if (m_dirty & kStateCacheRasterBit) {
        m_raster = RasterObject(BuildRaster());
        device->SetRasterState(m_raster);
    }
    if (m_dirty & kStateCacheSamplerBits) {
        int highest = -1;
        for (int stage = 0; stage < 8; stage++) {
            uint32_t bit = 0x10u << stage;
            if (!(m_dirty & bit)) continue;
            m_dirty &= ~bit;
            m_samplers[stage] = SamplerObject(BuildSampler(stage));
            highest = stage;
        }
        // Binds stages 0 up to the highest changed one in a single call. Unchanged stages in
        // between are bound again with the handles they already had.
        device->SetSamplers(0, highest + 1, m_samplers);
    }
    // After a built-in draw nothing but sampler bits could remain, and the loop above has cleared
    // those. After a user shader 0x7001 keeps the matrix, material and light bits, whose buffers
    // were not uploaded, for the next built-in draw.
    m_dirty &= builtin ? 0xFF0u : 0x7001u;
}

// The stored answer describes the blend of the last Apply, so it is withheld while a newer blend
// change is still waiting.
bool D3DStateCache::BlendReplacesOpaque() const {
    return m_blendReplacesOpaque && !(m_dirty & kStateCacheBlendBit);
}

void D3DStateCache::BindOpaqueBlend(bool opaque) {
    gpu::Device* device = GR_Device();
    if (!device || opaque == m_opaqueBound) return;
    device->SetBlendBypass(opaque);
    m_opaqueBound = opaque;
}

// Puts back only the values named here; fog, stencil, samplers and the others keep theirs. 0x3FFE
// marks all groups except matrices and lights, which this does not touch.
void D3DStateCache::Reset() {
    m_dirty |= 0x3FFEu;
    m_values.lighting = true;
    m_values.blendEnable = false;
    m_values.depthTest = true;
    m_values.fillMode = 3;
    m_values.srcBlend = 2, m_values.destBlend = 1;
    m_values.srcBlendAlpha = 2, m_values.destBlendAlpha = 1;
    m_values.cullMode = 0;
}

// There is one saved copy, so a second Save before Restore overwrites the first and pairs cannot
// be nested.
void D3DStateCache::Save() {
    m_saved = m_values;
}

void D3DStateCache::Restore() {
    m_values = m_saved;
    // The device may have been given other states since Save, so the restored groups are marked
    // for rebuilding.
    m_dirty |= 0x3FFEu;
}

// Gives back the device objects but keeps the state values, so the next Apply can rebuild from
// them. Without a device the handles are simply forgotten.
void D3DStateCache::Release() {
    gpu::Device* device = GR_Device();
    // The bound objects are among the kept ones.
    for (StateObjectTable* table : {&m_blendObjects, &m_depthObjects, &m_rasterObjects, &m_samplerObjects})
        table->Clear(device);
    if (device) {
        if (m_opaqueBound) device->SetBlendBypass(false);
        for (gpu::Handle* buffer : {&m_matrixBuffer, &m_lightBuffer, &m_pixelMaterial, &m_vertexMaterial})
            if (*buffer) device->ReleaseBuffer(*buffer);
    }
    m_blend = m_depth = m_raster = 0;
    m_opaqueBound = m_blendReplacesOpaque = false;
    std::memset(m_samplers, 0, sizeof m_samplers);
    m_matrixBuffer = m_lightBuffer = m_pixelMaterial = m_vertexMaterial = 0;
    // The remembered bytes must go with their buffers; if a new buffer happened to get an old
    // handle value, matching bytes would otherwise skip its first upload.
    for (UploadedConstants* last :
         {&m_uploadedMatrix, &m_uploadedLight, &m_uploadedPixelMaterial, &m_uploadedVertexMaterial})
        *last = UploadedConstants{};
    m_dirty = 0x7FFF;
}

const FixedLightState& GR_Lights() {
    return s_fixedLights;
}

void GR_ResetLights() {
    s_fixedLights = FixedLightState{};
}

// Sets the slot's colour and direction but does not switch it on; that is up to GR_EnableLight.
// The slot is unsigned, so a negative number passed in turns into a large one and is refused.
void GR_SetLightDirectional(uint32_t slot, float x, float y, float z, uint32_t colour) {
    if (slot > 7) return;
    FixedLight& light = s_fixedLights.lights[slot];
    StateCache_ColourWordToFloats(colour, light.colour);
    light.kind = 0;
    light.x = x, light.y = y, light.z = z;
    StateCache().MarkDirty(kStateCacheLightBit);
}

void GR_SetLightPoint(uint32_t slot, float x, float y, float z, float range, uint32_t colour) {
    if (slot > 7) return;
    FixedLight& light = s_fixedLights.lights[slot];
    StateCache_ColourWordToFloats(colour, light.colour);
    light.kind = 1;
    light.x = x, light.y = y, light.z = z;
    light.range = range;
    StateCache().MarkDirty(kStateCacheLightBit);
}

void GR_EnableLight(int slot, bool enabled) {
    // Callers check the slot; one outside 0..7 must not write past the table.
    if (slot < 0 || slot > 7) return;
    s_fixedLights.lights[slot].enabled = enabled ? 1 : 0;
    StateCache().MarkDirty(kStateCacheLightBit);
}

void GR_SetAmbientColour(uint32_t colour) {
    StateCache_ColourWordToFloats(colour, s_fixedLights.ambient);
    StateCache().MarkDirty(kStateCacheLightBit);
}
