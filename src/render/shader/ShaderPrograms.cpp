/*
 * Turns program blobs into shader programs, holds their uniform values and makes their GPU objects
 * when a device is there. GR_ShaderParseBlob checks a blob and copies its tables, and
 * GR_ShaderCreateProgram joins a vertex and a pixel blob into an entry of one shared table, whose
 * index is the program's number. Uniform writes change a CPU copy of the constant buffer and mark
 * it dirty; GR_ShaderApplyConstants later uploads the dirty buffers and binds them. GPU objects
 * are tied to the device generation they were made under. GR_ShaderEnsureDevice remakes them from
 * the kept blobs after a change, and the uniform values come back from the CPU copies.
 */
#include "render/shader/ShaderPrograms.h"

#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "data/buffer/VertexRecords.h"
#include "render/gpu/GpuCore.h"
#include "render/shader/Shaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Entries are appended or all dropped together, so an index stays good until
// GR_ShaderFreeAllPrograms. Holding them by unique_ptr keeps a GR_ShaderProgram pointer valid
// while the table grows.
std::vector<std::unique_ptr<GR_ShaderProgram>>& ShaderPrograms_Table() {
    static std::vector<std::unique_ptr<GR_ShaderProgram>> table;
    return table;
}

// The position in this list is the usage number, so TEXCOORD is 4. The same numbers are compared
// with the usages of vertex format elements and appear in kSlots, so the order must not change.
const char* const kShaderSemanticNames[15] = {"INVALID",  "POSITION", "COLOR",     "NORMAL",    "TEXCOORD",
                                              "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                              "TESSFACTOR", "POSITIONT", "FOG",     "DEPTH",     "SAMPLE"};

// A name inside the blob: NUL-terminated before the blob's end; offset 0 is
// no name.
bool ShaderBlob_Name(const DataView& blob, uint32_t offset, std::string* out) {
    out->clear();
    if (offset == 0) return true;
    if (offset >= blob.size) return false;
    // The search stops at the blob's end, so a name without a terminator fails instead of running
    // on into whatever follows. The assign below relies on the NUL found here.
    const void* end = std::memchr(blob.base + offset, 0, size_t(blob.size - offset));
    if (!end) return false;
    out->assign(reinterpret_cast<const char*>(blob.base + offset));
    return true;
}

// Types 1 to 4 are that many floats and 5 is four bytes scaled to 0..1. Other numbers, unknown
// ones included, are read as four plain bytes.
gpu::ElementType ShaderPrograms_ElementType(int type) {
    switch (type) {
    case 1: return gpu::ElementType::Float1;
    case 2: return gpu::ElementType::Float2;
    case 3: return gpu::ElementType::Float3;
    case 4: return gpu::ElementType::Float4;
    case 5: return gpu::ElementType::UByte4Norm;
    default: return gpu::ElementType::UByte4;
    }
}

// Null when no shader is applied or when its program number is not in the table.
GR_ShaderProgram* ShaderPrograms_Current() {
    CShader* shader = Shader_Current();
    return shader ? GR_ShaderGetProgram(shader->program) : nullptr;
}

// Drops only what lives on the device. Blobs, uniforms and CPU copies stay, so
// ShaderPrograms_MakeGpu can build the program again.
void ShaderPrograms_ReleaseGpu(GR_ShaderProgram* program, gpu::Device* device) {
    // Handles mean something only to the device generation that made them. After a device change,
    // or with no device, they are forgotten without a release call, since the same number could
    // name another object on the new device.
    const bool same = device && program->generation == GR_DeviceGeneration();
    for (GR_ShaderLayoutEntry& entry : program->layouts)
        if (same && entry.layout) device->ReleaseInputLayout(entry.layout);
    program->layouts.clear();
    // This is an index into layouts, so it has to go when the list is emptied.
    program->lastLayout = -1;
    for (GR_ShaderConstantBuffer& buffer : program->buffers) {
        if (same && buffer.buffer) device->ReleaseBuffer(buffer.buffer);
        buffer.buffer = 0;
    }
    if (same && program->program) device->ReleaseProgram(program->program);
    program->program = 0;
    program->generation = 0;
}

// 0, or -1 when the device refuses the vertex stage, -2 the pixel stage.
int ShaderPrograms_MakeGpu(GR_ShaderProgram* program) {
    gpu::Device* device = GR_Device();
    if (!device) return -1;
    // The old objects are released first because their handles are overwritten below. This also
    // empties the layout cache, whose layouts were made for the old program.
    ShaderPrograms_ReleaseGpu(program, device);
    gpu::Handle handle = 0;
    const int32_t made = device->CreateProgram(program->vertex.code.c_str(), program->pixel.code.c_str(), &handle);
    // The program handle stays 0 after a refusal, so the next GR_ShaderEnsureDevice tries again.
    if (made < 0) return made == gpu::kPixelStageRefused ? -2 : -1;
    program->program = handle;
    program->generation = GR_DeviceGeneration();
    for (GR_ShaderConstantBuffer& buffer : program->buffers) {
        // A new GPU buffer does not hold the uniform values yet. Marking it dirty makes the next
        // GR_ShaderApplyConstants send the CPU copy, which is how the values outlive a device
        // change.
        buffer.dirty = true;
        if (buffer.size == 0) continue;
        int32_t code = device->CreateConstantBuffer(buffer.size, &buffer.buffer);
        if (code < 0) {
            // One failed buffer does not fail the program: its handle stays 0 and
            // GR_ShaderApplyConstants passes over it.
            GR_REPORT(code, "GR_D3D_Device->CreateBuffer");
            buffer.buffer = 0;
        }
    }
    return 0;
}

} // namespace

