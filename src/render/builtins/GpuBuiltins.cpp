/*
 * Gives scripts control of the transform matrices, a matrix stack, the render and sampler states
 * and a table of eight lights. Most built-ins read and check their arguments, report a bad one
 * through Error_Report and return before changing any state. State setters, getters and the
 * whole-state map built-ins meet in RenderStates(), where floats travel as 32-bit patterns, so
 * writer and reader must agree on which states are floats. Lights are written twice, to
 * Lights_Table(), which the getters read, and to the graphics layer. GPU_RegisterFunctions binds
 * the script names; without newMode it stops after the matrix and flush rows.
 */
#include "render/builtins/GpuBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsMap.h"
#include "data/misc/MiscServices.h"
#include "render/draw/DrawState.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/gpu/Viewport.h"
#include "render/shader/LightTable.h"
#include "render/texture/TextureTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The built-ins take unnamed pointers to it and do not look inside, so a forward declaration is
// enough.
class CInstance;

namespace {

// Gives a built-in the signature the registration tables expect and the names result, argc and
// args that the bodies use. It can follow a template header, which the sampler built-ins depend
// on.
#define GPU_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// The elements of an array value as reals; false for no array.
bool GpuBuiltins_Array(const RValue* args, int argc, int index, std::vector<double>* out) {
    // Cleared before the checks, so a false return leaves an empty vector and not values from an
    // earlier use.
    out->clear();
    // The order matters: the index is checked before args[index] is read, and the kind before the
    // array pointer is looked at.
    if (index < 0 || index >= argc || args[index].Kind() != RValueKind::Array || !args[index].array) return false;
    RefDynamicArrayOfRValue* array = args[index].array;
    for (int i = 0; i < array->Length(); ++i) out->push_back(RValue_ToReal(array->ElementAt(i)));
    return true;
}

// Accepts an array of exactly 16 elements and narrows each to float. On failure out is not
// written, so a caller must not use the matrix after a false return.
bool GpuBuiltins_ReadMatrix(const RValue* args, int argc, int index, Matrix* out) {
    std::vector<double> values;
    if (!GpuBuiltins_Array(args, argc, index, &values) || values.size() != 16) return false;
    for (int i = 0; i < 16; ++i) out->m[i] = float(values[size_t(i)]);
    return true;
}

// Copies the 16 floats in storage order, the order GpuBuiltins_ReadMatrix reads, so a returned
// array can be passed straight back to matrix_set.
void GpuBuiltins_ReturnMatrix(RValue* result, const Matrix& m) {
    Resource_ReturnRealArray(result, std::vector<double>(m.m, m.m + 16));
}

void GpuBuiltins_Real(RValue* result, double value) {
    RValue_AssignReal(result, value);
}

// An array element read as an integer as the 32-bit argument reader reads a
// real: truncated, its low 32 bits (a colour word past 2^31 stays itself).
int32_t GpuBuiltins_Int(double d) {
    // The step through 64 bits is needed: casting 4278190335.0, which is 0xFF0000FF, straight to
    // int32_t is undefined, while this gives -16776961, the same 32 bits.
    return static_cast<int32_t>(Double_ToInt64Truncated(d));
}

// ---- matrices (always registered)

GPU_BUILTIN(F_MatrixGet) {
    const int type = Arg_GetInt32(args, argc, 0);
    // Types 0, 1 and 2 exist. For another number the error is reported and result is left alone.
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type");
        return;
    }
    Matrix m;
    GR_GetMatrix(type, &m);
    GpuBuiltins_ReturnMatrix(result, m);
}

GPU_BUILTIN(F_MatrixSet) {
    (void)result;
    const int type = Arg_GetInt32(args, argc, 0);
    if (type < 0 || type > 2) {
        Error_Report("Illegal matrix type");
        return;
    }
    Matrix m;
    // A wrong type, a missing argument and a wrong length all end in the same message, and the
    // current matrix stays in force.
    if (!GpuBuiltins_ReadMatrix(args, argc, 1, &m)) {
        Error_Report("Illegal matrix");
        return;
    }
    GR_SetMatrix(type, m);
    // View bounds depend on the world matrix, so they are invalidated once the new one is in
    // place. The other two types do not trigger this here.
    if (type == MATRIX_WORLD) Graphics_InvalidateViewBounds();
}

GPU_BUILTIN(F_MatrixBuildIdentity) {
    (void)argc, (void)args;
    Matrix m;
    Matrix_SetIdentity(&m);
    GpuBuiltins_ReturnMatrix(result, m);
}

// Builds one matrix from nine numbers: position in arguments 0 to 2, rotation in degrees in 3 to
// 5, scale in 6 to 8. It checks the count itself because its row is registered with
// kAnyArgumentCount.
GPU_BUILTIN(F_MatrixBuild) {
    if (argc != 9) {
        Error_Report("Illegal argument count or type");
        return;
    }
    // Floats throughout, degrees to radians included: the matrix is a float
    // matrix, and its elements must not depend on a wider intermediate.
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, argc, i);
    constexpr float kRadiansPerDegree = 0.017453292f;
    // The angles are negated before the sines are taken. With a z rotation of 90 and scales of 1,
    // sz is -1 and cz about 0, so the point (1, 0, 0) put through matrix_transform_vertex lands at
    // about (0, -1, 0).
    const float rx = -(v[3] * kRadiansPerDegree), ry = -(v[4] * kRadiansPerDegree), rz = -(v[5] * kRadiansPerDegree);
    const float sx = std::sin(rx), cx = std::cos(rx), sy = std::sin(ry), cy = std::cos(ry), sz = std::sin(rz),
                cz = std::cos(rz);
    const float a = v[6], b = v[7], c = v[8];
    Matrix m;
    // Elements 0, 4 and 8 all carry the x scale, so scaling acts on the rotated result and not on
    // the input axes. With z rotation 90 and scales 2, 1, 1, the point (0, 1, 0) goes to about (2,
    // 0, 0).
    m.m[0] = (cz * cy - sz * sx * sy) * a, m.m[1] = (sz * cy + cz * sx * sy) * b, m.m[2] = -(sy * cx) * c, m.m[3] = 0;
    m.m[4] = -(sz * cx) * a, m.m[5] = cz * cx * b, m.m[6] = sx * c, m.m[7] = 0;
    m.m[8] = (sz * sx * cy + cz * sy) * a, m.m[9] = (sz * sy - cz * sx * cy) * b, m.m[10] = cy * cx * c, m.m[11] = 0;
    // The position sits in elements 12 to 14 and is multiplied by neither the rotation nor the
    // scale.
    m.m[12] = v[0], m.m[13] = v[1], m.m[14] = v[2], m.m[15] = 1;
    GpuBuiltins_ReturnMatrix(result, m);
}

GPU_BUILTIN(F_MatrixBuildLookat) {
    float from[3], to[3], up[3];
    // One pass fills three vectors from nine arguments: the eye from 0 to 2, the target from 3 to
    // 5, the up direction from 6 to 8.
    for (int i = 0; i < 3; ++i) {
        from[i] = Arg_GetFloat(args, argc, i);
        to[i] = Arg_GetFloat(args, argc, 3 + i);
        up[i] = Arg_GetFloat(args, argc, 6 + i);
    }
    Matrix m;
    Matrix_BuildLookAt(&m, from, to, up);
    GpuBuiltins_ReturnMatrix(result, m);
}

