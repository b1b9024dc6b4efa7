// The GPU layer as a game reaches it: short games drawn by the OpenGL device
// on llvmpipe, what they read back from surfaces printed line by line; and
// the texture chunks of a data file the runner does not read.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/CapturedFrame.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

class GpuGame : public ::testing::Test {
protected:
    // Runs the statements on the GL device; false where no OpenGL context
    // can be made (the caller skips).
    bool RunOnGl(std::vector<std::string> statements, assemblygame::Run* run) {
        assemblygame::RunOptions options;
        options.environment = assemblygame::GlEnvironment();
        *run = callscript::RunStatements(dir.Path(), std::move(statements), options);
        return !assemblygame::NoGlContext(*run);
    }


    // Builds a keep-aspect game whose main object runs these create (and,
    // when given, draw) statements, runs 16 frames on the GL device and
    // reads frame 15; false where no OpenGL context can be made.
    bool CaptureLetterboxedFrame15(const std::vector<std::string>& create, const std::vector<std::string>& draw,
                                   DecodedImage* frame) {
        std::ofstream(dir.Path() / "create.asm") << callscript::Assemble(create);
        std::vector<assemblygame::MainEvent> events{{0, 0, "create.asm"}};
        if (!draw.empty()) {
            std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble(draw);
            events.push_back({8, 0, "draw.asm"});
        }
        assemblygame::Build(dir.Path(), assemblygame::ManifestHead(0x10) + assemblygame::MainEventChunks(events) +
                                            assemblygame::MainRoom());
        const auto frames = dir.Path() / "frames";
        const assemblygame::Run run = assemblygame::RunData(
            dir.Path(), {},
            assemblygame::GlEnvironment({"RUNNER_FRAMES=16", "RUNNER_CAPTURE=" + frames.string() + ":15"}));
        if (!std::filesystem::exists(frames / "frame-00015.png") && run.output.find("OpenGL") != std::string::npos) {
            std::cout << "no OpenGL context here\n" << run.output;
            return false;
        }
        assemblygame::ExpectOrderlyEnd(run, false);
        if (::testing::Test::HasFailure()) std::cout << run.output;
        *frame = capturedframe::Read(frames / "frame-00015.png");
        return true;
    }

    assemblygame::GameDirectory dir{"gpu-game"};
};

// A surface drawn once stays what stage 0 samples; a new surface's first
// use as a target then makes its texture, which must not take that stage's
// place behind the renderer's back: each later draw of the first surface,
// by every path, copies its own colour.
TEST_F(GpuGame, ASurfaceDrawnAgainAfterANewTargetIsMadeDrawsItsOwnPixels) {
    assemblygame::Run run;
    if (!RunOnGl({
                     "s = surface_create(8, 8)",
                     "surface_set_target(s)",
                     "draw_clear(65280)",
                     "surface_reset_target()",
                     "a = surface_create(8, 8)",
                     "surface_copy(a, 0, 0, s)",
                     // Each round: a new surface cleared red, then s drawn again.
                     "n1 = surface_create(8, 8)",
                     "surface_set_target(n1)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "b = surface_create(8, 8)",
                     "surface_copy(b, 0, 0, s)",
                     "n2 = surface_create(8, 8)",
                     "surface_set_target(n2)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "c = surface_create(8, 8)",
                     "surface_copy_part(c, 0, 0, s, 0, 0, 8, 8)",
                     "n3 = surface_create(8, 8)",
                     "surface_set_target(n3)",
                     "draw_clear(255)",
                     "surface_reset_target()",
                     "d = surface_create(8, 8)",
                     "surface_set_target(d)",
                     "draw_clear_alpha(0, 0)",
                     "draw_surface(s, 0, 0)",
                     "surface_reset_target()",
                     "show surface_getpixel(a, 4, 4)",
                     "show surface_getpixel(b, 4, 4)",
                     "show surface_getpixel(c, 4, 4)",
                     "show surface_getpixel(d, 4, 4)",
                     "show surface_getpixel(n3, 4, 4)",
                 },
                 &run))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"65280", "65280", "65280", "65280", "255", "end"});
}

