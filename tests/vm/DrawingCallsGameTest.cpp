// Drawing, surface, texture and text built-ins that no other game calls,
// each in a game built by the databuild tool and run by the shipped runner:
// sprites drawn into a surface are read back pixel by pixel, queries are
// printed, and refused calls end the game with their message.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/TableGame.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// A page of 8 x 4 whose top-left 2 x 2 is the sprite's first frame: red,
// green over blue, white. Frames 1 and 2 lie at (2, 0) and (4, 2), each
// 2 x 2. Words hold red in the low byte, alpha in the top one.
constexpr const char* kDrawingCallsSprite = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 2, "sourceHeight": 2},
                             {"page": 0, "sourceX": 2, "sourceWidth": 2, "sourceHeight": 2},
                             {"page": 0, "sourceX": 4, "sourceY": 2, "sourceWidth": 2, "sourceHeight": 2}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [
     4278190335, 4278255360, 4294967295, 4294967295, 0, 0, 0, 0,
     4294901760, 4294967295, 4294967295, 4294967295, 0, 0, 0, 0,
     0, 0, 0, 0, 4294967295, 4294967295, 0, 0,
     0, 0, 0, 0, 4294967295, 4294967295, 0, 0]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_quads", "width": 2, "height": 2,
                                               "bbox": [0, 0, 1, 1], "frames": [0, 1, 2]}]},
  {"id": "FONT", "fonts": [{"name": "fnt_digits", "ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            "size": 12, "first": 32, "last": 57}]},)";

// A shader whose fragment stage shows, by the uniform "which", one of the
// values sent by the array and matrix setters, or a texel of the texture
// bound at a second stage.
constexpr const char* kDrawingCallsShader = R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
uniform int which;
uniform float fa[2];
uniform int ia[2];
uniform mat4 wm;
uniform mat4 ma[2];
uniform sampler2D extra;
out vec4 outColour;
void main() {
    if (which == 0) outColour = vec4(fa[1], fa[0], 0.0, 1.0);
    else if (which == 1) outColour = vec4(0.0, float(ia[1]), float(ia[0]), 1.0);
    else if (which == 2) outColour = vec4(wm[0][0], wm[1][1], wm[2][2], 1.0);
    else if (which == 3) outColour = vec4(ma[1][0][0], ma[0][0][0], ma[1][1][1], 1.0);
    else outColour = vec4(texture(extra, vec2(0.0625, 0.125)).rgb, 1.0);
}
)";

constexpr int kDrawingRed = 255, kDrawingGreen = 65280, kDrawingBlue = 16711680, kDrawingWhite = 16777215;

class DrawingCallsGame : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        tablegame::Check(dir.Path(), cases, then);
    }

    // A 16 x 16 surface cleared to black, the drawing statement into it,
    // then each point read back.
    tablegame::Case Drawn(const char* what, const std::string& draw,
                          const std::vector<std::pair<int, int>>& points, const std::vector<int>& colours) {
        std::vector<std::string> statements = {"s = surface_create(16, 16)", "surface_set_target(s)",
                                               "draw_clear(0)", draw, "surface_reset_target()"};
        for (const auto& [x, y] : points)
            statements.push_back("show surface_getpixel(s, " + std::to_string(x) + ", " + std::to_string(y) +
                                 ")");
        std::vector<std::string> lines;
        for (int c : colours)
            lines.push_back(std::to_string(c));
        return {what, statements, lines, {}, kDrawingCallsSprite, true};
    }

    // The printed lines between the case's begin and end lines.
    std::vector<std::string> Printed(const std::vector<std::string>& statements, bool gl) {
        std::vector<std::string> all = {"show \"begin\""};
        all.insert(all.end(), statements.begin(), statements.end());
        all.push_back("show \"end\"");
        assemblygame::Program program;
        program.main = callscript::Assemble(all);
        assemblygame::RunOptions options;
        if (gl) options.environment = assemblygame::GlEnvironment();
        options.chunks = kDrawingCallsSprite;
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
        if (gl && assemblygame::NoGlContext(run)) return {"no gl"};
        assemblygame::ExpectOrderlyEnd(run, false);
        const auto begin = std::find(run.lines.begin(), run.lines.end(), "begin");
        const auto end = std::find(begin, run.lines.end(), "end");
        EXPECT_NE(end, run.lines.end()) << run.output;
        if (begin == run.lines.end() || end == run.lines.end()) return {};
        return {begin + 1, end};
    }

    // One statement that is refused: the game ends failed with the message.
    void ExpectRefused(const std::string& statement, const std::string& message) {
        SCOPED_TRACE(statement);
        assemblygame::Program program;
        program.main = callscript::Assemble({statement, "show \"after\""});
        assemblygame::RunOptions options;
        options.chunks = kDrawingCallsSprite;
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "after"), run.lines.end()) << run.output;
    }

    assemblygame::Run RunShader(const std::vector<std::string>& statements) {
        std::ofstream(dir.Path() / "values.shader") << kDrawingCallsShader;
        std::vector<std::string> all = {"show \"begin\""};
        all.insert(all.end(), statements.begin(), statements.end());
        all.push_back("show \"end\"");
        assemblygame::Program program;
        program.main = callscript::Assemble(all);
        assemblygame::RunOptions options;
        options.environment = assemblygame::GlEnvironment();
        options.chunks = std::string(kDrawingCallsSprite) +
                         R"({"id": "SHDR", "shaders": [{"name": "sh_values", "vertex": "values.shader",
     "fragment": "values.shader", "attributes": ["inPosition"]}]},)";
        return assemblygame::BuildAndRun(dir.Path(), program, options);
    }

    assemblygame::GameDirectory dir{"drawing-calls"};
};

