/*
 * Keeps the ordered tables of built-in variable names with their getters and setters and feeds
 * them to the core's registry. The core receives two function pointers from
 * BuiltinVariables_WorldHooks; the registering one adds the instance group, marks where the global
 * group begins, then adds the global rows and the platform rows. A row's place in that sequence
 * decides its index, so both the order inside a table and the order of the calls matter. A row
 * with no setter is registered as not writable. Variable_SelfInstance stands apart from the
 * tables: accessors use it to turn self into an instance.
 */
#include "world/variables/BuiltinVariableTable.h"

#include "core/code/GlobalVariables.h"
#include "core/services/Instance.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/EventVariables.h"

#include <iterator>

namespace {

// One row of a table. It holds only pointers to literals and functions, so the tables can be
// constexpr and are complete before any start-up code runs; registration does not depend on the
// order in which other files are initialised.
struct BuiltinEntry {
    // The name as scripts spell it. It points to a string literal, which lives for the whole run,
    // so the pointer stays valid after registration.
    const char* name;
    // Set in every row, since even a write-only use needs a registered getter slot; it reports
    // through its bool result whether it read a value.
    BuiltinVariableGetter getter;
    // nullptr marks the variable as read-only; BuiltinVariableTable_Register derives the writable
    // flag from it, so there is no second place to keep in step.
    BuiltinVariableSetter setter;
};

// Registration order is part of the game's view: compiled code reads
// built-ins by these indexes.
constexpr BuiltinEntry kInstanceGroup[] = {
    {"x", GV_X, SV_X},
    {"y", GV_Y, SV_Y},
    {"xprevious", GV_Xprevious, SV_Xprevious},
    {"yprevious", GV_Yprevious, SV_Yprevious},
    {"xstart", GV_Xstart, SV_Xstart},
    {"ystart", GV_Ystart, SV_Ystart},
    {"hspeed", GV_Hspeed, SV_Hspeed},
    {"vspeed", GV_Vspeed, SV_Vspeed},
    {"direction", GV_Direction, SV_Direction},
    {"speed", GV_Speed, SV_Speed},
    {"friction", GV_Friction, SV_Friction},
    {"gravity", GV_Gravity, SV_Gravity},
    {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", GV_InCollisionTree, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GV_Solid, SV_Solid},
    {"visible", GV_Visible, SV_Visible},
    {"persistent", GV_Persistent, SV_Persistent},
    {"depth", GV_Depth, SV_Depth},
    {"bbox_left", GV_BboxLeft, nullptr},
    {"bbox_right", GV_BboxRight, nullptr},
    {"bbox_top", GV_BboxTop, nullptr},
    {"bbox_bottom", GV_BboxBottom, nullptr},
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GV_ImageIndex, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteWidth, nullptr},
    {"sprite_height", GV_SpriteHeight, nullptr},
    {"sprite_xoffset", GV_SpriteXoffset, nullptr},
    {"sprite_yoffset", GV_SpriteYoffset, nullptr},
    {"image_xscale", GV_ImageXscale, SV_ImageXscale},
    {"image_yscale", GV_ImageYscale, SV_ImageYscale},
    {"image_angle", GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", GV_PathPositionprevious, SV_PathPositionprevious},
    {"path_speed", GV_PathSpeed, SV_PathSpeed},
    {"path_scale", GV_PathScale, SV_PathScale},
    {"path_orientation", GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", GV_PathEndaction, SV_PathEndaction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"phy_rotation", GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", GV_PhyActive, SV_PhyActive},
    {"phy_mass", GV_PhyMass, nullptr},
    {"phy_inertia", GV_PhyInertia, nullptr},
    {"phy_com_x", GV_PhyComX, nullptr},
    {"phy_com_y", GV_PhyComY, nullptr},
    {"phy_speed", GV_PhySpeed, nullptr},
    {"phy_dynamic", GV_PhyDynamic, nullptr},
    {"phy_kinematic", GV_PhyKinematic, nullptr},
    {"phy_sleeping", GV_PhySleeping, nullptr},
    {"phy_position_xprevious", GV_PhyPositionXprevious, nullptr},
    {"phy_position_yprevious", GV_PhyPositionYprevious, nullptr},
    {"phy_collision_points", GV_PhyCollisionPoints, nullptr},
    {"phy_collision_x", GV_PhyCollisionX, nullptr},
    {"phy_collision_y", GV_PhyCollisionY, nullptr},
    {"phy_col_normal_x", GV_PhyColNormalX, nullptr},
    {"phy_col_normal_y", GV_PhyColNormalY, nullptr},
    {"display_aa", GV_DisplayAa, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebglEnabled, nullptr},
    {"layer", GV_Layer, SV_Layer},
    {"in_sequence", GV_InSequence, nullptr},
    {"sequence_instance", GV_SequenceInstance, nullptr},
};
// Stops the build when a row is added or removed without changing the count in the header. Only
// the number of rows is checked, not their order: swapping two rows still compiles but changes
// their indexes. Counting from 0, alarm is row 16 and sequence_instance, the last, is row 88,
// which gives 89 rows.
static_assert(std::size(kInstanceGroup) == kBuiltinInstanceGroupCount);

// These rows follow the instance group. argument_relative and argument come first, so argumentN
// sits at row N + 2 of this table: argument0 at row 2, argument15 at row 17. The colour spellings
// have rows, and so indexes, of their own but use the accessors of the color spellings, so both
// names act alike. No assertion guards the length here; a row inserted in the middle moves each
// later one up by one, so a new row disturbs the fewest indexes at the end.
constexpr BuiltinEntry kGlobalGroup[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_Argument0, SV_Argument0},
    {"argument1", GV_Argument1, SV_Argument1},
    {"argument2", GV_Argument2, SV_Argument2},
    {"argument3", GV_Argument3, SV_Argument3},
    {"argument4", GV_Argument4, SV_Argument4},
    {"argument5", GV_Argument5, SV_Argument5},
    {"argument6", GV_Argument6, SV_Argument6},
    {"argument7", GV_Argument7, SV_Argument7},
    {"argument8", GV_Argument8, SV_Argument8},
    {"argument9", GV_Argument9, SV_Argument9},
    {"argument10", GV_Argument10, SV_Argument10},
    {"argument11", GV_Argument11, SV_Argument11},
    {"argument12", GV_Argument12, SV_Argument12},
    {"argument13", GV_Argument13, SV_Argument13},
    {"argument14", GV_Argument14, SV_Argument14},
    {"argument15", GV_Argument15, SV_Argument15},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_TransitionSteps, SV_TransitionSteps},
    {"score", GV_Score, SV_Score},
    {"lives", GV_Lives, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_RoomWidth, SV_RoomWidth},
    {"room_height", GV_RoomHeight, SV_RoomHeight},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
    {"background_color", GV_BackgroundColor, SV_BackgroundColor},
    {"background_showcolor", GV_BackgroundShowcolor, SV_BackgroundShowcolor},
    {"background_colour", GV_BackgroundColor, SV_BackgroundColor},
    {"background_showcolour", GV_BackgroundShowcolor, SV_BackgroundShowcolor},
    {"background_visible", GV_BackgroundVisible, SV_BackgroundVisible},
    {"background_foreground", GV_BackgroundForeground, SV_BackgroundForeground},
    {"background_index", GV_BackgroundIndex, SV_BackgroundIndex},
    {"background_x", GV_BackgroundX, SV_BackgroundX},
    {"background_y", GV_BackgroundY, SV_BackgroundY},
    {"background_width", GV_BackgroundWidth, nullptr},
    {"background_height", GV_BackgroundHeight, nullptr},
    {"background_htiled", GV_BackgroundHtiled, SV_BackgroundHtiled},
    {"background_vtiled", GV_BackgroundVtiled, SV_BackgroundVtiled},
    {"background_xscale", GV_BackgroundXscale, SV_BackgroundXscale},
    {"background_yscale", GV_BackgroundYscale, SV_BackgroundYscale},
    {"background_hspeed", GV_BackgroundHspeed, SV_BackgroundHspeed},
    {"background_vspeed", GV_BackgroundVspeed, SV_BackgroundVspeed},
    {"background_blend", GV_BackgroundBlend, SV_BackgroundBlend},
    {"background_alpha", GV_BackgroundAlpha, SV_BackgroundAlpha},
    {"view_enabled", GV_ViewEnabled, SV_ViewEnabled},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GV_ViewVisible, SV_ViewVisible},
    {"view_xview", GV_ViewXview, SV_ViewXview},
    {"view_yview", GV_ViewYview, SV_ViewYview},
    {"view_wview", GV_ViewWview, SV_ViewWview},
    {"view_hview", GV_ViewHview, SV_ViewHview},
    {"view_xport", GV_ViewXport, SV_ViewXport},
    {"view_yport", GV_ViewYport, SV_ViewYport},
    {"view_wport", GV_ViewWport, SV_ViewWport},
    {"view_hport", GV_ViewHport, SV_ViewHport},
    {"view_angle", GV_ViewAngle, SV_ViewAngle},
    {"view_hborder", GV_ViewHborder, SV_ViewHborder},
    {"view_vborder", GV_ViewVborder, SV_ViewVborder},
    {"view_hspeed", GV_ViewHspeed, SV_ViewHspeed},
    {"view_vspeed", GV_ViewVspeed, SV_ViewVspeed},
    {"view_object", GV_ViewObject, SV_ViewObject},
    {"view_surface_id", GV_ViewSurfaceId, SV_ViewSurfaceId},
    {"view_camera", GV_ViewCamera, SV_ViewCamera},
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastbutton, SV_MouseLastbutton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastkey, SV_KeyboardLastkey},
    {"keyboard_lastchar", GV_KeyboardLastchar, SV_KeyboardLastchar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_CursorSprite, SV_CursorSprite},
    {"show_score", GV_ShowScore, SV_ShowScore},
    {"show_lives", GV_ShowLives, SV_ShowLives},
    {"show_health", GV_ShowHealth, SV_ShowHealth},
    {"caption_score", GV_CaptionScore, SV_CaptionScore},
    {"caption_lives", GV_CaptionLives, SV_CaptionLives},
    {"caption_health", GV_CaptionHealth, SV_CaptionHealth},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_CurrentYear, nullptr},
    {"current_month", GV_CurrentMonth, nullptr},
    {"current_day", GV_CurrentDay, nullptr},
    {"current_weekday", GV_CurrentWeekday, nullptr},
    {"current_hour", GV_CurrentHour, nullptr},
    {"current_minute", GV_CurrentMinute, nullptr},
    {"current_second", GV_CurrentSecond, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};

