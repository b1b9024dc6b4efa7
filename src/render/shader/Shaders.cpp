/*
 * Keeps the table of the game's shaders, fills it from the data file's shader chunk, and switches
 * which shader draws. Shader_Load clears the old table, checks each entry's offsets, adds a record
 * through Shader_Add and has Shader_Compile turn its program references into a GPU program or an
 * error text. Selecting a shader has two steps: a pending choice is recorded first, and
 * Shader_Apply later makes it current and uploads matrices, lights and lighting state. A shader
 * that failed to build stays in the table, and its error is raised when it is applied, not while
 * loading. The shader state and the light table are single shared objects behind accessor
 * functions.
 */
#include "render/shader/Shaders.h"

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/LightTable.h"
#include "render/gpu/StateCache.h"
#include "render/shader/ShaderPrograms.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kShaderChunkId = ChunkId("SHDR");

struct ShaderState {
    std::vector<std::unique_ptr<CShader>> table;
    // pending is the shader last asked for, current the one last applied. Both are plain pointers
    // into table, which owns the records, so whatever empties the table must clear them too, as
    // Shader_FreeAll does.
    CShader* pending = nullptr;
    CShader* current = nullptr;
    // Holds pending != current; code that changes either pointer has to keep it so, because
    // Shader_Set and Shader_Reset rely on it to decide whether to apply.
    bool dirty = false;
    // The matrices' generation the current shader last took.
    uint64_t matrixGeneration = 0;
    // A game that ends without a registry reset still lets go of the
    // attribute arrays its records own.
    ~ShaderState() {
        for (auto& shader : table) {
            delete[] shader->attributes;
            shader->attributes = nullptr;
        }
    }
};

ShaderState& Shader_State() {
    static ShaderState state;
    return state;
}

// Frees only the attribute array, which is a raw allocation the record's unique_ptr doesn't cover.
// Nulling the pointer makes a second call harmless.
void Shader_FreeRecord(CShader* shader) {
    delete[] shader->attributes;
    shader->attributes = nullptr;
}

// The error context holds the shader while its error is raised, and is put
// back however the report ends.
struct ShaderErrorScope {
    // Copied when the scope is built, so the scope must be declared before the context is changed.
    EventContext saved = Event_Context();
    ~ShaderErrorScope() { Event_Context() = saved; }
};

} // namespace

LightTable& Lights_Table() {
    static LightTable table;
    return table;
}

void Lights_Reset() {
    Lights_Table() = LightTable{};
}

// Appends a record and returns it, still owned by the table. Null arrays give null or zero
// entries, and a negative attribute count becomes 0. The name and attribute texts are kept as
// pointers, not copied, so they must outlive the record; only the array of attribute pointers is
// allocated here.
CShader* Shader_Add(const char* name, int type, const uint8_t* const programs[8], const uint8_t* const extended[6],
                    const uint32_t extendedSizes[4], int attributeCount, const char* const* attributes) {
    ShaderState& s = Shader_State();
    static uint64_t s_serial = 0;
    auto shader = std::make_unique<CShader>();
    // The serial keeps rising after Shader_FreeAll while indices start again at 0, so a new record
    // that reuses an index still has a different serial.
    shader->serial = ++s_serial;
    // Taken before the push, so it equals the record's position in the table, which is how
    // Shader_Get finds it.
    shader->index = int(s.table.size());
    shader->name = name ? name : "";
    shader->type = type;
    for (int i = 0; i < 8; ++i) shader->programs[i] = programs ? programs[i] : nullptr;
    for (int i = 0; i < 6; ++i) shader->extended[i] = extended ? extended[i] : nullptr;
    for (int i = 0; i < 4; ++i) shader->extendedSizes[i] = extendedSizes ? extendedSizes[i] : 0;
    shader->attributeCount = attributeCount > 0 ? attributeCount : 0;
    if (shader->attributeCount) {
        shader->attributes = new const char*[size_t(shader->attributeCount)];
        for (int i = 0; i < shader->attributeCount; ++i) shader->attributes[i] = attributes ? attributes[i] : nullptr;
    }
    s.table.push_back(std::move(shader));
    return s.table.back().get();
}

CShader* Shader_Get(int index) {
    ShaderState& s = Shader_State();
    return index >= 0 && size_t(index) < s.table.size() ? s.table[size_t(index)].get() : nullptr;
}