// The other order: a sprite frame used for the first time in a frame (its
// page made and bound then), then a surface made in the same Draw event
// and the same frame drawn into it. The surface shows the frame, not its
// own clear colour.
TEST_F(GpuGame, ASpriteFrameDrawnIntoASurfaceMadeInItsFirstFrameDrawsItsOwnPixels) {
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_sprite(0, 2, 0, 0)",
        "t = surface_create(8, 8)",
        "surface_set_target(t)",
        "draw_clear(255)",
        "draw_sprite(0, 2, 2, 2)",
        "surface_reset_target()",
        "show surface_getpixel(t, 3, 3)",
        "show surface_getpixel(t, 0, 0)",
        "show \"end\"",
    });
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({});
    // A 12 x 4 page of three 4 x 4 frames: red, green, blue (pixels ABGR).
    std::string pixels;
    const char* frames[3] = {"4278190335", "4278255360", "4294901760"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) pixels += std::string(pixels.empty() ? "" : ", ") + frames[x / 4];
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() +
                            assemblygame::MainEventChunks({{0, 0, "create.asm"}, {8, 0, "draw.asm"}}, R"(
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 4, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 8, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"flags": 1, "raw": {"width": 12, "height": 4, "pixels": [)" + pixels + R"(]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_three", "width": 4, "height": 4,
     "bbox": [0, 0, 3, 3], "frames": [0, 1, 2]}]},
)") + assemblygame::MainRoom());
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // Blue as a colour is 0xFF0000; the corner outside the sprite keeps red.
    assemblygame::ExpectLines(run, {"16711680", "255", "end"});
}

// The values every game shader is given (matrices, lights, ambient colour,
// lighting switch) read from its fragment stage: one band per value, each
// drawn with the shader and read back from the surface.
TEST_F(GpuGame, AShadersFragmentStageReadsTheValuesEveryShaderIsGiven) {
    std::ofstream(dir.Path() / "probe.shader") << R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
uniform int which;
out vec4 outColour;
void main() {
    if (which == 0) outColour = vec4(qv_AmbientColour.rgb, 1.0);
    else if (which == 1) outColour = vec4(qv_Lights_Colour[0].rgb + qv_Lights_Colour[1].rgb, 1.0);
    else if (which == 2) outColour = vec4(0.0, 0.0, float(qv_LightingEnabled), 1.0);
    // The projection of a 64 x 64 target scales x by 2 / 64.
    else outColour = vec4(abs(qv_Matrices[1][0][0]) * 32.0, abs(qv_Lights_Direction[0].z), 0.0, 1.0);
}
)";
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    options.chunks = R"({"id": "SHDR", "shaders": [{"name": "sh_probe", "vertex": "probe.shader",
     "fragment": "probe.shader", "attributes": ["inPosition", "inColour"]}]},)";
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), {
        "s = surface_create(64, 64)",
        "draw_set_lighting(1)",
        "draw_light_define_ambient(3368601)",
        // Light 0 green and on; light 1 red and off.
        "draw_light_define_direction(0, 0, 0, 1, 65280)",
        "draw_light_enable(0, 1)",
        "draw_light_define_direction(1, 1, 0, 0, 255)",
        "draw_light_enable(1, 0)",
        "u = shader_get_uniform(0, \"which\")",
        "surface_set_target(s)",
        "draw_clear(0)",
        "shader_set(0)",
        "shader_set_uniform_i(u, 0)",
        "draw_rectangle(0, 0, 15, 63, 0)",
        "shader_set_uniform_i(u, 1)",
        "draw_rectangle(16, 0, 31, 63, 0)",
        "shader_set_uniform_i(u, 2)",
        "draw_rectangle(32, 0, 47, 63, 0)",
        "shader_set_uniform_i(u, 3)",
        "draw_rectangle(48, 0, 63, 63, 0)",
        "shader_reset(0)",
        "surface_reset_target()",
        "draw_set_lighting(0)",
        "show shader_is_compiled(0)",
        "show surface_getpixel(s, 8, 32)",
        "show surface_getpixel(s, 24, 32)",
        "show surface_getpixel(s, 40, 32)",
        "show surface_getpixel(s, 56, 32)",
    }, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // Ambient 0x336699; green only; blue for lighting on; red and green.
    assemblygame::ExpectLines(run, {"1", "3368601", "65280", "16711680", "65535", "end"});
}