// Kept apart from kGlobalGroup but registered directly after it with no new group mark, so these
// count as global variables too. Their indexes depend on the length of kGlobalGroup: one row
// appended there moves os_type and the five rows after it up by one.
constexpr BuiltinEntry kPlatformVariables[] = {
    {"os_type", GV_OsType, nullptr},
    {"os_device", GV_OsDevice, nullptr},
    {"os_version", GV_OsVersion, nullptr},
    {"os_browser", GV_OsBrowser, nullptr},
    {"browser_width", GV_BrowserWidth, nullptr},
    {"browser_height", GV_BrowserHeight, nullptr},
};

// The single path by which all three tables reach the core, so each row is treated by the same
// writability rule.
void BuiltinVariableTable_Register(const BuiltinEntry& entry) {
    // The last argument is the writable flag, worked out from the setter: x has SV_X and passes
    // true, id has nullptr and passes false. Flag and setter therefore cannot contradict each
    // other.
    Variable_BuiltIn_Add(entry.name, entry.getter, entry.setter, entry.setter != nullptr);
}

// Handed to the core as the registering hook, which runs it when its table is initialised. It
// takes no arguments and keeps no state, so each run offers the same rows in the same order.
void BuiltinVariableTable_RegisterAll() {
    // Must come first: the instance rows need indexes 0 to 88, which they get only while nothing
    // else has been registered before them.
    Variable_BuiltIn_AddInstanceVariables();
    // Follows the instance rows because it begins by marking the start of the global group; run
    // earlier, that mark would no longer separate the two groups.
    Variable_BuiltIn_AddGlobalVariables();
}

