/*
 * Checks the table of named constants: which built-in rows a start-up adds, their values and
 * order, how a lookup chooses between equal names, and which names may be added from outside.
 * Several tests fill the table with Code_Constant_Init under chosen flags and read it back by name
 * through the fixture's helpers; the pinned list reads the source rows directly and needs no Init.
 * The table, the platform hook and the headless option are global state, so the fixture puts them
 * in a known state before each test. Tests of added names skip Init and count on an empty table.
 */
#include "core/base/CString.h"
#include "core/code/ConstantTable.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Gives each test an empty table, no platform hook and headless switched off. The lookup helpers
// are static because they work on the global table alone and use no fixture state.
class ConstantTables : public ::testing::Test {
protected:
    // The table outlives a single test, so rows from an earlier one must go first:
    // ExtensionNamesAreCheckedOneByOne, for one, expects a count of exactly 1 after a single valid
    // add. A leftover hook would add its own rows during Init and upset totals such as 511 or 545.
    void SetUp() override {
        Code_Constant_Free();
        Code_Constant_SetPlatformHook(nullptr);
        // The options are shared by the whole process, so the old value is kept for TearDown to
        // put back.
        savedHeadless = Runner_Options().headless;
        Runner_Options().headless = false;
    }
    // Restores the table and the option but not the hook. A test that installs a hook has to
    // remove it itself, or it would still be set for tests outside this fixture.
    void TearDown() override {
        Code_Constant_Free();
        Runner_Options().headless = savedHeadless;
    }
    // Exact, case-sensitive presence check. The value is made undefined first so that Free has a
    // valid value to work on even when the lookup finds nothing, and it is freed because a found
    // constant may hold a string.
    static bool Has(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        const bool found = ConstantTable_FindNewest(name, &v);
        v.Free();
        return found;
    }
    // Fetches a constant that must exist and be a real. The checks are EXPECT rather than ASSERT
    // because gtest's ASSERT macros need a function returning void; a missing name is therefore
    // reported, with the name in the message, and the test carries on with a meaningless number.
    static double Real(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        EXPECT_TRUE(ConstantTable_FindNewest(name, &v)) << name;
        EXPECT_EQ(v.Kind(), RValueKind::Real) << name;
        // The number is taken out before Free, after which v must not be read.
        const double x = v.real;
        v.Free();
        return x;
    }
    // Counts rows by walking the table by index. Lookups by name stop at the newest match, so they
    // cannot show that a name was added twice; this can.
    static int Occurrences(const char* name) {
        int n = 0;
        for (int i = 0; i < Code_Constant_Count(); ++i)
            if (std::strcmp(Code_Constant_NameAt(i), name) == 0) ++n;
        return n;
    }
    bool savedHeadless = false;
};

// The totals follow from the row conditions: 508 rows are unconditional, 35 need the new format, 1
// needs the old format and 2 are dropped for Steam. So old without Steam is 508 + 1 + 2 = 511, and
// new with Steam is 508 + 35 = 543. Adding a built-in row means changing the counts here as well
// as the expected list.
TEST_F(ConstantTables, RowCountsFollowTheFormatAndSteamFlags) {
    struct Case {
        bool newFormat, steam;
        int rows;
    } cases[] = {{false, false, 511}, {false, true, 509}, {true, false, 545}, {true, true, 543}};
    int all = 0;
    // This is the source list before any condition is applied: 508 + 35 + 1 + 2 = 546. No single
    // start-up reaches that number, since the old-format row and the new-format rows exclude each
    // other.
    Code_Constant_BuiltinRows(&all);
    EXPECT_EQ(all, 546);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.newFormat) + "/" + std::to_string(c.steam));
        // Without this the rows of the previous case could still be in the table and be counted
        // again.
        Code_Constant_Free();
        Code_Constant_Init(ConstantFlags{c.newFormat, c.steam});
        EXPECT_EQ(Code_Constant_Count(), c.rows);
    }
}

// One line of the pinned list. The member order matters, because the rows are written as plain
// brace lists.
struct ExpectedRow {
    const char* name;
    double value;
    // Defaults to unconditional, so that only rows tied to a format or to Steam need to spell out
    // a third value.
    ConstantCondition when = kConstantAlways;
};

