// The game group's registration order is what compiled code links against:
// every entry's index, name and argument count are pinned here.

#include "GameTestSupport.h"

#include "world/builtins/GameMotionBuiltins.h"

#include <cstring>

namespace {

using namespace gametest;

// Pins the game group's layout in the built-in table. GameBuiltinsBase gives the index of the
// first entry and registers the group when move_random cannot be found, so both tests ask for it
// first and work with offsets from it. One test walks the hand-written list and compares it with
// the table position by position, so an entry inserted, dropped or swapped fails from the first
// shifted index on. The other takes a few offsets, compares the handler pointers and looks each
// name up again to see that it leads back to the same index.
struct Expected {
    const char* name;
    // The value -1 is a registered count too: instance_destroy has it, and the instance tests call
    // that one both with no arguments and with two.
    int args;
};

// The group in its fixed order, written out by hand.
const Expected kGroup[] = {
    {"move_random", 2},
    {"place_free", 2},
    {"place_empty", 2},
    {"place_meeting", 3},
    {"place_snapped", 2},
    {"move_snap", 2},
    {"move_towards_point", 3},
    {"move_contact_solid", 2},
    {"move_contact_all", 2},
    {"move_outside_solid", 2},
    {"move_outside_all", 2},
    {"move_bounce_solid", 1},
    {"move_bounce_all", 1},
    {"move_wrap", 3},
    {"motion_set", 2},
    {"motion_add", 2},
    {"distance_to_point", 2},
    {"distance_to_object", 1},
    {"path_start", 4},
    {"path_end", 0},
    {"mp_linear_step", 4},
    {"mp_linear_path", 5},
    {"mp_linear_step_object", 4},
    {"mp_linear_path_object", 5},
    {"mp_potential_settings", 4},
    {"mp_potential_step", 4},
    {"mp_potential_path", 6},
    {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6},
    {"mp_grid_create", 6},
    {"mp_grid_destroy", 1},
    {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3},
    {"mp_grid_clear_rectangle", 5},
    {"mp_grid_add_cell", 3},
    {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5},
    {"mp_grid_add_instances", 3},
    {"mp_grid_path", 7},
    {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 2},
    {"collision_point", 5},
    {"collision_point_list", 7},
    {"collision_rectangle", 7},
    {"collision_rectangle_list", 9},
    {"collision_circle", 6},
    {"collision_circle_list", 8},
    {"collision_ellipse", 7},
    {"collision_ellipse_list", 9},
    {"collision_line", 7},
    {"collision_line_list", 9},
    {"instance_find", 2},
    {"instance_exists", 1},
    {"instance_number", 1},
    {"instance_position", 3},
    {"instance_position_list", 5},
    {"instance_nearest", 3},
    {"instance_furthest", 3},
    {"instance_place", 3},
    {"instance_place_list", 5},
    {"instance_create_depth", 4},
    {"instance_create_layer", 4},
    {"instance_copy", 1},
    {"instance_change", 2},
    {"instance_destroy", -1},
    {"position_empty", 2},
    {"position_meeting", 3},
    {"position_destroy", 2},
    {"position_change", 4},
    {"instance_id_get", 1},
    {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1},
    {"instance_deactivate_region", 6},
    {"instance_activate_all", 0},
    {"instance_activate_object", 1},
    {"instance_activate_region", 5},
    {"room_goto", 1},
    {"room_goto_previous", 0},
    {"room_goto_next", 0},
    {"room_previous", 1},
    {"room_next", 1},
    {"room_restart", 0},
    {"game_end", -1},
    {"game_restart", 0},
    {"game_load", 1},
    {"game_save", 1},
    {"game_save_buffer", 1},
    {"game_load_buffer", 1},
    {"transition_define", 2},
    {"transition_exists", 1},
    {"sleep", 1},
    {"scheduler_resolution_set", 1},
    {"scheduler_resolution_get", 0},
    {"point_in_rectangle", 6},
    {"point_in_triangle", 8},
    {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8},
    {"rectangle_in_triangle", 10},
    {"rectangle_in_circle", 7},
};

TEST(GameRegistration, EveryEntryHasItsIndexNameAndArgumentCount) {
    // Ties the literal 99 used below to the list, so a row added without raising the number stops
    // the build instead of going unchecked.
    static_assert(sizeof kGroup / sizeof kGroup[0] == 99);
    const int base = GameBuiltinsBase();
    // Other groups may stand before or after this one, hence a lower bound. The assertion ends the
    // test before the loop could ask for indices past the table.
    ASSERT_GE(Builtin_Count(), base + 99);
    for (int k = 0; k < 99; ++k) {
        const char* name = nullptr;
        BuiltinRoutine function = nullptr;
        // No row of the list has -2, so a call that leaves the count unwritten fails the
        // comparison.
        int args = -2;
        Code_Function_GetArguments(base + k, &name, &function, &args);
        ASSERT_NE(name, nullptr) << k;
        EXPECT_STREQ(name, kGroup[k].name) << "entry " << k;
        EXPECT_EQ(args, kGroup[k].args) << kGroup[k].name;
        // Only presence is checked here; which handler an entry holds is compared for the sampled
        // entries in the next test.
        EXPECT_NE(function, nullptr) << kGroup[k].name;
    }
}

TEST(GameRegistration, FirstLastAndSampledEntriesCallTheirHandlers) {
    const int base = GameBuiltinsBase();
    struct Case {
        int offset;
        const char* name;
        BuiltinRoutine function;
    };
    // Offsets are row numbers of kGroup counted from 0, so 98 is the last of the 99 entries.
    const Case cases[] = {
        {0, "move_random", F_MoveRandom},
        {1, "place_free", F_PlaceFree},
        {41, "collision_point", F_CollisionPoint},
        {51, "instance_find", F_InstanceFind},
        {64, "instance_destroy", F_InstanceDestroy},
        {66, "position_meeting", F_PositionMeeting},
        {76, "room_goto", F_RoomGoto},
        {92, "scheduler_resolution_get", F_SchedulerResolutionGet},
        {98, "rectangle_in_circle", F_RectangleInCircle},
    };
    for (const Case& c : cases) {
        const BuiltinFunction* entry = Builtin_Get(base + c.offset);
        // Must stop the test on null, because the next lines read through the pointer.
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->function, c.function) << c.name;
        int number = -1;
        // The lookup runs the other way, from name to index, and would expose another entry of the
        // same name being found in place of this one.
        ASSERT_TRUE(Code_Function_Find(c.name, &number));
        EXPECT_EQ(number, base + c.offset) << c.name;
    }
}

} // namespace
