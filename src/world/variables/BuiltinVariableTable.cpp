#include "world/variables/BuiltinVariableTable.h"

#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/base/OpenHashMap.h"
#include "core/base/Support.h"
#include "core/code/GlobalVariables.h"
#include "core/memory/MemoryManager.h"
#include "core/services/Instance.h"

#include <iterator>
#include <new>

namespace {

using NameIndex = OpenHashMap<const char*, int>;

BuiltinVariable s_table[kBuiltinVariableMax];
int s_count = 0;
int s_firstGlobal = 0;
NameIndex* s_index = nullptr;

// Registration order is part of the game's view: compiled code reads
// built-ins by these indexes.
constexpr const char* kInstanceGroup[] = {
    "x",
    "y",
    "xprevious",
    "yprevious",
    "xstart",
    "ystart",
    "hspeed",
    "vspeed",
    "direction",
    "speed",
    "friction",
    "gravity",
    "gravity_direction",
    "in_collision_tree",
    "object_index",
    "id",
    "alarm",
    "solid",
    "visible",
    "persistent",
    "depth",
    "bbox_left",
    "bbox_right",
    "bbox_top",
    "bbox_bottom",
    "sprite_index",
    "image_index",
    "image_single",
    "image_number",
    "sprite_width",
    "sprite_height",
    "sprite_xoffset",
    "sprite_yoffset",
    "image_xscale",
    "image_yscale",
    "image_angle",
    "image_alpha",
    "image_blend",
    "image_speed",
    "mask_index",
    "path_index",
    "path_position",
    "path_positionprevious",
    "path_speed",
    "path_scale",
    "path_orientation",
    "path_endaction",
    "timeline_index",
    "timeline_position",
    "timeline_speed",
    "timeline_running",
    "timeline_loop",
    "async_load",
    "event_data",
    "iap_data",
    "phy_rotation",
    "phy_position_x",
    "phy_position_y",
    "phy_angular_velocity",
    "phy_linear_velocity_x",
    "phy_linear_velocity_y",
    "phy_speed_x",
    "phy_speed_y",
    "phy_angular_damping",
    "phy_linear_damping",
    "phy_bullet",
    "phy_fixed_rotation",
    "phy_active",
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
    "display_aa",
    "delta_time",
    "webgl_enabled",
    "layer",
    "in_sequence",
    "sequence_instance",
};
static_assert(std::size(kInstanceGroup) == kBuiltinInstanceGroupCount);

constexpr const char* kGlobalGroup[] = {
    "argument_relative",
    "argument",
    "argument0",
    "argument1",
    "argument2",
    "argument3",
    "argument4",
    "argument5",
    "argument6",
    "argument7",
    "argument8",
    "argument9",
    "argument10",
    "argument11",
    "argument12",
    "argument13",
    "argument14",
    "argument15",
    "argument_count",
    "debug_mode",
    "pointer_invalid",
    "pointer_null",
    "undefined",
    "NaN",
    "infinity",
    "room",
    "room_first",
    "room_last",
    "transition_kind",
    "transition_steps",
    "score",
    "lives",
    "health",
    "game_id",
    "game_display_name",
    "game_project_name",
    "game_save_id",
    "working_directory",
    "temp_directory",
    "program_directory",
    "instance_count",
    "instance_id",
    "room_width",
    "room_height",
    "room_caption",
    "room_speed",
    "room_persistent",
    "background_color",
    "background_showcolor",
    "background_colour",
    "background_showcolour",
    "background_visible",
    "background_foreground",
    "background_index",
    "background_x",
    "background_y",
    "background_width",
    "background_height",
    "background_htiled",
    "background_vtiled",
    "background_xscale",
    "background_yscale",
    "background_hspeed",
    "background_vspeed",
    "background_blend",
    "background_alpha",
    "view_enabled",
    "view_current",
    "view_visible",
    "view_xview",
    "view_yview",
    "view_wview",
    "view_hview",
    "view_xport",
    "view_yport",
    "view_wport",
    "view_hport",
    "view_angle",
    "view_hborder",
    "view_vborder",
    "view_hspeed",
    "view_vspeed",
    "view_object",
    "view_surface_id",
    "view_camera",
    "mouse_x",
    "mouse_y",
    "mouse_button",
    "mouse_lastbutton",
    "keyboard_key",
    "keyboard_lastkey",
    "keyboard_lastchar",
    "keyboard_string",
    "cursor_sprite",
    "show_score",
    "show_lives",
    "show_health",
    "caption_score",
    "caption_lives",
    "caption_health",
    "fps",
    "fps_real",
    "current_time",
    "current_year",
    "current_month",
    "current_day",
    "current_weekday",
    "current_hour",
    "current_minute",
    "current_second",
    "event_type",
    "event_number",
    "event_object",
    "event_action",
    "error_occurred",
    "error_last",
    "application_surface",
    "font_texture_page_size",
};

constexpr const char* kPlatformVariables[] = {"os_type",    "os_device",     "os_version",
                                              "os_browser", "browser_width", "browser_height"};

NameIndex* Index() {
    if (!s_index) {
        void* block = MemoryManager::Alloc(sizeof(NameIndex), __FILE__, __LINE__, true);
        if (!block) return nullptr;
        s_index = new (block) NameIndex(128);
    }
    return s_index;
}

void ReleaseNames() {
    for (BuiltinVariable& entry : s_table) {
        MemoryManager::Free(entry.name);
        entry = BuiltinVariable{};
    }
    s_count = 0;
}

void Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool flag);
void BeginGlobalGroup();