// The header is 13 little-endian words: the blob's length, the counts of constant buffers,
// uniforms, samplers, rows of a further table and inputs, the code length, then the offsets of
// those five tables and of the code in the same order. On failure the reason is set and the result
// is empty.
bool GR_ShaderParseBlob(const uint8_t* data, uint64_t available, ShaderBlob* out, const char** reason) {
    *out = ShaderBlob{};
    // Clears the result again, so a failure halfway through a table leaves no partly filled blob
    // behind.
    auto fail = [&](const char* why) {
        *reason = why;
        *out = ShaderBlob{};
        return false;
    };
    if (!data || available < kShaderBlobHeaderBytes) return fail("the program blob runs past its chunk");
    uint32_t w[13];
    for (int i = 0; i < 13; ++i) w[i] = Data_ReadLE32(data + 4 * i);
    // The blob may be shorter than the bytes available. From here on the checks use its own
    // length, so a table cannot reach into data that follows the blob.
    if (w[0] < kShaderBlobHeaderBytes || w[0] > available) return fail("the program blob's length leaves its chunk");
    const DataView blob{data, w[0]};
    out->length = w[0];
    // Each table must lie inside the blob: its count is bounded by that.
    if (w[1] && !blob.Contains(w[7], uint64_t(w[1]) * 20)) return fail("the constant buffer table leaves its blob");
    // The product is taken in 64 bits: 0x08000000 rows of 32 bytes would wrap to 0 in 32 bits and
    // pass the check.
    if (w[2] && !blob.Contains(w[8], uint64_t(w[2]) * 32)) return fail("the uniform table leaves its blob");
    if (w[3] && !blob.Contains(w[9], uint64_t(w[3]) * 12)) return fail("the sampler table leaves its blob");
    if (w[4] && !blob.Contains(w[10], uint64_t(w[4]) * 12)) return fail("a table leaves its blob");
    if (w[5] && !blob.Contains(w[11], uint64_t(w[5]) * 20)) return fail("the input table leaves its blob");
    // Checked even for a length of 0, unlike the tables, because the copy at the end uses this
    // offset in every case.
    if (!blob.Contains(w[12], w[6])) return fail("the program code leaves its blob");
    // A stage has at most 14 constant buffers of at most 64 KiB, 16 samplers
    // and 32 inputs: more would only make the copies the blob asks for huge.
    if (w[1] > kShaderMaxBuffers) return fail("the program has too many constant buffers");
    if (w[3] > kShaderMaxSamplers) return fail("the program has too many samplers");
    if (w[5] > kShaderMaxInputs) return fail("the program has too many inputs");
    // The rows of this table are not read; just their number is kept.
    out->extraCount = w[4];
    for (uint32_t i = 0; i < w[1]; ++i) {
        // A row is 20 bytes with the name's offset at 0, the register at 4 and the size at 16. The
        // results of the reads can be ignored because the whole table was checked above.
        const uint64_t at = w[7] + uint64_t(i) * 20;
        ShaderBlobBuffer entry;
        uint32_t name = 0;
        blob.U32(at, &name);
        blob.U32(at + 4, &entry.reg);
        blob.U32(at + 16, &entry.size);
        if (!ShaderBlob_Name(blob, name, &entry.name)) return fail("a constant buffer's name leaves its blob");
        if (entry.size > kShaderMaxBufferBytes) return fail("a constant buffer is larger than 64 KiB");
        out->buffers.push_back(std::move(entry));
    }
    for (uint32_t i = 0; i < w[2]; ++i) {
        const uint64_t at = w[8] + uint64_t(i) * 32;
        ShaderBlobUniform entry;
        uint32_t name = 0;
        blob.U32(at, &name);
        // Buffer number, offset and size are taken as they are. GR_ShaderCreateProgram leaves out
        // the uniforms that do not fit their buffer.
        blob.U32(at + 4, &entry.buffer);
        blob.U32(at + 8, &entry.offset);
        blob.U32(at + 12, &entry.size);
        blob.U32(at + 16, &entry.cls);
        blob.U32(at + 20, &entry.columns);
        blob.U32(at + 24, &entry.rows);
        blob.U32(at + 28, &entry.elements);
        if (!ShaderBlob_Name(blob, name, &entry.name)) return fail("a uniform's name leaves its blob");
        out->uniforms.push_back(std::move(entry));
    }
    for (uint32_t i = 0; i < w[3]; ++i) {
        const uint64_t at = w[9] + uint64_t(i) * 12;
        ShaderBlobSampler entry;
        uint32_t name = 0;
        blob.U32(at, &name);
        blob.U32(at + 4, &entry.reg);
        if (!ShaderBlob_Name(blob, name, &entry.name)) return fail("a sampler's name leaves its blob");
        out->samplers.push_back(std::move(entry));
    }
    for (uint32_t i = 0; i < w[5]; ++i) {
        const uint64_t at = w[11] + uint64_t(i) * 20;
        ShaderBlobInput entry;
        uint32_t name = 0;
        blob.U32(at, &name);
        blob.U32(at + 4, &entry.index);
        if (!ShaderBlob_Name(blob, name, &entry.semantic)) return fail("an input's name leaves its blob");
        out->inputs.push_back(std::move(entry));
    }
    out->code.assign(reinterpret_cast<const char*>(data + w[12]), w[6]);
    // The device reads the code as a C text.
    out->code.resize(std::strlen(out->code.c_str()));
    return true;
}

