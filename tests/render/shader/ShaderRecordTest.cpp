// Shader records and the shader built-ins: selection and its application,
// handles and indexes out of range, uniform setters and shaders that did
// not compile.
#include "ShaderTestSupport.h"

#include "core/base/DataFileError.h"

#include <array>

using namespace shadertest;
using Uniform = databuilder::ShaderBlobSpec::Uniform;

namespace {

// The loaded shaders differ in the names of their uniforms but not in their places, so a test can
// tell a lookup by name from a write by position.
class ShaderRecord : public ShaderFixture {
protected:
    // n compiled shaders; shader i has uniforms "a<i>" then "b<i>" (4 floats
    // each) and a matrix pair "m<i>".
    void LoadCompiled(int n) {
        std::vector<databuilder::ShaderEntry> entries;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            databuilder::ShaderEntry e;
            e.name = "shader" + k;
            // Handles follow this order: a is 0, b is 1, m is 2. The two matrices of m take 64
            // bytes each and end at 32 + 128 = 160, the buffer size.
            e.vertexBlob = Blob({{"a" + k, 0, 0, 16, 1, 4, 1, 0},
                                 {"b" + k, 0, 16, 16, 1, 4, 1, 0},
                                 {"m" + k, 0, 32, 128, kShaderClassMatrix, 4, 4, 2}},
                                160);
            e.pixelBlob = Blob({}, 0);
            entries.push_back(e);
        }
        LoadShaders(entries);
    }
    // offset is in bytes but count is in floats, and offset + count * 4 must stay within the
    // buffer's 160 bytes.
    std::vector<float> Copy(int shader, size_t offset, size_t count) {
        GR_ShaderProgram* p = GR_ShaderGetProgram(Shader_Get(shader)->program);
        std::vector<float> out(count);
        std::memcpy(out.data(), p->buffers[0].cpu.data() + offset, count * 4);
        return out;
    }
};

// Batch counts show whether a selection was applied. The first shader_set flushes the quad as
// batch 1, the second leaves the new quad's six vertices pending, and -1 deselects the shader,
// which flushes them as batch 2.
TEST_F(ShaderRecord, SelectingTheSameShaderTwiceAppliesItOnce) {
    LoadCompiled(2);
    GpuTest_Quad(nullptr, 0, 0, 4, 4);
    Call("shader_set", {Value(1)});
    EXPECT_EQ(GpuTest_Batches().size(), 1u) << "applying flushes the batch";
    GpuTest_Quad(nullptr, 0, 0, 4, 4);
    Call("shader_set", {Value(1)});
    EXPECT_EQ(GpuTest_Batches().size(), 1u) << "the same shader again applies nothing";
    EXPECT_EQ(VertexBuilder_PendingCount(), 6);
    Call("shader_set", {Value(-1)});
    EXPECT_EQ(GpuTest_Batches().size(), 2u);
    EXPECT_EQ(Shader_Current(), nullptr);
}

TEST_F(ShaderRecord, CurrentFollowsSetAndReset) {
    LoadCompiled(4);
    EXPECT_EQ(Real("shader_current", {}), -1);
    Call("shader_set", {Value(3)});
    EXPECT_EQ(Real("shader_current", {}), 3);
    EXPECT_EQ(Shader_Current(), Shader_Get(3));
    // The argument is 0 while shader 3 is current, and the reset still leaves none selected.
    Call("shader_reset", {Value(0)});
    EXPECT_EQ(Real("shader_current", {}), -1);
    EXPECT_EQ(Shader_Current(), nullptr);
}

// With ten shaders, 10 is the first index out of range. shader_get_name puts the index into its
// message; the others complain of the handle without naming it.
TEST_F(ShaderRecord, HandlesAndIndexesOutOfRangeAreReported) {
    LoadCompiled(10);
    EXPECT_EQ(ErrorOf("shader_get_name", {Value(99)}), "Illegal shader index 99");
    EXPECT_EQ(ErrorOf("shader_set", {Value(10)}), "Illegal shader handle");
    EXPECT_EQ(ErrorOf("shader_get_uniform", {Value(-2), Value("a0")}), "Illegal shader handle");
    EXPECT_EQ(ErrorOf("shader_get_sampler_index", {Value(12), Value("x")}), "Illegal shader handle");
    EXPECT_EQ(ErrorOf("shader_is_compiled", {Value(10)}), "Illegal shader handle");
    // With errors suppressed these calls return instead of throwing, which shows their fallback
    // values: -1 for a uniform handle, 0 for the compiled state.
    Error_Suppressed = true;
    EXPECT_EQ(Real("shader_get_uniform", {Value(99), Value("a0")}), -1);
    EXPECT_EQ(Real("shader_is_compiled", {Value(99)}), 0);
    Error_Suppressed = false;
    Error_Pending = false;
    EXPECT_EQ(Call("shader_get_name", {Value(4)}).v.Kind(), RValueKind::String);
    EXPECT_STREQ(Shader_GetName(4), "shader4");
    EXPECT_STREQ(Shader_GetName(10), "<undefined>");
    EXPECT_EQ(Shader_Find("shader7"), 7);
    // The whole name has to match: "shader" is merely how the ten names begin.
    EXPECT_EQ(Shader_Find("shader"), -1);
}

