// A user shader's uniforms set and applied once per draw, on Mesa's
// llvmpipe: one vec4 and one matrix written into the CPU copy of their
// constant buffer, then the buffer uploaded and bound as before a draw,
// against a bare glBufferSubData of the same block and its bind.

#include "RatioReporter.h"

#include "platform/gpu/GlDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/shader/ShaderPrograms.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

namespace {

// Times two ways of refreshing one uniform block on an OpenGL device and reports their ratio. Each
// benchmark starts the device through the same helper, prepares its data, loops, waits for GL to
// finish and shuts graphics down again. The first goes through a program built here from a vertex
// and a pixel blob; the second owns a buffer object and calls GL directly. Under std140 the block
// takes 80 bytes, 16 for the vec4 and 64 for the mat4.
constexpr uint32_t kShaderUniformsBlock = 80; // vec4 tint; mat4 transform

// The environment is set before the device is made, because the drivers read it then; the final 0
// keeps a value already exported by the caller. The name check is needed because the benchmarks
// make GL calls of their own, which need a GL context.
bool ShaderUniforms_StartGl() {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, 64, 64); });
    return GR_D3D_Init(64, 64, 0) && GR_Device() && std::strcmp(GR_Device()->Name(), "opengl") == 0;
}

int ShaderUniforms_Program() {
    ShaderBlob vertex, pixel;
    vertex.code = "#version 330 core\n"
                  "layout(std140) uniform VSCB1 { vec4 tint; mat4 transform; };\n"
                  "layout(location = 0) in vec3 inPosition;\n"
                  "out vec4 vTint;\n"
                  "void main() { gl_Position = transform * vec4(inPosition, 1.0); vTint = tint; }\n";
    vertex.buffers.push_back({"VSCB1", 1, kShaderUniformsBlock});
    // These offsets and sizes restate the std140 layout of the shader text: tint at 0 for 16
    // bytes, transform at 16 for 64, ending at 80. A change to the block must be made in both.
    vertex.uniforms.push_back({"tint", 0, 0, 16, 1, 4, 1, 0});
    vertex.uniforms.push_back({"transform", 0, 16, 64, kShaderClassMatrix, 4, 4, 0});
    vertex.inputs.push_back({"POSITION", 0});
    pixel.code = "#version 330 core\nin vec4 vTint;\nout vec4 c;\nvoid main() { c = vTint; }\n";
    return GR_ShaderCreateProgram(vertex, pixel, 0);
}

void BM_ShaderUniformsSetAndApply(benchmark::State& state) {
    if (!ShaderUniforms_StartGl()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GR_ShaderProgram* program = GR_ShaderGetProgram(ShaderUniforms_Program());
    // The loop addresses the uniforms by index, 0 and 1, so a program with any other count is
    // refused.
    if (!program || !GR_ShaderEnsureDevice(program) || program->uniforms.size() != 2) {
        state.SkipWithError("the program was not made");
        GR_ShaderFreeAllPrograms();
        Graphics_Shutdown();
        return;
    }
    float tint[4] = {1, 0.5f, 0.25f, 1};
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        tint[0] += 1.0f;
        transform[12] += 1.0f;
        GR_ShaderUploadUniform(program, 0, tint, sizeof tint);
        GR_ShaderUploadUniform(program, 1, transform, sizeof transform);
        GR_ShaderApplyConstants(program);
    }
    glFinish();
    GR_ShaderFreeAllPrograms();
    Graphics_Shutdown();
}
BENCHMARK(BM_ShaderUniformsSetAndApply);

void BM_ShaderUniformsBareSubData(benchmark::State& state) {
    if (!ShaderUniforms_StartGl()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, kShaderUniformsBlock, nullptr, GL_DYNAMIC_DRAW);
    float block[20] = {1, 0.5f, 0.25f, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        block[0] += 1.0f;
        // Index 16 is matrix element 12 behind the four tint floats, the same element the other
        // benchmark changes.
        block[16] += 1.0f;
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, kShaderUniformsBlock, block);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffer);
    }
    glFinish();
    glDeleteBuffers(1, &buffer);
    Graphics_Shutdown();
}
BENCHMARK(BM_ShaderUniformsBareSubData);

} // namespace

// The limit 1 / 1.5 is bare time over set-and-apply time: 100 ns against 140 ns gives 0.71 and
// meets 0.67.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"set + apply per draw vs bare glBufferSubData", "BM_ShaderUniformsSetAndApply",
                                  "BM_ShaderUniformsBareSubData", 1 / 1.5}});
}
