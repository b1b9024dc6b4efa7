/*
 * Keeps the requested render and sampler states beside the values last applied, with bit masks
 * marking what has to be sent. Setters and PopState change the requested tables; ApplyDirty passes
 * the marked entries to the sink and ApplyAll passes all of them. The Graphics_ front-ends
 * translate drawing requests into numbered states, and several also remember the request in public
 * fields. Graphics_ResetDeviceState builds the states again from those fields after resetting the
 * state cache.
 */
#include "render/gpu/RenderStates.h"

#include "core/base/Console.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"

#include <cstring>

namespace {

// Indexed by RenderStateIndex, so the order is fixed. Entries 17 and 18, the fog range, are float
// bit patterns; entries 6 and 7 hold 5 and 6, the same pair Graphics_SetBlendMode(0) sets.
constexpr int32_t kRenderStateDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /*0.0f*/, 0x3F800000 /*1.0f*/, 0, 0, 0, 0, 3,
    15, 0, 1, 1, 1, 8, 0, int32_t(0xFFFFFFFFu), int32_t(0xFFFFFFFFu), 0, 5, 6};
// One row in SamplerStateIndex order, which SetDefaults copies to each sampler.
constexpr int32_t kSamplerStateDefaults[kSamplerStateCount] = {1, 1, 1, 1, 1, 0 /*0.0f*/, 0x41800000 /*16.0f*/,
                                                                0 /*0.0f*/, 16, 2};

RenderStateManager s_renderStates;

} // namespace

RenderStateManager& RenderStates() {
    return s_renderStates;
}

int32_t RenderState_FloatBits(float value) {
    int32_t bits;
    // Copying the bytes keeps the bit pattern, where a conversion would change it: 1.0f becomes
    // 0x3F800000, not 1.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float RenderState_BitsFloat(int32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t RenderStateManager::GetRenderState(int index) const {
    return index >= 0 && index < kRenderStateCount ? m_render[index] : 0;
}

int32_t RenderStateManager::GetSamplerState(int sampler, int state) const {
    if (sampler < 0 || sampler >= kSamplerCount || state < 0 || state >= kSamplerStateCount) return 0;
    return m_sampler[sampler * kSamplerStateCount + state];
}

int32_t RenderStateManager::GetAppliedSamplerState(int sampler, int state) const {
    if (sampler < 0 || sampler >= kSamplerCount || state < 0 || state >= kSamplerStateCount) return 0;
    return m_appliedSampler[sampler * kSamplerStateCount + state];
}

void RenderStateManager::RecomputeAny() {
    // Sampler changes are folded into bit 0, which render state 0 also uses, so the result only
    // tells zero from non-zero and cannot name a state.
    m_anyDirty = m_renderDirty | ((m_samplerDirty[0] | m_samplerDirty[1]) ? 1u : 0u);
}

void RenderStateManager::Set(int bit, int32_t* current, const int32_t* applied, int32_t value, uint64_t* mask) {
    if (*current == value) return;
    // The upper part of the number picks the mask word, the lower six bits the bit in it: sampler
    // 7, state 3 is slot 73, so word 1, bit 9.
    uint64_t flag = uint64_t(1) << (bit & 63);
    // Compared with the applied value, not the previous request, so a change that is taken back
    // costs nothing: with 5 applied, setting 2 marks the state and setting 5 again clears the
    // mark.
    if (value != *applied)
        mask[bit >> 6] |= flag;
    else
        mask[bit >> 6] &= ~flag;
    *current = value;
    RecomputeAny();
}

void RenderStateManager::SetRenderState(int index, int32_t value) {
    // Callers keep the index in range; an index outside is dropped rather
    // than written past the table.
    if (index < 0 || index >= kRenderStateCount) return;
    Set(index, &m_render[index], &m_appliedRender[index], value, &m_renderDirty);
}

void RenderStateManager::SetSamplerState(int sampler, int state, int32_t value) {
    if (sampler < 0 || sampler >= kSamplerCount || state < 0 || state >= kSamplerStateCount) return;
    int slot = sampler * kSamplerStateCount + state;
    Set(slot, &m_sampler[slot], &m_appliedSampler[slot], value, m_samplerDirty);
}

