#include "module/GameVariables.h"

namespace game {

namespace {

// Own variables have the ids 100000 + position preset; built-ins -1.
CompiledNameRecord g_variableNames[] = {
    {"loggedin", 100000},
    {"title", 100001},
    {"start", 100002},
    {"music_volume", 100003},
    {"Deaths", 100004},
    {"grid", 100005},
    {"wavesurf", 100006},
    {"fadein", 100007},
    {"vsp", 100008},
    {"optsel", 100009},
    {"text", 100010},
    {"timer", 100011},
    {"finalflash", 100012},
    {"music", 100013},
    {"basey", 100014},
    {"woosh", 100015},
    {"item", 100016},
    {"despawn", 100017},
    {"hsp", 100018},
    {"pow", 100019},
    {"dir", 100020},
    {"rotsp", 100021},
    {"width", 100022},
    {"powgain", 100023},
    {"alpha", 100024},
    {"wave_pace", 100025},
    {"wave", 100026},
    {"ysp", 100027},
    {"life", 100028},
    {"delay", 100029},
    {"game_score", 100030},
    {"inventory", 100031},
    {"image_alpha", -1},
    {"y", -1},
    {"view_camera", -1},
    {"mouse_y", -1},
    {"x", -1},
    {"depth", -1},
    {"image_angle", -1},
    {"event_type", -1},
    {"event_number", -1},
};
static_assert(sizeof g_variableNames / sizeof g_variableNames[0] == kGameVariableCount);
static_assert(kGameGlobalCount <= kGameOwnVariableCount && kGameOwnVariableCount <= kGameVariableCount);

// In GameFunctionName's order; the link writes the ids.
CompiledNameRecord g_functionNames[] = {
    {"ini_open", -1},
    {"ini_read_real", -1},
    {"ini_write_real", -1},
    {"ini_close", -1},
    {"audio_play_sound", -1},
    {"audio_stop_sound", -1},
    {"audio_sound_gain", -1},
    {"clamp", -1},
    {"floor", -1},
    {"sin", -1},
    {"cos", -1},
    {"camera_set_view_pos", -1},
    {"mouse_check_button_pressed", -1},
    {"room_goto", -1},
    {"qv48_oauth2_authorize", -1},
    {"authorized", -1},
    {"draw_set_colour", -1},
    {"draw_set_alpha", -1},
    {"draw_rectangle", -1},
    {"draw_set_halign", -1},
    {"draw_set_font", -1},
    {"draw_text", -1},
    {"draw_sprite", -1},
    {"round", -1},
    {"mp_grid_clear_cell", -1},
    {"instance_destroy", -1},
    {"irandom_range", -1},
    {"random", -1},
    {"random_range", -1},
    {"lengthdir_x", -1},
    {"lengthdir_y", -1},
    {"instance_create_layer", -1},
    {"draw_circle", -1},
    {"draw_sprite_ext", -1},
    {"choose", -1},
    {"@@This@@", -1},
    {"WaveLayerStart", -1},
    {"WaveLayerEnd", -1},
    {"layer_script_begin", -1},
    {"layer_script_end", -1},
    {"surface_create", -1},
    {"surface_exists", -1},
    {"surface_set_target", -1},
    {"surface_reset_target", -1},
    {"surface_free", -1},
    {"draw_clear_alpha", -1},
    {"draw_surface", -1},
    {"shader_set", -1},
    {"shader_reset", -1},
    {"shader_get_uniform", -1},
    {"shader_set_uniform_f", -1},
    {"get_timer", -1},
};
static_assert(sizeof g_functionNames / sizeof g_functionNames[0] == kGameFunctionNameCount);

} // namespace

CompiledNameRecord* VariableNames() {
    return g_variableNames;
}
int VariableNameCount() {
    return kGameVariableCount;
}
CompiledNameRecord* FunctionNames() {
    return g_functionNames;
}
int FunctionNameCount() {
    return kGameFunctionNameCount;
}

} // namespace game