// A pixel program the device does not compile is reported as the pixel
// stage's: the shader is not compiled, and setting it raises the fragment
// stage's error with the device's text.
TEST_F(GpuGame, APixelProgramTheDeviceRefusesIsReportedAsTheFragmentStages) {
    std::ofstream(dir.Path() / "plain.shader") << R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
out vec4 outColour;
void main() { outColour = vec4(1.0); }
)";
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    options.chunks = R"({"id": "SHDR", "shaders": [{"name": "sh_refused", "vertex": "plain.shader",
     "fragment": "plain.shader", "attributes": ["inPosition"], "fault": "pixel-code",
     "text": "#version 330 core\nvoid main() { this is not a program }\n"}]},)";
    const assemblygame::Run run =
        callscript::RunStatements(dir.Path(), {"show shader_is_compiled(0)", "shader_set(0)"}, options);
    if (assemblygame::NoGlContext(run, "\n0\n")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(run, {"0"});
    EXPECT_NE(run.output.find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_refused\n\n\n"
                              "Pixel shader not compatible with this device"),
              std::string::npos)
        << run.output;
}

// Constant buffers past the first four slots reach the program: a block at
// the pixel stage's slot 5 and one at the vertex stage's last slot, 13.
TEST_F(GpuGame, ConstantBuffersInEverySlotReachTheProgram) {
    std::ofstream(dir.Path() / "slots.shader") << R"(// @vertex
layout(std140) uniform VSCB13 { vec4 shade; };
out vec4 vShade;
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
    vShade = shade;
}
// @fragment
layout(std140) uniform PSCB5 { vec4 tint; };
in vec4 vShade;
out vec4 outColour;
void main() { outColour = vec4(tint.r, vShade.g, 0.0, 1.0); }
)";
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    options.chunks = R"({"id": "SHDR", "shaders": [{"name": "sh_slots", "vertex": "slots.shader",
     "fragment": "slots.shader", "attributes": ["inPosition"]}]},)";
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), {
        "s = surface_create(16, 16)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "shader_set(0)",
        "shader_set_uniform_f(shader_get_uniform(0, \"tint\"), 1, 0, 0, 0)",
        "shader_set_uniform_f(shader_get_uniform(0, \"shade\"), 0, 1, 0, 0)",
        "draw_rectangle(0, 0, 15, 15, 0)",
        "shader_reset(0)",
        "surface_reset_target()",
        "show surface_getpixel(s, 8, 8)",
    }, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"65535", "end"});
}

// A copy replaces the destination's pixels: a half-transparent red source
// copied onto blue comes out as the source, alpha and all, by both copies,
// where a blended copy would mix the two.
TEST_F(GpuGame, CopiesOfATranslucentSurfaceReplaceTheDestinationsPixels) {
    assemblygame::Run run;
    if (!RunOnGl({
                     "src = surface_create(8, 8)",
                     "surface_set_target(src)",
                     "draw_clear_alpha(255, 0.5)",
                     "surface_reset_target()",
                     "a = surface_create(8, 8)",
                     "surface_set_target(a)",
                     "draw_clear(16711680)",
                     "surface_reset_target()",
                     "b = surface_create(8, 8)",
                     "surface_set_target(b)",
                     "draw_clear(16711680)",
                     "surface_reset_target()",
                     "surface_copy(a, 0, 0, src)",
                     "surface_copy_part(b, 0, 0, src, 0, 0, 8, 8)",
                     "show surface_getpixel_ext(src, 4, 4)",
                     "show surface_getpixel_ext(a, 4, 4)",
                     "show surface_getpixel_ext(b, 4, 4)",
                 },
                 &run))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    ASSERT_GE(end - run.lines.begin(), 3) << run.output;
    const double source = std::stod(*(end - 3));
    // Red, half covered.
    EXPECT_EQ(uint32_t(source) & 0xFFFFFFu, 0xFFu) << run.output;
    EXPECT_NEAR(double(uint32_t(source) >> 24), 127.5, 1.0) << run.output;
    EXPECT_EQ(*(end - 2), *(end - 3)) << run.output;
    EXPECT_EQ(*(end - 1), *(end - 3)) << run.output;
}