void RenderStateManager::SetDefaults() {
    for (int stage = 0; stage < kSamplerCount; stage++) {
        interpolation[stage] = true;
        repeat[stage] = false;
    }
    depthTestRequest = true;
    flag3D = true;
    fogOn = false;
    fogColour = 0;
    fogStart = 0.0f;
    fogEnd = 1.0f;
    // The stack stays as it is: a game's end comes here, and the restart
    // after it pops and pushes the entries the game left.
    m_renderDirty = ~uint64_t(0);
    // Everything is marked although both tables end up equal, so the next ApplyDirty sends the
    // defaults in full. Bits beyond the last state are not looked at and vanish when the masks are
    // zeroed.
    m_samplerDirty[0] = m_samplerDirty[1] = ~uint64_t(0);
    for (int i = 1; i < kRenderStateCount; i++) m_appliedRender[i] = kRenderStateDefaults[i];
    for (int s = 0; s < kSamplerCount; s++)
        for (int j = 0; j < kSamplerStateCount; j++)
            m_appliedSampler[s * kSamplerStateCount + j] = kSamplerStateDefaults[j];
    std::memcpy(m_render, m_appliedRender, sizeof m_render);
    std::memcpy(m_sampler, m_appliedSampler, sizeof m_sampler);
    RecomputeAny();
}

void RenderStateManager::EmptyStack() {
    m_depth = 0;
}

void RenderStateManager::ApplyDirty() {
    if (m_renderDirty != 0) {
        for (int i = 0; i < kRenderStateCount; i++) {
            if (!(m_renderDirty & (uint64_t(1) << i))) continue;
            // Without a callback the value still counts as applied.
            if (m_sink.renderState) m_sink.renderState(i, m_render[i]);
            m_appliedRender[i] = m_render[i];
        }
        // Cleared in one go after the loop, so the sink must not set render states itself: a mark
        // made during the loop could be wiped here unsent.
        m_renderDirty = 0;
    }
    if (m_samplerDirty[0] | m_samplerDirty[1]) {
        for (int j = 0; j < kSamplerCount * kSamplerStateCount; j++) {
            if (!(m_samplerDirty[j >> 6] & (uint64_t(1) << (j & 63)))) continue;
            // Splits the slot back into its parts: 73 / 10 is sampler 7, 73 % 10 is state 3.
            if (m_sink.samplerState) m_sink.samplerState(j / kSamplerStateCount, j % kSamplerStateCount, m_sampler[j]);
            m_appliedSampler[j] = m_sampler[j];
        }
        m_samplerDirty[0] = m_samplerDirty[1] = 0;
    }
    m_anyDirty = 0;
}

void RenderStateManager::ApplyAll() {
    // Resends values that have not changed as well, for when the receiving side may no longer hold
    // what the applied tables say.
    m_renderDirty = ~uint64_t(0);
    m_samplerDirty[0] = m_samplerDirty[1] = ~uint64_t(0);
    ApplyDirty();
}

