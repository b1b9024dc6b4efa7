// Programs from blobs: uniform packing and transposition, name lookups,
// values kept across a device loss, input layouts and damaged blobs.
#include "ShaderTestSupport.h"

#include "core/base/DataFileError.h"

using namespace shadertest;
using Uniform = databuilder::ShaderBlobSpec::Uniform;

namespace {

// Results are read in two places: the CPU copy of the program's first constant buffer, which
// Floats returns, and the calls and buffers the null device records. Make loads one shader and
// selects it, because the uniform setters take a bare handle and write into the current shader.
class ShaderProgram : public ShaderFixture {
protected:
    // One shader of the given type whose vertex stage has these uniforms in
    // a buffer of bufferSize bytes; it becomes the current shader.
    CShader* Make(std::vector<Uniform> uniforms, uint32_t bufferSize, uint32_t type = 2,
                  std::vector<databuilder::ShaderBlobSpec::Sampler> samplers = {},
                  std::vector<databuilder::ShaderBlobSpec::Input> inputs = {}) {
        databuilder::ShaderEntry e;
        e.name = "s";
        e.type = type;
        e.vertexBlob = Blob(std::move(uniforms), bufferSize, {}, std::move(inputs));
        // A buffer size of 0 makes Blob leave the constant buffer out, so buffers[0] of the
        // program belongs to the vertex stage.
        e.pixelBlob = Blob({}, 0, std::move(samplers));
        LoadShaders({e});
        Shader_Set(0);
        return Shader_Get(0);
    }
    // Copies from the start of the first buffer. Nothing checks the length, so count * 4 must not
    // exceed the bufferSize given to Make.
    std::vector<float> Floats(CShader* shader, size_t count) {
        GR_ShaderProgram* p = GR_ShaderGetProgram(shader->program);
        std::vector<float> out(count);
        std::memcpy(out.data(), p->buffers[0].cpu.data(), count * 4);
        return out;
    }
};

// An array element starts a new 16-byte register even when it fills only 8 bytes, so the eight
// packed inputs land in pairs at floats 0, 4, 8 and 12. The last element is not padded, hence the
// size 3 * 16 + 8 = 56.
TEST_F(ShaderProgram, VectorArraysTakeOneRegisterPerElementAndRefuseTooMuchOrTooLittle) {
    // float2[4]: three full registers and one of 8 bytes.
    CShader* s = Make({{"offsets", 0, 0, 56, 1, 2, 1, 4}}, 64);
    const int handle = GR_ShaderFindUniform(s, "offsets");
    ASSERT_EQ(handle, 0);
    const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(GR_ShaderSetUniformFArray(handle, 8, eight));
    EXPECT_EQ(Floats(s, 16), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 7, 8, 0, 0}));
    const float ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // Four elements of two floats take 8 values. Ten are refused as a whole rather than cut to 8,
    // so no nine may show up in the copy.
    GR_ShaderSetUniformFArray(handle, 10, ten);
    EXPECT_NE(debug.text.find("Trying to set too much data for shader uniform offsets...\n"), std::string::npos);
    EXPECT_EQ(Floats(s, 2), (std::vector<float>{1, 2}));
    // One value does not fill even a single float2, so the old 1 has to stay.
    const float one[1] = {9};
    GR_ShaderSetUniformFArray(handle, 1, one);
    EXPECT_NE(debug.text.find("Trying to set too little data for shader uniform offsets...\n"), std::string::npos);
    EXPECT_EQ(Floats(s, 1), (std::vector<float>{1}));
}