// A point lands on the pixel it names: draw_point(3, 3) and its colour form
// light pixel (3, 3) of a surface and none of its neighbours; a line along
// row 6 lights row 6.
TEST_F(GpuGame, APointLightsThePixelItNames) {
    assemblygame::Run run;
    if (!RunOnGl({
                     "s = surface_create(8, 8)",
                     "surface_set_target(s)",
                     "draw_clear(0)",
                     "draw_set_colour(16777215)",
                     "draw_point(3, 3)",
                     "draw_point_colour(6, 1, 65280)",
                     "draw_line_colour(1, 6, 5, 6, 255, 255)",
                     "surface_reset_target()",
                     "show surface_getpixel(s, 3, 3)",
                     "show surface_getpixel(s, 3, 4)",
                     "show surface_getpixel(s, 4, 3)",
                     "show surface_getpixel(s, 4, 4)",
                     "show surface_getpixel(s, 2, 2)",
                     "show surface_getpixel(s, 6, 1)",
                     "show surface_getpixel(s, 6, 2)",
                     "show surface_getpixel(s, 3, 6)",
                     "show surface_getpixel(s, 3, 7)",
                     // An outline's near edges lie on pixel edges and take the
                     // pixels above and left, its far edges the nudged ones past
                     // x2 and y2: it frames what the filled shape covers.
                     "r = surface_create(8, 8)",
                     "surface_set_target(r)",
                     "draw_clear(0)",
                     "draw_rectangle(1, 1, 5, 5, 1)",
                     "surface_reset_target()",
                     "show surface_getpixel(r, 3, 0)",
                     "show surface_getpixel(r, 0, 3)",
                     "show surface_getpixel(r, 6, 3)",
                     "show surface_getpixel(r, 3, 6)",
                     "show surface_getpixel(r, 1, 1)",
                     "show surface_getpixel(r, 3, 3)",
                 },
                 &run))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"16777215", "0", "0", "0", "0", "65280", "0", "255", "0", "16777215", "16777215", "16777215",
                                 "16777215", "0", "0", "end"});
}

// Texture group and embedded image chunks of a version the runner does not
// read are passed over with a line that says so; the game runs on without
// them.
TEST_F(GpuGame, ChunksOfAnUnknownVersionAreNamedAndPassedOver) {
    assemblygame::RunOptions options;
    options.chunks = R"({"id": "TGIN", "version": 2, "groups": [{"name": "Default"}]},
  {"id": "EMBI", "version": 2, "images": []},)";
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"show texturegroup_get_textures(\"Default\")", "show \"ran\""}, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    EXPECT_NE(run.output.find("TGIN chunk version 2 is not read (versions up to 1 are): no texture groups\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("EMBI chunk version 2 is not read (only version 1 is): no embedded images\n"),
              std::string::npos)
        << run.output;
    assemblygame::ExpectLines(run, {"ran", "end"});
}