void RenderStateManager::PushState() {
    // A push beyond 32 entries is dropped, so the pop meant for it restores the entry below
    // instead.
    if (m_depth >= kGpuStateStackDepth) {
        g_DebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    // An entry is the 36 requested render states followed by the 80 sampler states. Public fields
    // such as fogOn and interpolation are not saved with it.
    std::memcpy(m_stack[m_depth], m_render, sizeof m_render);
    std::memcpy(m_stack[m_depth] + kRenderStateCount, m_sampler, sizeof m_sampler);
    m_depth++;
}

void RenderStateManager::PopState() {
    if (m_depth > 0)
        m_depth--;
    else
        g_DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    // At depth 0 the bottom entry is applied again, since popping leaves its values in the array.
    const int32_t* entry = m_stack[m_depth];
    // Goes through the setters so that the dirty marks follow: only states that differ from the
    // applied ones are sent later.
    for (int i = 0; i < kRenderStateCount; i++) SetRenderState(i, entry[i]);
    for (int s = 0; s < kSamplerCount; s++)
        for (int j = 0; j < kSamplerStateCount; j++)
            SetSamplerState(s, j, entry[kRenderStateCount + s * kSamplerStateCount + j]);
}

void Graphics_SetBlendMode(int mode) {
    // Mode 0 and unknown modes keep this pair. The same factors go to colour and alpha.
    int src = 5, dst = 6;
    switch (mode) {
    case 1: src = 5, dst = 2; break;
    case 2: src = 5, dst = 4; break;
    case 3: src = 1, dst = 4; break;
    default: break;
    }
    RenderStateManager& rs = RenderStates();
    rs.SetRenderState(RS_SrcBlend, src);
    rs.SetRenderState(RS_DestBlend, dst);
    rs.SetRenderState(RS_SrcBlendAlpha, src);
    rs.SetRenderState(RS_DestBlendAlpha, dst);
}

void Graphics_SetFog(bool on, uint32_t colour, int16_t start, int16_t end) {
    RenderStateManager& rs = RenderStates();
    rs.fogOn = on;
    // The top byte is forced to full, so 0x0000FF is stored as 0xFF0000FF. Passing the stored
    // colour in again changes nothing, which Graphics_ResetDeviceState relies on.
    rs.fogColour = (colour & 0xFFFFFFu) | 0xFF000000u;
    rs.fogStart = float(start);
    rs.fogEnd = float(end);
    if (on) {
        rs.SetRenderState(RS_FogEnable, 1);
        rs.SetRenderState(RS_FogMode, 3);
        rs.SetRenderState(RS_FogColour, int32_t(rs.fogColour));
        rs.SetRenderState(RS_FogStart, RenderState_FloatBits(rs.fogStart));
        rs.SetRenderState(RS_FogEnd, RenderState_FloatBits(rs.fogEnd));
    } else {
        // Colour, mode and range keep their last values, as turning fog on sets them all anew.
        rs.SetRenderState(RS_FogEnable, 0);
    }
}

void Graphics_SetLighting(bool on) {
    RenderStates().SetRenderState(RS_Lighting, on ? 1 : 0);
}

void Graphics_SetInterpolation(bool on) {
    RenderStateManager& rs = RenderStates();
    for (int stage = 0; stage < kSamplerCount; stage++) {
        rs.interpolation[stage] = on;
        rs.SetSamplerState(stage, SS_MagFilter, on ? 1 : 0);
        rs.SetSamplerState(stage, SS_MinFilter, on ? 1 : 0);
    }
}

void Graphics_SetTextureRepeat(bool on) {
    RenderStateManager& rs = RenderStates();
    for (int stage = 0; stage < kSamplerCount; stage++) {
        rs.repeat[stage] = on;
        rs.SetSamplerState(stage, SS_AddressU, on ? 0 : 1);
        rs.SetSamplerState(stage, SS_AddressV, on ? 0 : 1);
    }
}

namespace {
bool s_graphics3DFlag = false;
}

void Graphics_SetZTest(bool on) {
    RenderStateManager& rs = RenderStates();
    rs.depthTestRequest = on;
    // The request is remembered even while the 3D flag is off, but the test is enabled only when
    // both are true.
    rs.SetRenderState(RS_ZTestEnable, on && s_graphics3DFlag ? 1 : 0);
}

void Graphics_Set3DFlag(bool flag) {
    // Leaves RS_ZTestEnable as it was; the depth test follows the new flag at the next
    // Graphics_SetZTest.
    s_graphics3DFlag = flag;
    RenderStates().flag3D = flag;
}

bool Graphics_Get3DFlag() {
    return s_graphics3DFlag;
}

bool Graphics_GetInterpolation() {
    // Stage 0 speaks for all stages, because Graphics_SetInterpolation sets them alike.
    return RenderStates().interpolation[0];
}

void Graphics_ResetDeviceState() {
    if (!GR_Device()) return;
    RenderStateManager& rs = RenderStates();
    GR_SetCurrentTextureStage(0);
    StateCache().Reset();
    rs.SetRenderState(RS_BlendEnable, 1);
    // Passing the remembered request back in works out the enable state anew from the current 3D
    // flag.
    Graphics_SetZTest(rs.depthTestRequest);
    Graphics_SetFog(rs.fogOn, rs.fogColour, int16_t(rs.fogStart), int16_t(rs.fogEnd));
    GR_SetTexture(0, nullptr);
    // Interpolation returns to the display default, unlike fog, depth test and repeat, which keep
    // what was last asked for.
    Graphics_SetInterpolation(GR_DefaultInterpolation());
    VertexBuilder_Submit();
    Graphics_SetTextureRepeat(rs.repeat[0]);
    // Has to come last: the state cache was reset above, so the full set is sent, including states
    // whose values did not change.
    rs.ApplyAll();
}
