#pragma once
// GPU programs of the game's shaders: the program blob of each stage (GLSL
// text with the tables the builder read back from the compiler), the program
// table, uniform handles and uploads into CPU copies of the constant
// buffers, their upload before a draw, the input layouts per vertex layout,
// and rebuilding everything for a new device.

#include "platform/gpu/GpuDevice.h"

#include <cstdint>
#include <string>
#include <vector>

struct CShader;

struct ShaderBlobBuffer {
    std::string name;
    uint32_t reg = 0;
    uint32_t size = 0;
};
struct ShaderBlobUniform {
    std::string name;
    uint32_t buffer = 0, offset = 0, size = 0, cls = 0, columns = 0, rows = 0, elements = 0;
};
struct ShaderBlobSampler {
    std::string name;
    uint32_t reg = 0;
};
struct ShaderBlobInput {
    std::string semantic;
    uint32_t index = 0;
};

// One stage's program blob, parsed. Word 0 of the stored blob is its length
// in bytes; every table, name and the code lie inside that length.
struct ShaderBlob {
    uint32_t length = 0;
    std::vector<ShaderBlobBuffer> buffers;
    std::vector<ShaderBlobUniform> uniforms;
    std::vector<ShaderBlobSampler> samplers;
    uint32_t extraCount = 0;
    std::vector<ShaderBlobInput> inputs;
    std::string code;
};

constexpr uint32_t kShaderBlobHeaderBytes = 13 * 4;
constexpr uint32_t kShaderMaxBuffers = 14, kShaderMaxBufferBytes = 65536, kShaderMaxSamplers = 16,
                   kShaderMaxInputs = 32;
constexpr uint32_t kShaderClassMatrix = 5;

// available: bytes readable from data on. False with a reason when the
// blob is damaged (nothing is kept then).
bool GR_ShaderParseBlob(const uint8_t* data, uint64_t available, ShaderBlob* out, const char** reason);

struct GR_ShaderConstantBuffer {
    uint32_t reg = 0;
    uint32_t size = 0;
    int stage = 0; // 0 vertex, 1 pixel
    std::vector<uint8_t> cpu;
    gpu::Handle buffer = 0;
    bool dirty = true;
};
struct GR_ShaderSamplerEntry {
    std::string name;
    int reg = 0;
    int stage = 0;
};
struct GR_ShaderUniformEntry {
    std::string name;
    uint8_t* address = nullptr;
    int buffer = 0;
    uint32_t offset = 0, size = 0, cls = 0, columns = 0, rows = 0, elements = 0;
};
struct GR_ShaderLayoutEntry {
    uint32_t type = 0;
    gpu::Handle layout = 0;
};

struct GR_ShaderProgram {
    gpu::Handle program = 0; // both stages
    ShaderBlob vertex, pixel;
    uint32_t flags = 0;
    int shaderType = 0; // the owning shader's type (matrix transposition)
    std::vector<GR_ShaderConstantBuffer> buffers;
    std::vector<GR_ShaderSamplerEntry> samplers;
    std::vector<GR_ShaderUniformEntry> uniforms;
    std::vector<std::pair<int, int>> inputs; // usage kind, usage index
    std::vector<GR_ShaderLayoutEntry> layouts;
    int lastLayout = -1;
    uint64_t generation = 0; // device the GPU objects belong to; 0 none
};

// A semantic name's usage kind (kinds 1 to 12 without regard to case; any
// other name counts as 4).
int GR_UsageFromSemantic(const char* name);
// The attribute location a (usage kind, usage index) pair is bound to in
// every program; -1 for a pair without one.
int GR_UsageLocation(int usage, int index);

// Index into the program table; -1 when the device refused the vertex
// stage, -2 when it refused the pixel stage (or linking the two).
int GR_ShaderCreateProgram(const ShaderBlob& vertex, const ShaderBlob& pixel, uint32_t flags);
GR_ShaderProgram* GR_ShaderGetProgram(int index);
// Forgets every program (a new data file or the end of a run).
void GR_ShaderFreeAllPrograms();

int GR_ShaderFindUniform(const CShader* shader, const char* name);
// The uniform of that name (or "_" and it) in one stage only (0 vertex,
// 1 pixel); -1 when that stage has none.
int GR_ShaderFindStageUniform(const CShader* shader, const char* name, int stage);
int GR_ShaderFindSampler(const CShader* shader, const char* name);

// Setters on the current shader's program; false for a bad handle or no
// current program.
bool GR_ShaderSetUniformF(int handle, int count, const double values[4]);
bool GR_ShaderSetUniformI(int handle, int count, const double values[4]);
bool GR_ShaderSetUniformFArray(int handle, int count, const float* values);
bool GR_ShaderSetUniformIArray(int handle, int count, const int32_t* values);
bool GR_ShaderSetUniformMatrix(int handle, int count, const float* matrices);
void GR_ShaderUploadUniform(GR_ShaderProgram* program, int handle, const void* data, uint32_t length);
// A plain value (no array or matrix) copied only when it differs from what
// the CPU copy holds, so that unchanged values send no buffer again.
void GR_ShaderUploadValueIfChanged(GR_ShaderProgram* program, int handle, const void* data, uint32_t length);

// Makes the program's GPU objects for the current device when they belong
// to another one; false when there is no device or it refuses them.
bool GR_ShaderEnsureDevice(GR_ShaderProgram* program);
void GR_ShaderApplyConstants(GR_ShaderProgram* program);
gpu::Handle GR_ShaderGetInputLayout(GR_ShaderProgram* program, uint32_t type);
// The same layout rules against any program (the built-in pairs draw
// vertex formats with them); 0 for none.
gpu::Handle GR_ShaderMakeLayout(gpu::Handle program, const std::vector<std::pair<int, int>>& inputs,
                                uint32_t type);

// A program released here, or made on a device since replaced, is made
// again at its next use (GR_ShaderEnsureDevice), its uniform values kept.
void GR_ReleaseShaders();
