// Every draw gives the same pixels drawn alone, drawn twice, drawn after
// another draw of its kind in the same frame, and drawn on another target:
// nothing a draw leaves behind (blend, colour write, alpha test, fog,
// shader and uniforms, target, matrices, texture stage and filter, the GPU
// state stack, lights, the batch of vertices waiting) changes the next one.
// One game, drawn by the OpenGL device on llvmpipe and run by the shipped
// runner, draws each row into surfaces of its own and prints the MD5 of
// each surface's pixels read back into a buffer; the test compares them.
// DrawStateClasses.h classifies every registered built-in of the drawing
// families; the first test holds the table below to it, so that each draw is
// a row's draw and each setter of state is set and put back by a row.

#include "DrawStateClasses.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/RegisteredBuiltins.h"
#include "support/SkeletonFiles.h"

#include "assets/image/TestImages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace drawstate {

// RunDrawState turns one row into four hashed scenarios: alone, twice, after and elsewhere. The
// name is the start of each label, so it must be unique: hashes are filed with emplace, and a
// second row of the same name would lose its results to the first. Blanks in it are fine, since
// lookups use the full label, such as "after blend twice". It points to a string literal, so
// copying or reversing the rows leaves it valid.
struct Row {
    const char* name;
    // The draw itself, and another of its kind: different arguments, and
    // state of its own it sets and puts back.
    std::vector<std::string> draw;
    // Runs before the draw in the "after" and "elsewhere" scenarios, so whatever it leaves set is
    // what the hashes can catch. It must undo its own GPU, shader, matrix, light and target state.
    // What kSetup covers may stay changed: the circle row leaves the precision at 4, and the setup
    // returns it to 24 before the next draw. Where the old value is not written out, the row reads
    // it first, as in kt = gpu_get_ztestenable(), and sets it again at the end.
    std::vector<std::string> other;
};

// Explicit draw state, set the same way before every draw of a row: it is
// the game's to keep, not what a draw leaves behind.
const std::vector<std::string> kSetup = {
    "draw_set_color(65280)", "draw_set_colour(3381759)", "draw_set_alpha(1)", "draw_set_circle_precision(24)",
    "draw_set_halign(0)",    "draw_set_valign(0)",       "draw_set_font(-1)",
};