// Every built-in row in its order, with its value and condition, written out
// family by family from the table's description (not from the code's list).
// clang-format off
const ExpectedRow kExpectedRows[] = {
    {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"local", -7}, {"true", 1},
    {"false", 0}, {"pi", 3.1415927410125732}, {"pr_pointlist", 1}, {"pr_linelist", 2}, {"pr_linestrip", 3},
    {"pr_trianglelist", 4}, {"pr_trianglestrip", 5}, {"pr_trianglefan", 6}, {"c_aqua", 16776960}, {"c_black", 0},
    {"c_blue", 16711680}, {"c_dkgray", 4210752}, {"c_fuchsia", 16711935}, {"c_gray", 8421504}, {"c_green", 32768},
    {"c_lime", 65280}, {"c_ltgray", 12632256}, {"c_maroon", 128}, {"c_navy", 8388608}, {"c_olive", 32896},
    {"c_purple", 8388736}, {"c_red", 255}, {"c_silver", 12632256}, {"c_teal", 8421376}, {"c_white", 16777215},
    {"c_yellow", 65535}, {"c_orange", 4235519}, {"bm_normal", 0}, {"bm_add", 1}, {"bm_max", 2}, {"bm_subtract", 3},
    {"bm_zero", 1}, {"bm_one", 2}, {"bm_src_color", 3}, {"bm_src_colour", 3}, {"bm_inv_src_color", 4},
    {"bm_inv_src_colour", 4}, {"bm_src_alpha", 5}, {"bm_inv_src_alpha", 6}, {"bm_dest_alpha", 7},
    {"bm_inv_dest_alpha", 8}, {"bm_dest_color", 9}, {"bm_dest_colour", 9}, {"bm_inv_dest_colour", 10},
    {"bm_src_alpha_sat", 11}, {"tf_point", 0, kConstantNewFormat}, {"tf_linear", 1, kConstantNewFormat},
    {"tf_anisotropic", 2, kConstantNewFormat}, {"mip_off", 0, kConstantNewFormat}, {"mip_on", 1, kConstantNewFormat},
    {"mip_markedonly", 2, kConstantNewFormat}, {"audio_falloff_none", 0}, {"audio_falloff_inverse_distance", 1},
    {"audio_falloff_inverse_distance_clamped", 2}, {"audio_falloff_linear_distance", 3},
    {"audio_falloff_linear_distance_clamped", 4}, {"audio_falloff_exponent_distance", 5},
    {"audio_falloff_exponent_distance_clamped", 6}, {"audio_old_system", 0}, {"audio_new_system", 1},
    {"audio_mono", 0}, {"audio_stereo", 1}, {"audio_3d", 2}, {"fa_left", 0}, {"fa_center", 1}, {"fa_right", 2},
    {"fa_top", 0}, {"fa_middle", 1}, {"fa_bottom", 2}, {"mb_any", -1}, {"mb_none", 0}, {"mb_left", 1},
    {"mb_right", 2}, {"mb_middle", 3}, {"vk_nokey", 0}, {"vk_anykey", 1}, {"vk_enter", 13}, {"vk_return", 13},
    {"vk_shift", 16}, {"vk_control", 17}, {"vk_alt", 18}, {"vk_escape", 27}, {"vk_space", 32}, {"vk_backspace", 8},
    {"vk_tab", 9}, {"vk_pause", 19}, {"vk_printscreen", 44}, {"vk_left", 37}, {"vk_right", 39}, {"vk_up", 38},
    {"vk_down", 40}, {"vk_home", 36}, {"vk_end", 35}, {"vk_delete", 46}, {"vk_insert", 45}, {"vk_pageup", 33},
    {"vk_pagedown", 34}, {"vk_f1", 112}, {"vk_f2", 113}, {"vk_f3", 114}, {"vk_f4", 115}, {"vk_f5", 116},
    {"vk_f6", 117}, {"vk_f7", 118}, {"vk_f8", 119}, {"vk_f9", 120}, {"vk_f10", 121}, {"vk_f11", 122},
    {"vk_f12", 123}, {"vk_numpad0", 96}, {"vk_numpad1", 97}, {"vk_numpad2", 98}, {"vk_numpad3", 99},
    {"vk_numpad4", 100}, {"vk_numpad5", 101}, {"vk_numpad6", 102}, {"vk_numpad7", 103}, {"vk_numpad8", 104},
    {"vk_numpad9", 105}, {"vk_divide", 111}, {"vk_multiply", 106}, {"vk_subtract", 109}, {"vk_add", 107},
    {"vk_decimal", 110}, {"vk_lshift", 160}, {"vk_lcontrol", 162}, {"vk_lalt", 164}, {"vk_rshift", 161},
    {"vk_rcontrol", 163}, {"vk_ralt", 165}, {"gp_face1", 32769}, {"gp_face2", 32770}, {"gp_face3", 32771},
    {"gp_face4", 32772}, {"gp_shoulderl", 32773}, {"gp_shoulderr", 32774}, {"gp_shoulderlb", 32775},
    {"gp_shoulderrb", 32776}, {"gp_select", 32777}, {"gp_start", 32778}, {"gp_stickl", 32779}, {"gp_stickr", 32780},
    {"gp_padu", 32781}, {"gp_padd", 32782}, {"gp_padl", 32783}, {"gp_padr", 32784}, {"gp_axislh", 32785},
    {"gp_axislv", 32786}, {"gp_axisrh", 32787}, {"gp_axisrv", 32788}, {"ev_create", 0}, {"ev_destroy", 1},
    {"ev_clean_up", 12}, {"ev_step", 3}, {"ev_alarm", 2}, {"ev_keyboard", 5}, {"ev_mouse", 6}, {"ev_collision", 4},
    {"ev_other", 7}, {"ev_draw", 8}, {"ev_keypress", 9}, {"ev_keyrelease", 10}, {"ev_trigger", 11},
    {"ev_cleanup", 12, kConstantNewFormat}, {"ev_gesture", 13, kConstantNewFormat},
    {"ev_pre_create", 14, kConstantNewFormat}, {"ev_left_button", 0}, {"ev_right_button", 1},
    {"ev_middle_button", 2}, {"ev_no_button", 3}, {"ev_left_press", 4}, {"ev_right_press", 5},
    {"ev_middle_press", 6}, {"ev_left_release", 7}, {"ev_right_release", 8}, {"ev_middle_release", 9},
    {"ev_mouse_enter", 10}, {"ev_mouse_leave", 11}, {"ev_global_press", 12}, {"ev_global_release", 13},
    {"ev_joystick1_left", 16}, {"ev_joystick1_right", 17}, {"ev_joystick1_up", 18}, {"ev_joystick1_down", 19},
    {"ev_joystick1_button1", 21}, {"ev_joystick1_button2", 22}, {"ev_joystick1_button3", 23},
    {"ev_joystick1_button4", 24}, {"ev_joystick1_button5", 25}, {"ev_joystick1_button6", 26},
    {"ev_joystick1_button7", 27}, {"ev_joystick1_button8", 28}, {"ev_joystick2_left", 31},
    {"ev_joystick2_right", 32}, {"ev_joystick2_up", 33}, {"ev_joystick2_down", 34}, {"ev_joystick2_button1", 36},
    {"ev_joystick2_button2", 37}, {"ev_joystick2_button3", 38}, {"ev_joystick2_button4", 39},
    {"ev_joystick2_button5", 40}, {"ev_joystick2_button6", 41}, {"ev_joystick2_button7", 42},
    {"ev_joystick2_button8", 43}, {"ev_global_left_button", 50}, {"ev_global_right_button", 51},
    {"ev_global_middle_button", 52}, {"ev_global_left_press", 53}, {"ev_global_right_press", 54},
    {"ev_global_middle_press", 55}, {"ev_global_left_release", 56}, {"ev_global_right_release", 57},
    {"ev_global_middle_release", 58}, {"ev_mouse_wheel_up", 60}, {"ev_mouse_wheel_down", 61}, {"ev_outside", 0},
    {"ev_boundary", 1}, {"ev_game_start", 2}, {"ev_game_end", 3}, {"ev_room_start", 4}, {"ev_room_end", 5},
    {"ev_no_more_lives", 6}, {"ev_animation_end", 7}, {"ev_end_of_path", 8}, {"ev_no_more_health", 9},
    {"ev_user0", 10}, {"ev_user1", 11}, {"ev_user2", 12}, {"ev_user3", 13}, {"ev_user4", 14}, {"ev_user5", 15},
    {"ev_user6", 16}, {"ev_user7", 17}, {"ev_user8", 18}, {"ev_user9", 19}, {"ev_user10", 20}, {"ev_user11", 21},
    {"ev_user12", 22}, {"ev_user13", 23}, {"ev_user14", 24}, {"ev_user15", 25}, {"ev_close_button", 30},
    {"ev_outside_view0", 40}, {"ev_outside_view1", 41}, {"ev_outside_view2", 42}, {"ev_outside_view3", 43},
    {"ev_outside_view4", 44}, {"ev_outside_view5", 45}, {"ev_outside_view6", 46}, {"ev_outside_view7", 47},
    {"ev_boundary_view0", 50}, {"ev_boundary_view1", 51}, {"ev_boundary_view2", 52}, {"ev_boundary_view3", 53},
    {"ev_boundary_view4", 54}, {"ev_boundary_view5", 55}, {"ev_boundary_view6", 56}, {"ev_boundary_view7", 57},
    {"ev_animation_update", 58}, {"ev_animation_event", 59}, {"ev_web_image_load", 60}, {"ev_web_sound_load", 61},
    {"ev_web_async", 62}, {"ev_dialog_async", 63}, {"ev_web_iap", 66}, {"ev_web_cloud", 67},
    {"ev_web_networking", 68}, {"ev_web_steam", 69}, {"ev_social", 70}, {"ev_push_notification", 71},
    {"ev_async_save_load", 72}, {"ev_audio_recording", 73}, {"ev_audio_playback", 74}, {"ev_system_event", 75},
    {"ev_broadcast_message", 76}, {"ev_step_normal", 0}, {"ev_step_begin", 1}, {"ev_step_end", 2},
    {"ev_gesture_tap", 0, kConstantNewFormat}, {"ev_gesture_double_tap", 1, kConstantNewFormat},
    {"ev_gesture_drag_start", 2, kConstantNewFormat}, {"ev_gesture_dragging", 3, kConstantNewFormat},
    {"ev_gesture_drag_end", 4, kConstantNewFormat}, {"ev_gesture_flick", 5, kConstantNewFormat},
    {"ev_gesture_pinch_start", 6, kConstantNewFormat}, {"ev_gesture_pinch_in", 7, kConstantNewFormat},
    {"ev_gesture_pinch_out", 8, kConstantNewFormat}, {"ev_gesture_pinch_end", 9, kConstantNewFormat},
    {"ev_gesture_rotate_start", 10, kConstantNewFormat}, {"ev_gesture_rotating", 11, kConstantNewFormat},
    {"ev_gesture_rotate_end", 12, kConstantNewFormat}, {"ev_global_gesture_tap", 64, kConstantNewFormat},
    {"ev_global_gesture_double_tap", 65, kConstantNewFormat},
    {"ev_global_gesture_drag_start", 66, kConstantNewFormat}, {"ev_global_gesture_dragging", 67, kConstantNewFormat},
    {"ev_global_gesture_drag_end", 68, kConstantNewFormat}, {"ev_global_gesture_flick", 69, kConstantNewFormat},
    {"ev_global_gesture_pinch_start", 70, kConstantNewFormat},
    {"ev_global_gesture_pinch_in", 71, kConstantNewFormat}, {"ev_global_gesture_pinch_out", 72, kConstantNewFormat},
    {"ev_global_gesture_pinch_end", 73, kConstantNewFormat},
    {"ev_global_gesture_rotate_start", 74, kConstantNewFormat},
    {"ev_global_gesture_rotating", 75, kConstantNewFormat}, {"ev_global_gesture_rotate_end", 76, kConstantNewFormat},
    {"ev_async", 62}, {"ev_dialog", 63}, {"ev_gui", 64}, {"ev_iap", 66}, {"ev_cloud", 67}, {"ev_networking", 68},
    {"ev_steam", 69}, {"ev_social", 70}, {"ev_push_notification", 71}, {"ev_save_load", 72},
    {"ev_audio_recording", 73}, {"ev_audio_playback", 74}, {"ev_system_event", 75}, {"ty_real", 0}, {"ty_string", 1},
    {"dll_cdecl", 0, kConstantNoSteam}, {"dll_stdcall", 1, kConstantNoSteam}, {"fa_readonly", 1}, {"fa_hidden", 2},
    {"fa_sysfile", 4}, {"fa_volumeid", 8}, {"fa_directory", 16}, {"fa_archive", 32}, {"cr_default", 0},
    {"cr_none", -1}, {"cr_arrow", -2}, {"cr_cross", -3}, {"cr_beam", -4}, {"cr_size_nesw", -6}, {"cr_size_ns", -7},
    {"cr_size_nwse", -8}, {"cr_size_we", -9}, {"cr_uparrow", -10}, {"cr_hourglass", -11}, {"cr_drag", -12},
    {"cr_nodrop", -13}, {"cr_hsplit", -14}, {"cr_vsplit", -15}, {"cr_multidrag", -16}, {"cr_sqlwait", -17},
    {"cr_no", -18}, {"cr_appstart", -19}, {"cr_help", -20}, {"cr_handpoint", -21}, {"cr_size_all", -22},
    {"pt_shape_pixel", 0}, {"pt_shape_disk", 1}, {"pt_shape_square", 2}, {"pt_shape_line", 3}, {"pt_shape_star", 4},
    {"pt_shape_circle", 5}, {"pt_shape_ring", 6}, {"pt_shape_sphere", 7}, {"pt_shape_flare", 8},
    {"pt_shape_spark", 9}, {"pt_shape_explosion", 10}, {"pt_shape_cloud", 11}, {"pt_shape_smoke", 12},
    {"pt_shape_snow", 13}, {"ps_distr_linear", 0}, {"ps_distr_gaussian", 1}, {"ps_distr_invgaussian", 2},
    {"ps_shape_rectangle", 0}, {"ps_shape_ellipse", 1}, {"ps_shape_diamond", 2}, {"ps_shape_line", 3},
    {"ps_force_constant", 0}, {"ps_force_linear", 1}, {"ps_force_quadratic", 2}, {"ps_deflect_vertical", 0},
    {"ps_deflect_horizontal", 1}, {"ps_change_all", 0}, {"ps_change_shape", 1}, {"ps_change_motion", 2},
    {"ef_explosion", 0}, {"ef_ring", 1}, {"ef_ellipse", 2}, {"ef_firework", 3}, {"ef_smoke", 4}, {"ef_smokeup", 5},
    {"ef_star", 6}, {"ef_spark", 7}, {"ef_flare", 8}, {"ef_cloud", 9}, {"ef_rain", 10}, {"ef_snow", 11},
    {"display_landscape", 0}, {"display_portrait", 1}, {"display_landscape_flipped", 2},
    {"display_portrait_flipped", 3}, {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1},
    {"os_psp", 2, kConstantOldFormat}, {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6},
    {"os_winphone", 7}, {"os_tizen", 8}, {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12},
    {"os_bb10", 13}, {"os_ps4", 14}, {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18},
    {"os_tvos", 20}, {"phy_joint_anchor_1_x", 0}, {"phy_joint_anchor_1_y", 1}, {"phy_joint_anchor_2_x", 2},
    {"phy_joint_anchor_2_y", 3}, {"phy_joint_reaction_force_x", 4}, {"phy_joint_reaction_force_y", 5},
    {"phy_joint_reaction_torque", 6}, {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7},
    {"phy_joint_motor_torque", 9}, {"phy_joint_max_motor_torque", 10}, {"phy_joint_translation", 11},
    {"phy_joint_speed", 12}, {"phy_joint_motor_force", 13}, {"phy_joint_max_motor_force", 14},
    {"phy_joint_length_1", 15}, {"phy_joint_length_2", 16}, {"phy_joint_damping_ratio", 17},
    {"phy_joint_frequency", 18}, {"phy_debug_render_shapes", 1}, {"phy_debug_render_joints", 2},
    {"phy_debug_render_coms", 4}, {"phy_debug_render_aabb", 8}, {"phy_debug_render_obb", 16},
    {"phy_debug_render_core_shapes", 32}, {"phy_debug_render_collision_pairs", 64}, {"audio_falloff_none", 0},
    {"audio_falloff_inverse_distance", 1}, {"audio_falloff_inverse_distance_clamped", 2},
    {"audio_falloff_linear_distance", 3}, {"audio_falloff_linear_distance_clamped", 4},
    {"audio_falloff_exponent_distance", 5}, {"audio_falloff_exponent_distance_clamped", 6}, {"audio_old_system", 0},
    {"audio_new_system", 1}, {"audio_mono", 0}, {"audio_stereo", 1}, {"audio_3d", 2}, {"matrix_view", 0},
    {"matrix_projection", 1}, {"matrix_world", 2}, {"ov_friends", 0}, {"ov_community", 1}, {"ov_players", 2},
    {"ov_settings", 3}, {"ov_gamegroup", 4}, {"ov_achievements", 5}, {"lb_sort_none", 0}, {"lb_sort_ascending", 1},
    {"lb_sort_descending", 2}, {"lb_disp_none", 0}, {"lb_disp_numeric", 1}, {"lb_disp_time_sec", 2},
    {"lb_disp_time_ms", 3}, {"ugc_result_success", 1}, {"ugc_filetype_community", 0}, {"ugc_filetype_microtrans", 1},
    {"ugc_visibility_public", 0}, {"ugc_visibility_friends_only", 1}, {"ugc_visibility_private", 2},
    {"ugc_query_RankedByVote", 0}, {"ugc_query_RankedByPublicationDate", 1},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2}, {"ugc_query_RankedByTrend", 3},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5}, {"ugc_query_RankedByNumTimesReported", 6},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7}, {"ugc_query_NotYetRated", 8},
    {"ugc_query_RankedByTotalVotesAsc", 9}, {"ugc_query_RankedByVotesUp", 10}, {"ugc_query_RankedByTextSearch", 11},
    {"ugc_sortorder_CreationOrderDesc", 0}, {"ugc_sortorder_CreationOrderAsc", 1}, {"ugc_sortorder_TitleAsc", 2},
    {"ugc_sortorder_LastUpdatedDesc", 3}, {"ugc_sortorder_SubscriptionDateDesc", 4},
    {"ugc_sortorder_VoteScoreDesc", 5}, {"ugc_sortorder_ForModeration", 6}, {"ugc_list_Published", 0},
    {"ugc_list_VotedOn", 1}, {"ugc_list_VotedUp", 2}, {"ugc_list_VotedDown", 3}, {"ugc_list_WillVoteLater", 4},
    {"ugc_list_Favorited", 5}, {"ugc_list_Subscribed", 6}, {"ugc_list_UsedOrPlayed", 7}, {"ugc_list_Followed", 8},
    {"ugc_match_Items", 0}, {"ugc_match_Items_Mtx", 1}, {"ugc_match_Items_ReadyToUse", 2},
    {"ugc_match_Collections", 3}, {"ugc_match_Artwork", 4}, {"ugc_match_Videos", 5}, {"ugc_match_Screenshots", 6},
    {"ugc_match_AllGuides", 7}, {"ugc_match_WebGuides", 8}, {"ugc_match_IntegratedGuides", 9},
    {"ugc_match_UsableInGame", 10}, {"ugc_match_ControllerBindings", 11}, {"timezone_local", 0}, {"timezone_utc", 1},
    {"buffer_fixed", 0}, {"buffer_grow", 1}, {"buffer_wrap", 2}, {"buffer_fast", 3}, {"buffer_vbuffer", 4},
    {"buffer_u8", 1}, {"buffer_s8", 2}, {"buffer_u16", 3}, {"buffer_s16", 4}, {"buffer_u32", 5}, {"buffer_s32", 6},
    {"buffer_f16", 7}, {"buffer_f32", 8}, {"buffer_f64", 9}, {"buffer_bool", 10}, {"buffer_string", 11},
    {"buffer_u64", 12}, {"buffer_text", 13}, {"buffer_seek_start", 0}, {"buffer_seek_relative", 1},
    {"buffer_seek_end", 2},
};
// clang-format on

