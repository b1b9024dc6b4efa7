// The SHDR writer: GLSL pairs compiled when the file is built, their tables
// read back from the compiler, and compile errors stored as error texts that
// the runner reports when the shader is used.
#include "ShaderTestSupport.h"

#include "Manifest.h"

#include <filesystem>
#include <fstream>

#include <cstdlib>
#include <unistd.h>

using namespace shadertest;

namespace {

// These tests run the real GLSL compiler when they build a file, then read the result back through
// GR_ShaderParseBlob or by loading it. They need a GL context and are skipped where there is none.
class ShaderWriter : public ShaderFixture {
protected:
    void SetUp() override {
        // Mesa reads these variables when it sets up a driver, so they come before the rest of the
        // setup. They choose software rendering, which keeps the results from depending on the
        // machine's graphics hardware.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ShaderFixture::SetUp();
    }
    // Compiles source; skips the test where no GL context can be made.
    bool Compile(const databuilder::ShaderSource& source, databuilder::ShaderEntry* entry) {
        std::string reason;
        // False means that the compiler could not be run. An error in the GLSL still returns true
        // and is left in entry as a text. The skip is up to the caller, because GTEST_SKIP returns
        // only from the function it stands in.
        if (databuilder::CompileShader(source, entry, &reason)) return true;
        skipReason = reason;
        return false;
    }
    std::string skipReason;
};

// qv_Matrices, qv_BaseTexture and the in... attributes are used without being declared here, so
// CompileShader has to supply them. The fragment stage reads sway[2], the last element, which
// keeps the whole array of three in use and in the compiler's tables.
databuilder::ShaderSource ShaderWriterTest_Wave() {
    databuilder::ShaderSource s;
    s.name = "wave";
    s.vertex = "out vec2 vTexCoord;\nout vec4 vColour;\n"
               "void main() {\n"
               "    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);\n"
               "    vTexCoord = inTexCoord;\n    vColour = inColour;\n}\n";
    s.fragment = "uniform float time;\nuniform vec2 sway[3];\nuniform sampler2D ripple;\n"
                 "in vec2 vTexCoord;\nin vec4 vColour;\nout vec4 outColour;\n"
                 "void main() {\n"
                 "    vec2 uv = vTexCoord + sway[2] * sin(time);\n"
                 "    outColour = texture(qv_BaseTexture, uv) * texture(ripple, uv) * vColour;\n}\n";
    s.attributes = {"inPosition", "inColour", "inTexCoord"};
    return s;
}

TEST_F(ShaderWriter, CompiledPairsCarryTheCompilersTables) {
    databuilder::ShaderEntry entry;
    if (!Compile(ShaderWriterTest_Wave(), &entry)) GTEST_SKIP() << skipReason;
    ASSERT_TRUE(entry.vertexBlob && entry.pixelBlob) << (entry.vertexError ? *entry.vertexError : "")
                                                     << (entry.pixelError ? *entry.pixelError : "");
    ShaderBlob vertex, pixel;
    const char* reason = nullptr;
    ASSERT_TRUE(GR_ShaderParseBlob(entry.vertexBlob->data(), entry.vertexBlob->size(), &vertex, &reason)) << reason;
    ASSERT_TRUE(GR_ShaderParseBlob(entry.pixelBlob->data(), entry.pixelBlob->size(), &pixel, &reason)) << reason;

    std::vector<std::string> semantics;
    for (const ShaderBlobInput& i : vertex.inputs) semantics.push_back(i.semantic + std::to_string(i.index));
    // Sorted because the order in which a compiler lists its inputs is not part of what is tested;
    // the samplers below are sorted for the same reason.
    std::sort(semantics.begin(), semantics.end());
    EXPECT_EQ(semantics, (std::vector<std::string>{"COLOR0", "POSITION0", "TEXCOORD0"}));

    auto find = [](const ShaderBlob& b, const std::string& name) -> const ShaderBlobUniform* {
        for (const ShaderBlobUniform& u : b.uniforms)
            if (u.name == name) return &u;
        return nullptr;
    };
    const ShaderBlobUniform* matrices = find(vertex, "qv_Matrices");
    ASSERT_NE(matrices, nullptr);
    // Five matrices of 4 * 16 = 64 bytes make the 320 bytes checked next.
    EXPECT_EQ(matrices->elements, 5u);
    EXPECT_EQ(matrices->size, 320u);
    EXPECT_EQ(matrices->cls, kShaderClassMatrix);
    // The fragment stage's own uniforms, with std140 sizes and the names the
    // shader declared.
    const ShaderBlobUniform* time = find(pixel, "time");
    const ShaderBlobUniform* sway = find(pixel, "sway");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(sway, nullptr);
    EXPECT_EQ(time->size, 4u);
    EXPECT_EQ(sway->elements, 3u);
    // In std140 a vec2 array element takes a full 16 bytes; the last counts with its own 8, which
    // gives 40.
    EXPECT_EQ(sway->size, 2 * 16u + 8u);
    // A uniform's buffer is an index into the blob's buffer table, not a register, so the register
    // is read from the entry it points to.
    EXPECT_EQ(pixel.buffers.at(time->buffer).reg, 1u);
    std::vector<std::pair<std::string, uint32_t>> samplers;
    for (const ShaderBlobSampler& s : pixel.samplers) samplers.emplace_back(s.name, s.reg);
    std::sort(samplers.begin(), samplers.end());
    EXPECT_EQ(samplers, (std::vector<std::pair<std::string, uint32_t>>{{"qv_BaseTexture", 0}, {"ripple", 1}}));
}

// The vertex source stays valid, so the fault lies in the fragment stage alone and the message
// must name that stage. The compiler's wording varies, hence the search for the undeclared name
// instead of a full text.
TEST_F(ShaderWriter, ACompileErrorIsStoredAndReportedWhenTheShaderIsUsed) {
    databuilder::ShaderSource source = ShaderWriterTest_Wave();
    source.name = "broken";
    source.fragment = "out vec4 c;\nvoid main() { c = undeclaredThing; }\n";
    databuilder::ShaderEntry entry;
    if (!Compile(source, &entry)) GTEST_SKIP() << skipReason;
    ASSERT_TRUE(entry.pixelError);
    EXPECT_FALSE(entry.pixelBlob);
    EXPECT_NE(entry.pixelError->find("undeclaredThing"), std::string::npos);

    databuilder::ShaderEntry good;
    // An assertion instead of a skip: the compile above has already shown that a context can be
    // made.
    ASSERT_TRUE(Compile(ShaderWriterTest_Wave(), &good));
    // The good shader comes first to show that a broken neighbour neither stops the load nor
    // changes its state.
    LoadShaders({good, entry});
    EXPECT_EQ(Real("shader_is_compiled", {Value(0)}), 1);
    EXPECT_EQ(Real("shader_is_compiled", {Value(1)}), 0);
    EXPECT_EQ(ErrorOf("shader_set", {Value(1)}), *entry.pixelError);
    EXPECT_EQ(lastLong.rfind("FATAL ERROR in Fragment Shader compilation\n\nShaderName: broken\n\n\n" + *entry.pixelError, 0),
              0u)
        << lastLong;
}

// The three entries share one source file that compiles. What sets the last two apart is their
// fault: one gets an error text in place of programs, the other no programs.
TEST_F(ShaderWriter, ManifestShadersAreCompiledFromOneFileOrTakeTheirFault) {
    // Per process: another run of the tests on the machine removes its own.
    const auto dir =
        std::filesystem::temp_directory_path() / ("shader_manifest_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the text is on disk before the manifest is read.
        std::ofstream pair(dir / "pair.shader");
        pair << "// @vertex\nvoid main() { gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0); }\n"
                "// @fragment\nuniform float time;\nout vec4 c;\nvoid main() { c = vec4(time); }\n";
    }
    const std::string manifest = R"({"chunks": [{"id": "SHDR", "shaders": [
        {"name": "pair", "vertex": "pair.shader", "fragment": "pair.shader", "attributes": ["inPosition"]},
        {"name": "texted", "vertex": "pair.shader", "fragment": "pair.shader", "fault": "error-text", "text": "no"},
        {"name": "bare", "vertex": "pair.shader", "fragment": "pair.shader", "fault": "no-programs"}]}]})";
    databuilder::DataFileBuilder file;
    try {
        databuild::AddManifestText(file, manifest, dir.string() + "/");
    } catch (const std::exception& e) {
        // The directory is removed here as well, because GTEST_SKIP leaves the test before the
        // removal below.
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << e.what();
    }
    std::filesystem::remove_all(dir);
    // The sources are gone by now, so loading has to work from the built bytes alone.
    LoadImage(file.Build());
    ASSERT_EQ(Shader_Count(), 3);
    EXPECT_EQ(Real("shader_is_compiled", {Value(0)}), 1);
    // time is declared in the fragment part, so finding it shows that both parts of the file were
    // used.
    EXPECT_GE(Real("shader_get_uniform", {Value(0), Value("time")}), 0);
    EXPECT_EQ(Shader_Get(0)->attributeCount, 1);
    EXPECT_STREQ(Shader_Get(0)->attributes[0], "inPosition");
    EXPECT_EQ(Real("shader_is_compiled", {Value(1)}), 0);
    EXPECT_EQ(ErrorOf("shader_set", {Value(1)}), "no");
    EXPECT_EQ(ErrorOf("shader_set", {Value(2)}), "Invalid shader");
}

} // namespace