// The sprite's 2 x 2 frame stretched, cut, scaled, tinted and tiled: each
// point lies in the middle of one drawn texel, or outside what was drawn.
TEST_F(DrawingCallsGame, SpriteVariantsFillTheirTexelsInASurface) {
    const int r = kDrawingRed, g = kDrawingGreen, b = kDrawingBlue, w = kDrawingWhite;
    Check({
        Drawn("stretched", "draw_sprite_stretched_ext(0, 0, 0, 0, 8, 8, 16777215, 1)",
              {{2, 2}, {6, 2}, {2, 6}, {6, 6}, {10, 2}, {2, 10}}, {r, g, b, w, 0, 0}),
        // A red tint keeps only red: green and blue texels turn black.
        Drawn("stretched red", "draw_sprite_stretched_ext(0, 0, 4, 4, 8, 8, 255, 1)",
              {{6, 6}, {10, 6}, {6, 10}, {10, 10}, {2, 2}}, {r, 0, 0, r, 0}),
        // The right column (green over white) four times as large.
        Drawn("part", "draw_sprite_part_ext(0, 0, 1, 0, 1, 2, 0, 0, 4, 4, 16777215, 1)",
              {{2, 2}, {2, 6}, {6, 2}, {2, 10}}, {g, w, 0, 0}),
        // The bottom row (blue, white) four times as large, in green.
        Drawn("general",
              "draw_sprite_general(0, 0, 0, 1, 2, 1, 0, 0, 4, 4, 0, 65280, 65280, 65280, 65280, 1)",
              {{2, 2}, {6, 2}, {2, 6}, {10, 2}}, {0, g, 0, 0}),
        // Tiles over the room from (1, 1) on: the pixel left of and above
        // the first tile is the white corner of the tile before it.
        Drawn("tiled", "draw_sprite_tiled(0, 0, 1, 1)",
              {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {0, 0}, {15, 15}, {0, 15}}, {r, g, b, w, w, r, g}),
        // Tiles of 4 x 4 in red from (0, 0).
        Drawn("tiled ext", "draw_sprite_tiled_ext(0, 0, 0, 0, 2, 2, 255, 1)",
              {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {5, 5}, {6, 5}, {13, 14}, {14, 14}}, {r, 0, 0, r, r, 0, 0, r}),
        // A second frame lies elsewhere on the page: its white fills the box.
        Drawn("frame 1", "draw_sprite_stretched_ext(0, 1, 0, 0, 4, 4, 16777215, 1)", {{1, 1}, {3, 3}, {5, 1}},
              {w, w, 0}),
    });
}

// Surface heights, the render-target slots and the texture queries of a
// surface, a sprite frame and a texture id that names nothing. A second
// slot takes a target without a stack entry of its own; the pop of the
// first slot's entry gives it back its earlier target.
TEST_F(DrawingCallsGame, SurfaceSlotsAndTextureQueries) {
    const std::vector<std::string> lines = Printed({"s = surface_create(8, 4)",
                                                    "o = surface_create(4, 4)",
                                                    "show s",
                                                    "show o",
                                                    "show surface_get_height(s)",
                                                    "show surface_get_height(999)",
                                                    "show surface_get_target_ext(4)",
                                                    "show surface_get_target_ext(-1)",
                                                    "show surface_get_target_ext(1)",
                                                    "surface_set_target(o)",
                                                    "show surface_set_target_ext(1, s)",
                                                    "show surface_get_target_ext(1)",
                                                    "show surface_get_target_ext(0)",
                                                    "surface_reset_target()",
                                                    "show surface_get_target_ext(1)",
                                                    "t = surface_get_texture(s)",
                                                    "show texture_get_texel_height(t)",
                                                    "show texture_get_texel_height(-1)",
                                                    "show texture_get_width(t)",
                                                    "show texture_get_height(t)",
                                                    "show texture_get_width(-1)",
                                                    "show texture_get_height(sprite_get_texture(0, 0))",
                                                    "texture_preload(t)",
                                                    "texture_set_priority(t, 3)",
                                                    "texture_global_scale(4)",
                                                    "show shaders_are_supported()"},
                                                   true);
    if (lines == std::vector<std::string>{"no gl"}) GTEST_SKIP() << "no OpenGL context here";
    ASSERT_EQ(lines.size(), 18u);
    const std::string s = lines[0], o = lines[1], before = lines[6];
    EXPECT_NE(before, s);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"4", "-1", "-1", "-1", before, "1", s, o, before, "0.25", "1", "1",
                                        "1", "1", "1", "1"}));
}