TEST_F(ConstantTables, OrderedListIsPinned) {
    // Reads the source rows, not the filled table, so conditional rows of both formats are
    // compared in one pass and no Init is needed.
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    // Has to stop the test on a mismatch: the loop runs to count and indexes kExpectedRows with
    // it, so a longer source list would read past the end of the expected one.
    ASSERT_EQ(size_t(count), std::size(kExpectedRows));
    for (int i = 0; i < count; ++i) {
        const ExpectedRow& e = kExpectedRows[i];
        // Puts position and name in the failure text. One row inserted in the middle shifts all
        // that follow, so the first reported index is the one to look at.
        SCOPED_TRACE(std::to_string(i) + " " + e.name);
        EXPECT_STREQ(rows[i].name, e.name);
        // Exact comparison is fine here. The values are whole numbers except pi, whose 17
        // significant digits are enough to identify one double.
        EXPECT_EQ(rows[i].value, e.value);
        // Compared as int so that a mismatch prints as plain numbers.
        EXPECT_EQ(int(rows[i].when), int(e.when));
    }
}

// Spot checks on the filled table, unlike the pinned list, so these values have passed through
// Init and the lookup. Colours are written in hex where that shows the channels: c_orange is
// 0x40A0FF, the 4235519 of the list, with red in the lowest byte.
TEST_F(ConstantTables, ValuesOfTheFamilies) {
    // The new format is required: ev_global_gesture_rotate_end is in the case list and has no row
    // in the old one.
    Code_Constant_Init(ConstantFlags{true, false});
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"self", -1},          {"local", -7},          {"c_orange", 0x40A0FF},       {"c_navy", 0x800000},
        {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11}, {"vk_f12", 123},     {"vk_numpad9", 105},
        {"vk_ralt", 165},      {"gp_face1", 32769},    {"gp_axisrv", 32788},         {"ev_clean_up", 12},
        {"ev_joystick2_button8", 43}, {"ev_broadcast_message", 76}, {"ev_gui", 64}, {"cr_beam", -4},
        {"cr_size_nesw", -6},  {"cr_size_all", -22},   {"pt_shape_snow", 13},        {"ef_snow", 11},
        {"os_tvos", 20},       {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_frequency", 18},
        {"phy_debug_render_collision_pairs", 64}, {"ugc_match_ControllerBindings", 11}, {"buffer_text", 13},
        {"ev_global_gesture_rotate_end", 76}, {"kbv_type_url", -999},
    };
    for (const Case& c : cases) {
        // -999 is a marker for "must be absent", not a value; no built-in row uses it. The name is
        // not passed on to Real, which would report it as missing. The absence holds because SetUp
        // removed the platform hook.
        if (c.value == -999) {
            EXPECT_FALSE(Has(c.name)) << "only the platform layer adds " << c.name;
            continue;
        }
        EXPECT_EQ(Real(c.name), c.value) << c.name;
    }
    // Single-precision pi widened, not the double constant.
    const double pi = Real("pi");
    // memcpy gives the bit pattern without reading a double through an integer pointer, which the
    // language does not allow.
    uint64_t bits = 0;
    std::memcpy(&bits, &pi, sizeof bits);
    // A float has 23 fraction bits and a double 52, so widening leaves the low 29 bits zero. The
    // double constant would give 0x400921FB54442D18 instead. Comparing bits makes sure no rounding
    // in a printed value hides the difference.
    EXPECT_EQ(bits, 0x400921FB60000000ull);
    // No colour-spelt twin of factor 10; the audio group twice; the five
    // asynchronous names again under their short family.
    EXPECT_FALSE(Has("bm_inv_dest_color"));
    EXPECT_EQ(Occurrences("audio_3d"), 2);
    EXPECT_EQ(Occurrences("audio_falloff_none"), 2);
    EXPECT_EQ(Occurrences("ev_system_event"), 2);
    // Whole names are compared, so ev_step_normal, ev_step_begin and ev_step_end do not count
    // towards ev_step.
    EXPECT_EQ(Occurrences("ev_step"), 1);
}

