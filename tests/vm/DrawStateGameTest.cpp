// Every draw gives the same pixels drawn alone, drawn twice, drawn after
// another draw of its kind in the same frame, and drawn on another target:
// nothing a draw leaves behind (blend, colour write, alpha test, fog,
// shader and uniforms, target, matrices, texture stage and filter, the GPU
// state stack, lights, the batch of vertices waiting) changes the next one.
// One game, drawn by the OpenGL device on llvmpipe and run by the shipped
// runner, draws each row into surfaces of its own and prints the MD5 of
// each surface's pixels read back into a buffer; the test compares them.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace drawstate {

struct Row {
    const char* name;
    // The draw itself, and another of its kind: different arguments, and
    // state of its own it sets and puts back.
    std::vector<std::string> draw;
    std::vector<std::string> other;
};

// Explicit draw state, set the same way before every draw of a row: it is
// the game's to keep, not what a draw leaves behind.
const std::vector<std::string> kSetup = {
    "draw_set_colour(3381759)", "draw_set_alpha(1)", "draw_set_circle_precision(24)",
    "draw_set_halign(0)",       "draw_set_valign(0)",
};

std::vector<Row> Rows() {
    // Sprite 0 is 4 x 4; src a 16 x 16 surface drawn before the rows; sh
    // (shader 0) paints its uniform colour; u its uniform.
    return {
        {"rectangle", {"draw_rectangle(3, 4, 20, 14, 0)"}, {"draw_rectangle(0, 0, 31, 31, 1)"}},
        {"rectangle_colour",
         {"draw_rectangle_colour(2, 2, 29, 29, 255, 65280, 16711680, 16777215, 0)"},
         {"draw_rectangle_colour(5, 5, 9, 9, 0, 0, 0, 0, 1)"}},
        {"circle", {"draw_circle(16, 16, 9.5, 0)"}, {"draw_set_circle_precision(4)", "draw_circle(8, 8, 30, 1)"}},
        {"ellipse", {"draw_ellipse(2, 6, 29, 20, 0)"}, {"draw_ellipse_colour(0, 0, 31, 31, 255, 0, 1)"}},
        {"triangle", {"draw_triangle(1, 1, 30, 6, 12, 28, 0)"}, {"draw_triangle_colour(0, 0, 31, 0, 0, 31, 0, 255, 0, 0)"}},
        {"line_width", {"draw_line_width(1, 3, 29, 27, 3)"}, {"draw_line_width_colour(0, 31, 31, 0, 9, 255, 0)"}},
        {"roundrect", {"draw_roundrect(3, 3, 28, 20, 0)"}, {"draw_roundrect_ext(0, 0, 31, 31, 30, 30, 1)"}},
        {"point", {"draw_point(7, 9)", "draw_point(20, 3)"}, {"draw_point_colour(7, 9, 255)"}},
        {"healthbar",
         {"draw_healthbar(2, 2, 29, 10, 60, 0, 255, 65280, 0, 1, 1)"},
         {"draw_healthbar(0, 20, 31, 31, 10, 255, 0, 0, 1, 0, 0)"}},
        {"sprite", {"draw_sprite(0, 0, 5, 6)"}, {"draw_sprite_ext(0, 0, 4, 4, 3, 3, 45, 255, 0.5)"}},
        {"sprite_ext",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"draw_sprite_ext(0, 0, 20, 20, -2, 4, 200, 65280, 0.25)"}},
        {"sprite_stretched", {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"}, {"draw_sprite_stretched_ext(0, 0, 0, 0, 31, 31, 255, 0.5)"}},
        {"sprite_tiled", {"draw_sprite_tiled(0, 0, 1, 2)"}, {"draw_sprite_tiled_ext(0, 0, 3, 3, 2, 2, 255, 0.5)"}},
        {"sprite_general",
         {"draw_sprite_general(0, 0, 1, 1, 3, 3, 4, 4, 5, 5, 10, 255, 65280, 16711680, 16777215, 1)"},
         {"draw_sprite_part_ext(0, 0, 0, 0, 2, 2, 0, 0, 9, 9, 255, 0.5)"}},
        {"surface", {"draw_surface(src, 5, 5)"}, {"draw_surface_ext(src, 0, 0, 2, 2, 45, 255, 0.5)"}},
        {"surface_stretched",
         {"draw_surface_stretched(src, 1, 1, 30, 12)"},
         {"draw_surface_general(src, 0, 0, 8, 8, 2, 2, 3, 3, 90, 255, 255, 255, 255, 0.5)"}},
        {"primitive",
         {"draw_primitive_begin(4)", "draw_vertex(2, 2)", "draw_vertex(29, 5)", "draw_vertex(9, 27)",
          "draw_primitive_end()"},
         {"draw_primitive_begin(5)", "draw_vertex_colour(0, 0, 255, 0.5)", "draw_vertex_colour(31, 0, 65280, 1)",
          "draw_vertex_colour(0, 31, 16711680, 1)", "draw_vertex_colour(31, 31, 0, 1)", "draw_primitive_end()"}},
        {"text", {"draw_text(2, 2, \"Hi 42\")"}, {"draw_text_transformed(0, 16, \"WW\", 2, 2, 30)"}},
        // Other state a draw's neighbours set and put back.
        {"after blend", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"gpu_set_blendmode(1)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_blendmode(0)"}},
        {"after blend_ext", {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"gpu_set_blendmode_ext(2, 2)", "draw_sprite_ext(0, 0, 0, 0, 8, 8, 0, 255, 0.5)", "gpu_set_blendmode(0)"}},
        {"after blend off", {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.5)"},
         {"gpu_set_blendenable(0)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_blendenable(1)"}},
        {"after colour write", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"gpu_set_colorwriteenable(0, 1, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "gpu_set_colorwriteenable(1, 1, 1, 1)"}},
        {"after alpha test", {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.4)"},
         {"gpu_set_alphatestenable(1)", "gpu_set_alphatestref(200)", "draw_sprite_ext(0, 0, 0, 0, 5, 5, 0, 255, 0.5)",
          "gpu_set_alphatestenable(0)", "gpu_set_alphatestref(0)"}},
        {"after fog", {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"gpu_set_fog(1, 255, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_fog(0, 0, 0, 1)"}},
        {"after state stack", {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"gpu_push_state()", "gpu_set_blendmode(1)", "gpu_set_colorwriteenable(1, 0, 0, 1)",
          "gpu_set_texfilter(1)", "draw_sprite_stretched(0, 0, 0, 0, 31, 31)", "gpu_pop_state()"}},
        {"after filter and repeat", {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"gpu_set_texfilter(1)", "gpu_set_texrepeat(1)", "draw_sprite_stretched(0, 0, 0, 0, 31, 31)",
          "gpu_set_texfilter(0)", "gpu_set_texrepeat(0)"}},
        {"after world matrix", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"matrix_set(2, matrix_build(16, 16, 0, 0, 0, 45, 2, 2, 1))", "draw_rectangle(-4, -4, 4, 4, 0)",
          "matrix_set(2, matrix_build_identity())"}},
        {"after matrix stack", {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"matrix_stack_push(matrix_build(8, 8, 0, 0, 0, 90, 1, 1, 1))",
          "matrix_set(2, matrix_stack_top())", "draw_sprite(0, 0, 0, 0)", "matrix_stack_pop()",
          "matrix_set(2, matrix_build_identity())"}},
        {"after shader", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"shader", {"shader_set(0)", "shader_set_uniform_f(u, 0, 1, 0, 1)", "draw_rectangle(3, 4, 20, 14, 0)",
                    "shader_reset()"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"after texture stage", {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"shader_set(0)", "texture_set_stage(0, surface_get_texture(src))", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"after lights", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"draw_set_lighting(1)", "draw_light_define_ambient(255)", "draw_rectangle(0, 0, 31, 31, 0)",
          "draw_set_lighting(0)"}},
        {"after target", {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"surface_set_target(spare)", "draw_clear(255)", "draw_rectangle(0, 0, 7, 7, 0)", "surface_reset_target()"}},
        {"after nested targets", {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"surface_set_target(spare)", "draw_rectangle(0, 0, 3, 3, 0)", "surface_set_target(src)",
          "draw_rectangle(0, 0, 3, 3, 0)", "surface_reset_target()", "draw_rectangle(4, 4, 7, 7, 0)",
          "surface_reset_target()"}},
        // A sprite mirrored: culling left on would drop it.
        {"after cull", {"draw_sprite_ext(0, 0, 20, 8, -3, 2, 0, 16777215, 1)"},
         {"gpu_set_cullmode(1)", "draw_sprite_ext(0, 0, 20, 20, -4, 4, 0, 255, 1)", "gpu_set_cullmode(0)"}},
        {"after projection", {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"kept = matrix_get(1)", "matrix_set(1, matrix_build_projection_ortho(8, -8, 1, 1000))",
          "draw_rectangle(-2, -2, 2, 2, 0)", "matrix_set(1, kept)"}},
    };
}

// What each draw lands on: half covered grey, so that a blend, a colour
// mask or an alpha left behind shows in the pixels.
const char* const kClear = "draw_clear_alpha(8421504, 0.5)";

// One scenario into surface s: the statements, each draw after the setup.
std::vector<std::string> Into(const std::string& surface, const std::vector<std::vector<std::string>>& steps) {
    std::vector<std::string> out = {surface + " = surface_create(32, 32)", "surface_set_target(" + surface + ")",
                                    kClear};
    for (size_t k = 0; k < steps.size(); ++k) {
        if (k > 0) out.push_back(kClear);
        out.insert(out.end(), kSetup.begin(), kSetup.end());
        out.insert(out.end(), steps[k].begin(), steps[k].end());
    }
    out.push_back("surface_reset_target()");
    return out;
}

std::vector<std::string> Hash(const std::string& label, const std::string& surface) {
    return {"buffer_get_surface(pixels, " + surface + ", 0)", "show \"" + label + "\"",
            "show buffer_md5(pixels, 0, 4096)", "surface_free(" + surface + ")"};
}

// Sprite 0: 4 x 4 opaque pixels of four colours, one corner half covered.
constexpr const char* kSprite = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [
     4278190335, 4278255360, 4294901760, 4294967295, 4278255360, 4294901760, 4294967295, 4278190335,
     4294901760, 4294967295, 4278190335, 4278255360, 4294967295, 4278190335, 4278255360, 2164260863]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
                                               "frames": [0]}]},)";

