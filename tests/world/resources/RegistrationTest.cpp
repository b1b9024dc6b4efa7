// The registration of the resource built-ins: the fixed positions, the
// names left out below major version 2, the aliases and argument counts.
#include "core/code/BuiltinRegistry.h"
#include "world/resources/ResourceFunctions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ResourceRegistration : public ::testing::Test {
protected:
    // The function table is shared by the whole program. Emptying it beforehand makes positions
    // count from 0, and emptying it afterwards keeps these entries out of other tests.
    void SetUp() override { Code_Function_Free(); }
    void TearDown() override { Code_Function_Free(); }

    // An index without an entry gives a marker text, so a table that is too short fails as a
    // readable comparison and not as a null access.
    static std::string NameAt(int index) {
        const BuiltinFunction* entry = Builtin_Get(index);
        return entry ? entry->name : "<none>";
    }
    // The number starts at -1, which is what an unknown name is expected to leave.
    static int Find(const char* name) {
        int number = -1;
        Code_Function_Find(name, &number);
        return number;
    }
};

struct Pin {
    int index;
    const char* name;
};

TEST_F(ResourceRegistration, VersionTwoRegistersEveryNameInItsPlace) {
    InitResourceFunctions(2);
    EXPECT_EQ(Builtin_Count(), 197);
    // A sample of positions spread over the table. One name added or removed shifts all the pins
    // after it, so the first failing pin narrows down where the change was made. The last pin,
    // 196, is the final entry of the 197.
    const Pin pins[] = {
        {0, "sprite_name"},
        {16, "font_set_cache_size"},
        {36, "sprite_set_speed"},
        {39, "sprite_get_nineslice"},
        {42, "texture_is_ready"},
        {49, "texture_debug_messages"},
        {50, "font_name"},
        {69, "script_execute"},
        {71, "path_name"},
        {104, "timeline_name"},
        {115, "object_name"},
        {136, "room_exists"},
        {144, "room_set_viewport"},
        {146, "room_set_view_enabled"},
        {153, "room_set_camera"},
        {154, "asset_get_index"},
        {156, "sequence_length"},
        {171, "animcurve_get"},
        {188, "sequence_instance_override_object"},
        {189, "tag_get_asset_ids"},
        {196, "asset_clear_tags"},
    };
    for (const Pin& pin : pins)
        EXPECT_EQ(NameAt(pin.index), pin.name) << pin.index;
}

TEST_F(ResourceRegistration, VersionOneLeavesTheGatedNamesOut) {
    InitResourceFunctions(1);
    // 48 names fewer than with version 2.
    EXPECT_EQ(Builtin_Count(), 149);
    // The shifts show where names drop out. "sprite_get_nineslice" moves from 39 to 36, as three
    // entries before it are gone; "font_name" moves from 50 to 39, eleven fewer; "script_execute"
    // from 69 to 58, still eleven, so no font name is gated. By "tag_get_asset_ids", 189 to 141,
    // all 48 are accounted for.
    const Pin pins[] = {
        {0, "sprite_name"},
        {35, "sprite_flush_multi"},
        {36, "sprite_get_nineslice"},
        {39, "font_name"},
        {58, "script_execute"},
        {60, "path_name"},
        {132, "room_set_background_colour"},
        {133, "room_set_view_enabled"},
        {138, "room_instance_clear"},
        {139, "asset_get_index"},
        {140, "asset_get_type"},
        {141, "tag_get_asset_ids"},
        {148, "asset_clear_tags"},
    };
    for (const Pin& pin : pins)
        EXPECT_EQ(NameAt(pin.index), pin.name) << pin.index;
    for (const char* gated : {"sequence_create", "texture_flush", "room_set_camera", "sprite_get_speed",
                              "animcurve_point_new", "texturegroup_get_fonts", "room_get_viewport"})
        EXPECT_EQ(Find(gated), -1) << gated;
    // The tag functions sit at the end of the table but belong to both versions.
    EXPECT_NE(Find("asset_has_any_tag"), -1);
}

TEST_F(ResourceRegistration, AliasesShareOneRoutineAndCountsAreDeclared) {
    InitResourceFunctions(2);
    const std::pair<const char*, const char*> aliases[] = {
        {"sprite_name", "sprite_get_name"}, {"font_name", "font_get_name"},
        {"path_name", "path_get_name"},     {"timeline_name", "timeline_get_name"},
        {"object_name", "object_get_name"}, {"room_set_background_color", "room_set_background_colour"},
    };
    for (const auto& [a, b] : aliases) {
        ASSERT_NE(Find(a), -1) << a;
        // An alias is an entry of its own that points at the same routine, so the pointers are
        // compared and not the positions.
        EXPECT_EQ(Builtin_Get(Find(a))->function, Builtin_Get(Find(b))->function) << a;
    }
    // The counter-check: two unrelated names must have different routines, or the comparison above
    // would prove nothing.
    EXPECT_NE(Builtin_Get(Find("sprite_exists"))->function, Builtin_Get(Find("sprite_get_name"))->function);
    // Both script_execute entries declare -1 in place of a fixed number of arguments; the others
    // declare an exact one, down to 0 for "path_add".
    const std::pair<const char*, int> counts[] = {
        {"script_execute", -1},
        {"script_execute_ext", -1},
        {"sprite_collision_mask", 9},
        {"sprite_add", 6},
        {"room_set_viewport", 7},
        {"path_add", 0},
        {"sequence_instance_override_object", 3},
        {"asset_add_tags", 2},
    };
    for (const auto& [name, count] : counts)
        EXPECT_EQ(Builtin_Get(Find(name))->argumentCount, count) << name;
}

} // namespace