int Shader_Count() {
    return int(Shader_State().table.size());
}

bool Shader_Exists(int index) {
    return Shader_Get(index) != nullptr;
}

// Linear, case-sensitive search. With duplicate names the lowest index wins; -1 means no match or
// a null name.
int Shader_Find(const char* name) {
    if (!name) return -1;
    for (const auto& shader : Shader_State().table)
        if (std::strcmp(shader->name, name) == 0) return shader->index;
    return -1;
}

const char* Shader_GetName(int index) {
    CShader* shader = Shader_Get(index);
    return shader ? shader->name : "<undefined>";
}

// Records the choice without applying it. Going from A to B and back to A before an apply leaves
// pending equal to current, so dirty falls back to false and the switch costs nothing.
void Shader_SetPending(CShader* shader) {
    ShaderState& s = Shader_State();
    if (s.pending == shader) return;
    s.pending = shader;
    s.dirty = s.pending != s.current;
}

// An index of -1 selects no shader. Any other index without a record raises an error and leaves
// the pending choice as it was.
void Shader_Set(int index) {
    CShader* shader = nullptr;
    if (index != -1) {
        shader = Shader_Get(index);
        if (!shader) {
            Error_Report("Illegal shader handle");
            return;
        }
    }
    Shader_SetPending(shader);
    if (Shader_State().dirty) Shader_Apply();
}

// Also covers a choice of no shader that is already pending but not applied: pending is null then,
// dirty is still set, and the apply at the end runs.
void Shader_Reset() {
    VertexBuilder_Submit();
    ShaderState& s = Shader_State();
    if (s.pending) {
        s.pending = nullptr;
        s.dirty = s.current != nullptr;
    }
    if (s.dirty) Shader_Apply();
}

CShader* Shader_Current() {
    return Shader_State().current;
}

CShader* Shader_Pending() {
    return Shader_State().pending;
}

bool Shader_Dirty() {
    return Shader_State().dirty;
}

void Shader_ReportError(CShader* shader) {
    ShaderErrorScope scope;
    EventContext& context = Event_Context();
    context.eventType = kEventTypeShaderCompilation;
    context.shaderName = shader->name;
    // errorStage is 0 for the vertex stage and 1 for the pixel stage, so this flag is true only
    // for a pixel stage error.
    context.shaderFragment = shader->errorStage == 1;
    Error_Report("%s", shader->errorText.c_str());
}

namespace {

void Shader_UploadMatrices(CShader* shader, GR_ShaderProgram* program) {
    // Five matrices of 16 floats, packed back to back: matrix i starts at float 16 * i, so matrix
    // 2 starts at float 32. The whole block goes up as one uniform of 320 bytes.
    float matrices[5 * 16];
    for (int i = 0; i < 5; ++i) {
        Matrix m;
        GR_GetMatrix(i, &m);
        std::memcpy(matrices + 16 * i, m.m, sizeof m.m);
    }
    for (int stage = 0; stage < 2; ++stage)
        GR_ShaderUploadUniform(program, shader->uMatrices[stage], matrices, sizeof matrices);
    // Remembered so that Shader_UploadMatricesIfChanged can skip the upload until a matrix
    // changes. The value describes the current shader only, which is why Shader_Apply uploads
    // without comparing it.
    Shader_State().matrixGeneration = GR_MatrixGeneration();
}

} // namespace

void Shader_UploadMatricesIfChanged() {
    CShader* shader = Shader_State().current;
    if (!shader || Shader_State().matrixGeneration == GR_MatrixGeneration()) return;
    Shader_UploadMatrices(shader, GR_ShaderGetProgram(shader->program));
}