// Case does not matter, and a name that matches none of usages 1 to 12 counts as a texture
// coordinate. DEPTH therefore gives 4 as well, since 13 is not searched.
int GR_UsageFromSemantic(const char* name) {
    for (int usage = 1; usage <= 12; ++usage)
        if (strcasecmp(name, kShaderSemanticNames[usage]) == 0) return usage;
    return 4;
}

// The location is the pair's position in kSlots: usage 4 with index 1 gives 4, and usage 2 with
// index 1 gives 7. A pair that is not listed gives -1, and GR_ShaderMakeLayout then leaves that
// input out.
int GR_UsageLocation(int usage, int index) {
    struct Slot {
        int usage, index;
    };
    // Position, colour, texture coordinates and normal keep the locations
    // of the built-in shaders (0 to 3).
    static const Slot kSlots[16] = {{1, 0}, {2, 0}, {4, 0}, {3, 0}, {4, 1}, {4, 2}, {4, 3}, {2, 1},
                                    {8, 0}, {9, 0}, {5, 0}, {6, 0}, {7, 0}, {12, 0}, {4, 4}, {4, 5}};
    for (int location = 0; location < 16; ++location)
        if (kSlots[location].usage == usage && kSlots[location].index == index) return location;
    return -1;
}

// Returns the program's index in the table, or the negative code of the stage the device refused.
// Without a device the GPU objects wait for the first GR_ShaderEnsureDevice.
int GR_ShaderCreateProgram(const ShaderBlob& vertex, const ShaderBlob& pixel, uint32_t flags) {
    auto program = std::make_unique<GR_ShaderProgram>();
    program->flags = flags;
    program->vertex = vertex;
    program->pixel = pixel;
    const ShaderBlob* stages[2] = {&program->vertex, &program->pixel};
    for (int stage = 0; stage < 2; ++stage)
        for (const ShaderBlobBuffer& b : stages[stage]->buffers) {
            GR_ShaderConstantBuffer buffer;
            buffer.reg = b.reg;
            buffer.size = b.size;
            buffer.stage = stage;
            // Uniforms start as zeros. The copy must keep its size from here on, because the
            // uniform entries hold raw addresses into it.
            buffer.cpu.assign(b.size, 0);
            program->buffers.push_back(std::move(buffer));
        }
    // A refusal returns before the program joins the table, so no index is used up.
    if (GR_Device())
        if (const int refused = ShaderPrograms_MakeGpu(program.get()); refused < 0) return refused;
    const uint32_t vertexBuffers = uint32_t(program->vertex.buffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        for (const ShaderBlobSampler& s : stages[stage]->samplers)
            program->samplers.push_back({s.name, int(s.reg), stage});
        for (const ShaderBlobUniform& u : stages[stage]->uniforms) {
            // A uniform that names a buffer its stage lacks is left out, and looking it up by name
            // then gives -1.
            if (u.buffer >= stages[stage]->buffers.size()) continue;
            // Both stages share one buffer list with the vertex buffers first. With 2 vertex
            // buffers, buffer 1 of the pixel stage is entry 3.
            const uint32_t index = u.buffer + (stage == 1 ? vertexBuffers : 0);
            GR_ShaderConstantBuffer& buffer = program->buffers[index];
            // A uniform reaching past its buffer would write outside the copy.
            if (uint64_t(u.offset) + u.size > buffer.size) continue;
            GR_ShaderUniformEntry entry;
            entry.name = u.name;
            entry.buffer = int(index);
            // Taken only now that the buffer list is complete; it points into the buffer's CPU
            // copy, where uploads write.
            entry.address = buffer.cpu.data() + u.offset;
            entry.offset = u.offset;
            entry.size = u.size;
            entry.cls = u.cls;
            entry.columns = u.columns;
            entry.rows = u.rows;
            entry.elements = u.elements;
            program->uniforms.push_back(std::move(entry));
        }
    }
    for (const ShaderBlobInput& input : program->vertex.inputs)
        program->inputs.emplace_back(GR_UsageFromSemantic(input.semantic.c_str()), int(input.index));
    ShaderPrograms_Table().push_back(std::move(program));
    return int(ShaderPrograms_Table().size()) - 1;
}