// The coordinates of sprite frames on their 8 x 4 page: a negative frame
// is the instance's image_index (0), a large one wraps around 3 frames.
TEST_F(DrawingCallsGame, SpriteUVsOfWrappedFrames) {
    std::vector<std::string> statements;
    for (const char* frame : {"0", "7", "-1", "5"}) {
        statements.push_back(std::string("u = sprite_get_uvs(0, ") + frame + ")");
        statements.push_back("show array_length(u)");
        for (int i = 0; i < 8; ++i)
            statements.push_back("show array_get(u, " + std::to_string(i) + ")");
    }
    std::vector<std::string> lines;
    const std::vector<std::vector<std::string>> frames = {
        {"0", "0", "0.25", "0.50", "0", "0", "1", "1"},
        {"0.25", "0", "0.50", "0.50", "0", "0", "1", "1"},
        {"0", "0", "0.25", "0.50", "0", "0", "1", "1"},
        {"0.50", "0.50", "0.75", "1", "0", "0", "1", "1"},
    };
    for (const auto& f : frames) {
        lines.push_back("8");
        lines.insert(lines.end(), f.begin(), f.end());
    }
    Check({{"uvs", statements, lines, {}, kDrawingCallsSprite, true}});
}

// A font's texture and its first four coordinates: the texture reads back
// as the one the coordinates describe, within 0..1 and left of right.
TEST_F(DrawingCallsGame, FontTextureAndUVs) {
    const std::vector<std::string> lines = Printed(
        {"u = font_get_uvs(0, 99)", "show array_length(u)", "show array_get(u, 0)", "show array_get(u, 1)",
         "show array_get(u, 2)", "show array_get(u, 3)", "v = texture_get_uvs(font_get_texture(0))",
         "show array_get(v, 0)", "show array_get(v, 1)", "show array_get(v, 2)", "show array_get(v, 3)"},
        true);
    if (lines == std::vector<std::string>{"no gl"}) GTEST_SKIP() << "no OpenGL context here";
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "4");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5),
              std::vector<std::string>(lines.begin() + 5, lines.end()));
    EXPECT_LT(std::stod(lines[1]), std::stod(lines[3]));
    EXPECT_LT(std::stod(lines[2]), std::stod(lines[4]));
    EXPECT_LE(std::stod(lines[3]), 1.0);
    EXPECT_LE(std::stod(lines[4]), 1.0);
}

// Text measured in the default font and in a font of the data file: the
// widest line sets the width, each line after the first adds the
// separation, and wrapping to the width of one glyph splits at the space.
TEST_F(DrawingCallsGame, StringSizesFollowLinesAndSeparation) {
    for (const char* font : {"-1", "0"}) {
        SCOPED_TRACE(font);
        const std::vector<std::string> lines =
            Printed({std::string("draw_set_font(") + font + ")", "two = string_insert(chr(10), \"00\", 2)",
                     "wide = string_insert(chr(10), \"000\", 3)", "show string_width(\"0\")",
                     "show string_width(\"00\")", "show string_width(wide)", "show string_height(\"0\")",
                     "show string_height(two)", "show string_height_ext(two, 20, -1)",
                     "show string_width_ext(\"0 0\", -1, string_width(\"0\"))",
                     "show string_height_ext(\"0 0\", -1, string_width(\"0\"))",
                     "show string_width_ext(\"0 0\", -1, -1)", "show string_height(\"\")"},
                    false);
        ASSERT_EQ(lines.size(), 10u);
        const int one = std::stoi(lines[0]), height = std::stoi(lines[3]);
        EXPECT_GT(one, 0);
        EXPECT_GT(height, 0);
        EXPECT_EQ(std::stoi(lines[1]), 2 * one);
        EXPECT_EQ(lines[2], lines[1]);
        EXPECT_EQ(std::stoi(lines[4]), 2 * height);
        EXPECT_EQ(std::stoi(lines[5]), height + 20);
        EXPECT_EQ(lines[6], lines[0]);
        EXPECT_EQ(std::stoi(lines[7]), 2 * height);
        EXPECT_GT(std::stoi(lines[8]), 2 * one);
        EXPECT_EQ(lines[9], "0");
    }
}

