#pragma once
// The module's variable-name table: the game's own variables first (its
// globals first of all), then the built-in variables its code names. The
// link step writes each record's id; game code addresses a variable by its
// position here.

#include "core/code/CoreBootstrap.h"

namespace game {

enum GameVariable : int {
    // Globals.
    kVar_loggedin = 0,
    kVar_title,
    kVar_start,
    kVar_music_volume,
    kVar_Deaths,
    kVar_grid,
    kVar_wavesurf,
    // Instance variables.
    kVar_fadein,
    kVar_vsp,
    kVar_optsel,
    kVar_text,
    kVar_timer,
    kVar_finalflash,
    kVar_music,
    kVar_basey,
    kVar_woosh,
    kVar_item,
    kVar_despawn,
    kVar_hsp,
    kVar_pow,
    kVar_dir,
    kVar_rotsp,
    kVar_width,
    kVar_powgain,
    kVar_alpha,
    kVar_wave_pace,
    kVar_wave,
    kVar_ysp,
    kVar_life,
    kVar_delay,
    kVar_game_score,
    kVar_inventory,
    // Built-in variables.
    kVar_image_alpha,
    kVar_y,
    kVar_view_camera,
    kVar_mouse_y,
    kVar_x,
    kVar_depth,
    kVar_image_angle,
    kVar_event_type,
    kVar_event_number,
    kGameVariableCount
};

// The built-ins and scripts game code calls by name.
enum GameFunctionName : int {
    kFn_ini_open = 0,
    kFn_ini_read_real,
    kFn_ini_write_real,
    kFn_ini_close,
    kFn_audio_play_sound,
    kFn_audio_stop_sound,
    kFn_audio_sound_gain,
    kFn_clamp,
    kFn_floor,
    kFn_sin,
    kFn_cos,
    kFn_camera_set_view_pos,
    kFn_mouse_check_button_pressed,
    kFn_room_goto,
    kFn_qv48_oauth2_authorize,
    kFn_authorized,
    kFn_draw_set_colour,
    kFn_draw_set_alpha,
    kFn_draw_rectangle,
    kFn_draw_set_halign,
    kFn_draw_set_font,
    kFn_draw_text,
    kFn_draw_sprite,
    kFn_round,
    kFn_mp_grid_clear_cell,
    kFn_instance_destroy,
    kFn_irandom_range,
    kFn_random,
    kFn_random_range,
    kFn_lengthdir_x,
    kFn_lengthdir_y,
    kFn_instance_create_layer,
    kFn_draw_circle,
    kFn_draw_sprite_ext,
    kFn_choose,
    kFn_This,
    kFn_WaveLayerStart,
    kFn_WaveLayerEnd,
    kFn_layer_script_begin,
    kFn_layer_script_end,
    kFn_surface_create,
    kFn_surface_exists,
    kFn_surface_set_target,
    kFn_surface_reset_target,
    kFn_surface_free,
    kFn_draw_clear_alpha,
    kFn_draw_surface,
    kFn_shader_set,
    kFn_shader_reset,
    kFn_shader_get_uniform,
    kFn_shader_set_uniform_f,
    kFn_get_timer,
    kGameFunctionNameCount
};

// Of the own variables, how many are globals (they come first) and how many
// there are in all.
constexpr int kGameGlobalCount = 7;
constexpr int kGameOwnVariableCount = 32;

CompiledNameRecord* VariableNames();
int VariableNameCount();

// The function-name table: the built-ins and scripts the code calls by name.
CompiledNameRecord* FunctionNames();
int FunctionNameCount();

} // namespace game
