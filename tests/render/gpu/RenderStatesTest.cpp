/*
 * Checks the tables of render and sampler states, which are set first and reach the device later.
 * Setting a state changes its current value and keeps it dirty while that differs from the applied
 * one; ApplyAll and ApplyDirty bring the two level, and PushState and PopState save and restore
 * the current values. The Graphics_ functions write into the same tables, so their tests read the
 * outcome back through RenderStates() without applying anything.
 */
#include "GpuTestSupport.h"

namespace {

struct RenderStateStep {
    int index;
    int32_t value;
    bool dirtyAfter;
};

class RenderStateRules : public GpuNullTest {};

TEST_F(RenderStateRules, DirtyBitFollowsDifferenceFromApplied) {
    RenderStateManager& rs = RenderStates();
    rs.ApplyAll();
    // Applied blendenable is 1: a change makes it dirty, a change back clears it.
    const RenderStateStep steps[] = {
        {RS_BlendEnable, 0, true}, {RS_BlendEnable, 1, false}, {RS_BlendEnable, 1, false},
        {RS_CullMode, 2, true},    {RS_CullMode, 1, true},     {RS_CullMode, 0, false},
    };
    // The steps build on each other. Blending is back at its applied value before culling changes,
    // so AnyDirty can be held to the same flag as the single bit.
    for (const RenderStateStep& step : steps) {
        rs.SetRenderState(step.index, step.value);
        EXPECT_EQ((rs.RenderDirtyMask() >> step.index) & 1, step.dirtyAfter ? 1u : 0u)
            << "state " << step.index << " := " << step.value;
        EXPECT_EQ(rs.GetRenderState(step.index), step.value);
        EXPECT_EQ(rs.AnyDirty() != 0, step.dirtyAfter);
    }
}

TEST_F(RenderStateRules, SamplerBitsRaiseBitZeroOfAnyDirty) {
    RenderStateManager& rs = RenderStates();
    rs.ApplyAll();
    rs.SetSamplerState(7, SS_MipEnable, 0);
    EXPECT_EQ(rs.RenderDirtyMask(), 0u);
    // With ten states to a stage, this one is number 7 * 10 + 9 = 79, which is bit 15 of the
    // second 64-bit word.
    EXPECT_EQ(rs.SamplerDirtyMask(1), uint64_t(1) << (79 - 64));
    EXPECT_EQ(rs.AnyDirty(), 1u);
    // Setting leaves the applied value alone; it follows only once ApplyDirty has run.
    EXPECT_EQ(rs.GetAppliedSamplerState(7, SS_MipEnable), 2);
    rs.ApplyDirty();
    EXPECT_EQ(rs.GetAppliedSamplerState(7, SS_MipEnable), 0);
    EXPECT_EQ(rs.AnyDirty(), 0u);
}

TEST_F(RenderStateRules, FreshDefaults) {
    RenderStateManager& rs = RenderStates();
    EXPECT_EQ(rs.GetRenderState(RS_ZFunc), 4);
    EXPECT_EQ(rs.GetRenderState(RS_CullMode), 0);
    EXPECT_EQ(rs.GetRenderState(RS_BlendEnable), 1);
    // States are stored as 32-bit integers, so a float value is kept as its bits and has to be
    // turned back before comparing.
    EXPECT_EQ(RenderState_BitsFloat(rs.GetSamplerState(0, SS_MaxMip)), 16.0f);
    EXPECT_EQ(rs.GetSamplerState(0, SS_MipEnable), 2);
    EXPECT_EQ(rs.GetRenderState(36), 0);
    EXPECT_EQ(rs.GetSamplerState(8, 0), 0);
    EXPECT_EQ(rs.GetSamplerState(0, 10), 0);
}

TEST_F(RenderStateRules, StackHolds32AndReportsBothEnds) {
    RenderStateManager& rs = RenderStates();
    ASSERT_EQ(rs.StackDepth(), 0);
    // Each push saves its own number, 0 to 32. The 33rd finds the stack full: it is reported, the
    // depth stays at 32, and the pops below start from 31.
    for (int i = 0; i < 33; i++) {
        rs.SetRenderState(RS_AlphaRef, i);
        rs.PushState();
    }
    EXPECT_EQ(rs.StackDepth(), 32);
    EXPECT_NE(debug.text.find("GPU state stack has run out of space\n"), std::string::npos);
    for (int i = 31; i >= 0; i--) {
        rs.PopState();
        EXPECT_EQ(rs.GetRenderState(RS_AlphaRef), i);
    }
    // Checked before the extra pop, so that the message found afterwards can only come from that
    // pop.
    EXPECT_EQ(debug.text.find("Attempting to drop below bottom"), std::string::npos);
    rs.PopState();
    EXPECT_NE(debug.text.find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_EQ(rs.StackDepth(), 0);
    EXPECT_EQ(rs.GetRenderState(RS_AlphaRef), 0); // the bottom entry again
}

TEST_F(RenderStateRules, ANewDeviceStartsWithAnEmptyStack) {
    RenderStateManager& rs = RenderStates();
    for (int i = 0; i < 20; i++)
        rs.PushState();
    Graphics_Shutdown();
    ASSERT_TRUE(GR_D3D_Init(640, 480, 0));
    EXPECT_EQ(rs.StackDepth(), 0);
    // Had the 20 earlier pushes survived, only 12 more would fit and the 13th would report a full
    // stack.
    for (int i = 0; i < 32; i++)
        rs.PushState();
    EXPECT_EQ(debug.text.find("run out of space"), std::string::npos) << "the earlier pushes were kept";
    EXPECT_EQ(rs.StackDepth(), 32);
}

// A game's end resets the tables but keeps the stack: the restart's pop and
// push then bring back the top entry the game left, at the same depth.
TEST_F(RenderStateRules, DefaultsKeepTheStackAndItsEntries) {
    RenderStateManager& rs = RenderStates();
    rs.SetRenderState(RS_CullMode, 1);
    rs.PushState();
    rs.SetRenderState(RS_CullMode, 2);
    rs.SetSamplerState(3, SS_AddressU, 0);
    rs.PushState();
    rs.SetRenderState(RS_CullMode, 0);
    rs.SetDefaults();
    EXPECT_EQ(rs.StackDepth(), 2);
    EXPECT_EQ(rs.GetRenderState(RS_CullMode), 0);
    EXPECT_EQ(rs.GetSamplerState(3, SS_AddressU), 1);
    // The pop brings back the second entry, culling 2 and address 0, over the defaults; the push
    // saves it again, so the depth returns to 2.
    rs.PopState();
    rs.PushState();
    EXPECT_EQ(rs.StackDepth(), 2);
    EXPECT_EQ(rs.GetRenderState(RS_CullMode), 2);
    EXPECT_EQ(rs.GetSamplerState(3, SS_AddressU), 0);
    rs.PopState();
    rs.PopState();
    EXPECT_EQ(rs.GetRenderState(RS_CullMode), 1);
    EXPECT_EQ(debug.text.find("drop below bottom"), std::string::npos) << debug.text;
}

TEST_F(RenderStateRules, BlendModes) {
    const struct {
        int mode, src, dst;
    } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {99, 5, 6}};
    // The unknown mode 99 gets the same factors as mode 0, and the alpha factors follow the colour
    // ones.
    for (const auto& c : cases) {
        Graphics_SetBlendMode(c.mode);
        EXPECT_EQ(RenderStates().GetRenderState(RS_SrcBlend), c.src) << c.mode;
        EXPECT_EQ(RenderStates().GetRenderState(RS_DestBlend), c.dst) << c.mode;
        EXPECT_EQ(RenderStates().GetRenderState(RS_SrcBlendAlpha), c.src) << c.mode;
        EXPECT_EQ(RenderStates().GetRenderState(RS_DestBlendAlpha), c.dst) << c.mode;
    }
}

TEST_F(RenderStateRules, ZTestNeeds3DFlag) {
    Graphics_Set3DFlag(false);
    Graphics_SetZTest(true);
    EXPECT_EQ(RenderStates().GetRenderState(RS_ZTestEnable), 0);
    Graphics_Set3DFlag(true);
    // The flag is looked at when the test is asked for, so the request is made again after
    // switching it on.
    Graphics_SetZTest(true);
    EXPECT_EQ(RenderStates().GetRenderState(RS_ZTestEnable), 1);
    Graphics_Set3DFlag(false);
}

TEST_F(RenderStateRules, FogOnWritesFiveStatesOffOnlyOne) {
    Graphics_SetFog(true, 0x123456, -5, 300);
    RenderStateManager& rs = RenderStates();
    EXPECT_EQ(rs.GetRenderState(RS_FogEnable), 1);
    EXPECT_EQ(rs.GetRenderState(RS_FogMode), 3);
    // The colour is given without alpha and stored with its top byte filled: 0x123456 becomes
    // 0xFF123456.
    EXPECT_EQ(uint32_t(rs.GetRenderState(RS_FogColour)), 0xFF123456u);
    EXPECT_EQ(RenderState_BitsFloat(rs.GetRenderState(RS_FogStart)), -5.0f);
    EXPECT_EQ(RenderState_BitsFloat(rs.GetRenderState(RS_FogEnd)), 300.0f);
    Graphics_SetFog(false, 0, 0, 0);
    EXPECT_EQ(rs.GetRenderState(RS_FogEnable), 0);
    // Switching fog off leaves the other states alone, so the end is still 300 although 0 was
    // passed.
    EXPECT_EQ(RenderState_BitsFloat(rs.GetRenderState(RS_FogEnd)), 300.0f);
}

TEST_F(RenderStateRules, InterpolationAndRepeatCoverEveryStage) {
    Graphics_SetInterpolation(false);
    Graphics_SetTextureRepeat(true);
    // One call has to reach all eight stages, not just stage 0.
    for (int stage = 0; stage < 8; stage++) {
        EXPECT_EQ(RenderStates().GetSamplerState(stage, SS_MagFilter), 0);
        EXPECT_EQ(RenderStates().GetSamplerState(stage, SS_MinFilter), 0);
        EXPECT_EQ(RenderStates().GetSamplerState(stage, SS_AddressU), 0);
        EXPECT_EQ(RenderStates().GetSamplerState(stage, SS_AddressV), 0);
    }
    EXPECT_FALSE(Graphics_GetInterpolation());
}

} // namespace