// Calls refused with their message, ending the game there.
TEST_F(DrawingCallsGame, RefusedCallsReportTheirMessage) {
    ExpectRefused("surface_create_ext(8, 8, 0)", "surface_create_ext() not supported");
    ExpectRefused("texture_global_scale(3)",
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    ExpectRefused("texture_global_scale(0)", "texture global scale needs to be a positive power of 2");
    ExpectRefused("font_get_texture(5)", "trying to get texture from non-existing font");
    ExpectRefused("font_get_uvs(5, 0)", "trying to get texture from non-existing font");
    ExpectRefused("sprite_get_uvs(9, 0)", "Trying to get texture from non-existing sprite.");
}

// A part of a surface saved as a PNG in the save area holds that region.
TEST_F(DrawingCallsGame, SurfacePartSavedAsPng) {
    Check({{"save part",
            {"s = surface_create(8, 8)", "surface_set_target(s)", "draw_clear(0)",
             "draw_sprite_stretched_ext(0, 0, 2, 2, 4, 4, 16777215, 1)", "surface_reset_target()",
             "surface_save_part(s, \"part.png\", 2, 2, 3, 2)", "show file_exists(\"part.png\")"},
            {"1"},
            {},
            kDrawingCallsSprite,
            true}},
          [&](const assemblygame::Run& run) {
              std::ifstream in(dir.Path() / "save" / "BytecodeGame" / "part.png", std::ios::binary);
              const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
              const DecodedImage image =
                  PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
              ASSERT_EQ(image.width, 3) << run.output;
              ASSERT_EQ(image.height, 2) << run.output;
              const auto rgb = [&](int x, int y) {
                  const uint8_t* p = image.pixels.get() + (size_t(y) * 3 + size_t(x)) * 4;
                  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
              };
              // Red, red, green on both rows: the sprite's top half.
              EXPECT_EQ(rgb(0, 0), 0xFF0000u);
              EXPECT_EQ(rgb(1, 1), 0xFF0000u);
              EXPECT_EQ(rgb(2, 0), 0x00FF00u);
              EXPECT_EQ(rgb(2, 1), 0x00FF00u);
          });
}

// Particles of the sprite's frame four times as large (its white texel at
// 4..8 shows the particle's colour, its green one at 4..8, 0..4 green
// times that colour), drawn into a surface when made and again after two
// updates of a life of 4 steps: halfway through their life.
std::vector<std::string> DrawingParticles(const std::vector<std::string>& type) {
    std::vector<std::string> statements = {"ps = part_system_create()", "part_system_automatic_update(ps, 0)",
                                           "part_system_automatic_draw(ps, 0)", "pt = part_type_create()"};
    statements.insert(statements.end(), type.begin(), type.end());
    const std::vector<std::string> after = {"part_type_sprite(pt, 0, 0, 0, 0)",
                                            "part_type_scale(pt, 4, 4)",
                                            "part_type_life(pt, 4, 4)",
                                            "part_particles_create(ps, 0, 0, pt, 1)",
                                            "a = surface_create(16, 16)",
                                            "surface_set_target(a)",
                                            "draw_clear(0)",
                                            "part_system_drawit(ps)",
                                            "surface_reset_target()",
                                            "part_system_update(ps)",
                                            "part_system_update(ps)",
                                            "b = surface_create(16, 16)",
                                            "surface_set_target(b)",
                                            "draw_clear(0)",
                                            "part_system_drawit(ps)",
                                            "surface_reset_target()",
                                            "show surface_getpixel(a, 6, 6)",
                                            "show surface_getpixel(a, 6, 2)",
                                            "show surface_getpixel(b, 6, 6)",
                                            "show surface_getpixel(b, 6, 2)"};
    statements.insert(statements.end(), after.begin(), after.end());
    return statements;
}

TEST_F(DrawingCallsGame, ParticleTypesColourAndFadeOverTheirLife) {
    const std::string r = std::to_string(kDrawingRed), g = std::to_string(kDrawingGreen),
                      w = std::to_string(kDrawingWhite);
    std::vector<tablegame::Case> cases;
    // Three colours: the first at birth, the second halfway.
    for (const char* name : {"part_type_colour3", "part_type_color3"})
        cases.push_back({name,
                         DrawingParticles({std::string(name) + "(pt, 255, 65280, 16711680)"}),
                         {r, "0", g, g},
                         {},
                         kDrawingCallsSprite,
                         true});
    // A colour from hue 0, full saturation and value: red, kept for life.
    for (const char* name : {"part_type_colour_hsv", "part_type_color_hsv"})
        cases.push_back({name,
                         DrawingParticles({std::string(name) + "(pt, 0, 0, 255, 255, 255, 255)"}),
                         {r, "0", r, "0"},
                         {},
                         kDrawingCallsSprite,
                         true});
    // Opaque at birth, gone halfway.
    cases.push_back({"part_type_alpha3",
                     DrawingParticles({"part_type_alpha3(pt, 1, 0, 1)"}),
                     {w, g, "0", "0"},
                     {},
                     kDrawingCallsSprite,
                     true});
    // Cleared: white and opaque again, for all its life.
    cases.push_back(
        {"part_type_clear",
         DrawingParticles({"part_type_colour1(pt, 255)", "part_type_alpha1(pt, 0)", "part_type_clear(pt)"}),
         {w, g, w, g},
         {},
         kDrawingCallsSprite,
         true});
    Check(cases);
}

// A cleared emitter's region is the point (0, 0): its burst lands there,
// not in the region set before.
TEST_F(DrawingCallsGame, ClearedEmitterBurstsAtTheOrigin) {
    const std::string r = std::to_string(kDrawingRed);
    Check({{"emitter clear",
            {"ps = part_system_create()", "part_system_automatic_update(ps, 0)",
             "part_system_automatic_draw(ps, 0)", "pt = part_type_create()",
             "part_type_sprite(pt, 0, 0, 0, 0)", "part_type_scale(pt, 4, 4)", "e = part_emitter_create(ps)",
             "part_emitter_region(ps, e, 8, 8, 8, 8, 0, 0)", "part_emitter_clear(ps, e)",
             "part_emitter_burst(ps, e, pt, 1)", "a = surface_create(16, 16)", "surface_set_target(a)",
             "draw_clear(0)", "part_system_drawit(ps)", "surface_reset_target()",
             "show surface_getpixel(a, 1, 1)", "show surface_getpixel(a, 10, 10)"},
            {r, "0"},
            {},
            kDrawingCallsSprite,
            true}});
}

// Each band of a 40 x 8 surface drawn with one value: floats (0, 1) show
// red, integers (0, 1) green, the world matrix of scale (1, 0, 1) magenta,
// the second of two matrices red over the first's black,
// and the sprite page's first texel, bound at the sampler's stage, red.
TEST_F(DrawingCallsGame, ArrayAndMatrixUniformsAndASecondTextureStage) {
    const assemblygame::Run run = RunShader({
        "show shaders_are_supported()",
        "show shader_get_sampler_index(0, \"nothing\")",
        "x = shader_get_sampler_index(0, \"extra\")",
        "show x",
        "w = shader_get_uniform(0, \"which\")",
        "f = array_create(2, 0)",
        "array_set(f, 1, 1)",
        "i = array_create(2, 0)",
        "array_set(i, 1, 1)",
        "m = array_create(32, 0)",
        "array_set(m, 16, 1)",
        "s = surface_create(40, 8)",
        "surface_set_target(s)",
        "draw_clear(0)",
        "shader_set(0)",
        "shader_set_uniform_f_array(shader_get_uniform(0, \"fa\"), f)",
        "shader_set_uniform_i_array(shader_get_uniform(0, \"ia\"), i)",
        "matrix_set(2, matrix_build(0, 0, 0, 0, 0, 0, 1, 0, 1))",
        "shader_set_uniform_matrix(shader_get_uniform(0, \"wm\"))",
        "matrix_set(2, matrix_build_identity())",
        "shader_set_uniform_matrix_array(shader_get_uniform(0, \"ma\"), m)",
        "texture_set_stage(x, sprite_get_texture(0, 0))",
        "shader_set_uniform_i(w, 0)",
        "draw_rectangle(0, 0, 7, 7, 0)",
        "shader_set_uniform_i(w, 1)",
        "draw_rectangle(8, 0, 15, 7, 0)",
        "shader_set_uniform_i(w, 2)",
        "draw_rectangle(16, 0, 23, 7, 0)",
        "shader_set_uniform_i(w, 3)",
        "draw_rectangle(24, 0, 31, 7, 0)",
        "shader_set_uniform_i(w, 4)",
        "draw_rectangle(32, 0, 39, 7, 0)",
        "shader_reset(0)",
        "surface_reset_target()",
        "show surface_getpixel(s, 4, 4)",
        "show surface_getpixel(s, 12, 4)",
        "show surface_getpixel(s, 20, 4)",
        "show surface_getpixel(s, 28, 4)",
        "show surface_getpixel(s, 36, 4)",
    });
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"begin", "1", "-1"});
    const auto at = std::find(run.lines.begin(), run.lines.end(), "begin");
    ASSERT_GE(run.lines.end() - at, 10) << run.output;
    // A sampler other than the base texture's stage 0.
    EXPECT_GT(std::stoi(at[3]), 0) << run.output;
    EXPECT_EQ(std::vector<std::string>(at + 4, at + 10),
              (std::vector<std::string>{"255", "65280", "16711935", "255", "255", "end"}))
        << run.output;
}

