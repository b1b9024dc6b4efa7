#include "module/GameVariables.h"

namespace game {

namespace {

// Own variables have the ids 100000 + position preset; built-ins -1.
CompiledNameRecord g_variableNames[] = {
    {"loggedin", 100000},     {"title", 100001},  {"start", 100002},       {"music_volume", 100003},
    {"Deaths", 100004},       {"fadein", 100005}, {"vsp", 100006},         {"optsel", 100007},
    {"text", 100008},         {"timer", 100009},  {"finalflash", 100010},  {"music", 100011},
    {"basey", 100012},        {"woosh", 100013},  {"image_alpha", -1},     {"y", -1},
    {"view_camera", -1},      {"mouse_y", -1},
};
static_assert(sizeof g_variableNames / sizeof g_variableNames[0] == kGameVariableCount);
static_assert(kGameGlobalCount <= kGameOwnVariableCount && kGameOwnVariableCount <= kGameVariableCount);

// In GameFunctionName's order; the link writes the ids.
CompiledNameRecord g_functionNames[] = {
    {"ini_open", -1},           {"ini_read_real", -1},
    {"ini_write_real", -1},     {"ini_close", -1},
    {"audio_play_sound", -1},   {"audio_stop_sound", -1},
    {"audio_sound_gain", -1},   {"clamp", -1},
    {"floor", -1},              {"sin", -1},
    {"cos", -1},                {"camera_set_view_pos", -1},
    {"mouse_check_button_pressed", -1}, {"room_goto", -1},
    {"qv48_oauth2_authorize", -1}, {"authorized", -1},
    {"draw_set_colour", -1},    {"draw_set_alpha", -1},
    {"draw_rectangle", -1},     {"draw_set_halign", -1},
    {"draw_set_font", -1},      {"draw_text", -1},
    {"draw_sprite", -1},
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