// A row for leaked state needs a draw that the leak would change. With blending left off, an
// opaque sprite could look the same, so "after blend off" draws at alpha 0.5. With the alpha test
// left on at 200, a sprite at alpha 0.4 (about 102 of 255) would be dropped, so "after alpha test"
// uses 0.4. The stretched 4 x 4 sprite shows a filter left on. Coordinates are chosen for a 32 x
// 32 surface, and colours are whole numbers with red in the low byte: 255 is red, 65280 green,
// 16711680 blue.
std::vector<Row> Rows() {
    // Sprite 0 is 4 x 4, sprite 1 a skeleton, tileset 0 of four 2 x 2
    // tiles; src a 16 x 16 surface drawn before the rows; sh (shader 0)
    // paints its uniform colour u, changed by its other uniforms; p a path,
    // tm a tilemap, vb and vc vertex buffers, ps and pq particle systems,
    // each made before the rows. TARGET is the surface drawn on.
    return {
        {"rectangle", {"draw_rectangle(3, 4, 20, 14, 0)"}, {"draw_rectangle(0, 0, 31, 31, 1)"}},
        {"rectangle_colour",
         {"draw_rectangle_colour(2, 2, 29, 29, 255, 65280, 16711680, 16777215, 0)"},
         {"draw_rectangle_colour(5, 5, 9, 9, 0, 0, 0, 0, 1)"}},
        {"circle",
         {"draw_circle(16, 16, 9.5, 0)"},
         {"draw_set_circle_precision(4)", "draw_circle(8, 8, 30, 1)"}},
        {"ellipse", {"draw_ellipse(2, 6, 29, 20, 0)"}, {"draw_ellipse_colour(0, 0, 31, 31, 255, 0, 1)"}},
        {"triangle",
         {"draw_triangle(1, 1, 30, 6, 12, 28, 0)"},
         {"draw_triangle_colour(0, 0, 31, 0, 0, 31, 0, 255, 0, 0)"}},
        {"line_width",
         {"draw_line_width(1, 3, 29, 27, 3)"},
         {"draw_line_width_colour(0, 31, 31, 0, 9, 255, 0)"}},
        {"roundrect", {"draw_roundrect(3, 3, 28, 20, 0)"}, {"draw_roundrect_ext(0, 0, 31, 31, 30, 30, 1)"}},
        {"point", {"draw_point(7, 9)", "draw_point(20, 3)"}, {"draw_point_colour(7, 9, 255)"}},
        {"healthbar",
         {"draw_healthbar(2, 2, 29, 10, 60, 0, 255, 65280, 0, 1, 1)"},
         {"draw_healthbar(0, 20, 31, 31, 10, 255, 0, 0, 1, 0, 0)"}},
        {"sprite", {"draw_sprite(0, 0, 5, 6)"}, {"draw_sprite_ext(0, 0, 4, 4, 3, 3, 45, 255, 0.5)"}},
        {"sprite_ext",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"draw_sprite_ext(0, 0, 20, 20, -2, 4, 200, 65280, 0.25)"}},
        {"sprite_stretched",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"draw_sprite_stretched_ext(0, 0, 0, 0, 31, 31, 255, 0.5)"}},
        {"sprite_tiled",
         {"draw_sprite_tiled(0, 0, 1, 2)"},
         {"draw_sprite_tiled_ext(0, 0, 3, 3, 2, 2, 255, 0.5)"}},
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
         {"draw_primitive_begin(5)", "draw_vertex_colour(0, 0, 255, 0.5)",
          "draw_vertex_colour(31, 0, 65280, 1)", "draw_vertex_colour(0, 31, 16711680, 1)",
          "draw_vertex_colour(31, 31, 0, 1)", "draw_primitive_end()"}},
        {"text", {"draw_text(2, 2, \"Hi 42\")"}, {"draw_text_transformed(0, 16, \"WW\", 2, 2, 30)"}},
        // Other state a draw's neighbours set and put back.
        {"after blend",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"gpu_set_blendmode(1)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_blendmode(0)"}},
        {"after blend_ext",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"gpu_set_blendmode_ext(2, 2)", "draw_sprite_ext(0, 0, 0, 0, 8, 8, 0, 255, 0.5)",
          "gpu_set_blendmode(0)"}},
        {"after blend off",
         {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.5)"},
         {"gpu_set_blendenable(0)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_blendenable(1)"}},
        {"after colour write",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"gpu_set_colorwriteenable(0, 1, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "gpu_set_colorwriteenable(1, 1, 1, 1)"}},
        {"after alpha test",
         {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.4)"},
         {"gpu_set_alphatestenable(1)", "gpu_set_alphatestref(200)",
          "draw_sprite_ext(0, 0, 0, 0, 5, 5, 0, 255, 0.5)", "gpu_set_alphatestenable(0)",
          "gpu_set_alphatestref(0)"}},
        {"after fog",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"gpu_set_fog(1, 255, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_fog(0, 0, 0, 1)"}},
        {"after state stack",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"gpu_push_state()", "gpu_set_blendmode(1)", "gpu_set_colorwriteenable(1, 0, 0, 1)",
          "gpu_set_texfilter(1)", "draw_sprite_stretched(0, 0, 0, 0, 31, 31)", "gpu_pop_state()"}},
        {"after filter and repeat",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"gpu_set_texfilter(1)", "gpu_set_texrepeat(1)", "draw_sprite_stretched(0, 0, 0, 0, 31, 31)",
          "gpu_set_texfilter(0)", "gpu_set_texrepeat(0)"}},
        {"after world matrix",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"matrix_set(2, matrix_build(16, 16, 0, 0, 0, 45, 2, 2, 1))", "draw_rectangle(-4, -4, 4, 4, 0)",
          "matrix_set(2, matrix_build_identity())"}},
        {"after matrix stack",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"matrix_stack_push(matrix_build(8, 8, 0, 0, 0, 90, 1, 1, 1))", "matrix_set(2, matrix_stack_top())",
          "draw_sprite(0, 0, 0, 0)", "matrix_stack_pop()", "matrix_set(2, matrix_build_identity())"}},
        {"after shader",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        // The uniforms are the shader's until set again: the draw sets each.
        {"shader",
         {"shader_set(0)", "shader_set_uniform_f(u, 0, 1, 0, 1)", "shader_set_uniform_i(ui, 0)",
          "shader_set_uniform_f_array(ua, array_create(2, 0))",
          "shader_set_uniform_i_array(uj, array_create(2, 1))", "shader_set_uniform_matrix(um)",
          "shader_set_uniform_matrix_array(un, array_create(32, 0))", "draw_rectangle(3, 4, 20, 14, 0)",
          "shader_reset()"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"after texture stage",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"shader_set(0)", "texture_set_stage(0, surface_get_texture(src))",
          "draw_rectangle(0, 0, 31, 31, 0)", "shader_reset()"}},
        {"after lights",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"draw_set_lighting(1)", "draw_light_define_ambient(255)", "draw_rectangle(0, 0, 31, 31, 0)",
          "draw_set_lighting(0)"}},
        {"after target",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"surface_set_target(spare)", "draw_clear(255)", "draw_rectangle(0, 0, 7, 7, 0)",
          "surface_reset_target()"}},
        {"after nested targets",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"surface_set_target(spare)", "draw_rectangle(0, 0, 3, 3, 0)", "surface_set_target(spare2)",
          "draw_rectangle(0, 0, 3, 3, 0)", "surface_reset_target()", "draw_rectangle(4, 4, 7, 7, 0)",
          "surface_reset_target()"}},
        // A sprite mirrored: culling left on would drop it.
        {"after cull",
         {"draw_sprite_ext(0, 0, 20, 8, -3, 2, 0, 16777215, 1)"},
         {"gpu_set_cullmode(1)", "draw_sprite_ext(0, 0, 20, 20, -4, 4, 0, 255, 1)", "gpu_set_cullmode(0)"}},
        {"after projection",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"kept = matrix_get(1)", "matrix_set(1, matrix_build_projection_ortho(8, -8, 1, 1000))",
          "draw_rectangle(-2, -2, 2, 2, 0)", "matrix_set(1, kept)"}},
        // The drawing families' other draws, each a row's draw.
        {"line", {"draw_line(2, 3, 28, 20)"}, {"draw_line_colour(0, 31, 31, 0, 255, 65280)"}},
        {"line_color", {"draw_line_color(1, 30, 30, 2, 65280, 255)"}, {"draw_line(0, 0, 31, 31)"}},
        {"line_width_color",
         {"draw_line_width_color(2, 2, 28, 20, 4, 255, 16711680)"},
         {"draw_line_width_colour(0, 31, 31, 0, 9, 255, 0)"}},
        {"arrow", {"draw_arrow(2, 2, 28, 20, 8)"}, {"draw_arrow(30, 30, 0, 0, 16)"}},
        {"button", {"draw_button(2, 2, 28, 20, 1)"}, {"draw_button(0, 0, 31, 31, 0)"}},
        {"path", {"draw_path(p, 0, 0, 1)"}, {"draw_path(p, 6, 6, 0)"}},
        {"highscore", {"draw_highscore(0, 0, 32, 32)"}, {"draw_highscore(4, 4, 20, 28)"}},
        {"circle_colour",
         {"draw_circle_colour(16, 16, 10, 255, 65280, 0)"},
         {"draw_circle_color(4, 4, 20, 0, 255, 1)"}},
        {"ellipse_color",
         {"draw_ellipse_color(3, 3, 28, 20, 255, 65280, 0)"},
         {"draw_ellipse(0, 0, 31, 31, 1)"}},
        {"rectangle_color",
         {"draw_rectangle_color(2, 2, 29, 29, 255, 65280, 16711680, 16777215, 1)"},
         {"draw_rectangle(0, 0, 31, 31, 0)"}},
        {"triangle_color",
         {"draw_triangle_color(2, 30, 16, 1, 30, 28, 255, 65280, 16711680, 0)"},
         {"draw_triangle(0, 0, 31, 0, 0, 31, 1)"}},
        {"point_color",
         {"draw_point_color(5, 5, 65280)", "draw_point_colour(9, 9, 255)"},
         {"draw_point(5, 5)"}},
        {"roundrect_colour",
         {"draw_roundrect_colour(3, 3, 28, 20, 255, 65280, 0)"},
         {"draw_roundrect_color(0, 0, 31, 31, 65280, 255, 1)"}},
        {"roundrect_colour_ext",
         {"draw_roundrect_colour_ext(3, 3, 28, 20, 12, 6, 255, 65280, 0)"},
         {"draw_roundrect_color_ext(0, 0, 31, 31, 4, 4, 65280, 255, 1)"}},
        {"clear", {"draw_clear(65280)"}, {"draw_clear_alpha(255, 0.25)"}},
        {"self", {"draw_self()"}, {"builtin.image_xscale = 3", "draw_self()", "builtin.image_xscale = 1"}},
        {"sprite_part",
         {"draw_sprite_part(0, 0, 1, 1, 2, 2, 5, 5)"},
         {"draw_sprite_pos(0, 0, 0, 0, 31, 0, 31, 31, 0, 31, 1)"}},
        {"sprite_pos",
         {"draw_sprite_pos(0, 0, 2, 3, 28, 1, 30, 29, 4, 25, 1)"},
         {"draw_sprite_part(0, 0, 0, 0, 4, 4, 10, 10)"}},
        {"surface_part",
         {"draw_surface_part(src, 2, 2, 10, 10, 3, 3)"},
         {"draw_surface_part_ext(src, 0, 0, 16, 16, 0, 0, 2, 2, 255, 0.5)"}},
        {"surface_tiled",
         {"draw_surface_tiled(src, 3, 3)"},
         {"draw_surface_tiled_ext(src, 0, 0, 0.5, 0.5, 255, 0.5)"}},
        {"surface_stretched_ext",
         {"draw_surface_stretched_ext(src, 1, 1, 30, 12, 65280, 0.75)"},
         {"draw_surface(src, 0, 0)"}},
        {"surface_copy",
         {"surface_copy(TARGET, 3, 3, src)"},
         {"surface_copy_part(TARGET, 0, 0, src, 4, 4, 8, 8)"}},
        {"text_ext",
         {"draw_text_ext(1, 1, \"Hi there\", 10, 30)"},
         {"draw_text_ext_transformed(0, 0, \"AB\", 8, 30, 2, 2, 15)"}},
        {"text_colour",
         {"draw_text_colour(2, 2, \"Hi\", 255, 65280, 16711680, 16777215, 1)"},
         {"draw_text_color(0, 0, \"WW\", 0, 0, 0, 0, 0.5)"}},
        {"text_ext_colour",
         {"draw_text_ext_colour(1, 1, \"Hi there\", 10, 30, 255, 65280, 255, 65280, 1)"},
         {"draw_text_ext_color(0, 0, \"WW\", 8, 20, 0, 0, 0, 0, 0.5)"}},
        {"text_transformed_colour",
         {"draw_text_transformed_colour(4, 4, \"Hi\", 2, 2, 10, 255, 65280, 255, 65280, 1)"},
         {"draw_text_transformed_color(0, 0, \"WW\", 1, 3, 90, 0, 0, 0, 0, 0.5)"}},
        {"text_ext_transformed_colour",
         {"draw_text_ext_transformed_colour(2, 2, \"Hi you\", 10, 40, 1.5, 1.5, 5, 255, 65280, 255, 65280, "
          "1)"},
         {"draw_text_ext_transformed_color(0, 0, \"WW\", 8, 20, 2, 2, 45, 0, 0, 0, 0, 0.5)"}},
        {"tile", {"draw_tile(0, 1, 0, 5, 5)"}, {"draw_tile(0, 3, 0, 0, 0)"}},
        {"tilemap", {"draw_tilemap(tm, 3, 3)"}, {"draw_tilemap(tm, 20, 0)"}},
        {"primitive_texture",
         {"draw_primitive_begin_texture(4, sprite_get_texture(0, 0))", "draw_vertex_texture(2, 2, 0, 0)",
          "draw_vertex_texture_colour(29, 5, 1, 0, 65280, 1)",
          "draw_vertex_texture_color(9, 27, 0, 1, 255, 1)", "draw_primitive_end()"},
         {"draw_primitive_begin_texture(5, surface_get_texture(src))", "draw_vertex_texture(0, 0, 0, 0)",
          "draw_vertex_texture(31, 0, 1, 0)", "draw_vertex_texture(0, 31, 0, 1)",
          "draw_vertex_texture(31, 31, 1, 1)", "draw_primitive_end()"}},
        {"primitive_fan",
         {"draw_primitive_begin(6)", "draw_vertex_color(16, 16, 255, 1)",
          "draw_vertex_color(30, 16, 65280, 1)", "draw_vertex_color(16, 30, 16711680, 0.5)",
          "draw_vertex_color(2, 16, 65280, 1)", "draw_primitive_end()"},
         {"draw_primitive_begin(4)", "draw_vertex(0, 0)", "draw_vertex(31, 0)", "draw_vertex(0, 31)",
          "draw_primitive_end()"}},
        {"vertex_submit", {"vertex_submit(vb, 4, -1)"}, {"vertex_submit(vc, 5, sprite_get_texture(0, 0))"}},
        {"particles", {"part_system_drawit(ps)"}, {"part_system_drawit(pq)"}},
        {"skeleton",
         {"draw_skeleton(1, \"idle\", \"default\", 0, 16, 16, 1, 1, 0, 16777215, 1)"},
         {"draw_skeleton_time(1, \"idle\", \"default\", 0, 8, 8, 2, 2, 45, 255, 0.5)"}},
        {"skeleton_collision",
         {"draw_skeleton_collision(1, \"idle\", 0, 16, 16, 1, 1, 0, 65280)"},
         {"draw_skeleton_instance(builtin.id, \"idle\", \"default\", 0, 8, 8, 2, 2, 45, 255, 0.5)"}},
        {"flush",
         {"draw_rectangle(3, 4, 20, 14, 0)", "draw_flush()"},
         {"draw_sprite(0, 0, 0, 0)", "draw_texture_flush()", "texture_flush(0)", "draw_sprite(0, 0, 8, 8)"}},
        // A flush of every texture, and of a surface's: the surface keeps
        // its pixels, which are nowhere else.
        {"after flushes",
         {"draw_surface(src, 5, 5)"},
         {"draw_sprite(0, 0, 0, 0)", "draw_texture_flush()", "texture_flush(int64(surface_get_texture(src)))",
          "draw_surface(src, 8, 8)"}},
        // More state a draw's neighbours set and put back.
        {"after depth",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"kt = gpu_get_ztestenable()", "kw = gpu_get_zwriteenable()", "kf = gpu_get_zfunc()",
          "gpu_set_ztestenable(1)", "gpu_set_zwriteenable(1)", "gpu_set_zfunc(2)",
          "draw_rectangle(0, 0, 31, 31, 0)", "gpu_set_ztestenable(kt)", "gpu_set_zwriteenable(kw)",
          "gpu_set_zfunc(kf)"}},
        {"after separate alpha",
         {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.5)"},
         {"gpu_set_blendmode_ext_sepalpha(2, 2, 5, 6)", "draw_rectangle(0, 0, 31, 31, 0)",
          "gpu_set_blendmode(0)"}},
        {"after colour write spelling",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"gpu_set_colourwriteenable(1, 0, 0, 0)", "draw_rectangle(0, 0, 31, 31, 0)",
          "gpu_set_colourwriteenable(1, 1, 1, 1)"}},
        {"after mipmaps",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"m1 = gpu_get_tex_mip_enable()", "m2 = gpu_get_tex_mip_filter()", "m3 = gpu_get_tex_mip_bias()",
          "m4 = gpu_get_tex_min_mip()", "m5 = gpu_get_tex_max_mip()", "m6 = gpu_get_tex_max_aniso()",
          "gpu_set_tex_mip_enable(1)", "gpu_set_tex_mip_filter(2)", "gpu_set_tex_mip_bias(2)",
          "gpu_set_tex_min_mip(1)", "gpu_set_tex_max_mip(2)", "gpu_set_tex_max_aniso(8)",
          "draw_sprite_stretched(0, 0, 0, 0, 3, 3)", "gpu_set_tex_mip_enable(m1)",
          "gpu_set_tex_mip_filter(m2)", "gpu_set_tex_mip_bias(m3)", "gpu_set_tex_min_mip(m4)",
          "gpu_set_tex_max_mip(m5)", "gpu_set_tex_max_aniso(m6)"}},
        // Every sampler setter on stage 0, the one sprites draw from.
        {"after sampler stage",
         {"draw_sprite_stretched(0, 0, 2, 2, 27, 13)"},
         {"e1 = gpu_get_tex_mip_enable_ext(0)",
          "e2 = gpu_get_tex_mip_filter_ext(0)",
          "e3 = gpu_get_tex_mip_bias_ext(0)",
          "e4 = gpu_get_tex_min_mip_ext(0)",
          "e5 = gpu_get_tex_max_mip_ext(0)",
          "e6 = gpu_get_tex_max_aniso_ext(0)",
          "gpu_set_tex_filter(1)",
          "gpu_set_tex_repeat(1)",
          "draw_sprite_stretched(0, 0, 0, 0, 31, 31)",
          "gpu_set_tex_filter(0)",
          "gpu_set_tex_repeat(0)",
          "gpu_set_texfilter_ext(0, 1)",
          "gpu_set_texrepeat_ext(0, 1)",
          "gpu_set_tex_mip_enable_ext(0, 1)",
          "gpu_set_tex_mip_filter_ext(0, 2)",
          "gpu_set_tex_mip_bias_ext(0, 1)",
          "gpu_set_tex_min_mip_ext(0, 1)",
          "gpu_set_tex_max_mip_ext(0, 2)",
          "gpu_set_tex_max_aniso_ext(0, 4)",
          "draw_sprite_tiled_ext(0, 0, 1, 1, 3, 3, 255, 1)",
          "gpu_set_tex_filter_ext(0, 0)",
          "gpu_set_tex_repeat_ext(0, 0)",
          "gpu_set_tex_mip_enable_ext(0, e1)",
          "gpu_set_tex_mip_filter_ext(0, e2)",
          "gpu_set_tex_mip_bias_ext(0, e3)",
          "gpu_set_tex_min_mip_ext(0, e4)",
          "gpu_set_tex_max_mip_ext(0, e5)",
          "gpu_set_tex_max_aniso_ext(0, e6)"}},
        {"after state object",
         {"draw_sprite_ext(0, 0, 4, 4, 5, 5, 0, 16777215, 0.5)"},
         {"kept = gpu_get_state()", "gpu_set_blendmode(1)", "gpu_set_colourwriteenable(1, 0, 1, 1)",
          "gpu_set_texrepeat(1)", "draw_sprite_tiled(0, 0, 0, 0)", "gpu_set_state(kept)"}},
        {"after uniforms",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "shader_set_uniform_i(ui, 1)",
          "shader_set_uniform_f_array(ua, array_create(2, 0.25))",
          "shader_set_uniform_i_array(uj, array_create(2, 1))", "shader_set_uniform_matrix(um)",
          "shader_set_uniform_matrix_array(un, array_create(32, 0.5))", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"shader uniforms",
         {"shader_set(0)", "shader_set_uniform_f(u, 0, 1, 0.5, 1)", "shader_set_uniform_i(ui, 1)",
          "shader_set_uniform_f_array(ua, array_create(2, 0.75))",
          "shader_set_uniform_i_array(uj, array_create(2, 1))", "shader_set_uniform_matrix(um)",
          "shader_set_uniform_matrix_array(un, array_create(32, 0.25))", "draw_rectangle(3, 4, 20, 14, 0)",
          "shader_reset()"},
         {"shader_set(0)", "shader_set_uniform_f(u, 1, 0, 0, 1)", "shader_set_uniform_i(ui, 0)",
          "shader_set_uniform_f_array(ua, array_create(2, 0.25))",
          "shader_set_uniform_i_array(uj, array_create(2, 0))",
          "matrix_set(2, matrix_build(3, 3, 0, 0, 0, 0, 1, 1, 1))", "shader_set_uniform_matrix(um)",
          "matrix_set(2, matrix_build_identity())",
          "shader_set_uniform_matrix_array(un, array_create(32, 0.5))", "draw_rectangle(0, 0, 31, 31, 0)",
          "shader_reset()"}},
        {"after corner id",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"shader_enable_corner_id(1)", "draw_rectangle(0, 0, 31, 31, 0)", "shader_enable_corner_id(0)"}},
        {"after target ext",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"surface_set_target_ext(0, spare)", "draw_rectangle(0, 0, 7, 7, 0)", "surface_reset_target()"}},
        {"after depth disabled",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"surface_depth_disable(1)", "d = surface_create(8, 8)", "surface_set_target(d)",
          "draw_rectangle(0, 0, 7, 7, 0)", "surface_reset_target()", "surface_free(d)",
          "surface_depth_disable(0)"}},
        {"after matrix stack set",
         {"draw_sprite_ext(0, 0, 8, 8, 3, 2, 30, 16777215, 1)"},
         {"matrix_stack_set(matrix_build(8, 8, 0, 0, 0, 90, 1, 1, 1))", "matrix_set(2, matrix_stack_top())",
          "draw_sprite(0, 0, 0, 0)", "matrix_stack_clear()", "matrix_set(2, matrix_build_identity())"}},
        {"after view",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"kv = matrix_get(0)", "matrix_set(0, matrix_build_lookat(5, 5, -10, 5, 5, 0, 0, 1, 0))",
          "draw_rectangle(0, 0, 7, 7, 0)", "matrix_set(0, kv)"}},
        {"after light sources",
         {"draw_rectangle(3, 4, 20, 14, 0)"},
         {"draw_set_lighting(1)", "draw_light_define_direction(1, 0, 0, 1, 255)",
          "draw_light_define_point(2, 16, 16, 0, 20, 65280)", "draw_light_enable(1, 1)",
          "draw_light_enable(2, 1)", "draw_rectangle(0, 0, 31, 31, 0)", "draw_light_enable(1, 0)",
          "draw_light_enable(2, 0)", "draw_set_lighting(0)"}},
    };
}

