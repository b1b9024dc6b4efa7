// The "3D.." built-ins: what registers outside layer mode, the matrix stack,
// blend modes, colour write, fog, sampler setters, state maps and lights.
#include "ShaderTestSupport.h"

#include "data/containers/DsMap.h"
#include "data/misc/DebugMessages.h"

#include <cmath>

using namespace shadertest;

namespace {

// Each test drives the built-ins by name, as a script would, and then checks the result twice
// over: through the matching getter built-in, and through the render states or matrix stack that
// the built-in writes to.
class GpuBuiltins : public ShaderFixture {
protected:
    // The base goes first because matrix_stack_clear is called by name and so has to be registered
    // by then. Render states and matrix stack are shared by all tests, so both are put back before
    // each one.
    void SetUp() override {
        ShaderFixture::SetUp();
        RenderStates().SetDefaults();
        Call("matrix_stack_clear", {});
    }
    // Takes any number of values and doesn't insist on 16, so the same helper makes the short
    // arrays for the error cases. In a full matrix the translation sits in elements 12 to 14.
    static Value M(std::initializer_list<double> values) { return Value::Array(std::vector<double>(values)); }
    static std::vector<double> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
};

TEST_F(GpuBuiltins, OutsideLayerModeOnlyTheTwelveMatrixAndFlushBuiltinsExist) {
    // Starting from an empty table makes the count and the indices below cover just what
    // GPU_RegisterFunctions adds.
    Code_Function_Free();
    // The flag is read while registering, so it has to be set before the call; changing it later
    // adds or removes nothing.
    Game_Header().newMode = false;
    GPU_RegisterFunctions();
    // Kept in registration order, since entry i is compared with built-in number i. Another
    // built-in in this set means changing the list, the count and the loop bound together.
    const char* always[] = {"matrix_get", "matrix_set", "matrix_build_identity", "matrix_build", "matrix_build_lookat",
                            "matrix_build_projection_ortho", "matrix_build_projection_perspective",
                            "matrix_build_projection_perspective_fov", "matrix_multiply", "matrix_transform_vertex",
                            "draw_flush", "draw_texture_flush"};
    // Fatal on a mismatch, because the loop below asks for indices 0 to 11 and relies on them
    // being there.
    ASSERT_EQ(Builtin_Count(), 12);
    for (int i = 0; i < 12; ++i) {
        const char* name = nullptr;
        Code_Function_GetArguments(i, &name, nullptr, nullptr);
        EXPECT_STREQ(name, always[i]);
    }
    int number = -1;
    EXPECT_FALSE(Code_Function_Find("gpu_set_blendmode", &number));
    Code_Function_Free();
    // Second round from an empty table with the flag on. One blend, one sampler and one lighting
    // name stand for the larger set.
    Game_Header().newMode = true;
    GPU_RegisterFunctions();
    EXPECT_TRUE(Code_Function_Find("gpu_set_blendmode", &number));
    EXPECT_TRUE(Code_Function_Find("gpu_get_tex_repeat_ext", &number));
    EXPECT_TRUE(Code_Function_Find("draw_get_lighting", &number));
}

TEST_F(GpuBuiltins, TheMatrixStackHoldsFiftyAndMultipliesPushedMatrices) {
    // A push without an argument still raises the depth by one, so fifty of them from depth 0 fill
    // the stack. The next one raises an error and leaves the depth at 50.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push", {});
    EXPECT_EQ(ErrorOf("matrix_stack_push", {}), "matrix_stack_push() - stack is full");
    EXPECT_EQ(GPU_MatrixStack().depth, 50);
    Call("matrix_stack_clear", {});
    EXPECT_EQ(Real("matrix_stack_is_empty", {}), 1);
    // M onto the identity leaves M; N then gives N x M.
    Value m = M({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    // M scales y by 3 and moves x by 5; N moves y by 7. In N x M the last row becomes 5, 7 * 3 =
    // 21, 0, 1. The other order would give 5, 7, 0, 1, so the 21 proves which side the pushed
    // matrix is on.
    Value n = M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 7, 0, 1});
    Call("matrix_stack_push", {m});
    EXPECT_EQ(Call("matrix_stack_top", {}).Reals(), m.Reals());
    Call("matrix_stack_push", {n});
    EXPECT_EQ(Call("matrix_stack_top", {}).Reals(), Call("matrix_multiply", {n, m}).Reals());
    // The literal result backs up the comparison before it, which would still hold if push and
    // matrix_multiply shared the same wrong order.
    EXPECT_EQ(Call("matrix_stack_top", {}).Reals(),
              (std::vector<double>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 21, 0, 1}));
    EXPECT_EQ(ErrorOf("matrix_stack_push", {Value(3)}), "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(ErrorOf("matrix_stack_push", {M({1, 2})}), "matrix_stack_push() - matrix not valid");
    // Still the two good pushes: a refused argument must not leave a half-made entry behind.
    EXPECT_EQ(GPU_MatrixStack().depth, 2);
    // Popping past the base leaves depth 0 and the identity, silently.
    for (int i = 0; i < 4; ++i) Call("matrix_stack_pop", {});
    EXPECT_EQ(GPU_MatrixStack().depth, 0);
    EXPECT_EQ(Call("matrix_stack_top", {}).Reals(), Identity());
    EXPECT_EQ(ErrorOf("matrix_stack_set", {Value(1)}), "matrix_stack_set() - expects matrix");
    EXPECT_EQ(ErrorOf("matrix_stack_set", {M({1})}), "matrix_stack_set() - Illegal matrix");
}

// Whatever matrix_stack_set put in the base, a pop at depth 0 and a clear
// leave the identity there; a pop back down to depth 0 leaves the base.
TEST_F(GpuBuiltins, PoppingAtTheBaseAndClearingResetTheBase) {
    // A translation by 7 on each axis, so it can't be mistaken for the identity that the resets
    // must leave.
    const Value shifted = M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1});
    for (const char* reset : {"matrix_stack_pop", "matrix_stack_clear"}) {
        SCOPED_TRACE(reset);
        Call("matrix_stack_set", {shifted});
        // matrix_stack_set replaces the top in place without raising the depth. If it pushed, the
        // pop below would be an ordinary one and not the pop at the base that is tested here.
        ASSERT_EQ(GPU_MatrixStack().depth, 0);
        ASSERT_EQ(Call("matrix_stack_top", {}).Reals(), shifted.Reals());
        Call(reset, {});
        EXPECT_EQ(GPU_MatrixStack().depth, 0);
        EXPECT_EQ(Call("matrix_stack_top", {}).Reals(), Identity());
    }
    // Here the pop starts from depth 1, so it only drops the pushed entry and the shifted base has
    // to survive.
    Call("matrix_stack_set", {shifted});
    Call("matrix_stack_push", {});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Call("matrix_stack_top", {}).Reals(), shifted.Reals());
}