void Register(const char* name) {
    const BuiltinAccessors a = Variable_BuiltIn_AccessorsFor(name);
    Add(name, a.getter, a.setter, a.setter != nullptr);
}

void Init() {
    // A new, empty name index; its keys are the table's own name copies.
    if (Index()) s_index->Init(128);
    ReleaseNames();
    s_firstGlobal = 0;
    Variable_BuiltIn_AddInstanceVariables();
    Variable_BuiltIn_AddGlobalVariables();
}

void Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool /*flag*/) {
    if (s_count == kBuiltinVariableMax) {
        Support_ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    NameIndex* index = Index();
    char* copy = String_Dup(name ? name : "");
    if (!index || !copy) {
        MemoryManager::Free(copy);
        g_LogConsole->Output("Variable_BuiltIn_Add: out of memory registering %s\n", name ? name : "");
        return;
    }
    BuiltinVariable& entry = s_table[s_count];
    MemoryManager::Free(entry.name);
    entry.name = copy;
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // A later registration of a name wins; the earlier entry keeps its
    // place and the index keeps the earlier key copy, which stays alive.
    index->Insert(copy, s_count);
    ++s_count;
}

int Find(const char* name) {
    if (!name || !s_index) return -1;
    return s_index->Find(name, -1);
}

const char* Name(int index) {
    if (index < 0 || index >= s_count || !s_table[index].name) return "<unknown built-in variable>";
    return s_table[index].name;
}

bool Get(KXObjectBase* self, int index, int arrayIndex, RValue* out) {
    if (!out) return false;
    out->kind = static_cast<uint32_t>(RValueKind::Unset);
    if (index > kBuiltinVariableIdLimit - 1 || index < 0 || index >= s_count) return false;
    const BuiltinVariable& entry = s_table[index];
    return entry.getter && entry.getter(self, arrayIndex, out);
}

const BuiltinVariable* Entry(int index) {
    return index >= 0 && index < s_count ? &s_table[index] : nullptr;
}

int Count() {
    return s_count;
}

void BeginGlobalGroup() {
    s_firstGlobal = s_count;
}

int GlobalThreshold() {
    return s_firstGlobal;
}

void Free() {
    ReleaseNames();
    // The index's keys were the released copies: empty it with them.
    if (s_index) s_index->Clear();
    s_firstGlobal = 0;
    // The global variables' flag bytes go in the same shutdown step.
    Variable_GlobalFlags().SetLength(0);
}

} // namespace

void Variable_BuiltIn_AddInstanceVariables() {
    for (const char* name : kInstanceGroup)
        Register(name);
}

void Variable_BuiltIn_AddGlobalVariables() {
    BeginGlobalGroup();
    for (const char* name : kGlobalGroup)
        Register(name);
    for (const char* name : kPlatformVariables)
        Register(name);
}

BuiltinVariableHooks BuiltinVariables_WorldHooks() {
    return BuiltinVariableHooks{Init, Add, Find, Name, Get, Entry, Count, BeginGlobalGroup, GlobalThreshold,
                                Free};
}

CInstance* Variable_SelfInstance(KXObjectBase* self) {
    return self && self->objectKind == kObjectKindInstance ? static_cast<CInstance*>(self) : nullptr;
}