// What each draw lands on: half covered grey, so that a blend, a colour
// mask or an alpha left behind shows in the pixels.
const char* const kClear = "draw_clear_alpha(8421504, 0.5)";

// One scenario into surface s: the statements, each draw after the setup.
std::vector<std::string> Into(const std::string& surface,
                              const std::vector<std::vector<std::string>>& steps) {
    // The surface argument is the name of a script variable, not a handle: the same text creates
    // the surface, targets it and later names it to Hash. A new surface has no defined pixels, so
    // the clear must come before anything is drawn or hashed. The 32 x 32 size is tied to the 4096
    // bytes that Hash reads, and has to change together with it.
    std::vector<std::string> out = {surface + " = surface_create(32, 32)",
                                    "surface_set_target(" + surface + ")", kClear};
    // The steps share one surface and one target, with no reset between them, so state left by
    // step k is still in force when step k + 1 draws.
    for (size_t k = 0; k < steps.size(); ++k) {
        // Wipes the pixels of the step before but not its state. The hash therefore shows the last
        // step alone, and {other, draw} can be compared with {draw}: if the two differ, something
        // other than the earlier pixels was carried over. The first step needs no clear here
        // because the opening statements have done it.
        if (k > 0) out.push_back(kClear);
        // The setup comes before the step's own statements, so a step may override it, as the
        // circle row does. It holds drawing state of the game's own and nothing of the GPU,
        // shaders, matrices or lights: setting those here would cover up the very leaks the rows
        // look for. It sets the colour under both spellings because each is a registered name to
        // be called; the later value, 3381759, is the one in force.
        out.insert(out.end(), kSetup.begin(), kSetup.end());
        // Taken by value because the placeholder is replaced in the text below, while the row's
        // own statements are used again for other surfaces.
        for (std::string statement : steps[k]) {
            // Puts the surface's variable name in place of the six letters of TARGET, so
            // "surface_copy(TARGET, 3, 3, src)" becomes "surface_copy(s, 3, 3, src)" for surface s
            // and names t when the same row is drawn into t. The search starts again from the
            // front after each replacement, so a surface name that itself contained TARGET would
            // make the loop run forever.
            for (size_t at; (at = statement.find("TARGET")) != std::string::npos;)
                statement.replace(at, 6, surface);
            // A step with no statements adds nothing here, which is how the "empty" surface ends
            // up with just the clear and the setup.
            out.push_back(statement);
        }
    }
    // Undoes the surface_set_target at the top, so one scenario does not begin inside the target
    // of the last, and the surface is no longer being drawn on when Hash reads it.
    out.push_back("surface_reset_target()");
    return out;
}

