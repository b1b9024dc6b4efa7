#include "render/shader/ShaderInstall.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/services/AssetNames.h"
#include "core/base/DataFileError.h"
#include "data/buffer/VertexRecords.h"
#include "render/builtins/GpuBuiltins.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/StateCache.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"
#include "render/vertex/VertexBuffers.h"
#include "render/vertex/VertexFormats.h"
#include "shell/services/ShellHooks.h"

#include <map>

namespace {

struct ShaderInstall_FormatLayouts {
    uint64_t generation = 0;
    std::map<std::pair<uint32_t, int>, gpu::Handle> layouts; // (format id, pair)
};

ShaderInstall_FormatLayouts& ShaderInstall_Layouts() {
    static ShaderInstall_FormatLayouts cache;
    return cache;
}

// A user shader draws with its own program and layout; a vertex format
// without one draws through a built-in pair chosen by its usages, with a
// layout made for that format: normals and texture coordinates take the
// lit pair while lighting is on (else the full one), texture coordinates
// the textured pair, anything else the colour pair.
void ShaderInstall_ProgramHook(uint32_t layout, gpu::Handle* program, gpu::Handle* inputLayout) {
    if (CShader* shader = Shader_Current()) {
        GR_ShaderProgram* own = GR_ShaderGetProgram(shader->program);
        if (!own || !GR_ShaderEnsureDevice(own)) {
            *program = 0;
            return;
        }
        Shader_UploadFog();
        Shader_UploadMatricesIfChanged();
        GR_ShaderApplyConstants(own);
        *program = own->program;
        *inputLayout = GR_ShaderGetInputLayout(own, layout);
        // The program's buffers now sit in the slots of the built-in
        // shaders' constants: the next built-in draw binds those again.
        StateCache().MarkDirty(kStateCacheMatrixBit | kStateCacheVertexMaterialBit | kStateCacheLightBit |
                               kStateCachePixelMaterialBit);
        return;
    }
    if (!(layout & uint32_t(kVertexFormatIdFlag))) return;
    const VertexFormat* format = VertexFormat_Get(int(layout));
    if (!format) return;
    const bool textured = (format->usageMask & (1u << 4)) != 0;
    const bool normals = (format->usageMask & (1u << 3)) != 0;
    const int pair = textured && normals ? (StateCache().LightingOn() ? PAIR_LIT : PAIR_FULL)
                     : textured          ? PAIR_TEXTURED
                                         : PAIR_COLOUR;
    ShaderInstall_FormatLayouts& cache = ShaderInstall_Layouts();
    if (cache.generation != GR_DeviceGeneration()) {
        cache.layouts.clear();
        cache.generation = GR_DeviceGeneration();
    }
    auto key = std::make_pair(layout, pair);
    auto found = cache.layouts.find(key);
    // Format ids are never reused: a game that keeps making formats must
    // not keep every layout it ever drew with.
    if (found == cache.layouts.end() && cache.layouts.size() >= 256) {
        if (gpu::Device* device = GR_Device())
            for (auto& [k, handle] : cache.layouts)
                if (handle) device->ReleaseInputLayout(handle);
        cache.layouts.clear();
    }
    if (found == cache.layouts.end()) {
        std::vector<std::pair<int, int>> inputs = {{1, 0}, {2, 0}};
        if (textured) inputs.push_back({4, 0});
        if (pair == PAIR_LIT || pair == PAIR_FULL) inputs.push_back({3, 0});
        found = cache.layouts.emplace(key, GR_ShaderMakeLayout(VertexBuilder_BuiltinProgram(pair), inputs, layout)).first;
    }
    *program = VertexBuilder_BuiltinProgram(pair);
    *inputLayout = found->second;
}

bool ShaderInstall_FormatLookup(uint32_t id, VertexFormatInfo* out) {
    const VertexFormat* format = VertexFormat_Get(int(id));
    if (!format) return false;
    out->stride = uint32_t(format->byteSize);
    out->usageMask = format->usageMask;
    return true;
}

void (*&ShaderInstall_NextShutdown())() {
    static void (*next)() = nullptr;
    return next;
}

void ShaderInstall_GraphicsShutdown() {
    VertexBuffer_ReleaseAllGPU();
    GR_ReleaseShaders();
    if (ShaderInstall_NextShutdown()) ShaderInstall_NextShutdown()();
}

const char* ShaderInstall_AssetName(int index) {
    return Shader_Exists(index) ? Shader_GetName(index) : nullptr;
}

} // namespace

void Shader_InstallBatchHooks() {
    VertexBuilder_SetProgramHook(ShaderInstall_ProgramHook);
    VertexBuilder_SetFormatLookup(ShaderInstall_FormatLookup);
}

void Render_InstallShaders() {
    DataFile_SetChunkReader(ChunkId("SHDR"), Shader_Load);
    DataFile_AddRegistryReset(Shader_FreeAll);
    static const AssetKindLookup shaders = {Shader_Find, ShaderInstall_AssetName, Shader_Count};
    AssetKind_SetLookup(kAssetShader, &shaders);
    Shader_InstallBatchHooks();
    ShellHooks hooks = Shell_Hooks();
    hooks.registerGpu = GPU_RegisterFunctions;
    hooks.registerShaders = Shader_RegisterFunctions;
    hooks.registerVertexFormats = VertexFormat_RegisterFunctions;
    hooks.registerVertexBuffers = VertexBuffer_RegisterFunctions;
    hooks.selectVertexWriters = VertexBuffer_SelectWriters;
    hooks.vertexFormatsFreeAll = VertexFormat_FreeAll;
    // Static vertex buffers and shader programs let go of their GPU objects
    // before the device goes.
    if (hooks.graphicsShutdown != ShaderInstall_GraphicsShutdown) ShaderInstall_NextShutdown() = hooks.graphicsShutdown;
    hooks.graphicsShutdown = ShaderInstall_GraphicsShutdown;
    Shell_SetHooks(hooks);
}