// Twenty values hold one whole matrix and four left over. The four are dropped, so the second
// matrix of m0, floats 16 to 31, keeps its zeroes. The inputs start at 1 so that a written value
// cannot pass for an untouched one.
TEST_F(ShaderRecord, MatrixArraysSendWholeMatricesAndRefuseFewerThanSixteen) {
    LoadCompiled(1);
    Call("shader_set", {Value(0)});
    const int m = int(Real("shader_get_uniform", {Value(0), Value("m0")}));
    std::vector<double> twenty(20);
    for (int i = 0; i < 20; ++i) twenty[size_t(i)] = i + 1;
    Call("shader_set_uniform_matrix_array", {Value(m), Value::Array(twenty)});
    const std::vector<float> stored = Copy(0, 32, 32);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stored[size_t(i)], float(i + 1));
    for (int i = 16; i < 32; ++i) EXPECT_EQ(stored[size_t(i)], 0.0f) << "no second matrix";
    EXPECT_EQ(ErrorOf("shader_set_uniform_matrix_array", {Value(m), Value::Array(std::vector<double>(15, 1.0))}),
              "Illegal array count");
    EXPECT_EQ(ErrorOf("shader_set_uniform_matrix_array", {Value(m), Value(3)}), "Illegal argument type");
    EXPECT_EQ(ErrorOf("shader_set_uniform_f_array", {Value(m), Value::Array({})}), "Illegal array count");
    EXPECT_EQ(ErrorOf("shader_set_uniform_i_array", {Value(m), Value("no")}), "Illegal argument type");
}

// A handle is a position in the uniform table and carries no shader. b0 gives 1, and while shader
// 1 is current that position is b1, at byte 16.
TEST_F(ShaderRecord, UniformSettersWriteIntoTheCurrentShaderWhateverShaderGaveTheHandle) {
    LoadCompiled(2);
    const int handleOfB0 = int(Real("shader_get_uniform", {Value(0), Value("b0")}));
    ASSERT_EQ(handleOfB0, 1);
    Call("shader_set", {Value(1)});
    Call("shader_set_uniform_f", {Value(handleOfB0), Value(1.5)});
    EXPECT_EQ(Copy(1, 16, 1), (std::vector<float>{1.5f})) << "b1, the place the handle names in shader 1";
    EXPECT_EQ(Copy(0, 16, 1), (std::vector<float>{0.0f}));
    // Conversion to integers cuts towards zero: 7.9 becomes 7, and -2.5 becomes -2 rather than -3.
    Call("shader_set_uniform_i", {Value(0), Value(7.9), Value(-2.5)});
    int32_t ints[2];
    std::memcpy(ints, Copy(1, 0, 2).data(), 8);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints[1], -2);
    // A pending shader is applied before the values go in.
    Shader_SetPending(Shader_Get(0));
    Call("shader_set_uniform_f", {Value(0), Value(2.0), Value(3.0)});
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    EXPECT_EQ(Copy(0, 0, 2), (std::vector<float>{2.0f, 3.0f}));
    // Handles outside the program change nothing.
    EXPECT_FALSE(GR_ShaderSetUniformF(99, 1, std::array<double, 4>{1, 0, 0, 0}.data()));
    EXPECT_FALSE(GR_ShaderSetUniformF(-1, 1, std::array<double, 4>{1, 0, 0, 0}.data()));
}