// Must follow the Into that made the surface. The label and the MD5 are shown as two lines one
// after the other, and RunDrawState pairs them by that position, so nothing may be shown between
// them. The 4096 bytes are 32 x 32 pixels of 4 bytes, the full size of the buffer kMade creates;
// each read starts at offset 0 and overwrites the one before. Freeing the surface last lets the
// next scenario reuse the variable name for a new one.
std::vector<std::string> Hash(const std::string& label, const std::string& surface) {
    return {"buffer_get_surface(pixels, " + surface + ", 0)", "show \"" + label + "\"",
            "show buffer_md5(pixels, 0, 4096)", "surface_free(" + surface + ")"};
}

// An 8 x 4 page: sprite 0, 4 x 4 opaque pixels of four colours with one
// corner half covered, then tileset 0's four 2 x 2 tiles (green, blue,
// yellow, white).
std::string DrawStatePage() {
    // Each number is one pixel with alpha in the top byte and red in the lowest: 4278190335 is
    // 0xFF0000FF, opaque red, then come green, blue and white. The rows are shifted against each
    // other, so a flipped, turned or offset sprite gives other pixels. The last entry, 2164260863,
    // is 0x80FFFFFF: white at alpha 128, the half covered corner at x 3, y 3.
    const unsigned sprite[16] = {4278190335u, 4278255360u, 4294901760u, 4294967295u, 4278255360u, 4294901760u,
                                 4294967295u, 4278190335u, 4294901760u, 4294967295u, 4278190335u, 4278255360u,
                                 4294967295u, 4278190335u, 4278255360u, 2164260863u};
    // One colour for each 2 x 2 tile, indexed by tile row and then tile column, in the same byte
    // order as the sprite's pixels: 0xFFFF0000 is blue and 0xFF00FFFF yellow.
    const unsigned tiles[2][2] = {{0xFF00FF00u, 0xFFFF0000u}, {0xFF00FFFFu, 0xFFFFFFFFu}};
    std::string pixels;
    // Writes the page row by row, 32 numbers in all, as the 8 x 4 size in the chunk requires.
    // Columns 0 to 3 come from the sprite and 4 to 7 from the tiles, where halving picks the tile:
    // x 6, y 1 reads tiles[0][1], blue, and x 5, y 3 reads tiles[1][0], yellow. The test on an
    // empty string leaves the comma off the first number, since the list is JSON.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pixels += std::string(pixels.empty() ? "" : ", ") +
                      std::to_string(x < 4 ? sprite[y * 4 + x] : tiles[y / 2][(x - 4) / 2]);
    // The positions in these lists are the numbers the rows use: page entry 0 is the sprite's
    // frame and entry 1 the tileset; "spr" is sprite 0 and "spr_box" sprite 1. Putting a new entry
    // in front would shift them. The text ends in a comma because the shader chunk is joined on
    // after it.
    return R"(
  {"id": "TPAG", "entries": [{"sourceX": 0, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0},
     {"sourceX": 4, "sourceY": 0, "sourceWidth": 4, "sourceHeight": 4, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 8, "height": 4, "pixels": [)" +
           pixels + R"(]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 1, "tilesetFormat": 2, "tileWidth": 2,
     "tileHeight": 2, "columns": 2, "framesPerTile": 1, "tileCount": 4, "tiles": [0, 1, 2, 3]}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
     "frames": [0]}, {"name": "spr_box", "width": 16, "height": 16,
     "skeleton": {"json": "box.json", "atlas": "box.atlas", "pages": ["box.png"]}}]},)";
}