// The table keeps ownership, and the pointer ends with GR_ShaderFreeAllPrograms. A negative or too
// large index gives null, so a refusal code from GR_ShaderCreateProgram does too.
GR_ShaderProgram* GR_ShaderGetProgram(int index) {
    auto& table = ShaderPrograms_Table();
    return index >= 0 && size_t(index) < table.size() ? table[size_t(index)].get() : nullptr;
}

// GPU objects are released while the entries still hold their handles. Afterwards the old indexes
// and program pointers are void.
void GR_ShaderFreeAllPrograms() {
    gpu::Device* device = GR_Device();
    for (auto& program : ShaderPrograms_Table()) ShaderPrograms_ReleaseGpu(program.get(), device);
    ShaderPrograms_Table().clear();
}

// The result is an index into the program's uniforms. A name also matches with one underscore in
// front, so "tint" finds "_tint". Vertex uniforms come first in the list, so a name used in both
// stages gives the vertex one.
int GR_ShaderFindUniform(const CShader* shader, const char* name) {
    GR_ShaderProgram* program = shader ? GR_ShaderGetProgram(shader->program) : nullptr;
    if (!program || !name) return -1;
    for (size_t i = 0; i < program->uniforms.size(); ++i) {
        const std::string& own = program->uniforms[i].name;
        if (own == name || (own.size() == std::strlen(name) + 1 && own[0] == '_' && own.compare(1, own.npos, name) == 0))
            return int(i);
    }
    return -1;
}