// Makes the pending shader current and gives its program the shared state. It doesn't test dirty
// itself; Shader_Set and Shader_Reset do that before calling.
void Shader_Apply() {
    // Must come before current changes, so that whatever the vertex builder still holds is
    // submitted under the previous shader.
    VertexBuilder_Submit();
    ShaderState& s = Shader_State();
    s.current = s.pending;
    s.dirty = false;
    CShader* shader = s.current;
    // Raised on each apply of a shader with an error text. current and dirty are already updated
    // here, so they agree with each other however the report ends.
    if (shader && shader->hasErrorText) Shader_ReportError(shader);
    if (!shader) {
        GR_SetCurrentTextureStage(0);
        return;
    }
    GR_ShaderProgram* program = GR_ShaderGetProgram(shader->program);
    Shader_UploadMatrices(shader, program);
    GR_SetCurrentTextureStage(shader->baseTextureRegister > 0 ? shader->baseTextureRegister : 0);
    const LightTable& lights = Lights_Table();
    float colours[32], directions[32], positions[32];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) {
            // Scaling by enabled turns a light that is off (0) into black, while its direction and
            // position are still uploaded unchanged.
            colours[4 * i + c] = lights.lights[i].colour[c] * lights.lights[i].enabled;
            directions[4 * i + c] = lights.lights[i].direction[c];
            positions[4 * i + c] = lights.lights[i].posRange[c];
        }
    float ambient[4];
    // Component c comes from byte c, lowest first, scaled to 0..1. For 0xFF804020 the result is
    // about 0.125, 0.251, 0.502 and 1.0.
    for (int c = 0; c < 4; ++c) ambient[c] = float((lights.ambient >> (8 * c)) & 0xFF) / 255.0f;
    const int32_t lighting = lights.lighting ? 1 : 0;
    for (int stage = 0; stage < 2; ++stage) {
        GR_ShaderUploadUniform(program, shader->uLightsColour[stage], colours, sizeof colours);
        GR_ShaderUploadUniform(program, shader->uAmbientColour[stage], ambient, sizeof ambient);
        GR_ShaderUploadUniform(program, shader->uLightsDirection[stage], directions, sizeof directions);
        GR_ShaderUploadUniform(program, shader->uLightsPosRange[stage], positions, sizeof positions);
        GR_ShaderUploadUniform(program, shader->uLightingEnabled[stage], &lighting, sizeof lighting);
    }
}

// Does nothing without a current shader or program. Each value goes through the compare-first
// upload, so repeated calls with unchanged fog don't mark a constant buffer for sending again.
void Shader_UploadFog() {
    CShader* shader = Shader_State().current;
    GR_ShaderProgram* program = shader ? GR_ShaderGetProgram(shader->program) : nullptr;
    if (!program) return;
    // The same values the built-in shaders' material constants carry.
    const VertexMaterialConstants vertex = StateCache().BuildVertexMaterial();
    const PixelMaterialConstants pixel = StateCache().BuildPixelMaterial();
    const float colour[4] = {pixel.fogcol[0], pixel.fogcol[1], pixel.fogcol[2], 1.0f};
    for (int stage = 0; stage < 2; ++stage) {
        GR_ShaderUploadValueIfChanged(program, shader->uFogEnabled[stage], &vertex.fogenable, 4);
        GR_ShaderUploadValueIfChanged(program, shader->uFogStart[stage], &vertex.fogstart, 4);
        GR_ShaderUploadValueIfChanged(program, shader->uFogRcpRange[stage], &vertex.rcpfogrange, 4);
        GR_ShaderUploadValueIfChanged(program, shader->uFogColour[stage], colour, sizeof colour);
    }
}

// Every CShader pointer and shader index handed out earlier is invalid afterwards. Records and
// programs go together, because a record refers to its program by index into the program table.
void Shader_FreeAll() {
    ShaderState& s = Shader_State();
    for (auto& shader : s.table) Shader_FreeRecord(shader.get());
    s.table.clear();
    s.pending = s.current = nullptr;
    s.dirty = false;
    GR_ShaderFreeAllPrograms();
    GR_SetCurrentTextureStage(0);
}

namespace {

// A program reference that holds a text: copied up to its NUL or the end of
// what can be read.
std::string Shader_ReferenceText(const uint8_t* text, uint64_t available) {
    const void* end = std::memchr(text, 0, size_t(available));
    return std::string(reinterpret_cast<const char*>(text),
                       end ? size_t(static_cast<const uint8_t*>(end) - text) : size_t(available));
}

} // namespace