// The graphics start-up logs its steps in order, the asset textures made
// once the device exists and before the game's data is read; the sprite and
// the tileset of the data file then draw from their texture page.
TEST_F(GpuGame, GraphicsStartUpMakesAssetTexturesAfterTheDeviceAndAssetsDrawFromTheirPage) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({});
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_sprite(0, 0, 0, 0)",
        "draw_tile(0, 1, 0, 10, 10)",
        "draw_tile(0, 3, 0, 20, 20)",
    });
    // An 8 x 4 page (pixels ABGR): a red 4 x 4 sprite, then four 2 x 2
    // tiles: green, blue, yellow, white.
    const uint32_t tiles[2][2] = {{0xFF00FF00, 0xFFFF0000}, {0xFF00FFFF, 0xFFFFFFFF}};
    std::string pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pixels += std::string(pixels.empty() ? "" : ", ") +
                      std::to_string(x < 4 ? 0xFF0000FFu : tiles[y / 2][(x - 4) / 2]);
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() +
                            assemblygame::MainEventChunks({{0, 0, "create.asm"}, {8, 0, "draw.asm"}}, R"(
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 4, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [)" + pixels + R"(]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 1, "tilesetFormat": 2, "tileWidth": 2,
     "tileHeight": 2, "columns": 2, "framesPerTile": 1, "tileCount": 4, "tiles": [0, 1, 2, 3]}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_red", "width": 4, "height": 4,
     "bbox": [0, 0, 3, 3], "frames": [0]}]},
)") + assemblygame::MainRoom());
    const auto frames = dir.Path() / "frames";
    const assemblygame::Run run = assemblygame::RunData(
        dir.Path(), {"-debugoutput", (dir.Path() / "startup.txt").string()},
        assemblygame::GlEnvironment({"RUNNER_FRAMES=2", "RUNNER_CAPTURE=" + frames.string() + ":1"}));
    if (!std::filesystem::exists(frames / "frame-00001.png") && run.output.find("OpenGL") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    size_t at = 0;
    for (const char* text : {"Init Graphics\n", "GR_D3D_Init()\n", "Background_InitTextures()\n",
                             "Sprite_InitTextures()\n", "IO Init\n", "LoadGameData()\n"}) {
        const size_t found = run.output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << run.output;
        at = found + 1;
    }
    SCOPED_TRACE(run.output);
    capturedframe::ExpectPixels(capturedframe::Read(frames / "frame-00001.png"), 64, 64,
                                {{0, 0, 0x0000FF}, {3, 3, 0x0000FF}, {10, 10, 0xFF0000}, {11, 11, 0xFF0000},
                                 {20, 20, 0xFFFFFF}, {21, 21, 0xFFFFFF}, {5, 5, 0}, {12, 12, 0}});
}

// A texture page whose PNG header the image decoder refuses makes no
// texture when the data file is read, rather than one of the size the
// header claims: the decoder reads that size, nothing else.
TEST_F(GpuGame, APngPageWhoseHeaderTheDecoderRefusesMakesNoTexture) {
    auto crc = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto putBE = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
    };
    const struct {
        const char* name;
        uint32_t width;
        bool breakCrc;
        const char* shown; // the texel width of the sprite's texture (1 without one)
    } cases[] = {
        {"a well-formed header", 4, false, "0.25"},
        {"a width above what is decoded", 40000, false, "1"},
        {"a header whose check sum is wrong", 4, true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testimages::Bytes page = testimages::MakeRgbaPng(4, 4, testimages::Bytes(4 * 4 * 4, 255));
        // Signature (8), IHDR length and type (8), width at 16; the check
        // sum over type and fields at 29.
        putBE(page.data() + 16, c.width);
        putBE(page.data() + 29, crc(page.data() + 12, 17) ^ (c.breakCrc ? 1u : 0u));
        std::ofstream(dir.Path() / "page.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
        assemblygame::RunOptions options;
        options.chunks = R"({"id": "TPAG", "entries": [{"sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "layout": "new", "pages": [{"file": "page.png"}]},
  {"id": "SPRT", "sprites": [{"name": "spr_page", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
     "frames": [0]}]},)";
        const assemblygame::Run run = callscript::RunStatements(
            dir.Path(), {"show texture_get_texel_width(sprite_get_texture(0, 0))"}, options);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {c.shown, "end"});
        EXPECT_EQ(run.output.find("an error occured") != std::string::npos, std::string(c.shown) == "1")
            << run.output;
    }
}

// A shader that colours white and places vertices by the world-view-
// projection matrix the runner hands it.
constexpr const char* kWhiteShader = R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
out vec4 outColour;
void main() { outColour = vec4(1.0); }
)";
constexpr const char* kWhiteShaderChunk = R"({"id": "SHDR", "shaders": [{"name": "sh_white", "vertex": "white.shader",
     "fragment": "white.shader", "attributes": ["inPosition", "inColour"]}]},)";