// The matrix is the identity with a 2 at row 0, column 1. For type 1 the 2 moves from float 1 to
// float 4; for type 2 it stays at float 1. The diagonal is the same either way.
TEST_F(ShaderProgram, MatricesAreTransposedOnlyForShadersOfTypeOne) {
    struct Case {
        uint32_t type;
        float at01, at10; // stored (row 0, column 1) and (row 1, column 0)
    } cases[] = {{1, 0, 2}, {2, 2, 0}};
    for (const Case& c : cases) {
        CShader* s = Make({{"m", 0, 0, 64, kShaderClassMatrix, 4, 4, 0}}, 64, c.type);
        float m[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GR_ShaderSetUniformMatrix(GR_ShaderFindUniform(s, "m"), 1, m);
        const std::vector<float> stored = Floats(s, 16);
        EXPECT_EQ(stored[1], c.at01) << "type " << c.type;
        EXPECT_EQ(stored[4], c.at10) << "type " << c.type;
        EXPECT_EQ(stored[0], 1.0f);
        EXPECT_EQ(stored[15], 1.0f);
    }
}

// Uniform lookups return the position in the uniform table, sampler lookups the register: tex is
// the first sampler yet yields 3.
TEST_F(ShaderProgram, NamesAreFoundBareWithAnUnderscoreOrASamplerPrefix) {
    CShader* s = Make({{"plain", 0, 0, 4, 0, 1, 1, 0}, {"_under", 0, 16, 4, 0, 1, 1, 0}}, 32, 2,
                      {{"sampler__tex", 3}, {"qv_BaseTexture", 2}});
    EXPECT_EQ(GR_ShaderFindUniform(s, "plain"), 0);
    EXPECT_EQ(GR_ShaderFindUniform(s, "under"), 1);
    EXPECT_EQ(GR_ShaderFindUniform(s, "_under"), 1);
    EXPECT_EQ(GR_ShaderFindUniform(s, "missing"), -1);
    EXPECT_EQ(GR_ShaderFindSampler(s, "tex"), 3);
    EXPECT_EQ(GR_ShaderFindSampler(s, "missing"), -1);
    // The sampler named qv_BaseTexture decides the stage of the base texture. GR_BaseTextureStage
    // reports 2 because Make left this shader selected.
    EXPECT_EQ(s->baseTextureRegister, 2);
    EXPECT_EQ(GR_BaseTextureStage(), 2);
}

TEST_F(ShaderProgram, AUniformOfNoBytesTakesNothing) {
    // Found by fuzzing: a buffer and uniform of size 0 have no copy to write.
    databuilder::ShaderBlobSpec spec;
    // Blob would skip a buffer of size 0, so the spec is filled by hand to get one that exists and
    // is empty.
    spec.buffers.push_back({"VSCB0", 0, 0});
    spec.uniforms.push_back({"empty", 0, 0, 0, 1, 4, 1, 2});
    databuilder::ShaderEntry e;
    e.name = "empty";
    e.vertexBlob = databuilder::EncodeShaderBlob(spec);
    e.pixelBlob = Blob({}, 0);
    LoadShaders({e});
    Shader_Set(0);
    ASSERT_EQ(GR_ShaderFindUniform(Shader_Get(0), "empty"), 0);
    const double values[4] = {1, 2, 3, 4};
    // Writing nothing counts as success: four values fit the float4, and the eight below fit its
    // two elements.
    EXPECT_TRUE(GR_ShaderSetUniformF(0, 4, values));
    const float floats[8] = {};
    EXPECT_TRUE(GR_ShaderSetUniformFArray(0, 8, floats));
}

// The end of the uniform is held against the buffer size: inside ends at 0 + 16 = 16 and just
// fits, outside ends at 8 + 16 = 24 and gets no table entry. The file still loads.
TEST_F(ShaderProgram, AUniformReachingPastItsBufferIsDropped) {
    CShader* s = Make({{"inside", 0, 0, 16, 1, 4, 1, 0}, {"outside", 0, 8, 16, 1, 4, 1, 0}}, 16);
    EXPECT_EQ(GR_ShaderFindUniform(s, "inside"), 0);
    EXPECT_EQ(GR_ShaderFindUniform(s, "outside"), -1);
    EXPECT_EQ(GR_ShaderGetProgram(s->program)->uniforms.size(), 1u);
}

// Setters write into the CPU copy and a draw carries it to the device buffer. No setter runs after
// the reset, so the second draw must get its values from the kept copy.
TEST_F(ShaderProgram, UniformValuesSurviveALostDevice) {
    CShader* s = Make({{"tint", 0, 0, 16, 1, 4, 1, 0}}, 16, 2, {}, {{"POSITION", 0}, {"COLOR", 0}});
    const double values[4] = {0.25, 0.5, 0.75, 1.0};
    ASSERT_TRUE(GR_ShaderSetUniformF(0, 4, values));
    auto drawnTint = [&] {
        GpuTest_Quad(nullptr, 0, 0, 4, 4);
        VertexBuilder_Submit();
        GR_ShaderProgram* p = GR_ShaderGetProgram(s->program);
        const std::vector<uint8_t>* bytes = Device()->BufferBytes(p->buffers[0].buffer);
        // Filled with -1 so that a missing or short device buffer fails the comparison.
        std::vector<float> out(4, -1.0f);
        if (bytes && bytes->size() >= 16) std::memcpy(out.data(), bytes->data(), 16);
        return out;
    };
    EXPECT_EQ(drawnTint(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    const uint64_t before = GR_DeviceGeneration();
    GR_ResetDevice();
    ASSERT_NE(GR_DeviceGeneration(), before);
    EXPECT_EQ(drawnTint(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

// The user program puts its own buffer into vertex slot 0, so the handle noted after the first
// built-in draw must be bound again by the third draw.
TEST_F(ShaderProgram, BuiltInDrawsAfterAUserShaderGetTheirConstantBuffersBack) {
    GpuTest_Quad(nullptr, 0, 0, 4, 4);
    VertexBuilder_Submit();
    const gpu::Handle builtin = Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, 0);
    ASSERT_NE(builtin, 0u);
    CShader* s = Make({{"tint", 0, 0, 16, 1, 4, 1, 0}}, 16, 2, {}, {{"POSITION", 0}, {"COLOR", 0}});
    GpuTest_Quad(nullptr, 0, 0, 4, 4);
    VertexBuilder_Submit();
    EXPECT_EQ(Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, 0),
              GR_ShaderGetProgram(s->program)->buffers[0].buffer);
    Shader_Reset();
    GpuTest_Quad(nullptr, 0, 0, 4, 4);
    VertexBuilder_Submit();
    EXPECT_EQ(Device()->BoundConstantBuffer(gpu::ShaderStage::Vertex, 0), builtin);
}

// The shader declares three inputs and the format supplies two. The layout is made from those two
// instead of being refused for the missing TEXCOORD.
TEST_F(ShaderProgram, LayoutsTakeTheInputsAFormatCoversAndLogWhenRefused) {
    Make({}, 0, 2, {}, {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}});
    const int format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    GR_ShaderProgram* p = GR_ShaderGetProgram(Shader_Current()->program);
    Device()->ClearCalls();
    EXPECT_NE(GR_ShaderGetInputLayout(p, uint32_t(format)), 0u);
    ASSERT_EQ(Device()->Count("CreateInputLayout"), 1u);
    for (const gpu::NullCall& call : Device()->Calls())
        if (call.op == "CreateInputLayout") {
            EXPECT_EQ(call.args[1], 2) << "elements";
            EXPECT_EQ(call.args[2], 12) << "stride";
        }
    // Cached: asked again, nothing new is made.
    EXPECT_NE(GR_ShaderGetInputLayout(p, uint32_t(format)), 0u);
    EXPECT_EQ(Device()->Count("CreateInputLayout"), 1u);
    // The format asked for next must have no cached layout in this program; otherwise nothing is
    // created and the arranged failure is not met.
    Device()->FailNext("CreateInputLayout", gpu::kInvalidArg);
    EXPECT_EQ(GR_ShaderGetInputLayout(p, 24), 0u);
    EXPECT_NE(log.text.find("Could not generate input layout (is there a mismatch between your shader and vertex "
                            "format?)\n"),
              std::string::npos);
}

// Each fault overwrites one 32-bit header word of an otherwise well-formed blob, so the exception
// can be put down to that word. Word 8, for example, lies at byte 32.
TEST_F(ShaderProgram, DamagedBlobsRefuseTheDataFile) {
    struct Fault {
        const char* what;
        size_t word;   // header word to overwrite
        uint32_t value;
    } faults[] = {
        {"length past the chunk", 0, 0x7FFFFFF0u},
        {"length below the header", 0, 8},
        {"uniform count past the blob", 2, 0x10000000u},
        {"uniform table past the blob", 8, 0xFFFFFF00u},
        {"code past the blob", 6, 0x7FFFFFF0u},
        {"more constant buffers than a stage has", 1, 15},
        {"more samplers than a stage has", 3, 17},
    };
    for (const Fault& f : faults) {
        std::vector<uint8_t> blob = Blob({{"u", 0, 0, 4, 0, 1, 1, 0}}, 16);
        std::memcpy(blob.data() + 4 * f.word, &f.value, 4);
        databuilder::ShaderEntry e;
        e.name = "broken";
        e.vertexBlob = blob;
        e.pixelBlob = Blob({}, 0);
        EXPECT_THROW(LoadShaders({e}), DataFileError) << f.what;
    }
    // A buffer whose size would make a copy of gigabytes (found by fuzzing).
    databuilder::ShaderEntry huge;
    huge.name = "huge";
    huge.vertexBlob = Blob({}, 0xC0000000u);
    huge.pixelBlob = Blob({}, 0);
    EXPECT_THROW(LoadShaders({huge}), DataFileError);
    // 65536 bytes are 4096 registers of 16 bytes. This size must still load, while the 3 GiB above
    // must not.
    huge.vertexBlob = Blob({}, 65536);
    EXPECT_NO_THROW(LoadShaders({huge}));
}

} // namespace