// What the rows draw from, made before them.
const std::vector<std::string> kMade = {
    "pixels = buffer_create(4096, 0, 1)",
    "u = shader_get_uniform(0, \"paint\")",
    "ui = shader_get_uniform(0, \"pick\")",
    "ua = shader_get_uniform(0, \"tints\")",
    "uj = shader_get_uniform(0, \"picks\")",
    "um = shader_get_uniform(0, \"warp\")",
    "un = shader_get_uniform(0, \"warps\")",
    "spare = surface_create(8, 8)",
    "spare2 = surface_create(8, 8)",
    "src = surface_create(16, 16)",
    "surface_set_target(src)",
    "draw_clear(16744512)",
    "draw_set_colour(255)",
    "draw_rectangle(4, 4, 11, 11, 0)",
    "surface_reset_target()",
    "p = path_add()",
    "path_add_point(p, 2, 2, 100)",
    "path_add_point(p, 28, 6, 100)",
    "path_add_point(p, 10, 26, 100)",
    "tl = layer_create(10, \"tiles\")",
    "tm = layer_tilemap_create(tl, 0, 0, 0, 4, 3)",
    "tilemap_set(tm, 1, 0, 0)",
    "tilemap_set(tm, 2, 1, 0)",
    "tilemap_set(tm, 3, 2, 1)",
    "tilemap_set(tm, 1, 3, 2)",
    "vertex_format_begin()",
    "vertex_format_add_position()",
    "vertex_format_add_colour()",
    "vertex_format_add_texcoord()",
    "fmt = vertex_format_end()",
    "vb = vertex_create_buffer()",
    "vertex_begin(vb, fmt)",
    "vertex_position(vb, 2, 2)",
    "vertex_colour(vb, 255, 1)",
    "vertex_texcoord(vb, 0, 0)",
    "vertex_position(vb, 29, 6)",
    "vertex_colour(vb, 65280, 1)",
    "vertex_texcoord(vb, 1, 0)",
    "vertex_position(vb, 8, 27)",
    "vertex_colour(vb, 16711680, 0.5)",
    "vertex_texcoord(vb, 0, 1)",
    "vertex_end(vb)",
    "vc = vertex_create_buffer()",
    "vertex_begin(vc, fmt)",
    "vertex_position(vc, 0, 0)",
    "vertex_colour(vc, 16777215, 1)",
    "vertex_texcoord(vc, 0, 0)",
    "vertex_position(vc, 31, 0)",
    "vertex_colour(vc, 16777215, 1)",
    "vertex_texcoord(vc, 1, 0)",
    "vertex_position(vc, 0, 31)",
    "vertex_colour(vc, 16777215, 0.5)",
    "vertex_texcoord(vc, 0, 1)",
    "vertex_position(vc, 31, 31)",
    "vertex_colour(vc, 255, 1)",
    "vertex_texcoord(vc, 1, 1)",
    "vertex_end(vc)",
    "pt = part_type_create()",
    "part_type_shape(pt, 0)",
    "part_type_size(pt, 0.25, 0.25, 0, 0)",
    "part_type_colour1(pt, 65280)",
    "ps = part_system_create()",
    "part_system_automatic_draw(ps, 0)",
    "part_particles_create(ps, 16, 16, pt, 1)",
    "pq = part_system_create()",
    "part_system_automatic_draw(pq, 0)",
    "part_particles_create(pq, 6, 6, pt, 1)",
    "builtin.sprite_index = 0",
    "builtin.x = 12",
    "builtin.y = 10",
};

