// What each registered built-in does with a compound value it is given
// (an array, a struct, a method, a container id marked as nested): follows
// it into what it holds, or stops at its top. DeepValuesGame checks this
// against the registry of a running game: every built-in matches one rule,
// every rule matches some built-in, and every built-in that follows a value
// inward has rows in its table of deep values. A new built-in fails the
// check until it is given a rule here.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace valuewalks {

enum class Walk {
    Into, // follows a value into what it holds, or builds one from a text
    Top,  // reads a value's top only: its kind, number, id, text or own members
};

struct Rule {
    // Names separated by blanks: whole names, or prefixes ending in '*'.
    const char* names;
    Walk walk;
    const char* why;
};

// Reading a value as text goes through the print, which `string` and
// `show_debug_message` stand for in the table of deep values: the many
// built-ins that read a text argument are Top here.
inline const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        // Into: each has rows in DeepValuesGame's tables.
        {"string show_debug_message", Walk::Into, "prints arrays and structs element by element"},
        {"array_equals", Walk::Into, "compares nested arrays element by element"},
        {"json_stringify json_encode", Walk::Into, "writes nested values as JSON"},
        {"json_parse json_decode", Walk::Into, "builds nested values from JSON text"},
        {"ds_list_write ds_map_write ds_grid_write ds_stack_write ds_queue_write ds_priority_write", Walk::Into,
         "writes the arrays a container holds into its text"},
        {"ds_list_read ds_map_read ds_grid_read ds_stack_read ds_queue_read ds_priority_read", Walk::Into,
         "builds nested arrays from a container text"},
        {"ds_map_secure_save ds_map_secure_save_buffer ds_map_secure_load ds_map_secure_load_buffer", Walk::Into,
         "writes and reads a map and its nested maps and lists as JSON"},
        {"ds_list_destroy ds_map_destroy ds_list_clear ds_map_clear ds_list_copy ds_map_copy", Walk::Into,
         "destroys the nested maps and lists a list or map owns"},
        {"game_save game_save_buffer game_load game_load_buffer", Walk::Into,
         "writes and reads every variable's value, nested arrays included"},
        {"gc_collect", Walk::Into, "marks everything reachable"},
        {"@@instanceof@@ @@ForInIterator@@", Walk::Into, "follows the prototype chain"},
        // Top: language support.
        {"@@CopyStatic@@ @@ForInIteratorDelete@@ @@ForInIteratorGetNext@@ @@GetInstance@@ @@Global@@ "
         "@@GlobalScope@@ @@NewArray@@ @@NewObject@@ @@NewProperty@@ @@NewQVLArray@@ @@NewQVLObject@@ @@Null@@ "
         "@@NullObject@@ @@Other@@ @@This@@ @@array_set_owner@@ @@delete@@ @@finish_* @@new@@ @@script_ref@@ "
         "@@throw@@ @@try_* @@typeof@@",
         Walk::Top, "makes, names or passes on one value; the construct's own code does the rest"},
        {"$ERROR $FAIL $PRINT ERROR testFailed kxAsm", Walk::Top, "reads its argument as text"},
        // Top: values and their types.
        {"array_copy array_create array_delete array_get array_get_2D array_height_2d array_insert array_length "
         "array_length_1d array_length_2d array_pop array_push array_resize array_set array_set_2D "
         "array_set_2D_post array_set_2D_pre array_set_post array_set_pre array_sort",
         Walk::Top, "moves and compares elements as whole values: a nested array is one reference"},
        {"is_* typeof instanceof bool int64 ptr real method method_get_index method_get_self weak_ref_*",
         Walk::Top, "reads the value's kind, class or payload"},
        {"variable_*", Walk::Top, "reads or writes one member or lists the own members"},
        {"script_* exception_unhandled_handler", Walk::Top, "passes values on to script code unchanged"},
        {"gc_enable gc_get_stats gc_get_target_frame_time gc_is_enabled gc_target_frame_time", Walk::Top,
         "collector settings: numbers"},
        {"debug_* code_is_compiled qvl_release_mode", Walk::Top, "numbers and texts of the running game"},
        // Top: containers: items are stored, found and compared as whole values.
        {"ds_*", Walk::Top, "stores, finds and compares items as whole values; a nested id is a number"},
        {"json_*", Walk::Top, "none besides the four above"},
        // Top: numbers and texts.
        {"abs angle_difference ansi_char arccos arcsin arctan arctan2 ceil choose chr clamp cos darccos darcsin "
         "darctan darctan2 dcos degtorad dsin dtan exp floor frac lerp ln log10 log2 logn max mean median min "
         "ord power radtodeg round sign sin sqr sqrt tan dot_* lengthdir_* point_* rectangle_* irandom* random* "
         "math_* matrix_* color_* colour_* make_* merge_*",
         Walk::Top, "numbers"},
        {"string_* base64_* md5_* sha1_* filename_* url_* environment_* ansi_*", Walk::Top,
         "texts (an argument is read as text through the print)"},
        {"date_*", Walk::Top, "dates: numbers"},
        {"buffer_*", Walk::Top, "bytes, numbers and texts of a buffer"},
        {"file_* directory_* ini_* zip_unzip load_csv load_info", Walk::Top, "files: paths, texts and numbers"},
        {"http_* network_* cloud_*", Walk::Top,
         "talks to another machine with texts, numbers and buffers; a header map is read entry by entry"},
        // Top: the world, assets, drawing, sound, devices and platform services.
        {"instance_* object_* event_* alarm_* place_* position_* collision_* distance_* move_* motion_* mp_* "
         "path_* timeline_* room_* layer_* tilemap_* tile_* tileset_* sequence_* animcurve_* camera_* view_* "
         "physics_* part_* effect_* skeleton_* sprite_* font_* texture_* texturegroup_* asset_* tag_* shader_* "
         "shaders_are_supported surface_* draw_* gpu_* vertex_* application_* display_* window_* splash_* "
         "screen_* gif_* video_* audio_* highscore_* transition_* game_end game_get_speed game_restart "
         "game_set_speed game_* parameter_* os_* device_* keyboard_* mouse_* io_clear gamepad_* "
         "virtual_key_* clickable_* browser_* clipboard_* show_* get_* external_* extension_* "
         "MCI_command scheduler_* sleep randomise randomize achievement_* ads_* analytics_* push_* "
         "steam_* psn_* xboxlive_* xboxone_* switch_* uwp_* win8_* winphone_* openfeint_* matchmaking_* "
         "ps4_* shop_* Nimb_*",
         Walk::Top, "numbers, ids and texts of resources, devices and services"},
    };
    return rules;
}

// Every token of a rule's names.
inline std::vector<std::string> Tokens(const char* names) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char* c = names;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
            if (*c == '\0') break;
        } else {
            token += *c;
        }
    }
    return tokens;
}

// The rule for a name: a whole name before any prefix, then the longest
// prefix; null when none matches or two prefixes of one length do (the
// second is written to ambiguous).
inline const Rule* RuleFor(const std::string& name, std::string* ambiguous = nullptr) {
    const Rule* best = nullptr;
    size_t bestLength = 0;
    bool whole = false;
    for (const Rule& rule : Rules()) {
        for (const std::string& token : Tokens(rule.names)) {
            if (token.back() != '*') {
                if (token == name) {
                    if (whole && ambiguous) *ambiguous = token;
                    best = &rule;
                    whole = true;
                }
                continue;
            }
            const std::string_view prefix(token.data(), token.size() - 1);
            if (whole || name.compare(0, prefix.size(), prefix) != 0) continue;
            if (best && prefix.size() == bestLength && best != &rule && ambiguous) *ambiguous = token;
            if (prefix.size() > bestLength || !best) {
                best = &rule;
                bestLength = prefix.size();
            }
        }
    }
    return best;
}

} // namespace valuewalks
