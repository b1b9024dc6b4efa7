#pragma once
// The shader chunk (SHDR): per shader its name, type, attribute names and
// this back end's two programs, each a blob of tables (constant buffers,
// uniforms, samplers, vertex inputs) followed by its GLSL 330 text.
//
// Pairs are compiled when the file is built, on an EGL context without a
// surface, and the tables come from the compiler's reflection. A stage that
// does not compile is stored as its error text instead of a blob.
//
// Conventions the runner relies on:
// - Uniforms: every plain uniform a stage declares at file scope moves into
//   a std140 block of register 1 ("VSCB1" or "PSCB1"); the prelude declares
//   the built-in uniforms in register 0: qv_Matrices[5] (view, projection,
//   world, world-view, world-view-projection), qv_Lights_Direction[8],
//   qv_Lights_PosRange[8], qv_Lights_Colour[8], qv_AmbientColour and
//   qv_LightingEnabled, and the fog: qv_FogEnabled (int), qv_FogStart,
//   qv_FogRcpRange (1 / (end - start), 1 for a range of zero or less) and
//   qv_FogColour (vec4). Sizes and offsets are the std140 ones. Each stage
//   has its own block 0, and the runner fills both. A block a stage
//   declares itself as "VSCB<n>" or "PSCB<n>" (n from 2 to 13) is
//   register n, its members uniforms like the rest.
// - Samplers: qv_BaseTexture is register 0; the stage's own samplers take
//   registers 1, 2 ... in order of declaration.
// - Matrices: the runner's matrices are row-vector matrices stored row by
//   row; std140 reads them column by column, so `M * v` in GLSL is the
//   runner's `v x M` without any transposition. Shaders are written with
//   type 2, for which the runner uploads matrices as they are.
// - Attributes: the names inPosition (vec3), inColour (vec4), inTexCoord
//   (vec2), inNormal (vec3), inTangent, inBinormal (vec3), inBlendWeight,
//   inBlendIndices (vec4), inPointSize, inFog (float), each optionally
//   followed by a digit (the usage index), are declared by the prelude at
//   the fixed location of their usage.

#include "DataFileBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace databuilder {

constexpr uint32_t kShaderTypeGlsl = 2;

struct ShaderBlobSpec {
    struct Buffer {
        std::string name;
        uint32_t reg = 0, size = 0;
    };
    struct Uniform {
        std::string name;
        uint32_t buffer = 0, offset = 0, size = 0, cls = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t reg = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    std::vector<Buffer> buffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;
};

// The blob's bytes: 13 header words (word 0 its length), the tables, names
// and the code with its NUL.
std::vector<uint8_t> EncodeShaderBlob(const ShaderBlobSpec& spec);

struct ShaderEntry {
    std::string name;
    uint32_t type = kShaderTypeGlsl;
    std::vector<std::string> attributes;
    // Each stage: blob bytes, or an error text, or nothing.
    std::optional<std::vector<uint8_t>> vertexBlob, pixelBlob;
    std::optional<std::string> vertexError, pixelError;
};

// Writes the SHDR chunk.
Blob& AddShaders(DataFileBuilder& file, const std::vector<ShaderEntry>& shaders);

struct ShaderSource {
    std::string name;
    std::string vertex;
    std::string fragment;
    std::vector<std::string> attributes;
};

// One stage of a file that holds both: the lines after "// @vertex" or
// "// @fragment" up to the next such mark; a text without marks is the stage
// whole.
std::string ShaderSource_Section(const std::string& text, const std::string& stage);

// The two stages as the runner receives them (prelude and moved uniforms
// included), before compiling.
std::string ShaderSource_Stage(const ShaderSource& source, bool vertex);
// Compiles the pair; false with a reason when no GL context can be made.
// A stage that fails leaves its error text in the entry.
bool CompileShader(const ShaderSource& source, ShaderEntry* out, std::string* reason);

} // namespace databuilder
