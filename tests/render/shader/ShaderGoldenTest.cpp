// The sample's wave shader drawn on llvmpipe at a fixed time: the builder
// compiles it, the runner loads the chunk and draws a textured quad with it.
#include "render/gl/GlTestSupport.h"

#include "../../../tools/pngdiff/PngDiff.h"
#include "DataFileBuilder.h"
#include "ShaderWriter.h"
#include "assets/datafile/DataImage.h"
#include "assets/image/ImageDecode.h"
#include "assets/image/PngWrite.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/shader/ShaderInstall.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Four steps up from this source file: shader, render, tests, then the root. The path is fixed
// when compiling, so goldens and sample assets are looked up in the source tree the test was built
// from.
std::filesystem::path ShaderGolden_Root() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// Compared with tests/golden/<name>.png within pngdiff's tolerance, or
// written there under RUNNER_UPDATE_GOLDENS=1 (scripts/update-goldens.sh).
class ShaderGoldenBase : public GlDeviceTest {
protected:
    void Check(const char* name) {
        // Quads wait in a batch; reading the screen before submitting it would miss the last ones.
        VertexBuilder_Submit();
        std::vector<uint32_t> frame = ReadScreen();
        ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(reinterpret_cast<const uint8_t*>(frame.data()), kWidth, kHeight, &png));
        const std::filesystem::path expected = ShaderGolden_Root() / "tests" / "golden" / (std::string(name) + ".png");
        const char* update = std::getenv("RUNNER_UPDATE_GOLDENS");
        // Update mode writes the frame and returns without comparing, so such a run can't detect a
        // changed picture.
        if (update && *update == '1') {
            std::ofstream(expected, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                           std::streamsize(png.size()));
            return;
        }
        std::ifstream in(expected, std::ios::binary);
        ASSERT_TRUE(in) << "missing golden " << expected;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DecodedImage golden = PNG_Decode(bytes.data(), bytes.size(), false);
        ASSERT_TRUE(golden) << expected;
        PngDiffResult r = PngDiff_Compare(static_cast<const uint8_t*>(golden.pixels.get()), golden.width,
                                          golden.height, reinterpret_cast<const uint8_t*>(frame.data()), kWidth,
                                          kHeight);
        EXPECT_TRUE(r.Passes()) << name << ": max channel difference " << r.maxChannelDifference << ", "
                                << r.pixelsDiffering << " of " << r.pixels << " pixels differ";
    }
};

// A shader compiled by the builder and loaded from its SHDR chunk.
class BuiltShaderTest : public ShaderGoldenBase {
protected:
    // Takes the place of a base SetUp call in the derived fixtures, since the device must come up
    // in the middle of it: compile, create the device, install the hooks, build the data image,
    // load the shader chunk. Skips and fatal checks return only from this method, so nothing that
    // needs the shader may follow it in SetUp.
    void Build(const std::string& name, const std::string& text) {
        // Compiled before the device exists, as the builder does.
        databuilder::ShaderSource source;
        source.name = name;
        source.vertex = databuilder::ShaderSource_Section(text, "vertex");
        source.fragment = databuilder::ShaderSource_Section(text, "fragment");
        // The shader texts can use these inputs without declaring them, as the fog shader below
        // does.
        source.attributes = {"inPosition", "inColour", "inTexCoord"};
        std::string reason;
        // Set before the compile so that the driver choice is already in place when graphics work
        // first starts.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        // No result at all means that this machine can't compile shaders, and the test is skipped.
        // A result without one of its two blobs is a real compile failure and fails below with the
        // stage's error text.
        if (!databuilder::CompileShader(source, &entry, &reason)) GTEST_SKIP() << reason;
        ASSERT_TRUE(entry.vertexBlob && entry.pixelBlob) << (entry.pixelError ? *entry.pixelError : "")
                                                         << (entry.vertexError ? *entry.vertexError : "");
        ShaderGoldenBase::SetUp();
        // The device set-up may itself skip or fail, and the calls below need a working device.
        if (IsSkipped() || HasFatalFailure()) return;
        // Empties the shader list, so that the one loaded here gets index 0, which the tests rely
        // on.
        Shader_FreeAll();
        Shader_InstallBatchHooks();
        databuilder::DataFileBuilder built;
        databuilder::AddShaders(built, {entry});
        image = built.Build();
        // The image is a member so that its bytes outlive this method; TearDown detaches it again.
        DataFile_SetImage(image.data(), image.size());
        uint32_t size = 0;
        // The first chunk's length is at byte 12 and its contents start at byte 16. This reaches
        // the shaders because nothing else is added to the builder, so theirs is the first chunk.
        std::memcpy(&size, image.data() + 12, 4);
        Shader_Load(image.data() + 16, size, image.data());
        ASSERT_EQ(Shader_Find(name.c_str()), 0);
        ASSERT_FALSE(Shader_Get(0)->hasErrorText) << Shader_Get(0)->errorText;
    }
    // Runs even when Build skipped or failed early, so these calls may find nothing loaded. The
    // current shader is unset before shaders are freed, and the base comes last because freeing
    // them needs the device.
    void TearDown() override {
        Shader_Reset();
        Shader_FreeAll();
        VertexBuilder_SetProgramHook(nullptr);
        VertexBuilder_SetFormatLookup(nullptr);
        DataFile_SetImage(nullptr, 0);
        ShaderGoldenBase::TearDown();
    }
    databuilder::ShaderEntry entry;
    std::vector<uint8_t> image;
};

