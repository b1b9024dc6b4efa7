/*
 * Gives scripts their calls for choosing a shader, finding its uniforms and samplers by name,
 * writing uniform values and binding textures. The handlers unpack script arguments and pass the
 * work on to the Shader_ and GR_ functions. A uniform write names no shader: its handle is an
 * index into the uniforms of the current shader, so the shader has to be set before the write.
 * Each uniform write first submits the batched vertices and then applies a pending shader, so
 * geometry already queued is not drawn with the new value. The table at the end ties script names
 * to handlers.
 */
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/draw/DrawPrimitives.h"
#include "render/texture/TextureTable.h"
#include "assets/texture/TexturePageEntry.h"

#include <vector>

// The handlers take two instance pointers for the shared built-in signature and use neither, so a
// declaration is enough.
class CInstance;

namespace {

// The elements of an array argument as reals; false when it is no array.
bool ShaderBuiltins_ArrayReals(const RValue* args, int argc, int index, std::vector<double>* out) {
    // Cleared before the checks, so a false return leaves the list empty as well.
    out->clear();
    if (index >= argc || args[index].Kind() != RValueKind::Array || !args[index].array) return false;
    RefDynamicArrayOfRValue* array = args[index].array;
    out->reserve(size_t(array->Length()));
    for (int i = 0; i < array->Length(); ++i) out->push_back(RValue_ToReal(array->ElementAt(i)));
    return true;
}

// The order matters. The vertices queued so far go out first, under the shader and constants they
// were queued for. Then a pending shader is applied, because the GR_ShaderSetUniform functions
// look the handle up in the current shader, not in the pending one.
void ShaderBuiltins_Prepare() {
    VertexBuilder_Submit();
    if (Shader_Dirty()) Shader_Apply();
}

void F_ShaderSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Shader_Set(Arg_GetInt32(args, argc, 0));
}

// An illegal index is reported and the result is left as it came in.
void F_ShaderGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Shader_Get(index)) {
        Error_Report("Illegal shader index %d", index);
        return;
    }
    result->AssignCString(Shader_GetName(index));
}

void F_ShaderReset(RValue*, CInstance*, CInstance*, int, RValue*) {
    Shader_Reset();
}

// Reads the pending shader, not the applied one, which can lag behind until Shader_Apply runs.
// With none pending the answer is -1.
void F_ShaderCurrent(RValue* result, CInstance*, CInstance*, int, RValue*) {
    CShader* pending = Shader_Pending();
    RValue_AssignReal(result, pending ? pending->index : -1);
}

void F_ShaderGetUniform(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stored before the shader is checked, so -1 is the answer on an illegal handle too. The
    // uniform setters ignore a handle of -1, so a script may pass it on without a check.
    RValue_AssignReal(result, -1);
    CShader* shader = Shader_Get(Arg_GetInt32(args, argc, 0));
    if (!shader) {
        Error_Report("Illegal shader handle");
        return;
    }
    RValue_AssignReal(result, GR_ShaderFindUniform(shader, Arg_GetString(args, argc, 1)));
}

void F_ShaderGetSamplerIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1);
    CShader* shader = Shader_Get(Arg_GetInt32(args, argc, 0));
    if (!shader) {
        Error_Report("Illegal shader handle");
        return;
    }
    // Unlike the uniform handle, which is a table index, this is the sampler's register number, or
    // -1 when the name is not found.
    RValue_AssignReal(result, GR_ShaderFindSampler(shader, Arg_GetString(args, argc, 1)));
}

// Argument 0 is the handle and one to four numbers follow. With six arguments count is 4 and the
// last number is ignored; with the handle alone nothing happens, not even a submit.
void ShaderBuiltins_SetVector(int argc, RValue* args, bool integers) {
    if (argc < 2) return;
    const int handle = Arg_GetInt32(args, argc, 0);
    const int count = argc - 1 > 4 ? 4 : argc - 1;
    double values[4] = {};
    for (int i = 0; i < count; ++i) values[i] = Arg_GetReal(args, argc, i + 1);
    ShaderBuiltins_Prepare();
    if (integers)
        GR_ShaderSetUniformI(handle, count, values);
    else
        GR_ShaderSetUniformF(handle, count, values);
}

void F_ShaderSetUniformI(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_SetVector(argc, args, true);
}

void F_ShaderSetUniformF(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_SetVector(argc, args, false);
}

// The whole array is converted before the batch is submitted, so an argument that is no array, or
// an empty one, is reported without touching the GPU state.
void ShaderBuiltins_SetArray(int argc, RValue* args, bool integers) {
    std::vector<double> reals;
    if (!ShaderBuiltins_ArrayReals(args, argc, 1, &reals)) {
        Error_Report("Illegal argument type");
        return;
    }
    if (reals.empty()) {
        Error_Report("Illegal array count");
        return;
    }
    const int handle = Arg_GetInt32(args, argc, 0);
    ShaderBuiltins_Prepare();
    if (integers) {
        std::vector<int32_t> values;
        // Converting NaN or a real outside the 32-bit range to int32_t is undefined, so those
        // become 0. The rest lose their fraction: 3.9 gives 3, -3.9 gives -3 and 2147483648.0
        // gives 0.
        for (double d : reals) values.push_back(d != d || d >= 2147483648.0 || d < -2147483648.0 ? 0 : int32_t(d));
        GR_ShaderSetUniformIArray(handle, int(values.size()), values.data());
    } else {
        std::vector<float> values(reals.begin(), reals.end());
        GR_ShaderSetUniformFArray(handle, int(values.size()), values.data());
    }
}