// Every registered built-in of the drawing families has one rule, every rule
// names a registered built-in, and the table above calls each Draw, sets and
// puts back each State, and the setup sets each Kept.
TEST(DrawStateGame, EveryDrawingBuiltinIsClassifiedAndEachDrawHasARow) {
    assemblygame::GameDirectory dir("draw-state-names");
    std::string output;
    // The names are those of a running registry, not a list kept by hand, so a built-in added to
    // it reaches the checks below without a change here. The output is kept to explain a listing
    // that comes back too short.
    const std::vector<std::string> names = registeredbuiltins::Names(dir.Path(), &output);
    // Some 2,400 built-ins: a listing that lost them would pass.
    ASSERT_GT(names.size(), 2000u) << output;
    // The names each part of the table calls.
    const auto called = [](const std::vector<std::string>& statements, std::set<std::string>* into) {
        // Looks at each opening bracket, so nested calls are counted as well as outer ones:
        // "matrix_set(2, matrix_build_identity())" gives matrix_set and matrix_build_identity. A
        // statement without a bracket, such as "builtin.image_xscale = 3", gives nothing. Moving
        // on by one after each find keeps the search from stopping at the same bracket.
        for (const std::string& statement : statements)
            for (size_t at = 0; (at = statement.find('(', at)) != std::string::npos; ++at) {
                size_t start = at;
                // Walks back from the bracket over letters, digits and underscores to the start of
                // the name. It stops at the beginning of the statement, or at a blank, an equals
                // sign or another bracket, so "kept = matrix_get(1)" yields matrix_get and not the
                // variable. The cast is needed because isalnum is undefined for a negative char.
                while (start > 0 && (std::isalnum(static_cast<unsigned char>(statement[start - 1])) ||
                                     statement[start - 1] == '_'))
                    --start;
                into->insert(statement.substr(start, at - start));
            }
    };
    // Sets, because a name is called by many rows and the checks just ask whether it is called at
    // all.
    std::set<std::string> drawn, setAndPutBack, setup;
    for (const drawstate::Row& row : drawstate::Rows()) {
        // A Draw counts as covered from either list of a row, so both go into drawn. A State
        // counts from the other list alone, since those are the statements that run ahead of a
        // different draw; the uniforms set inside the draw of the "shader" row would not be enough
        // by themselves.
        called(row.draw, &drawn);
        called(row.other, &drawn);
        called(row.other, &setAndPutBack);
    }
    called(drawstate::kSetup, &setup);
    // Counts the registered names each token of the rules matches. It is keyed by the token's
    // text, so the same token written in two rules would share one count.
    std::map<std::string, int> tokenUses;
    size_t inFamilies = 0;
    for (const std::string& name : names) {
        // Runs ahead of the family filter, so tokens are counted against the whole registry. A
        // wildcard such as gpu_set_* gains one for each name it covers, a whole name at most one
        // for each time it is listed.
        for (const drawstateclasses::Rule& rule : drawstateclasses::Rules())
            for (const std::string& token : drawstateclasses::Tokens(rule.names))
                if (drawstateclasses::Matches(token, name)) ++tokenUses[token];
        // Names outside the families are none of this test's concern: part_system_create is passed
        // over, while part_system_drawit is kept because it begins with part_system_draw.
        if (!drawstateclasses::InFamilies(name)) continue;
        ++inFamilies;
        const std::vector<const drawstateclasses::Rule*> rules = drawstateclasses::RulesFor(name);
        // None means an unclassified built-in, more than one an ambiguous one, for instance when a
        // wildcard also covers a name listed elsewhere. Going on to the next name avoids reading
        // rules[0] of an empty list and lets one run report each bad name.
        if (rules.size() != 1) {
            ADD_FAILURE() << name << " matches " << rules.size() << " rules of DrawStateClasses.h";
            continue;
        }
        switch (rules[0]->kind) {
        case drawstateclasses::Kind::Draw:
            EXPECT_TRUE(drawn.count(name)) << name << " draws but no row calls it";
            break;
        case drawstateclasses::Kind::State:
            // Passes once some row's other statements call the name. That the state is really put
            // back shows in the pixels, when the "after" and "elsewhere" hashes of that row are
            // compared with "alone".
            EXPECT_TRUE(setAndPutBack.count(name))
                << name << " sets state but no row sets it and puts it back";
            break;
        case drawstateclasses::Kind::Kept:
            EXPECT_TRUE(setup.count(name)) << name << " is the game's state but the setup does not set it";
            break;
        case drawstateclasses::Kind::Apart:
            break;
        }
    }
    // The check in the other direction: it catches a misspelt or removed name in the rules, which
    // the loop over the registry cannot see. Indexing the map creates a missing token with a count
    // of 0, so a token that matched nothing fails here instead of being passed over.
    for (const drawstateclasses::Rule& rule : drawstateclasses::Rules())
        for (const std::string& token : drawstateclasses::Tokens(rule.names))
            EXPECT_GT(tokenUses[token], 0) << token << " names no registered built-in";
    std::printf("%zu built-ins, %zu of the drawing families, %zu rows\n", names.size(), inFamilies,
                drawstate::Rows().size());
}