// Arrays the setters refuse, each ending the game with its message.
TEST_F(DrawingCallsGame, RefusedUniformArrays) {
    struct Refused {
        const char* statement;
        const char* message;
    };
    const Refused cases[] = {
        {"shader_set_uniform_f_array(shader_get_uniform(0, \"fa\"), 1)", "Illegal argument type"},
        {"shader_set_uniform_i_array(shader_get_uniform(0, \"ia\"), array_create(0))", "Illegal array count"},
        {"shader_set_uniform_matrix_array(shader_get_uniform(0, \"ma\"), array_create(15, 0))",
         "Illegal array count"},
        {"shader_get_sampler_index(5, \"extra\")", "Illegal shader handle"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run = RunShader({"shader_set(0)", c.statement, "show \"after\""});
        if (assemblygame::NoGlContext(run, "Illegal"))
            GTEST_SKIP() << "no OpenGL context here\n" << run.output;
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(std::find(run.lines.begin(), run.lines.end(), "after"), run.lines.end()) << run.output;
    }
}

// With corner ids on, a sprite drawn in black carries them in the lowest
// bit of red and blue: none at the top left, red at the top right, blue
// at the bottom right, both at the bottom left; off, every corner is black.
TEST_F(DrawingCallsGame, CornerIdsMarkTheCornersOfASpriteDrawnInOneColour) {
    std::vector<tablegame::Case> cases;
    for (const auto& [on, corners] :
         {std::pair<const char*, std::vector<std::string>>{"1", {"0", "1", "65536", "65537"}},
          std::pair<const char*, std::vector<std::string>>{"0", {"0", "0", "0", "0"}}})
        cases.push_back(
            {on,
             {std::string("shader_enable_corner_id(") + on + ")", "s = surface_create(16, 16)",
              "surface_set_target(s)", "draw_clear(0)", "draw_sprite_stretched_ext(0, 1, 0, 0, 16, 16, 0, 1)",
              "surface_reset_target()", "shader_enable_corner_id(0)", "show surface_getpixel(s, 0, 0)",
              "show surface_getpixel(s, 15, 0)", "show surface_getpixel(s, 15, 15)",
              "show surface_getpixel(s, 0, 15)"},
             corners,
             {},
             kDrawingCallsSprite,
             true});
    Check(cases);
}

// In the draw event, after a red square at 0..7 over the room's grey:
// pixels of the frame read back with and without alpha, and a strip of the
// screen saved from 10 pixels left of the window, which keeps 40 columns.
TEST_F(DrawingCallsGame, FramePixelsReadAndAClippedScreenStripSaved) {
    std::ofstream(dir.Path() / "draw.asm") << callscript::Assemble({
        "draw_set_colour(255)",
        "draw_rectangle(0, 0, 7, 7, 0)",
        "show \"drawn\"",
        "show draw_getpixel(2, 2)",
        "show draw_getpixel(20, 20)",
        "show draw_getpixel_ext(2, 2)",
        "screen_save_part(\"strip.png\", -10, 0, 50, 8)",
        "screen_save_part(\"none.png\", 70, 0, 8, 8)",
    });
    assemblygame::Build(dir.Path(), assemblygame::ManifestHead() +
                                        assemblygame::MainEventChunks({{8, 0, "draw.asm"}}) +
                                        assemblygame::MainRoom("rm_plain", R"("colour": 4210752, )"));
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=1"}));
    if (assemblygame::NoGlContext(run, "drawn")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"drawn", "255", "4210752", "4278190335"});
    const std::filesystem::path save = dir.Path() / "save" / "BytecodeGame";
    EXPECT_FALSE(std::filesystem::exists(save / "none.png"));
    std::ifstream in(save / "strip.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_EQ(image.width, 40) << run.output;
    ASSERT_EQ(image.height, 8) << run.output;
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = image.pixels.get() + (size_t(y) * 40 + size_t(x)) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(pixel(20, 2), 0xFF404040u);
    EXPECT_EQ(pixel(39, 7), 0xFF404040u);
}

// A skeleton of a root bone with an 8 x 8 body, an arm bone 10 to its
// right with an 8 x 8 arm whose centre is 4 along it, and a 12 x 12
// bounding box about the root; the 1 s animation "sway" turns the arm by
// 30 degrees, the skin "small" has a 4 x 4 body. All on one white page.
std::string DrawingCallsSkeleton(const std::filesystem::path& dir) {
    std::ofstream(dir / "rig.json") << R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "length": 8}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "arm", "bone": "arm", "attachment": "arm"},
                {"name": "hit", "bone": "root", "attachment": "hit"}],
      "skins": [{"name": "default", "attachments": {
                   "body": {"body": {"width": 8, "height": 8}},
                   "arm": {"arm": {"x": 4, "width": 8, "height": 8}},
                   "hit": {"hit": {"type": "boundingbox", "vertexCount": 4,
                                   "vertices": [-6, -6, 6, -6, 6, 6, -6, 6]}}}},
                {"name": "small", "attachments": {"body": {"body": {"width": 4, "height": 4}}}}],
      "animations": {
        "sway": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 30}]}}}}})";
    std::ofstream(dir / "rig.atlas")
        << "rig.png\nsize: 16, 16\nbody\n  xy: 0, 0\n  size: 8, 8\narm\n  xy: 8, 0\n  size: 8, 8\n";
    const testimages::Bytes page = testimages::MakeRgbaPng(16, 16, testimages::Bytes(16 * 16 * 4, 255));
    std::ofstream(dir / "rig.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), long(page.size()));
    return R"({"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_rig", "width": 16,
      "height": 16, "skeleton": {"json": "rig.json", "atlas": "rig.atlas", "pages": ["rig.png"]}}]},)";
}