// The global variables' flag bytes go in the same shutdown step.
void BuiltinVariableTable_Free() {
    // Only the flag bytes are emptied here. The tables in this file are constants and own no
    // memory, so they need no release.
    Variable_GlobalFlags().SetLength(0);
}

} // namespace

// Registers the rows in array order, row 0 (x) to row 88 (sequence_instance). It sets no group
// mark itself and relies on being called on a table that has no entries yet.
void Variable_BuiltIn_AddInstanceVariables() {
    for (const BuiltinEntry& entry : kInstanceGroup)
        BuiltinVariableTable_Register(entry);
}

// Expects the instance group to be registered already, and makes the mark, the global rows and the
// platform rows one step so that no caller can separate them.
void Variable_BuiltIn_AddGlobalVariables() {
    // Has to precede the first Add of this group, since it fixes the first global index; after the
    // loop, the rows of kGlobalGroup would fall on the instance side.
    Variable_BuiltIn_BeginGlobalGroup();
    // Array order again decides the indexes: argument_relative is the first global variable,
    // font_texture_page_size the last before the platform rows.
    for (const BuiltinEntry& entry : kGlobalGroup)
        BuiltinVariableTable_Register(entry);
    // The platform services' variables come last.
    for (const BuiltinEntry& entry : kPlatformVariables)
        BuiltinVariableTable_Register(entry);
}

// The way the file-local register and free functions leave this file: the caller gets their
// addresses in a small struct returned by value. Nothing is registered by this call itself; that
// waits until the core runs the hook.
BuiltinVariableHooks BuiltinVariables_WorldHooks() {
    // The members are filled by position, registering first and freeing second. Both functions
    // have the same signature, so the compiler would not notice if they were exchanged.
    return BuiltinVariableHooks{BuiltinVariableTable_RegisterAll, BuiltinVariableTable_Free};
}

// Returns the same object under its derived type, not a copy, and passes on no ownership. Callers
// must test the result: the getters in EventVariables.cpp then return false, and
// Variable_SetterInstance reports an error.
CInstance* Variable_SelfInstance(KXObjectBase* self) {
    // The null test comes first, so objectKind is read only from an existing object. The kind test
    // must pass before the static_cast, which checks nothing at run time; casting a struct would
    // let callers read instance fields it does not have.
    return self && self->objectKind == kObjectKindInstance ? static_cast<CInstance*>(self) : nullptr;
}