TEST_F(GpuBuiltins, BlendModesRoundTripAndSeparateAlphaHasNoMode) {
    // The mode is read back after each set, and a plain mode must leave separate alpha off, as
    // colour and alpha then share one pair of factors.
    for (int mode = 0; mode < 4; ++mode) {
        Call("gpu_set_blendmode", {Value(mode)});
        EXPECT_EQ(Real("gpu_get_blendmode", {}), mode);
        EXPECT_EQ(RenderStates().GetRenderState(RS_SepAlphaEnable), 0);
    }
    // Mode 3 stands for the factors 1 and 4. With separate alpha off, the getter reports that pair
    // for alpha as well, hence 1, 4, 1, 4.
    Call("gpu_set_blendmode", {Value(3)});
    EXPECT_EQ(Call("gpu_get_blendmode_ext_sepalpha", {}).Reals(), (std::vector<double>{1, 4, 1, 4}));
    // Colour uses 5 and 6 while alpha uses 2 and 2. No single mode describes that, so the mode
    // getter answers -1.
    Call("gpu_set_blendmode_ext_sepalpha", {Value(5), Value(6), Value(2), Value(2)});
    EXPECT_EQ(Real("gpu_get_blendmode", {}), -1);
    EXPECT_EQ(RenderStates().GetRenderState(RS_SepAlphaEnable), 1);
    // The pair 5 and 2 is recognised as mode 1 although it was set as factors, here passed as one
    // array. This also ends the separate alpha state, or the answer would still be -1.
    Call("gpu_set_blendmode_ext", {M({5, 2})});
    EXPECT_EQ(Real("gpu_get_blendmode", {}), 1);
    // Factors may come as one array or as loose arguments. A wrong array length and a wrong
    // argument count are told apart by their messages.
    EXPECT_EQ(ErrorOf("gpu_set_blendmode_ext", {M({5})}), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    EXPECT_EQ(ErrorOf("gpu_set_blendmode_ext_sepalpha", {M({5, 6, 2})}),
              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    EXPECT_EQ(ErrorOf("gpu_set_blendmode_ext", {Value(1), Value(2), Value(3)}),
              "gpu_set_blendmode_ext() - should be passed two parameters");
    EXPECT_EQ(ErrorOf("gpu_get_blendmode", {Value(1)}), "gpu_get_blendmode() - shouldn't take any arguments");
}

TEST_F(GpuBuiltins, ColourWriteFogAndSamplerSetters) {
    // The n-th argument, counted from 0, becomes bit n of the mask: 1, 0, 1, 0 gives 1 + 4 = 5,
    // and 0, 1, 0, 1 below gives 2 + 8 = 10.
    Call("gpu_set_colourwriteenable", {Value(1), Value(0), Value(1), Value(0)});
    EXPECT_EQ(RenderStates().GetRenderState(RS_ColourWriteEnable), 5);
    EXPECT_EQ(Call("gpu_get_colourwriteenable", {}).Reals(), (std::vector<double>{1, 0, 1, 0}));
    // The other spelling of the name, with the four flags in one array, must reach the same render
    // state.
    Call("gpu_set_colorwriteenable", {M({0, 1, 0, 1})});
    EXPECT_EQ(RenderStates().GetRenderState(RS_ColourWriteEnable), 10);

    // The colour is given without alpha and comes back with 0xFF in the top byte.
    Call("gpu_set_fog", {Value(1), Value(0x102030), Value(10), Value(90)});
    EXPECT_EQ(Call("gpu_get_fog", {}).Reals(), (std::vector<double>{1, double(0xFF102030u), 10, 90}));
    // Colour, start and end all differ from the first call, so storing any of them would show in
    // the next check.
    Call("gpu_set_fog", {Value(0), Value(0x445566), Value(1), Value(2)});
    EXPECT_EQ(Call("gpu_get_fog", {}).Reals(), (std::vector<double>{0, double(0xFF102030u), 10, 90}))
        << "turning fog off keeps its colour and range";

    // The setter without a stage writes all eight samplers. Repeat is stored as address state 0,
    // and the getter turns that back into 1.
    Call("gpu_set_texrepeat", {Value(1)});
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(RenderStates().GetSamplerState(s, SS_AddressU), 0);
        EXPECT_EQ(RenderStates().GetSamplerState(s, SS_AddressV), 0);
    }
    EXPECT_EQ(Real("gpu_get_texrepeat", {}), 1);
    // Saved first, to show that the refused value 0 changes nothing. This setter reports a bad
    // value as debug text, not as an error.
    const int32_t aniso = RenderStates().GetSamplerState(0, SS_MaxAniso);
    Call("gpu_set_tex_max_aniso", {Value(0)});
    EXPECT_NE(debug.text.find("gpu_set_tex_max_aniso() - value must be between 1 and 16\n"), std::string::npos);
    EXPECT_EQ(RenderStates().GetSamplerState(0, SS_MaxAniso), aniso);
    const int32_t filter = RenderStates().GetSamplerState(7, SS_MagFilter);
    // Stage 9 is past the last sampler, 7. The value is the opposite of the current filter, so a
    // write that was clamped or wrapped onto a real stage would show up in the loop.
    Call("gpu_set_texfilter_ext", {Value(9), Value(filter ? 0 : 1)});
    for (int s = 0; s < 8; ++s) EXPECT_EQ(RenderStates().GetSamplerState(s, SS_MagFilter), filter);
    // -1.5 is exact in float, so it survives being stored as one and can be compared with plain
    // equality.
    Call("gpu_set_tex_mip_bias_ext", {Value(2), Value(-1.5)});
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {Value(2)}), -1.5);
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {Value(8)}), -1) << "stage outside: the preset";
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {Value(-1)}), 0);
    EXPECT_EQ(ErrorOf("gpu_set_texfilter", {}), "gpu_set_texfilter() - should be passed a single parameter");
    EXPECT_EQ(ErrorOf("gpu_get_tex_max_mip_ext", {}), "gpu_get_texmaxmip_ext() - should take stage index");
}