void F_ShaderSetUniformIArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_SetArray(argc, args, true);
}

void F_ShaderSetUniformFArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_SetArray(argc, args, false);
}

// Takes the handle alone; the value is the world matrix as it stands now. It is copied into the
// uniform, so a later change of the world matrix needs another call.
void F_ShaderSetUniformMatrix(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int handle = Arg_GetInt32(args, argc, 0);
    ShaderBuiltins_Prepare();
    Matrix world;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_ShaderSetUniformMatrix(handle, 1, world.m);
}

void F_ShaderSetUniformMatrixArray(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    std::vector<double> reals;
    if (!ShaderBuiltins_ArrayReals(args, argc, 1, &reals)) {
        Error_Report("Illegal argument type");
        return;
    }
    if (reals.size() < 16) {
        Error_Report("Illegal array count");
        return;
    }
    const int handle = Arg_GetInt32(args, argc, 0);
    // Whole matrices only: 35 reals make 2 matrices and the last 3 reals are dropped.
    const size_t matrices = reals.size() / 16;
    std::vector<float> values(reals.begin(), reals.begin() + long(matrices * 16));
    ShaderBuiltins_Prepare();
    GR_ShaderSetUniformMatrix(handle, int(matrices), values.data());
}

// Nothing is compiled here: a shader counts as compiled when it carries no error text.
void F_ShaderIsCompiled(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, 0);
    CShader* shader = Shader_Get(Arg_GetInt32(args, argc, 0));
    if (!shader) {
        Error_Report("Illegal shader handle");
        return;
    }
    RValue_AssignReal(result, shader->hasErrorText ? 0 : 1);
}

void F_ShadersAreSupported(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, 1);
}

void F_TextureSetStage(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int stage = Arg_GetInt32(args, argc, 0);
    const intptr_t texture = Arg_GetNumberOrPointer(args, argc, 1);
    // Vertices already queued belong to the texture bound until now, so they go out before the
    // binding changes. This happens even when the stage is then ignored.
    VertexBuilder_Submit();
    if (stage < 0 || stage > 7) return;
    GR_SetTexture(stage, Shader_TextureArgument(texture));
}

// The answer is the size of one texel in texture coordinates. It starts as 1, which stays for -1,
// for a value that names no texture and for a size of 0.
void ShaderBuiltins_Texel(RValue* result, int argc, RValue* args, bool width) {
    const intptr_t value = Arg_GetNumberOrPointer(args, argc, 0);
    RValue_AssignReal(result, 1);
    GR_Texture* texture = value == -1 ? nullptr : Shader_TextureArgument(value);
    if (!texture) return;
    // The size of the GPU texture wins over the recorded one when it is not 0: a recorded width of
    // 100 on a GPU texture 128 wide gives 1/128, or 0.0078125.
    uint32_t size = width ? texture->width : texture->height;
    if (texture->gpu && (width ? texture->gpu->desc.width : texture->gpu->desc.height))
        size = width ? texture->gpu->desc.width : texture->gpu->desc.height;
    if (size) RValue_AssignReal(result, 1.0 / double(size));
}

void F_TextureGetTexelWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_Texel(result, argc, args, true);
}

void F_TextureGetTexelHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ShaderBuiltins_Texel(result, argc, args, false);
}

} // namespace

// The value is either a texture id or the address of a page entry. Ids are tried first. An address
// is followed only after Graphics_IsPageEntryAddress has recognised it, since a script can pass an
// arbitrary number here.
GR_Texture* Shader_TextureArgument(intptr_t value) {
    if (value >= 0 && value <= 0x7FFFFFFF && render::Texture_Exists(int(value)))
        return render::Texture_GetTexture(int(value));
    if (value != -1 && Graphics_IsPageEntryAddress(value))
        return render::Texture_GetTexture(reinterpret_cast<const TexturePageEntry*>(value)->texture);
    return nullptr;
}

void Shader_RegisterFunctions() {
    // The -1 on shader_set_uniform_i and shader_set_uniform_f goes with handlers that read argc
    // themselves, because they take a varying number of values.
    static const BuiltinRow kRows[] = {
        {"shader_set", F_ShaderSet, 1},
        {"shader_get_name", F_ShaderGetName, 1},
        {"shader_reset", F_ShaderReset, 1, 0, 1},
        {"shader_current", F_ShaderCurrent, 0},
        {"shader_get_uniform", F_ShaderGetUniform, 2},
        {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
        {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
        {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
        {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
        {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
        {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
        {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
        {"shader_is_compiled", F_ShaderIsCompiled, 1},
        {"shaders_are_supported", F_ShadersAreSupported, 0},
        {"texture_set_stage", F_TextureSetStage, 2},
        {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
        {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
    };
    Builtin_Register(kRows);
}