// What one run of the game gave. When noGl is set, the hashes are empty and mean nothing, so it
// has to be checked before they are read. The output is kept to be quoted in failures.
struct DrawStateRun {
    bool noGl = false;
    std::string output;
    // The MD5 of each surface by its label ("<row> alone", ...; "empty").
    std::map<std::string, std::string> hashes;
};

// One game drawing the rows in the order given, run by the shipped runner.
DrawStateRun RunDrawState(const std::string& name, const std::vector<Row>& rows) {
    assemblygame::GameDirectory dir(name);
    // Paints u, changed by each of its other uniforms.
    std::ofstream(dir.Path() / "flat.shader") << R"(// @vertex
void main() {
    gl_Position = qv_Matrices[4] * vec4(inPosition, 1.0);
}
// @fragment
uniform vec4 paint;
uniform int pick;
uniform float tints[2];
uniform int picks[2];
uniform mat4 warp;
uniform mat4 warps[2];
out vec4 outColour;
void main() {
    vec4 c = paint;
    c.r = mix(c.r, tints[1], float(pick));
    c.g = c.g * (0.5 + 0.5 * float(picks[1]));
    c.b = clamp(c.b + 0.05 * warp[3][0] + 0.25 * warps[1][2][1], 0.0, 1.0);
    outColour = c;
}
)";
    // Sprite 1 in the SPRT chunk refers to box.json, box.atlas and box.png by name, so the
    // skeleton's files are written into the game's directory before the game is run.
    skeletonfiles::WriteBox(dir.Path());
    // Starts from a copy of kMade because the later statements use its variables: Hash needs
    // pixels, and the rows need src, u, tm, vb and the others. Putting any scenario ahead of it
    // would use them before they exist.
    std::vector<std::string> statements = kMade;
    const auto add = [&statements](const std::vector<std::string>& more) {
        statements.insert(statements.end(), more.begin(), more.end());
    };
    // The pixels of a cleared surface: a row that draws nothing says so.
    add(Into("empty", {{}}));
    // The label is the one without a blank in it, and the reading of the output below names it
    // specially for that reason.
    add(Hash("empty", "empty"));
    // The rows run one after another in a single game, so state lost by one row can also reach the
    // "alone" drawing of the next. The four scenarios reuse the variable s, which works because
    // each Hash frees the surface before the next Into creates one.
    for (const Row& row : rows) {
        const std::string label = row.name;
        add(Into("s", {row.draw}));
        add(Hash(label + " alone", "s"));
        // The same draw before itself: this catches a draw that changes state it also reads, which
        // a different draw in front might not show.
        add(Into("s", {row.draw, row.draw}));
        add(Hash(label + " twice", "s"));
        // The other draw comes first on the same surface, and the clear between the two steps
        // removes its pixels. A hash unlike "alone" therefore points to state or waiting vertices
        // carried across.
        add(Into("s", {row.other, row.draw}));
        add(Hash(label + " after", "s"));
        // Another target: the other draw into one surface, then this draw
        // into another, in the same frame.
        add(Into("t", {row.other}));
        // Here the target changes between the two draws, so vertices still waiting for t, or a
        // viewport or projection kept from it, would show in s. Surface t is freed after s is
        // drawn, so both exist during the draw. The pixels of t are not hashed.
        add(Into("s", {row.draw}));
        statements.push_back("surface_free(t)");
        add(Hash(label + " elsewhere", "s"));
    }
    assemblygame::RunOptions options;
    options.environment = assemblygame::GlEnvironment();
    // The sole shader listed, so it is the shader 0 of the rows; both stages are read from one
    // file. Each uniform moves the colour, so a lost value shows. In "shader uniforms" the draw
    // paints (0, 1, 0.5) with pick 1, tints 0.75, picks 1 and warps 0.25: red becomes 0.75, green
    // stays 1, and blue is 0.5 + 0.25 * 0.25 = 0.5625 before the term of warp is added. An array
    // of 32 numbers fills the two 4 x 4 matrices of warps.
    options.chunks = DrawStatePage() +
                     R"({"id": "SHDR", "shaders": [{"name": "sh_flat", "vertex": "flat.shader",
     "fragment": "flat.shader", "attributes": ["inPosition", "inColour"]}]},)";
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements, options);
    DrawStateRun out;
    out.output = run.output;
    // Tested before the checks on how the run ended, so a machine that cannot give an OpenGL
    // context leads to a skipped test and not a failed one.
    if (assemblygame::NoGlContext(run)) {
        out.noGl = true;
        return out;
    }
    assemblygame::ExpectOrderlyEnd(run, false);
    // A script that stopped part way would leave later labels without hashes; this says so
    // directly. It does not end the function, so the hashes shown up to then are still collected.
    // The output is cut at 20000 characters to keep the message readable.
    EXPECT_NE(run.output.find("\nend\n"), std::string::npos) << run.output.substr(0, 20000);
    // Takes a label line and the line after it as a pair. A label is "empty" or has a blank in it,
    // while an MD5 in hex has none, so a hash is not mistaken for a label. Some other line with a
    // blank may be filed too, but no lookup asks for it. Writing the bound as k + 1 < size also
    // covers a run with no lines, where size minus one would wrap round.
    for (size_t k = 0; k + 1 < run.lines.size(); ++k)
        if (run.lines[k] == "empty" || run.lines[k].find(' ') != std::string::npos)
            out.hashes.emplace(run.lines[k], run.lines[k + 1]);
    return out;
}