// Returns true only when references 6 (vertex) and 7 (pixel) are both present and the device
// accepts them. If just one is present, it is read as an error text for that stage. If neither is,
// the result is false with no error text, and Shader_Load supplies one. A damaged blob refuses the
// data file instead of returning.
bool Shader_Compile(CShader* shader) {
    const uint8_t* v = shader->programs[6];
    const uint8_t* p = shader->programs[7];
    if (v && p) {
        ShaderBlob vertex, pixel;
        const char* reason = nullptr;
        if (!GR_ShaderParseBlob(v, shader->programBytes[6], &vertex, &reason) ||
            !GR_ShaderParseBlob(p, shader->programBytes[7], &pixel, &reason))
            DataFile_Refuse(kShaderChunkId, 0, "shader %d (%s): %s", shader->index, shader->name, reason);
        const int program = GR_ShaderCreateProgram(vertex, pixel, 0);
        // -1 blames the vertex stage; any other negative value, such as -2, blames the pixel
        // stage, which includes a failed link.
        if (program < 0) {
            shader->hasErrorText = true;
            shader->errorText =
                program == -1 ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
            shader->errorStage = program == -1 ? 0 : 1;
            return false;
        }
        // Set before the lookups below, which are given only the shader record.
        shader->program = program;
        GR_ShaderGetProgram(program)->shaderType = shader->type;
        shader->baseTextureRegister = GR_ShaderFindSampler(shader, "qv_BaseTexture");
        // Handles are looked up per stage because a uniform may exist in one stage, both or
        // neither; a missing one is stored as -1.
        for (int stage = 0; stage < 2; ++stage) {
            shader->uMatrices[stage] = GR_ShaderFindStageUniform(shader, "qv_Matrices", stage);
            shader->uLightsDirection[stage] = GR_ShaderFindStageUniform(shader, "qv_Lights_Direction", stage);
            shader->uLightsPosRange[stage] = GR_ShaderFindStageUniform(shader, "qv_Lights_PosRange", stage);
            shader->uLightsColour[stage] = GR_ShaderFindStageUniform(shader, "qv_Lights_Colour", stage);
            shader->uAmbientColour[stage] = GR_ShaderFindStageUniform(shader, "qv_AmbientColour", stage);
            shader->uLightingEnabled[stage] = GR_ShaderFindStageUniform(shader, "qv_LightingEnabled", stage);
            shader->uFogEnabled[stage] = GR_ShaderFindStageUniform(shader, "qv_FogEnabled", stage);
            shader->uFogStart[stage] = GR_ShaderFindStageUniform(shader, "qv_FogStart", stage);
            shader->uFogRcpRange[stage] = GR_ShaderFindStageUniform(shader, "qv_FogRcpRange", stage);
            shader->uFogColour[stage] = GR_ShaderFindStageUniform(shader, "qv_FogColour", stage);
        }
        return true;
    }
    if (v || p) {
        shader->hasErrorText = true;
        shader->errorStage = v ? 0 : 1;
        shader->errorText = Shader_ReferenceText(v ? v : p, shader->programBytes[v ? 6 : 7]);
    }
    return false;
}