// Covers the old format, once with the dll rows and once without. The old format loses the gesture
// and texture filter names but is the only one to have os_psp.
TEST_F(ConstantTables, FirstStartUpWithAndWithoutSteam) {
    Code_Constant_Init(ConstantFlags{false, false});
    EXPECT_FALSE(Has("ev_gesture"));
    EXPECT_FALSE(Has("tf_linear"));
    EXPECT_EQ(Real("os_psp"), 2);
    EXPECT_EQ(Real("dll_cdecl"), 0);
    // Empties the table between the two start-ups. Otherwise dll_cdecl from the first would still
    // be found and the checks below would fail.
    Code_Constant_Free();
    Code_Constant_Init(ConstantFlags{false, true});
    EXPECT_FALSE(Has("dll_cdecl"));
    EXPECT_FALSE(Has("dll_stdcall"));
    // ty_string stands directly before the two dll rows in the list, so finding it shows that the
    // Steam condition cuts out those rows and not their neighbour.
    EXPECT_TRUE(Has("ty_string"));
}

// Pins the order inside Init: the built-in rows go in first, then the hook is called with the
// flags Init was given. Since the newest row wins a lookup, running last lets the platform replace
// a built-in value.
TEST_F(ConstantTables, PlatformHookRunsLastWithTheSameFlags) {
    // Static so that the lambda can write to them without capturing anything.
    static ConstantFlags seen;
    // -1 cannot be a row count, so a hook that never ran shows up in the check below.
    static int countBefore = -1;
    Code_Constant_SetPlatformHook([](const ConstantFlags& f) {
        seen = f;
        countBefore = Code_Constant_Count();
        // os_win32 is already a built-in. The add still makes a new row instead of overwriting the
        // old one, which is why the total goes from 543 to 544.
        Code_Constant_AddReal("os_win32", 0);
    });
    Code_Constant_Init(ConstantFlags{true, true});
    // Removed before the checks, as TearDown leaves the hook in place.
    Code_Constant_SetPlatformHook(nullptr);
    EXPECT_TRUE(seen.newFormat);
    EXPECT_TRUE(seen.steam);
    // 543 is the full count for the new format with Steam, so every built-in row was in the table
    // when the hook ran.
    EXPECT_EQ(countBefore, 543);
    EXPECT_EQ(Code_Constant_Count(), 544);
}