// The rows in the table's order, then in the reverse order: a row's pixels
// alone must not depend on the rows drawn before it either.
TEST(DrawStateGame, EveryDrawGivesItsPixelsAloneTwiceAfterAnotherAndOnAnotherTarget) {
    const std::vector<Row> rows = Rows();
    const std::vector<Row> reversed(rows.rbegin(), rows.rend());
    // The two orders are separate runs in directories of their own, so nothing carries over from
    // one to the other. The second is started after the check for a context, which spares a run
    // that could not draw.
    const DrawStateRun forward = RunDrawState("draw-state", rows);
    if (forward.noGl) GTEST_SKIP() << "no OpenGL context here\n" << forward.output;
    const DrawStateRun backward = RunDrawState("draw-state-reversed", reversed);
    for (const DrawStateRun* run : {&forward, &backward}) {
        SCOPED_TRACE(run == &forward ? "in the table's order" : "in the reverse order");
        // A copy, because run is const and operator[] adds an empty string for a missing label. A
        // missing "twice" then reads as "" and fails against the 32 digits of "alone".
        auto hashes = run->hashes;
        ASSERT_TRUE(hashes.count("empty")) << run->output.substr(0, 20000);
        for (const Row& row : rows) {
            const std::string name = row.name;
            SCOPED_TRACE(name);
            const std::string alone = hashes[name + " alone"];
            // An MD5 is 32 hex digits. Without this, a row whose hashes were all missing would
            // compare empty strings with each other and pass. It ends the whole test, since
            // missing output makes the later rows doubtful too.
            ASSERT_EQ(alone.size(), 32u) << run->output.substr(0, 20000);
            // A draw that leaves the cleared surface as it was would give equal hashes in all four
            // scenarios and prove nothing. This catches such a row, for instance one whose shape
            // falls outside the surface.
            EXPECT_NE(alone, hashes["empty"]) << "draws nothing";
            EXPECT_EQ(hashes[name + " twice"], alone) << "drawn twice";
            EXPECT_EQ(hashes[name + " after"], alone) << "drawn after another of its kind";
            EXPECT_EQ(hashes[name + " elsewhere"], alone) << "drawn after another on another target";
        }
    }
    // Compares the two runs with each other. A leak from an earlier row could change all four
    // scenarios of a row alike and pass the checks above; in the reverse order different rows come
    // before it, so its pixels would differ. Comparing "alone" is enough, as the other three are
    // held to it within each run.
    for (const Row& row : rows) {
        const std::string label = std::string(row.name) + " alone";
        // Uses count and at because both runs are const. Two missing hashes would compare as equal
        // empty strings, but the length check above has already ended the test in that case.
        EXPECT_EQ(backward.hashes.count(label) ? backward.hashes.at(label) : "",
                  forward.hashes.count(label) ? forward.hashes.at(label) : "")
            << row.name << " drawn after other rows";
    }
}

} // namespace drawstate