GPU_BUILTIN(F_MatrixBuildOrtho) {
    Matrix m;
    Matrix_BuildOrtho(&m, Arg_GetFloat(args, argc, 0), Arg_GetFloat(args, argc, 1), Arg_GetFloat(args, argc, 2),
                      Arg_GetFloat(args, argc, 3));
    GpuBuiltins_ReturnMatrix(result, m);
}

GPU_BUILTIN(F_MatrixBuildPerspective) {
    const float w = Arg_GetFloat(args, argc, 0), h = Arg_GetFloat(args, argc, 1);
    // A perspective matrix divides by its width and height, so zero is refused before the build.
    // Negative sizes and the two depth arguments are passed on unchecked.
    if (w == 0 || h == 0) {
        Error_Report("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix m;
    Matrix_BuildPerspective(&m, w, h, Arg_GetFloat(args, argc, 2), Arg_GetFloat(args, argc, 3));
    GpuBuiltins_ReturnMatrix(result, m);
}

GPU_BUILTIN(F_MatrixBuildPerspectiveFov) {
    const float fov = Arg_GetFloat(args, argc, 0), aspect = Arg_GetFloat(args, argc, 1);
    // Tested in degrees, before conversion. Zero is refused because the projection divides by the
    // tangent of half the angle and by the aspect.
    if (fov == 0 || aspect == 0) {
        Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix m;
    // The field of view arrives in degrees and is converted here: 60 becomes about 1.047 radians.
    Matrix_BuildPerspectiveFov(&m, fov * 0.017453292f, aspect, Arg_GetFloat(args, argc, 2), Arg_GetFloat(args, argc, 3));
    GpuBuiltins_ReturnMatrix(result, m);
}

// Reads the arrays itself and not through GpuBuiltins_ReadMatrix, so that a wrong count, a wrong
// type and a wrong length can each be reported with its own message.
GPU_BUILTIN(F_MatrixMultiply) {
    if (argc != 2) {
        Error_Report("Illegal argument count expected 2 got %d", argc);
        return;
    }
    std::vector<double> a, b;
    if (!GpuBuiltins_Array(args, argc, 0, &a) || !GpuBuiltins_Array(args, argc, 1, &b)) {
        Error_Report("Illegal argument type expected array");
        return;
    }
    if (a.size() != 16 || b.size() != 16) {
        Error_Report("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix ma, mb, out;
    for (int i = 0; i < 16; ++i) ma.m[i] = float(a[size_t(i)]), mb.m[i] = float(b[size_t(i)]);
    // The first script argument is the left operand. Matrix products depend on order, so swapping
    // the two gives a different transform.
    Matrix_Multiply(&out, ma, mb);
    GpuBuiltins_ReturnMatrix(result, out);
}

GPU_BUILTIN(F_MatrixTransformVertex) {
    std::vector<double> m;
    if (!GpuBuiltins_Array(args, argc, 0, &m)) {
        Error_Report("Illegal argument type");
        return;
    }
    // The elements past a short array do not exist.
    if (m.size() < 16) {
        Error_Report("Illegal matrix expected array with 16 elements");
        return;
    }
    const float x = Arg_GetFloat(args, argc, 1), y = Arg_GetFloat(args, argc, 2), z = Arg_GetFloat(args, argc, 3);
    float f[16];
    for (int i = 0; i < 16; ++i) f[i] = float(m[size_t(i)]);
    // Multiplies the row vector (x, y, z, 1) by the matrix. With an identity matrix whose element
    // 12 is 10, the point (1, 2, 3) gives (11, 2, 3). The fourth component is neither computed nor
    // divided by, so a projection matrix does not give screen positions here.
    Resource_ReturnRealArray(result, {double(x * f[0] + y * f[4] + z * f[8] + f[12]),
                                      double(x * f[1] + y * f[5] + z * f[9] + f[13]),
                                      double(x * f[2] + y * f[6] + z * f[10] + f[14])});
}

GPU_BUILTIN(F_DrawFlush) {
    (void)argc, (void)args;
    // Hands over the vertices collected so far; the script gets 0 back in every case.
    VertexBuilder_Submit();
    GpuBuiltins_Real(result, 0);
}

GPU_BUILTIN(F_DrawTextureFlush) {
    (void)argc, (void)args;
    // Queued vertices go out before the textures are flushed, so drawing that was already
    // requested is not left waiting for textures that have just been dropped.
    VertexBuilder_Submit();
    render::Texture_FlushAll(false);
    if (Game_Header().newMode && Game_Header().debugByte == 0) Debug_AddMessage(4, "Flushed all textures");
    GpuBuiltins_Real(result, 0);
}

// ---- matrix stack

GPU_BUILTIN(F_MatrixStackPush) {
    (void)result;
    MatrixStack& s = GPU_MatrixStack();
    // depth is the index of the top entry, with entry 0 as the base. A push at depth
    // kMatrixStackDepth - 1 still succeeds and writes entry kMatrixStackDepth, so entries must
    // hold one matrix more than that constant.
    if (s.depth >= kMatrixStackDepth) {
        Error_Report("matrix_stack_push() - stack is full");
        return;
    }
    // Without an argument the top is duplicated, so the script can change the copy and get the old
    // matrix back with a pop.
    if (argc == 0) {
        s.entries[s.depth + 1] = s.entries[s.depth];
        s.depth++;
        return;
    }
    // Tested apart from GpuBuiltins_ReadMatrix so that a value that is no array and an array of
    // the wrong length give different messages.
    if (args[0].Kind() != RValueKind::Array) {
        Error_Report("matrix_stack_push() - argument must be matrix");
        return;
    }
    Matrix m;
    if (!GpuBuiltins_ReadMatrix(args, argc, 0, &m)) {
        Error_Report("matrix_stack_push() - matrix not valid");
        return;
    }
    // The new top combines the given matrix, as left operand, with the old top, so nested pushes
    // build on their parent. depth rises only after the entry is written, and a failed push leaves
    // the stack as it was.
    Matrix_Multiply(&s.entries[s.depth + 1], m, s.entries[s.depth]);
    s.depth++;
}

GPU_BUILTIN(F_MatrixStackPop) {
    (void)result, (void)argc, (void)args;
    MatrixStack& s = GPU_MatrixStack();
    // A pop at depth 1 returns to entry 0 as it stands. A pop at depth 0 brings depth to -1, which
    // is put back to 0 with the base reset to identity, so one pop too many clears the base and
    // reports nothing.
    if (--s.depth < 0) {
        s.depth = 0;
        Matrix_SetIdentity(&s.entries[0]);
    }
}

GPU_BUILTIN(F_MatrixStackSet) {
    (void)result;
    if (argc != 1 || args[0].Kind() != RValueKind::Array) {
        Error_Report("matrix_stack_set() - expects matrix");
        return;
    }
    Matrix m;
    if (!GpuBuiltins_ReadMatrix(args, argc, 0, &m)) {
        Error_Report("matrix_stack_set() - Illegal matrix");
        return;
    }
    MatrixStack& s = GPU_MatrixStack();
    // Replaces the top outright. Unlike a push, the matrix is not combined with the entry below
    // and depth does not change.
    s.entries[s.depth] = m;
}

GPU_BUILTIN(F_MatrixStackClear) {
    (void)result, (void)argc, (void)args;
    MatrixStack& s = GPU_MatrixStack();
    // Deeper entries keep their old contents, which does no harm because a push overwrites an
    // entry before it becomes the top.
    s.depth = 0;
    Matrix_SetIdentity(&s.entries[0]);
}

GPU_BUILTIN(F_MatrixStackTop) {
    (void)argc, (void)args;
    MatrixStack& s = GPU_MatrixStack();
    GpuBuiltins_ReturnMatrix(result, s.entries[s.depth]);
}

GPU_BUILTIN(F_MatrixStackIsEmpty) {
    (void)argc, (void)args;
    // Empty means that no push is outstanding. The base entry still exists then and may hold a
    // matrix put there by matrix_stack_set.
    GpuBuiltins_Real(result, GPU_MatrixStack().depth == 0 ? 1 : 0);
}

// ---- render-state setters

void GpuBuiltins_Set(int index, int32_t value) {
    RenderStates().SetRenderState(index, value);
}

// Builds a setter for one render state. result gets -1 before the count is checked, so the script
// sees -1 on success as well as on failure. The message is printed through a %s format, so a
// percent sign in it would be plain text.
#define GPU_STATE_SETTER(fn, index, reader, message)                                                              \
    GPU_BUILTIN(fn) {                                                                                             \
        RValue_AssignReal(result, -1);                                                                            \
        if (argc != 1) {                                                                                          \
            Error_Report("%s", message);                                                                          \
            return;                                                                                               \
        }                                                                                                         \
        GpuBuiltins_Set(index, int32_t(reader(args, argc, 0)));                                                   \
    }

// The reader decides what is stored. Blend and depth-test enable take the integer as given, so 2
// is stored as 2, while depth-write and alpha-test enable store 0 or 1. The flag getters compare
// with zero, so both report 1.
GPU_STATE_SETTER(F_GpuSetBlendEnable, RS_BlendEnable, Arg_GetInt32,
                 "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)")
GPU_STATE_SETTER(F_GpuSetZTestEnable, RS_ZTestEnable, Arg_GetInt32,
                 "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)")
GPU_STATE_SETTER(F_GpuSetZWriteEnable, RS_ZWriteEnable, Arg_GetBool,
                 "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)")
GPU_STATE_SETTER(F_GpuSetAlphaTestEnable, RS_AlphaTestEnable, Arg_GetBool,
                 "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)")
GPU_STATE_SETTER(F_GpuSetAlphaTestRef, RS_AlphaRef, Arg_GetInt32,
                 "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)")
GPU_STATE_SETTER(F_GpuSetZFunc, RS_ZFunc, Arg_GetInt32, "gpu_set_zfunc() - should be passed a single parameter")
GPU_STATE_SETTER(F_GpuSetCullMode, RS_CullMode, Arg_GetInt32, "gpu_set_cullmode() - should be passed a single parameter")

struct GpuBlendPair {
    // Blend factors in the numbering of the render states; they are written there without
    // translation.
    int src, dest;
};
// Maps a simple blend mode to its factors; 0 and unknown modes share the default pair.
// F_GpuGetBlendMode searches modes 0 to 3 through this same function, so the four pairs must stay
// distinct for a mode to be read back.
GpuBlendPair GpuBuiltins_BlendPair(int mode) {
    switch (mode) {
    case 1: return {5, 2};
    case 2: return {5, 4};
    case 3: return {1, 4};
    default: return {5, 6};
    }
}

// Writes the colour factors, the alpha factors and the separate-alpha switch together, so a
// setting left by gpu_set_blendmode_ext_sepalpha cannot survive a later simple mode.
void GpuBuiltins_SetBlend(int src, int dest, int srcAlpha, int destAlpha, int separate) {
    GpuBuiltins_Set(RS_SrcBlend, src);
    GpuBuiltins_Set(RS_DestBlend, dest);
    GpuBuiltins_Set(RS_SrcBlendAlpha, srcAlpha);
    GpuBuiltins_Set(RS_DestBlendAlpha, destAlpha);
    GpuBuiltins_Set(RS_SepAlphaEnable, separate);
}

GPU_BUILTIN(F_GpuSetBlendMode) {
    RValue_AssignReal(result, -1);
    if (argc != 1) {
        Error_Report("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // Mode 1 gives the pair 5 and 2, used for colour and alpha alike with separate alpha off. Mode
    // 9 would fall to the default, 5 and 6.
    const GpuBlendPair p = GpuBuiltins_BlendPair(Arg_GetInt32(args, argc, 0));
    GpuBuiltins_SetBlend(p.src, p.dest, p.src, p.dest, 0);
}

// Values of a setter given as n arguments or as one array of them; false
// (reported) otherwise. exact: the array must hold exactly n. The values at
// the positions of floats (bit i for value i) are floats, the others
// integers, each read as the argument readers read it.
bool GpuBuiltins_Values(const RValue* args, int argc, size_t n, bool exact, const char* countMessage,
                        const char* arrayMessage, std::vector<double>* out, uint32_t floats = 0) {
    out->clear();
    // A single argument is taken to be the array form, so n must be greater than 1; the callers
    // here use 2 and 4.
    if (argc == 1) {
        if (!GpuBuiltins_Array(args, argc, 0, out) || (exact ? out->size() != n : out->size() < n)) {
            Error_Report("%s", arrayMessage);
            return false;
        }
        // Array elements arrive as raw doubles, so they are converted in place to match what
        // separate arguments would give: 5.7 becomes 5 at an integer position.
        for (size_t i = 0; i < out->size(); ++i) {
            double& value = (*out)[i];
            // The i < 32 test keeps the shift defined, since an array that need not be exact can
            // be longer than the 32 bits of floats. Positions past the mask are read as integers.
            value = i < 32 && (floats >> i & 1) ? double(Double_ToFloatRounded(value)) : GpuBuiltins_Int(value);
        }
        return true;
    }
    if (size_t(argc) != n) {
        Error_Report("%s", countMessage);
        return false;
    }
    // argc equals n by now, which is small for the callers here, so the shift needs no bound as in
    // the array branch.
    for (int i = 0; i < argc; ++i)
        out->push_back(floats >> i & 1 ? double(Arg_GetFloat(args, argc, i)) : Arg_GetInt32(args, argc, i));
    return true;
}

GPU_BUILTIN(F_GpuSetBlendModeExt) {
    RValue_AssignReal(result, -1);
    std::vector<double> v;
    // Not exact: an array of three or more values is accepted and the first two are used, whereas
    // separate arguments must number exactly two.
    if (!GpuBuiltins_Values(args, argc, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                            "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &v))
        return;
    // The same two factors serve colour and alpha, so gpu_get_blendmode can recognise the result
    // if it equals a simple mode.
    GpuBuiltins_SetBlend(int32_t(v[0]), int32_t(v[1]), int32_t(v[0]), int32_t(v[1]), 0);
}

GPU_BUILTIN(F_GpuSetBlendModeExtSepAlpha) {
    RValue_AssignReal(result, -1);
    std::vector<double> v;
    if (!GpuBuiltins_Values(args, argc, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                            "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &v))
        return;
    // The final 1 turns separate alpha on, even if the alpha factors happen to equal the colour
    // factors.
    GpuBuiltins_SetBlend(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), 1);
}

GPU_BUILTIN(F_GpuSetColourWriteEnable) {
    RValue_AssignReal(result, -1);
    std::vector<double> v;
    if (!GpuBuiltins_Values(args, argc, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                            "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &v))
        return;
    // Value i sets bit i: 1, 1, 1, 0 gives 7. The values were truncated to integers before this,
    // so 0.5 counts as off.
    int32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (v[size_t(i)] != 0) mask |= 1 << i;
    GpuBuiltins_Set(RS_ColourWriteEnable, mask);
}

GPU_BUILTIN(F_GpuSetFog) {
    RValue_AssignReal(result, -1);
    std::vector<double> v;
    // The mask 0b1100 marks values 2 and 3, the start and end distances, as floats; enable and
    // colour are read as integers.
    if (!GpuBuiltins_Values(args, argc, 4, true,
                            "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                            "gpu_set_fog() - invalid array (must be 4 values)", &v, 0b1100))
        return;
    const int32_t enable = int32_t(v[0]);
    GpuBuiltins_Set(RS_FogEnable, enable);
    // Switching fog off changes the enable state alone. Colour and distances keep their last
    // values, and the getter still reports them.
    if (enable == 0) return;
    // Forces the top byte to 0xFF, so colour 255 is stored as 0xFF0000FF. The cast goes through
    // int32_t first because converting a negative double straight to an unsigned type is
    // undefined.
    GpuBuiltins_Set(RS_FogColour, int32_t(uint32_t(int32_t(v[1])) | 0xFF000000u));
    // State words are 32-bit integers, so the distance is stored as its bit pattern: 1.0 becomes
    // 0x3F800000. GpuBuiltins_IsFloatRender must list such a state or it reads back as a huge
    // number.
    GpuBuiltins_Set(RS_FogStart, RenderState_FloatBits(float(v[2])));
    GpuBuiltins_Set(RS_FogEnd, RenderState_FloatBits(float(v[3])));
}

// ---- sampler-state setters

enum GpuValueKind { GPU_INT, GPU_BOOL_FILTER, GPU_BOOL_REPEAT, GPU_FLOAT, GPU_ANISO };

// Describes one sampler setting: its script names, the one or two states it writes, how its
// argument is turned into a state word, and the messages for the plain and _ext forms. The
// templates below make both forms from a row.
struct GpuSamplerRow {
    const char* name;
    // A second script name for the same setting, or null when there is none.
    const char* alias;
    int stateA, stateB; // stateB -1 when one state
    GpuValueKind kind;
    const char* plainMessage;
    const char* extMessage;
};

// Turns the script argument into the stored word. Filter true becomes 1, but repeat is inverted:
// true becomes 0 and false 1, which GpuBuiltins_SamplerResult undoes. Floats are stored as bits,
// and plain integers and anisotropy share the default case.
int32_t GpuBuiltins_SamplerValue(const GpuSamplerRow& row, const RValue* args, int argc, int index) {
    switch (row.kind) {
    case GPU_BOOL_FILTER: return Arg_GetBool(args, argc, index) ? 1 : 0;
    case GPU_BOOL_REPEAT: return Arg_GetBool(args, argc, index) ? 0 : 1;
    case GPU_FLOAT: return RenderState_FloatBits(Arg_GetFloat(args, argc, index));
    default: return Arg_GetInt32(args, argc, index);
    }
}

void GpuBuiltins_SetSampler(const GpuSamplerRow& row, int stage, int32_t value) {
    RenderStates().SetSamplerState(stage, row.stateA, value);
    // Filter and repeat cover two states each, magnify with minify and U with V, which get the
    // same value here; a row with -1 stops after the first.
    if (row.stateB >= 0) RenderStates().SetSamplerState(stage, row.stateB, value);
}

// A row's position is the template argument of its built-ins. GPU_RegisterFunctions asks for rows
// 0 to 7, so a row added here stays unregistered until that 8 is raised too.
const GpuSamplerRow kGpuSamplerRows[] = {
    {"gpu_set_texfilter", "gpu_set_tex_filter", SS_MagFilter, SS_MinFilter, GPU_BOOL_FILTER,
     "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {"gpu_set_texrepeat", "gpu_set_tex_repeat", SS_AddressU, SS_AddressV, GPU_BOOL_REPEAT,
     "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {"gpu_set_tex_mip_filter", nullptr, SS_MipFilter, -1, GPU_INT, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {"gpu_set_tex_mip_bias", nullptr, SS_MipBias, -1, GPU_FLOAT, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {"gpu_set_tex_min_mip", nullptr, SS_MinMip, -1, GPU_FLOAT, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {"gpu_set_tex_max_mip", nullptr, SS_MaxMip, -1, GPU_FLOAT, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {"gpu_set_tex_max_aniso", nullptr, SS_MaxAniso, -1, GPU_ANISO,
     "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {"gpu_set_tex_mip_enable", nullptr, SS_MipEnable, -1, GPU_INT,
     "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
};

// Rows of another kind pass untested. For anisotropy 1 and 16 are accepted while 0 and 17 are
// refused, with a line on the debug console and no call to Error_Report.
bool GpuBuiltins_AnisoInRange(const GpuSamplerRow& row, int32_t value) {
    if (row.kind != GPU_ANISO || (value >= 1 && value <= 16)) return true;
    g_DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return false;
}

// A registration row holds a plain function pointer with no room for extra data, so the table row
// is fixed at compile time and each one gets its own function.
template <int Row> GPU_BUILTIN(F_GpuSamplerPlain) {
    const GpuSamplerRow& row = kGpuSamplerRows[Row];
    RValue_AssignReal(result, -1);
    if (argc != 1) {
        Error_Report("%s", row.plainMessage);
        return;
    }
    const int32_t value = GpuBuiltins_SamplerValue(row, args, argc, 0);
    if (!GpuBuiltins_AnisoInRange(row, value)) return;
    // The plain form covers all stages, overwriting whatever the _ext form set for a single one.
    for (int stage = 0; stage < kSamplerCount; ++stage) GpuBuiltins_SetSampler(row, stage, value);
}

template <int Row> GPU_BUILTIN(F_GpuSamplerExt) {
    const GpuSamplerRow& row = kGpuSamplerRows[Row];
    RValue_AssignReal(result, -1);
    if (argc != 2) {
        Error_Report("%s", row.extMessage);
        return;
    }
    const int stage = Arg_GetInt32(args, argc, 0);
    const int32_t value = GpuBuiltins_SamplerValue(row, args, argc, 1);
    // Tested before the stage, so a bad anisotropy value is mentioned on the console even when the
    // stage is out of range as well.
    if (!GpuBuiltins_AnisoInRange(row, value)) return;
    // An unknown stage is ignored without a message; the script gets the same -1 as on success.
    if (stage < 0 || stage >= kSamplerCount) return;
    GpuBuiltins_SetSampler(row, stage, value);
}

// ---- getters

bool GpuBuiltins_NoArguments(int argc, const char* message) {
    // The getters that call this are registered to accept any count, so the check happens here. On
    // false they return without assigning an answer of their own.
    if (argc == 0) return true;
    Error_Report("%s", message);
    return false;
}

// Must list the render states that are written through RenderState_FloatBits. Reading,
// gpu_get_state and gpu_set_state all consult it, so an entry left out would be wrong in both
// directions.
bool GpuBuiltins_IsFloatRender(int index) {
    return index == RS_FogStart || index == RS_FogEnd;
}
// The sampler counterpart; it has to match the rows of kind GPU_FLOAT in kGpuSamplerRows.
bool GpuBuiltins_IsFloatSampler(int state) {
    return state == SS_MinMip || state == SS_MaxMip || state == SS_MipBias;
}
double GpuBuiltins_RenderValue(int index) {
    const int32_t v = RenderStates().GetRenderState(index);
    // Integer words go through uint32_t so that colours stay positive: 0xFF0000FF comes back as
    // 4278190335 and not as -16776961.
    return GpuBuiltins_IsFloatRender(index) ? double(RenderState_BitsFloat(v)) : double(uint32_t(v));
}
double GpuBuiltins_SamplerStateValue(int stage, int state) {
    const int32_t v = RenderStates().GetSamplerState(stage, state);
    return GpuBuiltins_IsFloatSampler(state) ? double(RenderState_BitsFloat(v)) : double(uint32_t(v));
}

// Flag getters reduce the stored word to 0 or 1, which hides the difference between setters that
// store a raw integer and those that store a bool.
#define GPU_FLAG_GETTER(fn, index, message)                                                                       \
    GPU_BUILTIN(fn) {                                                                                             \
        (void)args;                                                                                               \
        if (!GpuBuiltins_NoArguments(argc, message)) return;                                                      \
        GpuBuiltins_Real(result, RenderStates().GetRenderState(index) != 0 ? 1 : 0);                              \
    }
// Value getters return the word itself, decoded as float or unsigned by GpuBuiltins_RenderValue.
#define GPU_VALUE_GETTER(fn, index, message)                                                                      \
    GPU_BUILTIN(fn) {                                                                                             \
        (void)args;                                                                                               \
        if (!GpuBuiltins_NoArguments(argc, message)) return;                                                      \
        GpuBuiltins_Real(result, GpuBuiltins_RenderValue(index));                                                 \
    }

GPU_FLAG_GETTER(F_GpuGetBlendEnable, RS_BlendEnable, "gpu_get_blendenable() - shouldn't take any arguments")
GPU_FLAG_GETTER(F_GpuGetZTestEnable, RS_ZTestEnable, "gpu_get_ztestenable() - shouldn't take any arguments")
GPU_FLAG_GETTER(F_GpuGetZWriteEnable, RS_ZWriteEnable, "gpu_get_zwriteenable() - shouldn't take any arguments")
GPU_FLAG_GETTER(F_GpuGetAlphaTestEnable, RS_AlphaTestEnable, "gpu_get_alphatestenable() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetAlphaTestRef, RS_AlphaRef, "gpu_get_alphatestref() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetZFunc, RS_ZFunc, "gpu_get_zfunc() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetCullMode, RS_CullMode, "gpu_get_cullmode() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetBlendModeSrc, RS_SrcBlend, "gpu_get_blendmode_src() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetBlendModeDest, RS_DestBlend, "gpu_get_blendmode_dest() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetBlendModeSrcAlpha, RS_SrcBlendAlpha, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
GPU_VALUE_GETTER(F_GpuGetBlendModeDestAlpha, RS_DestBlendAlpha,
                 "gpu_get_blendmode_destalpha() - shouldn't take any arguments")

GPU_BUILTIN(F_GpuGetBlendMode) {
    (void)args;
    if (!GpuBuiltins_NoArguments(argc, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const RenderStateManager& rs = RenderStates();
    const int src = rs.GetRenderState(RS_SrcBlend), dest = rs.GetRenderState(RS_DestBlend);
    int mode = -1;
    // The simple modes use equal factors for colour and alpha, so if the two differ the search is
    // skipped and the answer stays -1. Otherwise the first matching mode wins: 5 and 2 give 1, and
    // a pair outside the four gives -1.
    if (rs.GetRenderState(RS_SrcBlendAlpha) == src && rs.GetRenderState(RS_DestBlendAlpha) == dest)
        for (int m = 0; m < 4 && mode < 0; ++m) {
            const GpuBlendPair p = GpuBuiltins_BlendPair(m);
            if (p.src == src && p.dest == dest) mode = m;
        }
    GpuBuiltins_Real(result, mode);
}

GPU_BUILTIN(F_GpuGetBlendModeExt) {
    (void)args;
    // Set first so that a wrong argument count returns -1; on success the two-element array takes
    // its place.
    RValue_AssignReal(result, -1);
    if (!GpuBuiltins_NoArguments(argc, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    Resource_ReturnRealArray(result, {GpuBuiltins_RenderValue(RS_SrcBlend), GpuBuiltins_RenderValue(RS_DestBlend)});
}

GPU_BUILTIN(F_GpuGetBlendModeExtSepAlpha) {
    (void)args;
    RValue_AssignReal(result, -1);
    if (!GpuBuiltins_NoArguments(argc, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    // The order is that of the setter's arguments, so the array can be handed back to
    // gpu_set_blendmode_ext_sepalpha. That call switches separate alpha on, whatever it was
    // before.
    Resource_ReturnRealArray(result, {GpuBuiltins_RenderValue(RS_SrcBlend), GpuBuiltins_RenderValue(RS_DestBlend),
                                      GpuBuiltins_RenderValue(RS_SrcBlendAlpha),
                                      GpuBuiltins_RenderValue(RS_DestBlendAlpha)});
}

GPU_BUILTIN(F_GpuGetColourWriteEnable) {
    (void)args;
    if (!GpuBuiltins_NoArguments(argc, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    // Undoes the packing in the setter: a mask of 7 gives 1, 1, 1, 0.
    const int32_t mask = RenderStates().GetRenderState(RS_ColourWriteEnable);
    Resource_ReturnRealArray(result, {double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                                      double((mask >> 3) & 1)});
}

GPU_BUILTIN(F_GpuGetFog) {
    (void)argc, (void)args;
    // The four values are in the order gpu_set_fog takes them, so the array can be passed back to
    // it. The colour includes the 0xFF top byte that the setter added.
    Resource_ReturnRealArray(result, {RenderStates().GetRenderState(RS_FogEnable) != 0 ? 1.0 : 0.0,
                                      GpuBuiltins_RenderValue(RS_FogColour), GpuBuiltins_RenderValue(RS_FogStart),
                                      GpuBuiltins_RenderValue(RS_FogEnd)});
}

// Describes how one sampler setting is read back. Just one state is named even where the setter
// writes two.
struct GpuSamplerGetter {
    const char* name;
    const char* alias;
    int state;
    int how; // 0 the value, 1 filter is linear, 2 address is repeat
    // What the _ext getter returns for a stage outside the range.
    double preset;
    const char* plainMessage;
    const char* extMessage;
};

// Filter is judged by the magnify state and repeat by the U address. gpu_set_state can give the
// minify or V state a different value, and these getters will not show it. Row positions are
// template arguments, as in the setter table.
const GpuSamplerGetter kGpuSamplerGetters[] = {
    {"gpu_get_texfilter", "gpu_get_tex_filter", SS_MagFilter, 1, 0, "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_texrepeat", "gpu_get_tex_repeat", SS_AddressU, 2, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {"gpu_get_tex_mip_filter", nullptr, SS_MipFilter, 0, -1, "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_mip_bias", nullptr, SS_MipBias, 0, -1, "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_min_mip", nullptr, SS_MinMip, 0, -1, "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {"gpu_get_tex_max_mip", nullptr, SS_MaxMip, 0, -1, "gpu_get_texmaxmip() - shouldn't take any parameters",
     "gpu_get_texmaxmip_ext() - should take stage index"},
    {"gpu_get_tex_max_aniso", nullptr, SS_MaxAniso, 0, -1, "gpu_get_texmaxaniso() - shouldn't take any parameters",
     "gpu_get_texmaxaniso_ext() - should take stage index"},
    {"gpu_get_tex_mip_enable", nullptr, SS_MipEnable, 0, -1, "gpu_get_texmipenable() - shouldn't take any parameters",
     "gpu_get_texmipenable_ext() - should take stage index"},
};

// how 1 answers whether the word is 1, and how 2 whether it is 0, since repeat is stored inverted.
// Both give 1 for true.
double GpuBuiltins_SamplerResult(const GpuSamplerGetter& row, int stage) {
    if (row.how == 1) return RenderStates().GetSamplerState(stage, row.state) == 1 ? 1 : 0;
    if (row.how == 2) return RenderStates().GetSamplerState(stage, row.state) == 0 ? 1 : 0;
    return GpuBuiltins_SamplerStateValue(stage, row.state);
}

template <int Row> GPU_BUILTIN(F_GpuSamplerGetPlain) {
    (void)args;
    const GpuSamplerGetter& row = kGpuSamplerGetters[Row];
    if (!GpuBuiltins_NoArguments(argc, row.plainMessage)) return;
    // The plain getter looks at stage 0 alone. That speaks for the other stages as long as the
    // plain setter was used, but not after an _ext call on another stage.
    GpuBuiltins_Real(result, GpuBuiltins_SamplerResult(row, 0));
}

template <int Row> GPU_BUILTIN(F_GpuSamplerGetExt) {
    const GpuSamplerGetter& row = kGpuSamplerGetters[Row];
    if (argc != 1) {
        Error_Report("%s", row.extMessage);
        return;
    }
    const int stage = Arg_GetInt32(args, argc, 0);
    // The range is tested before the lookup, so a bad stage yields the row's preset and raises no
    // error.
    GpuBuiltins_Real(result, stage < 0 || stage >= kSamplerCount ? row.preset : GpuBuiltins_SamplerResult(row, stage));
}

// ---- state blocks

struct GpuStateKey {
    // The text scripts see as a map key; gpu_set_state compares it exactly, including case.
    const char* key;
    int index;
};
// The numbers are passed directly as render-state indexes, so they must stay in step with the RS_
// constants. gpu_get_state and gpu_set_state share this table, which is what lets a map from the
// first be applied by the second.
const GpuStateKey kGpuRenderKeys[] = {
    {"ztestenable", 1},  {"zwriteenable", 4}, {"alphatestenable", 5}, {"srcblend", 6},        {"destblend", 7},
    {"cullmode", 8},     {"zfunc", 9},        {"alphatestref", 10},   {"alphatestfunc", 11},  {"blendenable", 12},
    {"fogenable", 13},   {"fogcolor", 15},    {"fogstart", 17},       {"fogend", 18},         {"colorwriteenable", 24},
    {"sepalphaenable", 33}, {"srcblendalpha", 34}, {"destblendalpha", 35},
};
// The position of a stem is the sampler-state index, so the order must follow the SS_ constants
// and there must be an entry for each index below kSamplerStateCount.
const char* const kGpuSamplerStems[] = {"magfilter", "minfilter", "addressu", "addressv", "mipfilter",
                                        "mipmip",    "maxmip",    "mipbias",  "maxaniso", "mipenable"};

// A map value as a state word: truncated, the low 32 bits kept; values no
// integer can hold give 0.
int32_t GpuBuiltins_StateInt(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, gives 0 too. The
    // limits lie just inside the 64-bit range, which keeps the cast below defined.
    if (!(value > -9.2e18 && value < 9.2e18)) return 0;
    // Keeps the low 32 bits, so the 4278190335 that gpu_get_state wrote for 0xFF0000FF becomes the
    // original word again.
    return int32_t(uint32_t(uint64_t(int64_t(value))));
}

GPU_BUILTIN(F_GpuPushState) {
    (void)result, (void)argc, (void)args;
    RenderStates().PushState();
}

GPU_BUILTIN(F_GpuPopState) {
    (void)result, (void)argc, (void)args;
    RenderStates().PopState();
}

GPU_BUILTIN(F_GpuGetState) {
    (void)argc, (void)args;
    // Held until the function returns, so creating, finding and filling the map happen under one
    // lock.
    DsLockScope lock;
    // The new map is not destroyed here. Its id is returned, so the script has to destroy the map
    // when done.
    const int id = DS_MapCreate(CDS_Map::kDefaultBuckets);
    CDS_Map* map = DS_FindMap(id);
    if (!map) {
        RValue_AssignReal(result, -1);
        return;
    }
    for (const GpuStateKey& k : kGpuRenderKeys) map->AddRealOrString(k.key, GpuBuiltins_RenderValue(k.index), nullptr);
    // The longest stem has nine characters, so 32 leaves ample room for the stage number and the
    // terminator. State 0 at stage 3 becomes magfilter3.
    char key[32];
    for (int state = 0; state < kSamplerStateCount; ++state)
        for (int stage = 0; stage < kSamplerCount; ++stage) {
            std::snprintf(key, sizeof key, "%s%d", kGpuSamplerStems[state], stage);
            map->AddRealOrString(key, GpuBuiltins_SamplerStateValue(stage, state), nullptr);
        }
    RValue_AssignReal(result, id);
}

GPU_BUILTIN(F_GpuSetState) {
    (void)result;
    if (argc != 1) {
        Error_Report("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int id = Arg_GetInt32(args, argc, 0);
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) {
        Error_Report("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Walks the map and not the tables, so a map with a few keys changes just those states and
    // leaves the rest. Keys that match nothing are skipped without an error.
    for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
        // Keys of another kind cannot name a state, and a null string has no text to compare.
        if (node->key.Kind() != RValueKind::String || !node->key.str) continue;
        const char* key = node->key.str->Text();
        const double value = RValue_ToReal(&node->value);
        bool done = false;
        for (const GpuStateKey& k : kGpuRenderKeys)
            if (std::strcmp(key, k.key) == 0) {
                // Encodes by the same rule GpuBuiltins_RenderValue decodes by, so a fog distance
                // goes back as float bits and a colour as an integer word.
                RenderStates().SetRenderState(k.index, GpuBuiltins_IsFloatRender(k.index)
                                                            ? RenderState_FloatBits(float(value))
                                                            : GpuBuiltins_StateInt(value));
                done = true;
                break;
            }
        // A key found among the render states is finished; the sampler stems are tried for the
        // others.
        if (done) continue;
        for (int state = 0; state < kSamplerStateCount; ++state) {
            const size_t stem = std::strlen(kGpuSamplerStems[state]);
            // Compares the stem as a prefix, since the stage number follows it. No stem is the
            // beginning of another, so at most one can match.
            if (std::strncmp(key, kGpuSamplerStems[state], stem) != 0) continue;
            // The number after the stem, read as a decimal (nothing: 0);
            // stages outside 0..7 are ignored by the state manager.
            const long stage = std::strtol(key + stem, nullptr, 10);
            // The test is made on the long before it is narrowed to int, so a huge number in a key
            // cannot wrap round to a valid stage.
            if (stage >= 0 && stage < kSamplerCount)
                RenderStates().SetSamplerState(int(stage), state, GpuBuiltins_IsFloatSampler(state)
                                                                      ? RenderState_FloatBits(float(value))
                                                                      : GpuBuiltins_StateInt(value));
            break;
        }
    }
}

// ---- lights

uint32_t GpuBuiltins_Opaque(int32_t colour) {
    // Light colours from scripts get a full top byte: 255 becomes 0xFF0000FF.
    return uint32_t(colour) | 0xFF000000u;
}

void GpuBuiltins_SetColour(LightTableEntry& light, uint32_t colour) {
    // Takes the lowest byte first and scales it to 0 to 1, so 0xFF0000FF fills the entry with 1,
    // 0, 0, 1. F_DrawLightGet packs the bytes in the same order.
    for (int c = 0; c < 4; ++c) light.colour[c] = float((colour >> (8 * c)) & 0xFF) / 255.0f;
}

// Guards the built-ins that write to a light. They call it before using the index, since the index
// goes straight into the table's array.
bool GpuBuiltins_LightIndex(int index) {
    if (index >= 0 && index < 8) return true;
    Error_Report("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

GPU_BUILTIN(F_DrawLightDefineDirection) {
    (void)result;
    const int index = Arg_GetInt32(args, argc, 0);
    if (!GpuBuiltins_LightIndex(index)) return;
    const float dx = Arg_GetFloat(args, argc, 1), dy = Arg_GetFloat(args, argc, 2), dz = Arg_GetFloat(args, argc, 3);
    const uint32_t colour = GpuBuiltins_Opaque(Arg_GetInt32(args, argc, 4));
    // The direction is scaled to unit length, so (0, 0, 2) and (0, 0, 1) define the same light.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero vector has no direction: it stays zero rather than NaN.
    const float nx = length > 0 ? dx / length : 0, ny = length > 0 ? dy / length : 0, nz = length > 0 ? dz / length : 0;
    LightTableEntry& light = Lights_Table().lights[index];
    light.kind = 0;
    // The table holds the reversed direction, while the graphics call below gets it as given. For
    // (0, 0, 2) the table keeps -1 in z, and draw_light_get returns that reversed vector.
    light.direction[0] = -nx, light.direction[1] = -ny, light.direction[2] = -nz, light.direction[3] = 1;
    // An entry can change kind, so the fields of a former point light are cleared. The enabled
    // flag is not touched: defining a light does not switch it on.
    for (float& p : light.posRange) p = 0;
    GpuBuiltins_SetColour(light, colour);
    GR_SetLightDirectional(uint32_t(index), nx, ny, nz, colour);
}

GPU_BUILTIN(F_DrawLightDefinePoint) {
    (void)result;
    const int index = Arg_GetInt32(args, argc, 0);
    if (!GpuBuiltins_LightIndex(index)) return;
    float p[4];
    // Arguments 1 to 4 are the position followed by the range; the colour comes after them as
    // argument 5.
    for (int i = 0; i < 4; ++i) p[i] = Arg_GetFloat(args, argc, 1 + i);
    const uint32_t colour = GpuBuiltins_Opaque(Arg_GetInt32(args, argc, 5));
    LightTableEntry& light = Lights_Table().lights[index];
    light.kind = 1;
    // Clears what a former directional light left in this entry.
    for (float& d : light.direction) d = 0;
    for (int i = 0; i < 4; ++i) light.posRange[i] = p[i];
    GpuBuiltins_SetColour(light, colour);
    GR_SetLightPoint(uint32_t(index), p[0], p[1], p[2], p[3], colour);
}

GPU_BUILTIN(F_DrawLightEnable) {
    (void)result;
    const int index = Arg_GetInt32(args, argc, 0);
    if (!GpuBuiltins_LightIndex(index)) return;
    const bool enable = Arg_GetBool(args, argc, 1);
    // Kept as a float in the table and sent on as a bool. Both must be updated, because
    // draw_light_get reads the table and does not ask the graphics layer.
    Lights_Table().lights[index].enabled = enable ? 1.0f : 0.0f;
    GR_EnableLight(index, enable);
}

GPU_BUILTIN(F_DrawLightGet) {
    if (argc != 1) {
        Error_Report("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int index = Arg_GetInt32(args, argc, 0);
    // The range is tested here and not by GpuBuiltins_LightIndex, so that the message names this
    // built-in.
    if (index < 0 || index > 7) {
        Error_Report("draw_light_get() - light index out of range");
        return;
    }
    const LightTableEntry& light = Lights_Table().lights[index];
    // kind 0 is directional and other kinds are read as a position and range, so the meaning of
    // the four middle values depends on the second element of the result.
    const float* v = light.kind == 0 ? light.direction : light.posRange;
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) word |= (uint32_t(light.colour[c] * 255.0f) & 0xFF) << (8 * c);
    // Seven numbers: enabled, kind, the four values chosen above and the packed colour.
    Resource_ReturnRealArray(result, {double(light.enabled), double(light.kind), double(v[0]), double(v[1]),
                                      double(v[2]), double(v[3]), double(word)});
}

GPU_BUILTIN(F_DrawLightDefineAmbient) {
    (void)result;
    // The ambient colour is kept as given, without the forced top byte that the other light
    // colours get, so the getter returns the low 32 bits the script passed.
    const uint32_t colour = uint32_t(Arg_GetInt32(args, argc, 0));
    Lights_Table().ambient = colour;
    GR_SetAmbientColour(colour);
}

GPU_BUILTIN(F_DrawLightGetAmbient) {
    (void)argc, (void)args;
    GpuBuiltins_Real(result, Lights_Table().ambient);
}

GPU_BUILTIN(F_DrawSetLighting) {
    (void)result;
    const bool on = Arg_GetBool(args, argc, 0);
    // Recorded in the table as well as applied, since draw_get_lighting answers from the table.
    Lights_Table().lighting = on;
    Graphics_SetLighting(on);
}

GPU_BUILTIN(F_DrawGetLighting) {
    (void)argc, (void)args;
    GpuBuiltins_Real(result, Lights_Table().lighting ? 1 : 0);
}

// A sampler state's built-ins: the plain and _ext forms, each under its
// name and its alias; the _ext names are made here.
struct SamplerNames {
    char ext[64];
    char aliasExt[64];
    SamplerNames(const char* name, const char* alias) {
        std::snprintf(ext, sizeof ext, "%s_ext", name);
        // A null pointer must not reach %s, so a missing alias is treated as empty text. The
        // resulting name _ext is never registered, because the callers then pass a count of 1.
        std::snprintf(aliasExt, sizeof aliasExt, "%s_ext", alias ? alias : "");
    }
};

template <int Row> void GpuBuiltins_AddSamplerSetter() {
    const GpuSamplerRow& row = kGpuSamplerRows[Row];
    // names and the row arrays below live on the stack, so this relies on Builtin_Register not
    // keeping pointers into them after it returns.
    const SamplerNames names(row.name, row.alias);
    // Each checks the count it gets and reports a wrong one.
    const BuiltinRow plain[] = {{row.name, F_GpuSamplerPlain<Row>, 1, 0, kAnyArgumentCount},
                                {row.alias, F_GpuSamplerPlain<Row>, 1, 0, kAnyArgumentCount}};
    const BuiltinRow ext[] = {{names.ext, F_GpuSamplerExt<Row>, 2, 0, kAnyArgumentCount},
                              {names.aliasExt, F_GpuSamplerExt<Row>, 2, 0, kAnyArgumentCount}};
    // Without an alias the second row has a null name; the count of 1 keeps it out of the
    // registry.
    Builtin_Register(plain, row.alias ? 2 : 1);
    Builtin_Register(ext, row.alias ? 2 : 1);
}

template <int Row> void GpuBuiltins_AddSamplerGetter() {
    const GpuSamplerGetter& row = kGpuSamplerGetters[Row];
    const SamplerNames names(row.name, row.alias);
    // The expected count is 0 here and 1 for the _ext form, yet both accept any count, so a wrong
    // one reaches the built-in and gets that setting's own message.
    const BuiltinRow plain[] = {{row.name, F_GpuSamplerGetPlain<Row>, 0, 0, kAnyArgumentCount},
                                {row.alias, F_GpuSamplerGetPlain<Row>, 0, 0, kAnyArgumentCount}};
    const BuiltinRow ext[] = {{names.ext, F_GpuSamplerGetExt<Row>, 1, 0, kAnyArgumentCount},
                              {names.aliasExt, F_GpuSamplerGetExt<Row>, 1, 0, kAnyArgumentCount}};
    Builtin_Register(plain, row.alias ? 2 : 1);
    Builtin_Register(ext, row.alias ? 2 : 1);
}

// The fold over the comma operator calls the adder once per row, in table order. The integer
// sequence supplies the row numbers as compile-time constants, which a run-time loop could not do.
template <int... Rows> void GpuBuiltins_AddSamplerSetters(std::integer_sequence<int, Rows...>) {
    (GpuBuiltins_AddSamplerSetter<Rows>(), ...);
}
template <int... Rows> void GpuBuiltins_AddSamplerGetters(std::integer_sequence<int, Rows...>) {
    (GpuBuiltins_AddSamplerGetter<Rows>(), ...);
}

} // namespace

MatrixStack& GPU_MatrixStack() {
    // Built on the first call, with the base entry as identity so that reading the top before a
    // push is meaningful. Callers get a reference to this one object, so a change made by one
    // built-in is seen by the next.
    static MatrixStack stack = [] {
        MatrixStack s;
        Matrix_SetIdentity(&s.entries[0]);
        return s;
    }();
    return stack;
}

void GPU_RegisterFunctions() {
    // The third column is the expected argument count. kAnyArgumentCount in the last column lets
    // other counts through, for the functions that check argc and report it themselves.
    static const BuiltinRow kMatrixRows[] = {
        {"matrix_get", F_MatrixGet, 1},
        {"matrix_set", F_MatrixSet, 2},
        {"matrix_build_identity", F_MatrixBuildIdentity, 0},
        {"matrix_build", F_MatrixBuild, 9, 0, kAnyArgumentCount},
        {"matrix_build_lookat", F_MatrixBuildLookat, 9},
        {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4},
        {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4},
        {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4},
        {"matrix_multiply", F_MatrixMultiply, 2, 0, kAnyArgumentCount},
        {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
        {"draw_flush", F_DrawFlush, 0},
        {"draw_texture_flush", F_DrawTextureFlush, 0},
    };
    Builtin_Register(kMatrixRows);
    // Without newMode scripts get the matrix and flush built-ins above and nothing further, and
    // the two defaults below are not set either.
    if (!Game_Header().newMode) return;
    // Drawing starts with all 32 bits of the colour set, and the matrix stack with an identity
    // base.
    Draw_Colour = 0xFFFFFFFFu;
    Matrix_SetIdentity(&GPU_MatrixStack().entries[0]);

    // matrix_stack_push may come with no argument or one, which its function tells apart by argc:
    // a plain duplicate or a multiplied entry.
    static const BuiltinRow kMatrixStackRows[] = {
        {"matrix_stack_push", F_MatrixStackPush, 0, 0, 1},
        {"matrix_stack_pop", F_MatrixStackPop, 0},
        {"matrix_stack_set", F_MatrixStackSet, 1, 0, kAnyArgumentCount},
        {"matrix_stack_clear", F_MatrixStackClear, 0},
        {"matrix_stack_top", F_MatrixStackTop, 0},
        {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
    };
    Builtin_Register(kMatrixStackRows);

    // Rows with -1 leave the count open because their functions take either separate values or one
    // array; GpuBuiltins_Values sorts out which.
    static const BuiltinRow kStateSetters[] = {
        {"gpu_set_blendenable", F_GpuSetBlendEnable, 1, 0, kAnyArgumentCount},
        {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1, 0, kAnyArgumentCount},
        {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1, 0, kAnyArgumentCount},
        {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1, 0, kAnyArgumentCount},
        {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1, 0, kAnyArgumentCount},
        {"gpu_set_zfunc", F_GpuSetZFunc, 1, 0, kAnyArgumentCount},
        {"gpu_set_cullmode", F_GpuSetCullMode, 1, 0, kAnyArgumentCount},
        {"gpu_set_blendmode", F_GpuSetBlendMode, 1, 0, kAnyArgumentCount},
        {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1},
        {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1},
        {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1},
        {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1},
        {"gpu_set_fog", F_GpuSetFog, -1},
    };
    Builtin_Register(kStateSetters);
    // The 8 must equal the number of rows in kGpuSamplerRows. A larger number would read past the
    // table, a smaller one would leave settings without names.
    GpuBuiltins_AddSamplerSetters(std::make_integer_sequence<int, 8>());

    // gpu_get_fog is the one row here with a fixed count of 0, as its function does not look at
    // argc.
    static const BuiltinRow kStateGetters[] = {
        {"gpu_get_blendenable", F_GpuGetBlendEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_ztestenable", F_GpuGetZTestEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0, 0, kAnyArgumentCount},
        {"gpu_get_zfunc", F_GpuGetZFunc, 0, 0, kAnyArgumentCount},
        {"gpu_get_cullmode", F_GpuGetCullMode, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode", F_GpuGetBlendMode, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0, 0, kAnyArgumentCount},
        {"gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0, 0, kAnyArgumentCount},
        {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0, 0, kAnyArgumentCount},
        {"gpu_get_fog", F_GpuGetFog, 0},
    };
    Builtin_Register(kStateGetters);
    // As for the setters, the 8 has to match the number of rows in kGpuSamplerGetters.
    GpuBuiltins_AddSamplerGetters(std::make_integer_sequence<int, 8>());

    static const BuiltinRow kStateStackRows[] = {
        {"gpu_push_state", F_GpuPushState, 0},
        {"gpu_pop_state", F_GpuPopState, 0},
        {"gpu_get_state", F_GpuGetState, 0},
        {"gpu_set_state", F_GpuSetState, 1, 0, kAnyArgumentCount},
    };
    Builtin_Register(kStateStackRows);

    // draw_light_get checks its own count and is open to any number; the other light built-ins
    // rely on the counts declared here.
    static const BuiltinRow kLightRows[] = {
        {"draw_light_define_direction", F_DrawLightDefineDirection, 5},
        {"draw_light_define_point", F_DrawLightDefinePoint, 6},
        {"draw_light_enable", F_DrawLightEnable, 2},
        {"draw_light_get", F_DrawLightGet, 1, 0, kAnyArgumentCount},
        {"draw_light_define_ambient", F_DrawLightDefineAmbient, 1},
        {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
        {"draw_set_lighting", F_DrawSetLighting, 1},
        {"draw_get_lighting", F_DrawGetLighting, 0},
    };
    Builtin_Register(kLightRows);
}