// Both lookups must search from the newest row back. With "speed" added as 1 and then 2, a search
// from the front would return 1.
TEST_F(ConstantTables, LastAddedWinsExactAndIgnoringCase) {
    Code_Constant_Init(ConstantFlags{});
    Code_Constant_AddReal("speed", 1);
    Code_Constant_AddReal("speed", 2);
    EXPECT_EQ(Real("speed"), 2);
    RValue v;
    RValue_MakeUndefined(&v);
    // ASSERT, because v.real means nothing unless the lookup filled v.
    ASSERT_TRUE(Code_Constant_FindNoCase("SPEED", &v));
    EXPECT_EQ(v.real, 2);
    // The same name is tried through both lookups: the exact one must refuse the wrong case, the
    // other must find vk_left with 37.
    EXPECT_FALSE(Has("VK_LEFT"));
    ASSERT_TRUE(Code_Constant_FindNoCase("VK_LEFT", &v));
    EXPECT_EQ(v.real, 37);
    EXPECT_FALSE(Code_Constant_FindNoCase("vk_nothing", &v));
    // A proper prefix of vk_left. It guards against a comparison that stops at the end of the
    // shorter name.
    EXPECT_FALSE(Code_Constant_FindNoCase("vk_lef", &v));
    v.Free();
}

