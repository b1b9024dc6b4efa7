// SHDR chunks with their program blobs, read as the shader table sees them:
// the input is the data image, laid out as a data file whose first chunk is
// the SHDR chunk (its body from byte 16, its size the word at byte 12, cut
// to the input). Every shader read
// is made into a program on the null device, selected (those that did not
// compile raise their error), given uniform values and drawn with, so the
// tables a blob declares are used the way a game would use them.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/ShaderInstall.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

DummyConsole g_shdrQuiet;

bool ShdrFuzz_Start() {
    g_LogConsole = &g_shdrQuiet;
    g_DebugConsole = &g_shdrQuiet;
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(nullptr, 64, 64); });
    Shader_InstallBatchHooks();
    return GR_D3D_Init(64, 64, 0) && GR_Device();
}

void ShdrFuzz_Use(int index) {
    try {
        Shader_Set(index);
    } catch (const KXQVLException&) {
        return; // a shader that did not compile
    }
    CShader* shader = Shader_Current();
    GR_ShaderProgram* program = shader ? GR_ShaderGetProgram(shader->program) : nullptr;
    if (!program) return;
    const float values[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                              21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    for (size_t u = 0; u < program->uniforms.size() && u < 16; ++u) {
        GR_ShaderSetUniformFArray(int(u), 1 + int(u % 40), values);
        GR_ShaderSetUniformMatrix(int(u), 2, values);
        const double four[4] = {1, 2, 3, 4};
        GR_ShaderSetUniformI(int(u), 4, four);
    }
    for (uint32_t layout : {16u, 24u, 36u}) {
        void* at = VertexBuilder_AllocVerts(PR_TRIANGLELIST, nullptr, layout, 3);
        if (at) std::memset(at, 0, size_t(layout) * 3);
        VertexBuilder_Submit();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = ShdrFuzz_Start();
    if (!started || size < 20) return 0;
    std::vector<uint8_t> image(data, data + size);
    DataFile_SetImage(image.data(), image.size());
    uint32_t chunkSize = 0;
    std::memcpy(&chunkSize, image.data() + 12, 4);
    if (chunkSize > size - 16) chunkSize = uint32_t(size - 16);
    try {
        Shader_Load(image.data() + 16, chunkSize, image.data());
        for (int i = 0; i < Shader_Count() && i < 8; ++i) ShdrFuzz_Use(i);
        Shader_Reset();
    } catch (const DataFileError&) {
    }
    Shader_FreeAll();
    VertexBuilder_EndFrame();
    DataFile_SetImage(nullptr, 0);
    static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
    return 0;
}