// Matrices that change while a shader stays set reach it at its next draw:
// a world matrix, a target's own view and projection, and a matrix changed
// between two draws under one shader. A 16 x 16 square at the origin, moved
// 32 to the right by the world matrix.
TEST_F(GpuGame, AShaderDrawsWithTheMatricesSetAfterIt) {
    std::ofstream(dir.Path() / "white.shader") << kWhiteShader;
    struct Pixel {
        int x, y;
        const char* colour;
    };
    const struct {
        const char* name;
        std::vector<std::string> drawing;
        std::vector<Pixel> pixels;
    } cases[] = {
        {"a world matrix set after the shader",
         {"s = surface_create(64, 64)", "surface_set_target(s)", "draw_clear(0)", "shader_set(0)", "matrix_set(2, t)",
          "draw_rectangle(0, 0, 15, 15, 0)", "shader_reset()", "matrix_set(2, i)", "surface_reset_target()"},
         {{8, 8, "0"}, {40, 8, "16777215"}}},
        // The 32 x 32 target's projection, not the 64 x 64 window's that
        // was current at shader_set (which would cover 8 x 8 pixels).
        {"a target set after the shader",
         {"s = surface_create(32, 32)", "shader_set(0)", "surface_set_target(s)", "draw_clear(0)",
          "draw_rectangle(0, 0, 15, 15, 0)", "surface_reset_target()", "shader_reset()"},
         {{12, 12, "16777215"}, {20, 20, "0"}}},
        {"a world matrix changed and put back between draws",
         {"s = surface_create(64, 64)", "surface_set_target(s)", "draw_clear(0)", "shader_set(0)",
          "draw_rectangle(0, 0, 15, 15, 0)", "matrix_set(2, t)", "draw_rectangle(0, 0, 15, 15, 0)",
          "matrix_set(2, i)", "draw_rectangle(0, 40, 15, 55, 0)", "shader_reset()", "surface_reset_target()"},
         {{8, 8, "16777215"}, {40, 8, "16777215"}, {8, 48, "16777215"}, {40, 48, "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> statements = {"t = matrix_build(32, 0, 0, 0, 0, 0, 1, 1, 1)",
                                               "i = matrix_build_identity()"};
        statements.insert(statements.end(), c.drawing.begin(), c.drawing.end());
        std::vector<std::string> expected;
        for (const Pixel& p : c.pixels) {
            statements.push_back("show surface_getpixel(s, " + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
            expected.push_back(p.colour);
        }
        expected.push_back("end");
        assemblygame::RunOptions options;
        options.environment = assemblygame::GlEnvironment();
        options.chunks = kWhiteShaderChunk;
        const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements, options);
        if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, expected);
    }
}

// A clear through a view port smaller than the target draws a quad of its
// own: the game's shader is set aside for it (else the quad goes through
// the shader and the clear's colour is lost), then is back for the draws
// after. Two views side by side, each port half of the 64 x 64 surface.
TEST_F(GpuGame, AClearInAViewPortUnderAShaderClearsThePortAndKeepsTheShader) {
    std::ofstream(dir.Path() / "white.shader") << kWhiteShader;
    // The rectangle lies in view 0's part of the room only; drawn by the
    // built-in shaders it would be green.
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_set_colour(65280)",
        "shader_set(0)",
        "draw_clear(255)",
        "draw_rectangle(0, 0, 7, 7, 0)",
        "shader_reset()",
    });
    std::ofstream(dir.Path() / "post.asm") << callscript::Assemble({
        "show surface_getpixel(builtin.application_surface, 2, 2)",
        "show surface_getpixel(builtin.application_surface, 16, 32)",
        "show surface_getpixel(builtin.application_surface, 34, 2)",
        "show surface_getpixel(builtin.application_surface, 48, 32)",
    });
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() +
                                        assemblygame::MainEventChunks({{8, 0, "draw.asm"}, {8, 77, "post.asm"}},
                                                                      std::string("  ") + kWhiteShaderChunk + "\n") +
                                        R"(
  {"id": "ROOM", "rooms": [{"name": "rm_views", "width": 256, "height": 64, "colour": 4210752, "flags": 1,
     "views": [{"visible": true, "view": [0, 0, 32, 64], "port": [0, 0, 32, 64]},
               {"visible": true, "view": [100, 0, 32, 64], "port": [32, 0, 32, 64]}],
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (assemblygame::NoGlContext(run, "\n255\n")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // The shader's white square, then red in both ports.
    assemblygame::ExpectLines(run, {"16777215", "255", "255", "255"});
}

// A primitive begun with a sprite's page texture whose sprite the game
// then deletes: the vertices given after it are placed as the page was,
// and nothing reads the freed entry.
TEST_F(GpuGame, APrimitiveOnASpritesTextureOutlivesTheSpritesDelete) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"s = surface_create(8, 8)", "surface_set_target(s)", "draw_clear(255)", "surface_reset_target()",
                     "sp = sprite_create_from_surface(s, 0, 0, 8, 8, 0, 0, 0, 0)", "t = sprite_get_texture(sp, 0)",
                     "draw_primitive_begin_texture(4, t)", "sprite_delete(sp)", "draw_vertex_texture(0, 0, 0, 0)",
                     "draw_vertex_texture(8, 0, 1, 0)", "draw_vertex_texture(0, 8, 0, 1)", "draw_primitive_end()"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"end"});
}