class ShaderGolden : public BuiltShaderTest {
protected:
    // Doesn't call the base SetUp, because Build does so itself once the shader is compiled.
    void SetUp() override {
        const std::filesystem::path file = ShaderGolden_Root() / "tools" / "sample" / "assets" / "wave.shader";
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        Build("wave", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
};

TEST_F(ShaderGolden, WaveShaderAtAFixedTime) {
    GR_Clear(0xFF302010u, 1.0f, 0, 3);
    // Without blending between texels the stripes keep hard edges, which makes the bend easier to
    // compare. It is switched back on at the end.
    Graphics_SetInterpolation(false);
    // Stripes, so the sway shows as bent edges.
    std::vector<uint32_t> stripes(32 * 32);
    // Stripes four texels wide: x = 0 to 3 gives the colour, x = 4 to 7 gives white, and so on
    // across the 32 columns.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) stripes[size_t(y) * 32 + x] = (x / 4) % 2 ? 0xFFFFFFFFu : 0xFF2060C0u;
    GR_Texture* texture = GR_Texture_CreateFromPixels(stripes.data(), 32, 32, nullptr);
    ASSERT_EQ(Shader_Find("wave"), 0);
    Shader_Set(0);
    // GR_ShaderSetUniformF takes no shader, so the time below reaches the right one only while
    // this shader is current.
    ASSERT_EQ(Shader_Current(), Shader_Get(0));
    ASSERT_FALSE(Shader_Get(0)->hasErrorText) << Shader_Get(0)->errorText;
    const int time = GR_ShaderFindUniform(Shader_Get(0), "time");
    ASSERT_GE(time, 0);
    // A constant in place of a running clock makes the frame repeatable. The count passed is 1, so
    // only the first of the four values is used.
    const double at[4] = {1.25, 0, 0, 0};
    ASSERT_TRUE(GR_ShaderSetUniformF(time, 1, at));
    GlTest_Quad(texture, 10, 10, 140, 100, 0xFFFFFFFFu);
    VertexBuilder_Submit();
    Check("wave_shader");
    Graphics_SetInterpolation(true);
}

// Linear fog by depth in the vertex stage, its colour in the pixel stage:
// both read the fog the render states hold, also when it changes while the
// shader stays set.
class ShaderFog : public BuiltShaderTest {
protected:
    void SetUp() override {
        // The vertex stage takes depth from matrix 3, the same one the test reads back with
        // GR_GetMatrix, and turns it into a fog share from 0 to 1. The fragment stage mixes the
        // vertex colour towards the fog colour by that share and leaves alpha alone.
        Build("fogged", "// @vertex\n"
                        "out vec4 vColour;\n"
                        "out float vFog;\n"
                        "void main() {\n"
                        "    vec4 p = vec4(inPosition, 1.0);\n"
                        "    gl_Position = qv_Matrices[4] * p;\n"
                        "    vColour = inColour;\n"
                        "    float z = (qv_Matrices[3] * p).z;\n"
                        "    vFog = qv_FogEnabled != 0 ? clamp((z - qv_FogStart) * qv_FogRcpRange, 0.0, 1.0) : 0.0;\n"
                        "}\n"
                        "// @fragment\n"
                        "in vec4 vColour;\n"
                        "in float vFog;\n"
                        "out vec4 outColour;\n"
                        "void main() { outColour = vec4(mix(vColour.rgb, qv_FogColour.rgb, vFog), vColour.a); }\n");
    }
    // The pixel in the middle of a white quad drawn at depth 0.
    uint32_t Drawn() {
        // Cleared to black, so a quad that isn't drawn reads as 0 and can't pass for the white of
        // an unfogged one.
        GR_Clear(0xFF000000u, 1.0f, 0, 3);
        GlTest_Quad(nullptr, 20, 20, 60, 60, 0xFFFFFFFFu);
        VertexBuilder_Submit();
        const std::vector<uint32_t> frame = ReadScreen();
        // The quad starts at 20 and is 60 wide and high, so its middle is pixel 50, 50. Alpha is
        // masked off. A frame of the wrong size gives a value that none of the cases expects.
        return frame.size() == size_t(kWidth * kHeight) ? frame[size_t(50 * kWidth + 50)] & 0xFFFFFFu : 0xDEADu;
    }
};

TEST_F(ShaderFog, UserShadersReadTheFogOfTheRenderStates) {
    // Set once and never again in the loop, so each case also shows that a fog change reaches a
    // shader already in use.
    Shader_Set(0);
    // The depth the quad's middle has in view space: fog ranges are set
    // around it.
    Matrix worldView;
    GR_GetMatrix(3, &worldView);
    // The z row of the transform for the point 50, 50, 0; the term for m[10] drops out because the
    // quad's depth is 0.
    const float z = 50.0f * worldView.m[2] + 50.0f * worldView.m[6] + worldView.m[14];
    // Fog limits are whole numbers, so the ranges are laid around the rounded-down depth while the
    // expected share uses the exact one.
    const int zi = int(std::floor(z));
    const struct {
        const char* name;
        bool on;
        uint32_t colour; // 0xBBGGRR
        int start, end;  // around the quad's depth
    } cases[] = {
        {"off", false, 0xFF0000u, -100, 100},
        {"half way to blue", true, 0xFF0000u, -100, 100},
        {"all the way to green", true, 0x00FF00u, -100, 0},
        {"not yet begun", true, 0x00FF00u, 10, 100},
        {"a range of zero counts as one", true, 0x0000FFu, -10, -10},
        {"off again", false, 0x0000FFu, -100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int start = zi + c.start, end = zi + c.end;
        Graphics_SetFog(c.on, c.colour, int16_t(start), int16_t(end));
        // Mirrors the render states' rule for an empty range. With start and end both at zi - 10
        // the factor is 1, the depth lies at least 10 past the start, and the clamp makes that
        // full fog.
        const float rcp = end - start > 0 ? 1.0f / float(end - start) : 1.0f;
        // For a range of -100 to 100 around a whole depth this is 100 / 200 = 0.5. A start 10
        // beyond zi gives a negative value, which is clamped to 0.
        const float fog = c.on ? std::clamp((z - float(start)) * rcp, 0.0f, 1.0f) : 0.0f;
        const uint32_t pixel = Drawn();
        for (int channel = 0; channel < 3; ++channel) {
            const float target = float((c.colour >> (8 * channel)) & 0xFF);
            // The quad is white, so each channel moves from 255 towards the fog colour, with red
            // in the lowest byte. Half fog to blue leaves red and green at 127.5 and blue at 255;
            // the tolerance of 1.5 covers rounding to whole channel values.
            const float expected = 255.0f + fog * (target - 255.0f);
            EXPECT_NEAR(float((pixel >> (8 * channel)) & 0xFF), expected, 1.5f) << std::hex << pixel;
        }
    }
}

} // namespace