// Drawn at (2, 8) in red into a 32 x 16 surface: at time 0 the arm covers
// 12..20 by 4..12, so (19, 4) is red; 0.6 s into "sway" the arm, turned by
// 18 degrees, has left that corner whichever way it turns. A time is
// posed at the nearest whole frame, wrapped: 0.99 s is the frame after the
// last, the start again. The small skin's body
// covers 6..10 around the body's centre, the default one 4..12; at (2, 8)
// the body ends at 6 and the arm begins at 12. The
// collision drawing outlines the 12 x 12 box about (8, 8) in the drawing
// colour and leaves its inside empty.
TEST_F(DrawingCallsGame, SkeletonsDrawnAtATimeAndTheirCollisionBounds) {
    const std::string chunks = DrawingCallsSkeleton(dir.Path());
    std::vector<std::string> statements = {"s = surface_create(32, 16)"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> draws = {
        {"draw_skeleton_time(0, \"sway\", \"\", 0, 2, 8, 1, 1, 0, 255, 1)",
         {"show surface_getpixel(s, 19, 4)", "show surface_getpixel(s, 15, 8)",
          "show surface_getpixel(s, 9, 8)"}},
        {"draw_skeleton_time(0, \"sway\", \"\", 0.6, 2, 8, 1, 1, 0, 255, 1)",
         {"show surface_getpixel(s, 19, 4)", "show surface_getpixel(s, 13, 8)"}},
        {"draw_skeleton_time(0, \"sway\", \"\", 0.99, 2, 8, 1, 1, 0, 255, 1)",
         {"show surface_getpixel(s, 19, 4)"}},
        {"draw_skeleton_time(0, \"sway\", \"small\", 0, 8, 8, 1, 1, 0, 255, 1)",
         {"show surface_getpixel(s, 8, 8)", "show surface_getpixel(s, 5, 8)"}},
        {"draw_skeleton_time(0, \"sway\", \"default\", 0, 8, 8, 1, 1, 0, 255, 1)",
         {"show surface_getpixel(s, 8, 8)", "show surface_getpixel(s, 5, 8)"}},
        {"draw_skeleton_collision(0, \"sway\", 0, 8, 8, 1, 1, 0, 16777215)",
         {"show surface_getpixel(s, 8, 8)", "show surface_getpixel(s, 1, 8)",
          "show surface_getpixel(s, 2, 8)", "show surface_getpixel(s, 3, 8)",
          "show surface_getpixel(s, 8, 1)", "show surface_getpixel(s, 8, 2)",
          "show surface_getpixel(s, 8, 3)"}},
    };
    for (const auto& [draw, reads] : draws) {
        for (const char* line : {"surface_set_target(s)", "draw_clear(0)", "draw_set_colour(65280)"})
            statements.push_back(line);
        statements.push_back(draw);
        statements.push_back("surface_reset_target()");
        statements.insert(statements.end(), reads.begin(), reads.end());
    }
    std::vector<std::string> all = {"show \"begin\""};
    all.insert(all.end(), statements.begin(), statements.end());
    all.push_back("show \"end\"");
    assemblygame::Program program;
    program.main = callscript::Assemble(all);
    assemblygame::RunOptions options;
    options.chunks = chunks;
    options.environment = assemblygame::GlEnvironment();
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto at = std::find(run.lines.begin(), run.lines.end(), "begin");
    ASSERT_GE(run.lines.end() - at, 19) << run.output;
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 11),
              (std::vector<std::string>{"255", "255", "0", "0", "255", "255", "255", "0", "255", "255"}))
        << run.output;
    // The outline in green on each side, one of three columns (rows) wide
    // about the box's edge.
    const std::vector<std::string> bounds(at + 11, at + 18);
    EXPECT_EQ(bounds[0], "0") << run.output;
    EXPECT_EQ(std::count(bounds.begin() + 1, bounds.begin() + 4, "65280"), 1) << run.output;
    EXPECT_EQ(std::count(bounds.begin() + 4, bounds.begin() + 7, "65280"), 1) << run.output;
    EXPECT_EQ(at[18], "end") << run.output;
}

