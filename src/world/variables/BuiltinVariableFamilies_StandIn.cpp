// Stand-in accessors of the built-in variable families that come with the
// instance, room, view, input and platform models: each name is registered
// with its final writability, a getter that reads nothing (the value stays
// unset) and, for writable variables, a setter that converts nothing and
// keeps nothing. The variables this area owns get their real accessors.
#include "world/variables/BuiltinVariableTable.h"

#include "core/error/RuntimeError.h"
#include "world/variables/EventVariables.h"

#include <cstring>

namespace {

bool ReadsNothing(KXObjectBase*, int, RValue*) {
    return false;
}

bool KeepsNothing(KXObjectBase*, int, RValue*) {
    return true;
}

constexpr const char* kReadOnly[] = {
    "id",
    "object_index",
    "in_collision_tree",
    "in_sequence",
    "sequence_instance",
    "bbox_left",
    "bbox_right",
    "bbox_top",
    "bbox_bottom",
    "image_number",
    "sprite_width",
    "sprite_height",
    "sprite_xoffset",
    "sprite_yoffset",
    "path_index",
    "phy_mass",
    "phy_inertia",
    "phy_com_x",
    "phy_com_y",
    "phy_speed",
    "phy_dynamic",
    "phy_kinematic",
    "phy_sleeping",
    "phy_position_xprevious",
    "phy_position_yprevious",
    "phy_collision_points",
    "phy_collision_x",
    "phy_collision_y",
    "phy_col_normal_x",
    "phy_col_normal_y",
    "room_first",
    "room_last",
    "instance_count",
    "instance_id",
    "background_width",
    "background_height",
    "view_current",
    "mouse_x",
    "mouse_y",
    "fps",
    "fps_real",
    "delta_time",
    "current_time",
    "current_year",
    "current_month",
    "current_day",
    "current_weekday",
    "current_hour",
    "current_minute",
    "current_second",
    "argument_relative",
    "argument_count",
    "event_type",
    "event_number",
    "event_object",
    "event_action",
    "async_load",
    "event_data",
    "iap_data",
    "debug_mode",
    "pointer_invalid",
    "pointer_null",
    "undefined",
    "NaN",
    "infinity",
    "game_id",
    "game_display_name",
    "game_project_name",
    "game_save_id",
    "working_directory",
    "temp_directory",
    "program_directory",
    "application_surface",
    "display_aa",
    "webgl_enabled",
    "os_type",
    "os_device",
    "os_version",
    "os_browser",
    "browser_width",
    "browser_height",
};

struct Owned {
    const char* name;
    BuiltinAccessors accessors;
};
const Owned kOwned[] = {
    {"id", {GV_Id, nullptr}},
    {"object_index", {GV_ObjectIndex, nullptr}},
    {"alarm", {GV_Alarm, SV_Alarm}},
    {"argument_relative", {GV_ArgumentRelative, nullptr}},
    {"undefined", {GV_Undefined, nullptr}},
    {"NaN", {GV_NaN, nullptr}},
    {"infinity", {GV_Infinity, nullptr}},
    {"event_type", {GV_EventType, nullptr}},
    {"event_number", {GV_EventNumber, nullptr}},
    {"event_object", {GV_EventObject, nullptr}},
};

} // namespace

BuiltinAccessors Variable_BuiltIn_AccessorsFor(const char* name) {
    for (const Owned& owned : kOwned)
        if (std::strcmp(owned.name, name) == 0) return owned.accessors;
    for (const char* readOnly : kReadOnly)
        if (std::strcmp(readOnly, name) == 0) return {ReadsNothing, nullptr};
    return {ReadsNothing, KeepsNothing};
}