// The case-insensitive lookup hands out a copy: a pointer into the values
// would dangle once the table grows.
TEST_F(ConstantTables, CaseInsensitiveResultSurvivesGrowth) {
    RValue text;
    RValue_MakeString(&text, "keep me");
    Code_Constant_Add("Greeting", &text);
    // Released straight after the add, so the table has to hold the string in its own right for
    // the lookup below to find it.
    text.Free();
    RValue found;
    RValue_MakeUndefined(&found);
    ASSERT_TRUE(Code_Constant_FindNoCase("greeting", &found));
    // Enough adds to make the table grow well past its size at the time of the lookup. The equal
    // names are no obstacle, since each add makes a row of its own.
    for (int i = 0; i < 2000; ++i) Code_Constant_AddReal("filler", i);
    ASSERT_EQ(found.Kind(), RValueKind::String);
    EXPECT_STREQ(found.str->Text(), "keep me");
    // The copy is the caller's to free, separately from the table's own value.
    found.Free();
    Code_Constant_Free();
    EXPECT_EQ(Code_Constant_Count(), 0);
    Code_Constant_Free(); // twice is harmless
}

// Read as signed, 0xC3 is -61 and 0xFF is -1, both below the space at 32, so they are cut from the
// ends just like blanks, tabs and control bytes. An unsigned comparison would see 195 and 255 and
// keep them. Characters inside the text stay, as the space in "x y" shows.
TEST_F(ConstantTables, TrimJudgesBytesAsSigned) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" level_max ", "level_max"}, {"abc\xC3", "abc"}, {"\x80\x01x y\xFF\t", "x y"},
        {"   ", ""},                  {"", ""},          {"plain", "plain"},
    };
    for (const Case& c : cases) {
        // Starts with an old heap string, because String_Trim takes the address of the pointer and
        // replaces what it holds.
        char* dest = String_Dup("old value");
        String_Trim(&dest, c.in);
        // Blank or empty input has to give an empty string, not null. ASSERT keeps the text
        // comparison from being made on a null pointer.
        ASSERT_NE(dest, nullptr);
        EXPECT_STREQ(dest, c.out) << c.in;
        MemoryManager::Free(dest);
    }
    char* dest = String_Dup("x");
    // Null input is the one case that leaves dest null, so there is nothing to free afterwards.
    String_Trim(&dest, nullptr);
    EXPECT_EQ(dest, nullptr);
}