// Sprites whose pixels are worked on at run time. A duplicate takes its
// alpha from another duplicate's brightness, (R + G + B) / 3: a third for
// red, green and blue, full for white, drawn over black. A strip of black,
// white, black added with its background (the bottom-left colour) removed
// and its edges smoothed: the white pixel between two cleared ones loses
// 32 of alpha for each, 191 left; without smoothing it stays opaque.
TEST_F(DrawingCallsGame, SpriteAlphaFromBrightnessAndSmoothedEdges) {
    const testimages::Bytes strip =
        testimages::MakeRgbaPng(3, 1, testimages::Bytes{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    std::ofstream(dir.Path() / "strip.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(strip.data()), long(strip.size()));
    const int third = 85;
    Check({
        {"alpha from sprite",
         {"d = sprite_duplicate(0)", "o = sprite_duplicate(0)", "sprite_set_alpha_from_sprite(d, o)",
          "s = surface_create(16, 16)", "surface_set_target(s)", "draw_clear(0)",
          "draw_sprite_stretched_ext(d, 0, 0, 0, 8, 8, 16777215, 1)", "surface_reset_target()",
          "show surface_getpixel(s, 2, 2)", "show surface_getpixel(s, 6, 2)",
          "show surface_getpixel(s, 2, 6)", "show surface_getpixel(s, 6, 6)"},
         {std::to_string(third), std::to_string(third << 8), std::to_string(third << 16),
          std::to_string(kDrawingWhite)},
         {},
         kDrawingCallsSprite,
         true},
        {"smoothed",
         {"h = sprite_add(\"strip.png\", 1, 1, 1, 0, 0)", "k = sprite_add(\"strip.png\", 1, 1, 0, 0, 0)",
          "s = surface_create(16, 16)", "surface_set_target(s)", "draw_clear(0)",
          "draw_sprite_stretched_ext(h, 0, 0, 0, 12, 4, 16777215, 1)",
          "draw_sprite_stretched_ext(k, 0, 0, 8, 12, 4, 16777215, 1)", "surface_reset_target()",
          "show surface_getpixel(s, 6, 2)", "show surface_getpixel(s, 1, 2)",
          "show surface_getpixel(s, 6, 10)", "show surface_getpixel(s, 1, 10)"},
         {std::to_string(191 * 0x010101), "0", std::to_string(kDrawingWhite), "0"},
         {},
         kDrawingCallsSprite,
         true},
    });
}

// A particle system moved to a layer of the room, by id and then by name:
// it reports that layer, and its element leaves the first layer for the
// second.
TEST_F(DrawingCallsGame, ParticleSystemMovedToALayer) {
    const std::vector<std::string> lines =
        Printed({"a = layer_create(10, \"fx\")", "b = layer_create(20, \"glow\")", "show a", "show b",
                 "ps = part_system_create()", "part_system_layer(ps, a)", "show part_system_get_layer(ps)",
                 "show array_length(layer_get_all_elements(a))", "part_system_layer(ps, \"glow\")",
                 "show part_system_get_layer(ps)", "show array_length(layer_get_all_elements(a))",
                 "show array_length(layer_get_all_elements(b))"},
                false);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{lines[0], "1", lines[1], "0", "1"}));
}

// The data file's font rebuilt from the 2 x 2 sprite of three frames: from
// "A" with a separation of 1, every glyph advances 3 (a space is added
// after "C") and lines are the sprite's height; from the characters
// "xy z" without separation, only the first three have glyphs, each
// advancing 2.
TEST_F(DrawingCallsGame, FontRebuiltFromASprite) {
    Check({{"replaced",
            {"draw_set_font(0)", "show font_replace_sprite(0, 0, 65, 0, 1)", "show string_width(\"ABC\")",
             "show string_width(\"A C\")", "show string_height(\"B\")", "show string_width(\"D\")",
             "show font_replace_sprite_ext(0, 0, \"xy z\", 0, 0)", "show string_width(\"yx\")",
             "show string_width(\"x y\")", "show string_width(\"z\")", "show string_width(\"A\")"},
            {"1", "9", "9", "2", "0", "1", "4", "6", "0", "0"},
            {},
            kDrawingCallsSprite,
            true}});
}

// A game of the format before layers: a room without layers draws its
// instances and automatically drawn particle systems by depth. A red
// square particle at (8, 8) shows on the application surface the steps
// after the first frame read, over the room's grey.
TEST_F(DrawingCallsGame, ParticlesDrawnWithInstancesInARoomWithoutLayers) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble(
        {"t = part_type_create()", "part_type_shape(t, 2)", "part_type_size(t, 0.25, 0.25, 0, 0)",
         "part_type_colour1(t, 255)", "part_type_life(t, 100, 100)", "ps = part_system_create()",
         "part_system_depth(ps, -10)", "part_particles_create(ps, 8, 8, t, 1)",
         "spare = surface_create(1, 1)"});
    std::ofstream(dir.Path() / "step.asm") << callscript::Assemble({
        "show \"step\"",
        "show surface_getpixel(max(builtin.application_surface, spare), 8, 8)",
        "show surface_getpixel(max(builtin.application_surface, spare), 40, 40)",
    });
    std::string head = assemblygame::ManifestHead();
    const size_t at = head.find("\"majorVersion\": 2");
    ASSERT_NE(at, std::string::npos);
    head.replace(at, 17, "\"majorVersion\": 1");
    assemblygame::Build(dir.Path(),
                        head + assemblygame::MainEventChunks({{0, 0, "create.asm"}, {3, 0, "step.asm"}}) +
                            assemblygame::MainRoom("rm_plain", R"("colour": 4210752, )"));
    const assemblygame::Run run =
        assemblygame::RunData(dir.Path(), {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=3"}));
    if (assemblygame::NoGlContext(run, "step")) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // The first step comes before any drawing and reads a surface of its own.
    EXPECT_NE(run.output.find("step\n255\n4210752\nstep\n255\n4210752\n"), std::string::npos) << run.output;
}

} // namespace