// The uniforms lie end to end at bytes 0, 320, 448 and 464, which are float indexes 0, 80, 112 and
// 116. Matrices and lights are set before shader_set, since applying the shader is what writes
// them into the CPU copy; no draw is needed.
TEST_F(ShaderRecord, AppliedShadersReceiveMatricesAndLights) {
    databuilder::ShaderEntry e;
    e.name = "lit";
    e.vertexBlob = Blob({{"qv_Matrices", 0, 0, 320, kShaderClassMatrix, 4, 4, 5},
                         {"qv_Lights_Colour", 0, 320, 128, 1, 4, 1, 8},
                         {"qv_AmbientColour", 0, 448, 16, 1, 4, 1, 0},
                         {"qv_LightingEnabled", 0, 464, 4, 0, 1, 1, 0}},
                        480);
    e.pixelBlob = Blob({}, 0);
    LoadShaders({e});
    Matrix world;
    Matrix_SetTranslation(&world, 5, 6, 7);
    GR_SetMatrix(MATRIX_WORLD, world);
    Lights_Table().lights[1].colour[0] = 0.5f;
    Lights_Table().lights[1].enabled = 1.0f;
    Lights_Table().lights[2].colour[0] = 0.5f; // not enabled
    Lights_Table().ambient = 0x80FF0000u;
    Lights_Table().lighting = true;
    Call("shader_set", {Value(0)});
    GR_ShaderProgram* p = GR_ShaderGetProgram(Shader_Get(0)->program);
    float f[120];
    std::memcpy(f, p->buffers[0].cpu.data(), sizeof f);
    // World is matrix 2 of the array and its translation starts at element 12, so x is at float 2
    // * 16 + 12 = 44 and z at 46.
    EXPECT_EQ(f[2 * 16 + 12], 5.0f);
    EXPECT_EQ(f[2 * 16 + 14], 7.0f);
    EXPECT_EQ(f[80 + 4], 0.5f);
    EXPECT_EQ(f[80 + 8], 0.0f);
    // Alpha is the top byte of the ambient colour and blue the next, so 0x80FF0000 gives blue 255
    // / 255 = 1 and alpha 128 / 255.
    EXPECT_EQ(f[112 + 2], 1.0f);
    EXPECT_NEAR(f[112 + 3], 128.0f / 255.0f, 1e-6);
    int32_t lighting = 0;
    std::memcpy(&lighting, p->buffers[0].cpu.data() + 464, 4);
    EXPECT_EQ(lighting, 1);
}

// Loading accepts both entries; the error comes from shader_set. ErrorOf leaves the long message
// in lastLong, and rfind at position 0 tests that it begins with the expected text.
TEST_F(ShaderRecord, AShaderWithOnlyAnErrorTextIsNotCompiledAndReportsItWhenSelected) {
    databuilder::ShaderEntry broken;
    broken.name = "broken";
    broken.vertexError = "0:3(1): error: syntax error";
    databuilder::ShaderEntry empty;
    empty.name = "empty";
    LoadShaders({broken, empty});
    EXPECT_EQ(Real("shader_is_compiled", {Value(0)}), 0);
    EXPECT_EQ(ErrorOf("shader_set", {Value(0)}), "0:3(1): error: syntax error");
    EXPECT_EQ(lastLong.rfind("FATAL ERROR in Vertex Shader compilation\n\nShaderName: broken\n\n\n0:3(1): error: syntax error",
                             0),
              0u)
        << lastLong;
    EXPECT_EQ(Event_Context().eventType, EventContext{}.eventType) << "the error context is put back";
    // Selected again: reported again.
    Call("shader_reset", {Value(0)});
    EXPECT_EQ(ErrorOf("shader_set", {Value(0)}), "0:3(1): error: syntax error");
    // No program at all.
    EXPECT_NE(log.text.find("Invalid shader (is it marked as incompatible type for this target?) \"empty\":\n"),
              std::string::npos);
    EXPECT_EQ(ErrorOf("shader_set", {Value(1)}), "Invalid shader");
}

// The chunk body holds a count and one 4-byte offset per entry, so a single entry starts at byte 8
// with its name; the program is at 8 + 36 = 44 and the attribute count at 48. The count 0x40000000
// times 4 bytes is 0 in 32-bit arithmetic.
TEST_F(ShaderRecord, DamagedEntriesRefuseTheDataFile) {
    databuilder::ShaderEntry e;
    e.name = "s";
    e.vertexBlob = Blob({}, 0);
    e.pixelBlob = Blob({}, 0);
    e.attributes = {"inPosition"};
    struct Fault {
        const char* what;
        size_t at; // byte offset in the chunk body
        uint32_t value;
    } faults[] = {
        {"count past the chunk", 0, 0x40000000u},
        {"entry outside the chunk", 4, 0x7FFFFFF0u},
        {"program outside the chunk", 8 + 9 * 4, 0x7FFFFFF0u},
        {"attribute count past the chunk", 8 + 10 * 4, 0x3FFFFFFFu},
        {"name outside the file", 8, 0x7FFFFFF0u},
    };
    for (const Fault& f : faults) {
        databuilder::DataFileBuilder file;
        databuilder::AddShaders(file, {e});
        std::vector<uint8_t> bytes = file.Build();
        // The 16 skips the FORM id and size and the chunk's id and size. Building the file anew
        // for each fault keeps the damage from adding up.
        std::memcpy(bytes.data() + 16 + f.at, &f.value, 4);
        EXPECT_THROW(LoadImage(bytes), DataFileError) << f.what;
    }
}

} // namespace