TEST_F(GpuBuiltins, AStateMapRestoresEveryStateItLists) {
    // One blend, one fog and one single-sampler change, so the map has to carry different kinds of
    // state, including one that belongs to sampler 3 alone.
    Call("gpu_set_blendmode", {Value(1)});
    Call("gpu_set_fog", {Value(1), Value(0x00FF00), Value(3), Value(33)});
    Call("gpu_set_tex_min_mip_ext", {Value(3), Value(2.5)});
    const int map = int(Real("gpu_get_state", {}));
    ASSERT_GE(map, 0);
    // Copied before SetDefaults wipes the states. These copies are what the map has to bring back.
    int32_t render[kRenderStateCount], sampler[kSamplerCount][kSamplerStateCount];
    for (int i = 0; i < kRenderStateCount; ++i) render[i] = RenderStates().GetRenderState(i);
    for (int s = 0; s < kSamplerCount; ++s)
        for (int k = 0; k < kSamplerStateCount; ++k) sampler[s][k] = RenderStates().GetSamplerState(s, k);
    RenderStates().SetDefaults();
    Call("gpu_set_state", {Value(map)});
    // Just these render state numbers are compared; the sampler states after them are compared in
    // full.
    for (int i : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18, 24, 33, 34, 35}) {
        EXPECT_EQ(RenderStates().GetRenderState(i), render[i]) << "render state " << i;
    }
    for (int s = 0; s < kSamplerCount; ++s)
        for (int k = 0; k < kSamplerStateCount; ++k)
            EXPECT_EQ(RenderStates().GetSamplerState(s, k), sampler[s][k]) << "sampler " << s << " state " << k;
    // A key made of a stem and a sampler number sets that sampler.
    {
        // The lock is held while the map pointer is in use, and the block ends before
        // gpu_set_state is called.
        DsLockScope lock;
        CDS_Map* m = DS_FindMap(map);
        ASSERT_NE(m, nullptr);
        // With the old entries gone, the next gpu_set_state applies just the keys added here and
        // leaves other states as they are.
        m->Clear();
        m->AddRealOrString("mipmip3", 4.0, nullptr);
        // An unknown key, like the sampler number 9 further down, must be passed over without
        // stopping the keys around it.
        m->AddRealOrString("nonsense", 4.0, nullptr);
        m->AddRealOrString("maxaniso", 7.0, nullptr); // no number: sampler 0
        m->AddRealOrString("mipenable9", 1.0, nullptr);
        // Far too large for a 32-bit state; the check below expects it to end up as 0.
        m->AddRealOrString("zfunc", 1e300, nullptr);
    }
    Call("gpu_set_state", {Value(map)});
    // The mip limit is a float kept as its bit pattern in an integer state, so it needs converting
    // before the comparison.
    EXPECT_EQ(RenderState_BitsFloat(RenderStates().GetSamplerState(3, SS_MinMip)), 4.0f);
    EXPECT_EQ(RenderStates().GetSamplerState(0, SS_MaxAniso), 7);
    EXPECT_EQ(RenderStates().GetRenderState(RS_ZFunc), 0);
    EXPECT_EQ(ErrorOf("gpu_set_state", {Value(9999)}), "gpu_set_state() - ds_map index is invalid");
    EXPECT_EQ(ErrorOf("gpu_set_state", {}), "gpu_set_state() - wrong number of arguments - should take ds_map");
    // The map made by gpu_get_state stays alive until it is destroyed by its index.
    DS_MapDestroyById(map);
}