TEST(DrawStateGame, EveryDrawGivesItsPixelsAloneTwiceAfterAnotherAndOnAnotherTarget) {
    assemblygame::GameDirectory dir("draw-state");
    std::ofstream(dir.Path() / "flat.shader") << R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
uniform vec4 paint;
out vec4 outColour;
void main() {
    outColour = paint;
}
)";
    std::vector<std::string> statements = {
        "pixels = buffer_create(4096, 0, 1)", "u = shader_get_uniform(0, \"paint\")",
        "spare = surface_create(8, 8)", "src = surface_create(16, 16)", "surface_set_target(src)",
        "draw_clear(16744512)", "draw_set_colour(255)", "draw_rectangle(4, 4, 11, 11, 0)", "surface_reset_target()"};
    // The pixels of a cleared surface: a row that draws nothing says so.
    for (const auto& s : Into("empty", {{}}))
        statements.push_back(s);
    for (const auto& s : Hash("empty", "empty"))
        statements.push_back(s);
    const std::vector<Row> rows = Rows();
    for (const Row& row : rows) {
        const std::string name = row.name;
        const std::vector<std::vector<std::vector<std::string>>> scenarios = {
            {row.draw}, {row.draw, row.draw}, {row.other, row.draw}};
        const char* const labels[] = {"alone", "twice", "after"};
        for (size_t k = 0; k < scenarios.size(); ++k) {
            for (const auto& s : Into("s", scenarios[k]))
                statements.push_back(s);
            for (const auto& s : Hash(name + " " + labels[k], "s"))
                statements.push_back(s);
        }
        // Another target: the other draw into one surface, then this draw into
        // another, in the same frame.
        for (const auto& s : Into("t", {row.other}))
            statements.push_back(s);
        for (const auto& s : Into("s", {row.draw}))
            statements.push_back(s);
        statements.push_back("surface_free(t)");
        for (const auto& s : Hash(name + " elsewhere", "s"))
            statements.push_back(s);
    }
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    options.chunks = std::string(kSprite) +
                     R"({"id": "SHDR", "shaders": [{"name": "sh_flat", "vertex": "flat.shader",
     "fragment": "flat.shader", "attributes": ["inPosition", "inColour"]}]},)";
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements, options);
    if (assemblygame::NoGlContext(run)) GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    ASSERT_NE(run.output.find("\nend\n"), std::string::npos) << run.output.substr(0, 20000);
    std::map<std::string, std::string> hashes;
    for (size_t k = 0; k + 1 < run.lines.size(); ++k)
        if (run.lines[k] == "empty" || run.lines[k].find(' ') != std::string::npos)
            hashes.emplace(run.lines[k], run.lines[k + 1]);
    ASSERT_TRUE(hashes.count("empty")) << run.output.substr(0, 20000);
    for (const Row& row : rows) {
        const std::string name = row.name;
        SCOPED_TRACE(name);
        const std::string alone = hashes[name + " alone"];
        ASSERT_EQ(alone.size(), 32u) << run.output.substr(0, 20000);
        EXPECT_NE(alone, hashes["empty"]) << "draws nothing";
        EXPECT_EQ(hashes[name + " twice"], alone) << "drawn twice";
        EXPECT_EQ(hashes[name + " after"], alone) << "drawn after another of its kind";
        EXPECT_EQ(hashes[name + " elsewhere"], alone) << "drawn after another on another target";
    }
}

} // namespace drawstate
