#pragma once
// The numbered render and sampler states drawing code asks for, what was
// last handed to the state cache, which differ (dirty masks) and the GPU
// state stack of gpu_push_state / gpu_pop_state.

#include <cstdint>

constexpr int kRenderStateCount = 36;
constexpr int kSamplerCount = 8;
constexpr int kSamplerStateCount = 10;
constexpr int kGpuStateStackDepth = 32;

// Render state indexes.
enum RenderStateIndex : int {
    RS_ZTestEnable = 1,
    RS_FillMode = 2,
    RS_ZWriteEnable = 4,
    RS_AlphaTestEnable = 5,
    RS_SrcBlend = 6,
    RS_DestBlend = 7,
    RS_CullMode = 8,
    RS_ZFunc = 9,
    RS_AlphaRef = 10,
    RS_AlphaFunc = 11,
    RS_BlendEnable = 12,
    RS_FogEnable = 13,
    RS_FogColour = 15,
    RS_FogMode = 16,
    RS_FogStart = 17,
    RS_FogEnd = 18,
    RS_Lighting = 21,
    RS_ColourWriteEnable = 24,
    RS_StencilEnable = 25,
    RS_StencilFail = 26,
    RS_StencilZFail = 27,
    RS_StencilPass = 28,
    RS_StencilFunc = 29,
    RS_StencilRef = 30,
    RS_StencilReadMask = 31,
    RS_StencilWriteMask = 32,
    RS_SepAlphaEnable = 33,
    RS_SrcBlendAlpha = 34,
    RS_DestBlendAlpha = 35,
};

enum SamplerStateIndex : int {
    SS_MagFilter = 0,
    SS_MinFilter = 1,
    SS_AddressU = 2,
    SS_AddressV = 3,
    SS_MipFilter = 4,
    SS_MinMip = 5,
    SS_MaxMip = 6,
    SS_MipBias = 7,
    SS_MaxAniso = 8,
    SS_MipEnable = 9,
};

// Receives applied states (the state cache in the running system).
struct RenderStateSink {
    void (*renderState)(int index, int32_t value);
    void (*samplerState)(int sampler, int state, int32_t value);
};

class RenderStateManager {
public:
    int32_t GetRenderState(int index) const;
    void SetRenderState(int index, int32_t value);
    int32_t GetSamplerState(int sampler, int state) const;
    int32_t GetAppliedSamplerState(int sampler, int state) const;
    void SetSamplerState(int sampler, int state, int32_t value);
    void SetDefaults();
    // Only for a new device: pushes a game left behind are not the next one's.
    void EmptyStack();
    void ApplyDirty();
    void ApplyAll();
    void PushState();
    void PopState();

    // Non-zero when a batch must be flushed before the next draw.
    uint64_t AnyDirty() const { return m_anyDirty; }
    uint64_t RenderDirtyMask() const { return m_renderDirty; }
    uint64_t SamplerDirtyMask(int word) const { return m_samplerDirty[word & 1]; }
    int StackDepth() const { return m_depth; }

    void SetSink(const RenderStateSink& sink) { m_sink = sink; }

    // Front-end memory (per stage flags, requests) kept beside the tables.
    bool interpolation[kSamplerCount] = {};
    bool repeat[kSamplerCount] = {};
    bool depthTestRequest = true;
    bool flag3D = true;
    bool fogOn = false;
    uint32_t fogColour = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;

private:
    void Set(int bit, int32_t* current, const int32_t* applied, int32_t value, uint64_t* mask);
    void RecomputeAny();

    uint64_t m_renderDirty = 0;
    uint64_t m_samplerDirty[2] = {0, 0};
    uint64_t m_anyDirty = 0;
    int32_t m_appliedRender[kRenderStateCount] = {};
    int32_t m_appliedSampler[kSamplerCount * kSamplerStateCount] = {};
    int32_t m_render[kRenderStateCount] = {};
    int32_t m_sampler[kSamplerCount * kSamplerStateCount] = {};
    int32_t m_stack[kGpuStateStackDepth][kRenderStateCount + kSamplerCount * kSamplerStateCount] = {};
    int m_depth = 0;
    RenderStateSink m_sink{};
};

RenderStateManager& RenderStates();

int32_t RenderState_FloatBits(float value);
float RenderState_BitsFloat(int32_t bits);

// Front-ends of the renderer.
void Graphics_SetBlendMode(int mode);
void Graphics_SetFog(bool on, uint32_t colour, int16_t start, int16_t end);
void Graphics_SetLighting(bool on);
void Graphics_SetInterpolation(bool on);
void Graphics_SetTextureRepeat(bool on);
void Graphics_SetZTest(bool on);
void Graphics_Set3DFlag(bool flag);
bool Graphics_Get3DFlag();
bool Graphics_GetInterpolation();
void Graphics_ResetDeviceState();