// A name starts with a letter or underscore and goes on with letters, digits or underscores. The
// check itself does not trim or convert: a space, a dash or a byte outside ASCII makes the name
// invalid.
TEST_F(ConstantTables, NameRule) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"a", true},      {"_x9", true},   {"Level_Max2", true}, {"", false}, {"2fast", false},
                 {"has space", false}, {"dash-ed", false}, {"caf\xC3\xA9", false}, {"9", false}};
    for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.name), c.valid) << c.name;
    // Null counts as invalid, just like the empty name; kept out of the table above because the
    // failure message streams the name.
    EXPECT_FALSE(Code_Constant_IsValidName(nullptr));
}

// Names are trimmed, checked and added one at a time, each with the value 0. The first bad one
// ends the run with false; names before it stay in the table and names after it are not looked at.
TEST_F(ConstantTables, ConfigurationNamesStopAtTheFirstInvalid) {
    // The message is written to stderr, so the capture has to begin before the call and be
    // collected before the checks.
    testing::internal::CaptureStderr();
    const bool ok = Code_Constant_PrepareNames({" level_max ", "2fast", "never_added"});
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // The two spaces after the name belong to the message text.
    EXPECT_NE(shown.find("Constant name 2fast  is not valid."), std::string::npos) << shown;
    EXPECT_EQ(Real("level_max"), 0);
    EXPECT_FALSE(Has("never_added"));
    // An empty list contains no invalid name and so succeeds.
    EXPECT_TRUE(Code_Constant_PrepareNames({}));
}

// Here each call stands alone: a bad name fails its own call and leaves earlier names as they are.
// The second string has no effect on the value, which is 0 for "ignored" too.
TEST_F(ConstantTables, ExtensionNamesAreCheckedOneByOne) {
    EXPECT_TRUE(Code_Constant_AddFromStrings("\tEXT_ONE ", "ignored"));
    EXPECT_EQ(Real("EXT_ONE"), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Code_Constant_AddFromStrings("", "1"));
    const std::string shown = testing::internal::GetCapturedStderr();
    // Three spaces in a row: one before the empty name and the two that follow any name.
    EXPECT_NE(shown.find("Constant name   is not valid."), std::string::npos) << shown;
    // Only EXT_ONE is there, so the refused name left no row behind.
    EXPECT_EQ(Code_Constant_Count(), 1);
}

} // namespace