// Matches names as GR_ShaderFindUniform does, but takes only a uniform whose buffer belongs to the
// given stage. This reaches the pixel copy of a name that both stages use.
int GR_ShaderFindStageUniform(const CShader* shader, const char* name, int stage) {
    GR_ShaderProgram* program = shader ? GR_ShaderGetProgram(shader->program) : nullptr;
    if (!program || !name) return -1;
    for (size_t i = 0; i < program->uniforms.size(); ++i) {
        const GR_ShaderUniformEntry& u = program->uniforms[i];
        const size_t length = std::strlen(name);
        const bool named = u.name == name || (u.name.size() == length + 1 && u.name[0] == '_' &&
                                              u.name.compare(1, u.name.npos, name) == 0);
        if (named && program->buffers[size_t(u.buffer)].stage == stage) return int(i);
    }
    return -1;
}

// "noise" also finds "sampler__noise". The result is the register; when both stages have the name,
// the vertex stage's register is returned.
int GR_ShaderFindSampler(const CShader* shader, const char* name) {
    GR_ShaderProgram* program = shader ? GR_ShaderGetProgram(shader->program) : nullptr;
    if (!program || !name) return -1;
    const std::string prefixed = std::string("sampler__") + name;
    for (const GR_ShaderSamplerEntry& sampler : program->samplers)
        if (sampler.name == name || sampler.name == prefixed) return sampler.reg;
    return -1;
}