// A shown virtual button is drawn where its GUI rectangle falls inside the
// letterbox: the 64 x 64 GUI spans the room's 64 pixels in the middle of a
// 128 x 64 frame, so a 16 x 16 button at the GUI's corner starts at x 32.
TEST_F(GpuGame, AVirtualButtonIsDrawnInsideTheLetterbox) {
    DecodedImage frame;
    if (!CaptureLetterboxedFrame15({"window_set_size(128, 64)", "display_set_gui_size(64, 64)",
                                    "h = virtual_key_add(0, 0, 16, 16, 65)", "virtual_key_show(h)"},
                                   {}, &frame))
        GTEST_SKIP() << "no OpenGL context here";
    capturedframe::ExpectPixels(frame, 128, 64,
                                {{10, 8, 0}, {30, 8, 0}, {33, 1, 0xFFFFFF}, {40, 8, 0xFFFFFF}, {46, 14, 0xFFFFFF},
                                 {50, 8, 0}, {40, 18, 0}});
}

// After window_set_size the whole room fills the letterbox of the new back
// buffer: a 64 x 64 room, red on its left half and blue on its right, in a
// 128 x 64 window spans x 32 to 96 with black on both sides. A window
// surface that keeps its first size (the headless driver's) must not clip
// the frame to it.
TEST_F(GpuGame, AWindowGrownBySetSizeShowsTheWholeRoomInItsLetterbox) {
    DecodedImage frame;
    if (!CaptureLetterboxedFrame15({"window_set_size(128, 64)"},
                                   {"draw_set_colour(255)", "draw_rectangle(0, 0, 31, 63, 0)",
                                    "draw_set_colour(16711680)", "draw_rectangle(32, 0, 63, 63, 0)"},
                                   &frame))
        GTEST_SKIP() << "no OpenGL context here";
    capturedframe::ExpectPixels(frame, 128, 64,
                                {{10, 30, 0}, {31, 30, 0}, {33, 30, 0x0000FF}, {62, 5, 0x0000FF}, {66, 60, 0xFF0000},
                                 {95, 30, 0xFF0000}, {97, 30, 0}, {120, 2, 0}});
}

// A tiled draw at a scale below 0.0001, a negative one too, draws nothing
// and says so on the log, as other refused sprite draws do; at scale 1 it
// draws without a word.
TEST_F(GpuGame, ATiledDrawAtAScaleTooSmallIsRefusedOnTheLog) {
    assemblygame::RunOptions options;
    options.chunks = R"({"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 2, "sourceHeight": 2}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 2, "height": 2, "pixels": [4278190335, 4278255360, 4294901760,
                                                                        4294967295]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_tile", "width": 2, "height": 2,
                                               "bbox": [0, 0, 1, 1], "frames": [0]}]},)";
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(),
        {"draw_sprite_tiled_ext(0, 0, 3, 0, 1, 1, 16777215, 1)", "show \"whole\"",
         "draw_sprite_tiled_ext(0, 0, 3, 0, -1, 1, 16777215, 1)", "show \"mirrored\"",
         "draw_sprite_tiled_ext(0, 0, 3, 0, 1, 0.00005, 16777215, 1)", "show \"flat\""},
        options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"whole", "Error attempting to draw sprite spr_tile", "mirrored",
                                    "Error attempting to draw sprite spr_tile", "flat", "end"});
}

} // namespace
