// What each registered built-in of the drawing families (the names under
// kDrawFamilies) does to the next draw: DrawStateGame checks this against
// the registry of a running game. Every such built-in matches one rule,
// every rule names some built-in, a Draw is called by a row of the game's
// table, a State is set (and put back) by the other draw of some row, and a
// Kept is in the setup run before every draw. A new built-in of these
// families fails the check until it is given a rule here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drawstateclasses {

enum class Kind {
    Draw,  // puts pixels on the target
    State, // sets state a later draw reads, which its caller puts back
    Kept,  // state the game sets before each draw; the setup sets it
    Apart, // draws nothing and sets nothing a draw reads
};

struct Rule {
    // Names separated by blanks: whole names, or prefixes ending in '*'.
    const char* names;
    Kind kind;
    const char* why;
};

inline const std::vector<std::string_view>& DrawFamilies() {
    static const std::vector<std::string_view> families = {
        "draw_", "gpu_", "shader_", "matrix_", "surface_", "texture_", "vertex_", "part_system_draw"};
    return families;
}

inline const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"draw_arrow draw_button draw_circle draw_circle_color draw_circle_colour draw_clear "
         "draw_clear_alpha "
         "draw_ellipse draw_ellipse_color draw_ellipse_colour draw_healthbar draw_highscore draw_line "
         "draw_line_color draw_line_colour draw_line_width draw_line_width_color draw_line_width_colour "
         "draw_path "
         "draw_point draw_point_color draw_point_colour draw_rectangle draw_rectangle_color "
         "draw_rectangle_colour "
         "draw_roundrect draw_roundrect_color draw_roundrect_color_ext draw_roundrect_colour "
         "draw_roundrect_colour_ext draw_roundrect_ext draw_triangle draw_triangle_color "
         "draw_triangle_colour",
         Kind::Draw, "shapes"},
        {"draw_self draw_sprite* draw_surface* draw_tile draw_tilemap draw_skeleton draw_skeleton_time "
         "draw_skeleton_instance draw_skeleton_collision surface_copy surface_copy_part",
         Kind::Draw, "images"},
        {"draw_text draw_text_*", Kind::Draw, "text"},
        {"draw_primitive_begin draw_primitive_begin_texture draw_primitive_end draw_vertex draw_vertex_color "
         "draw_vertex_colour draw_vertex_texture draw_vertex_texture_color draw_vertex_texture_colour "
         "vertex_submit "
         "part_system_drawit",
         Kind::Draw, "vertices the game gives, and particles"},
        {"draw_flush draw_texture_flush texture_flush", Kind::Draw, "sends the waiting vertices or textures"},
        {"gpu_set_* gpu_push_state gpu_pop_state", Kind::State, "the GPU state and its stack"},
        {"shader_set shader_reset shader_set_uniform_* shader_enable_corner_id", Kind::State,
         "the shader and its uniforms"},
        {"matrix_set matrix_stack_push matrix_stack_pop matrix_stack_set matrix_stack_clear", Kind::State,
         "the matrices and their stack"},
        {"surface_set_target surface_set_target_ext surface_reset_target surface_depth_disable", Kind::State,
         "the target and the depth of surfaces made"},
        {"texture_set_stage", Kind::State, "a shader's sampler"},
        {"draw_set_lighting draw_light_define_ambient draw_light_define_direction draw_light_define_point "
         "draw_light_enable",
         Kind::State, "the lights"},
        {"draw_set_alpha draw_set_color draw_set_colour draw_set_circle_precision draw_set_font "
         "draw_set_halign "
         "draw_set_valign",
         Kind::Kept, "the game's own drawing state, which draws are meant to read"},
        {"draw_enable_drawevent", Kind::Apart,
         "whether draw events run; a draw called by the game draws as before"},
        {"draw_enable_swf_aa draw_set_swf_aa_level draw_enable_skeleton_blendmodes", Kind::Apart,
         "how vector and skeletal sprites are drawn: the game's choice, as the colour is"},
        {"draw_get_* draw_getpixel draw_getpixel_ext draw_light_get draw_light_get_ambient gpu_get_* "
         "matrix_get matrix_stack_top matrix_stack_is_empty shader_current shader_get_* shader_is_compiled "
         "surface_exists surface_get_* surface_getpixel surface_getpixel_ext texture_get_* texture_is_ready "
         "vertex_get_*",
         Kind::Apart, "reads"},
        {"matrix_build* matrix_multiply matrix_transform_vertex", Kind::Apart,
         "computes a matrix or a point"},
        {"surface_create surface_create_ext surface_free surface_resize surface_save surface_save_part",
         Kind::Apart, "makes, sizes, frees or saves a surface"},
        {"vertex_argb vertex_begin vertex_color vertex_colour vertex_create_buffer* vertex_delete_buffer "
         "vertex_end "
         "vertex_float* vertex_format_* vertex_freeze vertex_normal vertex_position vertex_position_3d "
         "vertex_texcoord vertex_ubyte4",
         Kind::Apart, "builds a vertex buffer or format; vertex_submit draws it"},
        {"texture_debug_messages texture_global_scale texture_prefetch texture_preload texture_set_priority",
         Kind::Apart, "texture loading and logging"},
        {"part_system_draw_order", Kind::Apart,
         "the order a system's particles are drawn in; the system keeps it"},
    };
    return rules;
}

inline std::vector<std::string> Tokens(const char* names) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = names;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return out;
}

inline bool Matches(const std::string& token, const std::string& name) {
    if (token.back() == '*') return name.compare(0, token.size() - 1, token, 0, token.size() - 1) == 0;
    return name == token;
}

inline bool InFamilies(const std::string& name) {
    for (std::string_view family : DrawFamilies())
        if (name.compare(0, family.size(), family) == 0) return true;
    return false;
}

// The rules the name matches (one, when the table is sound).
inline std::vector<const Rule*> RulesFor(const std::string& name) {
    std::vector<const Rule*> out;
    for (const Rule& rule : Rules())
        for (const std::string& token : Tokens(rule.names))
            if (Matches(token, name)) {
                out.push_back(&rule);
                break;
            }
    return out;
}

} // namespace drawstateclasses