// Writes to the CPU copy only; the GPU gets it at the next GR_ShaderApplyConstants. Length is in
// bytes. Arrays of short vectors are spread over registers, 4x4 matrices of shaderType 1 are
// transposed and everything else is copied as it is.
void GR_ShaderUploadUniform(GR_ShaderProgram* program, int handle, const void* data, uint32_t length) {
    if (!program || handle < 0 || size_t(handle) >= program->uniforms.size() || !data) return;
    GR_ShaderUniformEntry& u = program->uniforms[size_t(handle)];
    // A uniform of no bytes (in a buffer of no bytes) takes nothing.
    if (u.size == 0 || !u.address) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (u.elements > 0 && u.rows == 1 && u.columns != 4) {
        // Every element of a vector array takes a 16-byte register.
        const uint32_t e = u.columns * 4;
        // The caller's data is packed tight. For three columns e is 12, so 36 bytes are 3
        // elements, written at offsets 0, 16 and 32. Vectors of four columns already fill their
        // registers and take the plain copy below.
        const uint32_t n = e ? length / e : 0;
        if (n == 0) {
            g_DebugConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element needs no padding: 3 elements of 12 bytes take 2 * 16 + 12 = 44 bytes.
        // The test has 16 added to both sides, so a size of 44 passes and 40 is refused with
        // nothing written.
        if (uint64_t(u.size) + 16 < uint64_t(n) * 16 + e) {
            g_DebugConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (uint32_t i = 0; i < n; ++i) std::memcpy(u.address + 16 * size_t(i), bytes + size_t(e) * i, e);
        // Bytes of a last, incomplete element go into the next register if the uniform still has
        // room: 32 bytes at 12 each give 2 elements and 8 bytes at offset 32.
        const uint32_t left = length - n * e;
        if (left && u.size > n * 16) std::memcpy(u.address + 16 * size_t(n), bytes + size_t(n) * e, std::min(left, u.size - n * 16));
    } else if (program->shaderType == 1 && u.cls == kShaderClassMatrix && u.rows == 4 && u.columns == 4) {
        // Whole matrices that both sides have room for: a uniform of 192 bytes given 128 takes 2,
        // and its third matrix keeps its old value.
        const uint32_t count = std::min(u.size / 64, length / 64);
        for (uint32_t m = 0; m < count; ++m) {
            float source[16], target[16];
            std::memcpy(source, bytes + 64 * size_t(m), 64);
            // Swaps rows and columns, so source[1] lands in target[4].
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) target[c * 4 + r] = source[r * 4 + c];
            std::memcpy(u.address + 64 * size_t(m), target, 64);
        }
    } else {
        // Data longer than the uniform is cut without a message, and shorter data leaves the rest
        // of the uniform as it was.
        std::memcpy(u.address, bytes, std::min(length, u.size));
    }
    program->buffers[size_t(u.buffer)].dirty = true;
}

// Equal bytes leave the buffer clean and so save an upload. The data is compared and copied raw,
// without the padding and transposing of GR_ShaderUploadUniform, so it must already be laid out as
// the buffer holds it.
void GR_ShaderUploadValueIfChanged(GR_ShaderProgram* program, int handle, const void* data, uint32_t length) {
    if (!program || handle < 0 || size_t(handle) >= program->uniforms.size() || !data) return;
    const GR_ShaderUniformEntry& u = program->uniforms[size_t(handle)];
    if (u.size == 0 || !u.address || std::memcmp(u.address, data, std::min(length, u.size)) == 0) return;
    std::memcpy(u.address, data, std::min(length, u.size));
    program->buffers[size_t(u.buffer)].dirty = true;
}

namespace {

// A handle is checked for its range alone. It has to come from the shader that is current now,
// since the same number means another uniform in another program.
GR_ShaderProgram* ShaderPrograms_Target(int handle) {
    GR_ShaderProgram* program = ShaderPrograms_Current();
    if (!program || handle < 0 || size_t(handle) >= program->uniforms.size()) return nullptr;
    return program;
}

} // namespace

bool GR_ShaderSetUniformF(int handle, int count, const double values[4]) {
    GR_ShaderProgram* program = ShaderPrograms_Target(handle);
    if (!program) return false;
    // Keeps the loop inside the four-element arrays; a count of 0 still writes one value.
    count = std::clamp(count, 1, 4);
    float f[4];
    for (int i = 0; i < count; ++i) f[i] = float(values[i]);
    GR_ShaderUploadUniform(program, handle, f, uint32_t(count) * 4);
    return true;
}

bool GR_ShaderSetUniformI(int handle, int count, const double values[4]) {
    GR_ShaderProgram* program = ShaderPrograms_Target(handle);
    if (!program) return false;
    count = std::clamp(count, 1, 4);
    int32_t v[4];
    for (int i = 0; i < count; ++i) {
        // NaN and reals near the 64-bit limits give 0. The others keep their low 32 bits, so
        // 4294967297.0 gives 1, where the script's array form gives 0.
        const double d = values[i];
        // Truncation as a 64-bit integer keeps out-of-range reals defined.
        v[i] = d != d || d >= 9.2e18 || d <= -9.2e18 ? 0 : int32_t(int64_t(d));
    }
    GR_ShaderUploadUniform(program, handle, v, uint32_t(count) * 4);
    return true;
}

bool GR_ShaderSetUniformFArray(int handle, int count, const float* values) {
    GR_ShaderProgram* program = ShaderPrograms_Target(handle);
    // The limit keeps the byte length within 32 bits: 1 << 26 values are 1 << 28 bytes.
    if (!program || count <= 0 || count > (1 << 26)) return false;
    GR_ShaderUploadUniform(program, handle, values, uint32_t(count) * 4);
    return true;
}

bool GR_ShaderSetUniformIArray(int handle, int count, const int32_t* values) {
    GR_ShaderProgram* program = ShaderPrograms_Target(handle);
    if (!program || count <= 0 || count > (1 << 26)) return false;
    GR_ShaderUploadUniform(program, handle, values, uint32_t(count) * 4);
    return true;
}

bool GR_ShaderSetUniformMatrix(int handle, int count, const float* matrices) {
    GR_ShaderProgram* program = ShaderPrograms_Target(handle);
    // A matrix is 64 bytes, so 1 << 22 of them reach the same 1 << 28 bytes as the array limit
    // above.
    if (!program || count <= 0 || count > (1 << 22)) return false;
    GR_ShaderUploadUniform(program, handle, matrices, uint32_t(count) * 64);
    return true;
}

// True when the program can be used on the present device. A first use or a changed generation
// builds the GPU objects here, so this must come before their handles are read.
bool GR_ShaderEnsureDevice(GR_ShaderProgram* program) {
    if (!program || !GR_Device()) return false;
    if (program->program && program->generation == GR_DeviceGeneration()) return true;
    return ShaderPrograms_MakeGpu(program) == 0;
}

void GR_ShaderApplyConstants(GR_ShaderProgram* program) {
    if (!GR_ShaderEnsureDevice(program)) return;
    gpu::Device* device = GR_Device();
    for (GR_ShaderConstantBuffer& buffer : program->buffers) {
        if (!buffer.buffer) continue;
        if (buffer.dirty) {
            device->UpdateBuffer(buffer.buffer, buffer.cpu.data(), buffer.size);
            buffer.dirty = false;
        }
        // Bound on every call, even when nothing changed, because another program may have put its
        // own buffers into these slots since.
        device->SetConstantBuffer(buffer.stage ? gpu::ShaderStage::Pixel : gpu::ShaderStage::Vertex, int(buffer.reg),
                                  buffer.buffer);
    }
}

// The type is either a vertex format id, marked by kVertexFormatIdFlag, or the byte size of one of
// three fixed vertices. A type that is neither yields no elements and so the handle 0.
gpu::Handle GR_ShaderMakeLayout(gpu::Handle program, const std::vector<std::pair<int, int>>& inputs, uint32_t type) {
    gpu::Device* device = GR_Device();
    if (!device || !program) return 0;
    std::vector<gpu::VertexElement> elements;
    // Right for the fixed vertices, whose type is their size; a format id replaces it with the
    // format's own byte size.
    uint32_t stride = type;
    auto add = [&](int usage, int index, gpu::ElementType elementType, uint32_t offset) {
        const int location = GR_UsageLocation(usage, index);
        if (location >= 0) elements.push_back({location, elementType, offset});
    };
    using gpu::ElementType;
    if (type & uint32_t(kVertexFormatIdFlag)) {
        const VertexFormat* format = VertexFormat_Get(int(type));
        if (!format || inputs.empty()) return 0;
        stride = uint32_t(format->byteSize);
        // The first element with the same usage and index serves an input. An input the format
        // does not have is left out of the layout.
        for (const auto& [usage, index] : inputs)
            for (const VertexFormatElement& e : format->elements)
                if (e.usage == usage && e.semanticIndex == index) {
                    add(usage, index, ShaderPrograms_ElementType(e.type), uint32_t(e.offset));
                    break;
                }
    } else if (type == 16 || type == 24 || type == 36) {
        // Size 16 is position then colour, 24 is texture coordinates, colour, position, and 36 is
        // position, normal, colour, texture coordinates. The index plays no part in the offset, so
        // a second set of texture coordinates reads the same bytes as the first.
        for (const auto& [usage, index] : inputs) {
            if (type == 16) {
                if (usage == 1) add(usage, index, ElementType::Float3, 0);
                if (usage == 2) add(usage, index, ElementType::UByte4Norm, 12);
            } else if (type == 24) {
                if (usage == 1) add(usage, index, ElementType::Float3, 12);
                if (usage == 2) add(usage, index, ElementType::UByte4Norm, 8);
                if (usage == 4) add(usage, index, ElementType::Float2, 0);
            } else {
                if (usage == 1) add(usage, index, ElementType::Float3, 0);
                if (usage == 3) add(usage, index, ElementType::Float3, 12);
                if (usage == 2) add(usage, index, ElementType::UByte4Norm, 24);
                if (usage == 4) add(usage, index, ElementType::Float2, 28);
            }
        }
    }
    if (elements.empty()) return 0;
    gpu::Handle layout = 0;
    if (device->CreateInputLayout(program, elements.data(), int(elements.size()), stride, &layout) < 0) {
        g_LogConsole->Output(
            "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        return 0;
    }
    return layout;
}

// Remaking the program empties the cache, so the device check has to come before the lookup. A
// failed layout is cached as 0 too, which keeps the message from being repeated at each draw.
gpu::Handle GR_ShaderGetInputLayout(GR_ShaderProgram* program, uint32_t type) {
    if (!GR_ShaderEnsureDevice(program)) return 0;
    // Successive draws often share a vertex type, so the last hit is tried before the list is
    // searched.
    if (program->lastLayout >= 0 && program->layouts[size_t(program->lastLayout)].type == type)
        return program->layouts[size_t(program->lastLayout)].layout;
    for (size_t i = 0; i < program->layouts.size(); ++i)
        if (program->layouts[i].type == type) {
            program->lastLayout = int(i);
            return program->layouts[i].layout;
        }
    program->layouts.push_back({type, GR_ShaderMakeLayout(program->program, program->inputs, type)});
    program->lastLayout = int(program->layouts.size()) - 1;
    return program->layouts.back().layout;
}

// Unlike GR_ShaderFreeAllPrograms this keeps the table, so program numbers and uniform values stay
// good and the next use on a device rebuilds the GPU objects.
void GR_ReleaseShaders() {
    gpu::Device* device = GR_Device();
    for (auto& program : ShaderPrograms_Table()) ShaderPrograms_ReleaseGpu(program.get(), device);
}