TEST_F(GpuBuiltins, LightsReadBackAsDefined) {
    // 0xFFFFFFFF read as an unsigned number; a signed reading would give -1.
    EXPECT_EQ(Real("draw_light_get_ambient", {}), 4294967295.0);
    Call("draw_light_enable", {Value(0), Value(1)});
    // The vector 0, 0, 10 is scaled to length one and stored negated, so z reads back as -1.
    Call("draw_light_define_direction", {Value(0), Value(0), Value(0), Value(10), Value(0x0000FF)});
    std::vector<double> got = Call("draw_light_get", {Value(0)}).Reals();
    // The order is: enabled, kind (0 for direction, 1 for point), three vector values, range,
    // colour. A direction light has 1 in the range slot.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(std::fabs(got[2]), 0);
    EXPECT_EQ(std::fabs(got[3]), 0);
    EXPECT_EQ(got[4], -1);
    EXPECT_EQ(got[5], 1);
    EXPECT_EQ(got[6], double(0xFF0000FFu));
    // A zero vector gives a zero direction, never NaN.
    Call("draw_light_define_direction", {Value(1), Value(0), Value(0), Value(0), Value(0)});
    got = Call("draw_light_get", {Value(1)}).Reals();
    for (int i = 2; i < 5; ++i) EXPECT_EQ(got[size_t(i)], 0) << i;
    // A point light keeps its position and range as given. Light 2 was never enabled, so the first
    // value is 0 although the light is defined.
    Call("draw_light_define_point", {Value(2), Value(1), Value(2), Value(3), Value(40), Value(0x00FF00)});
    EXPECT_EQ(Call("draw_light_get", {Value(2)}).Reals(),
              (std::vector<double>{0, 1, 1, 2, 3, 40, double(0xFF00FF00u)}));
    // Valid lights are 0 to 7, so 8 and -1 are the nearest bad indices on either side.
    EXPECT_EQ(ErrorOf("draw_light_get", {Value(8)}), "draw_light_get() - light index out of range");
    EXPECT_EQ(ErrorOf("draw_light_enable", {Value(-1), Value(1)}),
              "Light index out of range - must be between 0 and 7 (inclusive)");
    Call("draw_set_lighting", {Value(1)});
    EXPECT_EQ(Real("draw_get_lighting", {}), 1);
    EXPECT_EQ(RenderStates().GetRenderState(RS_Lighting), 1);
}

