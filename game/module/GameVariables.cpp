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
    {"fadein", 100006},
    {"vsp", 100007},
    {"optsel", 100008},
    {"text", 100009},
    {"timer", 100010},
    {"finalflash", 100011},
    {"music", 100012},
    {"basey", 100013},
    {"woosh", 100014},
    {"item", 100015},
    {"despawn", 100016},
    {"hsp", 100017},
    {"pow", 100018},
    {"dir", 100019},
    {"rotsp", 100020},
    {"width", 100021},
    {"powgain", 100022},
    {"alpha", 100023},
    {"wave_pace", 100024},
    {"wave", 100025},
    {"ysp", 100026},
    {"life", 100027},
    {"delay", 100028},
    {"game_score", 100029},
    {"inventory", 100030},
    {"wavesurf", 100031},
    {"wavesurf2", 100032},
    {"image_alpha", -1},
    {"y", -1},
    {"view_camera", -1},
    {"mouse_y", -1},
    {"x", -1},
    {"depth", -1},
    {"image_angle", -1},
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