// Replaces all shaders with those of the chunk. base is the start of the file and body must point
// into it, since stored offsets are relative to base. The steps after each check rely on
// DataFile_Refuse not returning.
bool Shader_Load(const uint8_t* body, uint32_t size, uint8_t* base) {
    Shader_FreeAll();
    const DataView image = DataFile_ImageView();
    const uint64_t chunkOffset = uint64_t(body - base);
    // Offsets count from the file's first byte; without the loader's image
    // (a fuzz run) the file is taken to end with this chunk.
    const DataView file = image.base == base ? image : DataView{base, chunkOffset + size};
    const DataView chunk{body, size};
    const uint64_t chunkEnd = chunkOffset + size;
    uint32_t count = 0;
    // The count is widened before multiplying: 0x40000000 * 4 would wrap to 0 in 32 bits and pass
    // the check.
    if (!chunk.U32(0, &count) || !chunk.Contains(4, uint64_t(count) * 4))
        DataFile_Refuse(kShaderChunkId, chunkOffset, "the shader count %u runs past its chunk", count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunk.U32(4 + uint64_t(i) * 4, &offset);
        // A zero offset adds no record, so later shaders take the next free index: offsets A, 0, B
        // give B index 1.
        if (offset == 0) continue;
        // The first comparison must come before the subtraction, which would wrap for an offset
        // below the chunk. 11 words are the fixed part of an entry: name, type, eight programs and
        // the attribute count.
        if (offset < chunkOffset || !chunk.Contains(offset - chunkOffset, 11 * 4))
            DataFile_Refuse(kShaderChunkId, offset, "shader %u's entry lies outside its chunk", i);
        const DataView entry = chunk.Sub(offset - chunkOffset, chunkEnd - offset);
        // Reads word n of the entry. Words past the fixed 11 are read only after a Contains check
        // has covered them.
        auto word = [&](uint64_t n) {
            uint32_t w = 0;
            entry.U32(n * 4, &w);
            return w;
        };
        const char* name = nullptr;
        if (!file.Text(word(0), &name)) DataFile_Refuse(kShaderChunkId, offset, "shader %u's name lies outside the file", i);
        const uint32_t typeWord = word(1);
        const uint8_t* programs[8] = {};
        uint64_t programBytes[8] = {};
        for (int r = 0; r < 8; ++r) {
            const uint32_t at = word(2 + uint64_t(r));
            if (at == 0) continue;
            // This back end's two programs are read: they must lie in the
            // chunk. The others are only kept.
            const bool read = r >= 6;
            if (read ? (at < chunkOffset || at >= chunkEnd) : at >= file.size)
                DataFile_Refuse(kShaderChunkId, offset, "shader %u's program %d lies outside its chunk", i, r);
            programs[r] = file.base + at;
            // Bytes from the program to the end of its permitted range, not its real length. The
            // blob parser and the error text reader use this as their limit.
            programBytes[r] = (read ? chunkEnd : file.size) - at;
        }
        const uint32_t attributeCount = word(10);
        if (!entry.Contains(11 * 4, uint64_t(attributeCount) * 4))
            DataFile_Refuse(kShaderChunkId, offset, "shader %u's %u attributes run past its chunk", i, attributeCount);
        std::vector<const char*> attributes(attributeCount, nullptr);
        for (uint32_t a = 0; a < attributeCount; ++a) {
            const uint32_t at = word(11 + uint64_t(a));
            // A zero reference leaves the attribute null rather than refusing the file.
            if (at != 0 && !file.Text(at, &attributes[a]))
                DataFile_Refuse(kShaderChunkId, offset, "shader %u's attribute %u lies outside the file", i, a);
        }
        const uint8_t* extended[6] = {};
        uint32_t extendedSizes[4] = {};
        // The top bit of the type word marks an extended entry and is masked off before the type
        // is stored: 0x80000001 is type 1 with an extended part.
        if (typeWord & 0x80000000u) {
            const uint64_t n = attributeCount;
            if (!entry.Contains((11 + n) * 4, 4))
                DataFile_Refuse(kShaderChunkId, offset, "shader %u's version lies outside its chunk", i);
            const uint32_t version = word(11 + n);
            // Word counts for the whole entry, n attributes included. With n = 2 the version is
            // word 13, four offset and size pairs fill words 14 to 21, and version 2 reads two
            // more references at words 22 and 24. The entry is therefore 14, 22 or 26 words long.
            const uint64_t words = version >= 2 ? 24 + n : version >= 1 ? 20 + n : 12 + n;
            if (!entry.Contains(0, words * 4))
                DataFile_Refuse(kShaderChunkId, offset, "shader %u's extended entry runs past its chunk", i);
            auto reference = [&](uint32_t at) -> const uint8_t* {
                if (at == 0) return nullptr;
                if (at >= file.size)
                    DataFile_Refuse(kShaderChunkId, offset, "shader %u's extended program lies outside the file", i);
                return file.base + at;
            };
            if (version >= 1)
                for (int k = 0; k < 4; ++k) {
                    extended[k] = reference(word(12 + n + 2 * uint64_t(k)));
                    extendedSizes[k] = word(13 + n + 2 * uint64_t(k));
                }
            if (version >= 2) {
                extended[4] = reference(word(20 + n));
                extended[5] = reference(word(22 + n));
            }
        }
        CShader* shader = Shader_Add(name, int(typeWord & 0x7FFFFFFFu), programs, extended, extendedSizes,
                                     int(attributeCount), attributes.data());
        // Must be filled in before Shader_Compile, which uses these limits for references 6 and 7.
        for (int r = 0; r < 8; ++r) shader->programBytes[r] = programBytes[r];
        // Reached when neither program is present. The shader keeps its place in the table with a
        // general error text, and loading goes on with the next one.
        if (!Shader_Compile(shader) && !shader->hasErrorText) {
            g_LogConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 shader->name);
            shader->hasErrorText = true;
            shader->errorText = "Invalid shader";
        }
    }
    return true;
}