TEST_F(GpuBuiltins, MatrixBuildersAndTheirErrors) {
    // A quarter turn about z with scale 1. The angle is negated, so element 1 is sin(-90) = -1 and
    // element 4 is +1. The cosine of a rounded angle isn't exactly 0, hence the tolerance, while
    // the translation is copied through exactly.
    const std::vector<double> t = Call("matrix_build", {Value(1), Value(2), Value(3), Value(0), Value(0), Value(90),
                                                        Value(1), Value(1), Value(1)})
                                      .Reals();
    ASSERT_EQ(t.size(), 16u);
    EXPECT_NEAR(t[0], 0, 1e-6);
    EXPECT_NEAR(t[1], -1, 1e-6);
    EXPECT_NEAR(t[4], 1, 1e-6);
    EXPECT_EQ(t[12], 1);
    EXPECT_EQ(t[14], 3);
    EXPECT_EQ(Call("matrix_transform_vertex", {Value::Array(t), Value(1), Value(0), Value(0)}).Reals().size(), 3u);
    EXPECT_EQ(ErrorOf("matrix_transform_vertex", {M({1, 2, 3}), Value(1), Value(0), Value(0)}),
              "Illegal matrix expected array with 16 elements");
    EXPECT_EQ(ErrorOf("matrix_build", {Value(1)}), "Illegal argument count or type");
    // Type 3 is refused here, while type 2 is accepted and round-trips at the end of this test.
    EXPECT_EQ(ErrorOf("matrix_get", {Value(3)}), "Illegal matrix type");
    EXPECT_EQ(ErrorOf("matrix_set", {Value(2), M({1})}), "Illegal matrix");
    // The count is checked before the contents: a single bad matrix gives the count error, not a
    // matrix error.
    EXPECT_EQ(ErrorOf("matrix_multiply", {M({1})}), "Illegal argument count expected 2 got 1");
    EXPECT_EQ(ErrorOf("matrix_multiply", {M({1}), Value(2)}), "Illegal argument type expected array");
    EXPECT_EQ(ErrorOf("matrix_build_projection_perspective", {Value(0), Value(1), Value(1), Value(2)}),
              "matrix_build_projection_perspective() - can't have width or height of zero");
    Value world = M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 9, 0, 1});
    Call("matrix_set", {Value(2), world});
    EXPECT_EQ(Call("matrix_get", {Value(2)}).Reals(), world.Reals());
}

// The angles become radians in float arithmetic: at these angles a double
// product rounds to a neighbouring float, and the sine and cosine with it.
TEST_F(GpuBuiltins, MatrixBuildTurnsDegreesIntoRadiansInFloat) {
    for (const double degrees : {1.1, 12.3, 271.7}) {
        SCOPED_TRACE(degrees);
        const std::vector<double> t = Call("matrix_build", {Value(0), Value(0), Value(0), Value(0), Value(0),
                                                            Value(degrees), Value(1), Value(1), Value(1)})
                                          .Reals();
        ASSERT_EQ(t.size(), 16u);
        // The same steps in the same precision: narrow to float, multiply by pi / 180 as a float,
        // then negate. The float overloads of cos and sin are used, and the results are widened
        // only for the comparison, so exact equality is fair.
        const float radians = -(float(degrees) * 0.017453292f);
        EXPECT_EQ(t[0], double(std::cos(radians)));
        EXPECT_EQ(t[1], double(std::sin(radians)));
        EXPECT_EQ(t[4], double(-std::sin(radians)));
    }
}

TEST_F(GpuBuiltins, TextureFlushTellsTheDebuggerOnlyForGamesBuiltWithoutDebugging) {
    struct Case {
        uint8_t debugByte;
        size_t messages;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        // Drops what earlier calls left behind, so the count below belongs to this one flush.
        Debug_TakeMessages();
        Game_Header().debugByte = c.debugByte;
        EXPECT_EQ(Real("draw_texture_flush", {}), 0);
        // Fatal on a mismatch because the text at index 0 is read next.
        ASSERT_EQ(Debug_MessageTexts().size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(Debug_MessageTexts()[0], "4:Flushed all textures");
        }
    }
    EXPECT_EQ(Real("draw_flush", {}), 0);
}

} // namespace
