/*
 * Registers the resource built-ins that scripts call by name. Constant tables pair each name with
 * its routine and argument numbers, Run wraps each table with its length and version gate, and
 * kResourceRuns puts them in order. InitResourceFunctions walks that array once and hands each run
 * that the game's format admits to Builtin_Register. Position matters as much as content, so a row
 * or run moved within the tables shifts the built-ins behind it.
 */
#include "world/resources/ResourceFunctions.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "core/code/BuiltinRegistry.h"

namespace {

// A run of rows, and whether only games of format 2 and later have it.
struct ResourceRun {
    // Points at one of the constant tables in this namespace, which live as long as the program,
    // so the run owns nothing.
    const BuiltinRow* rows;
    // Taken from the array's type by Run, so it follows the table when rows are added or removed.
    size_t count;
    // The gate covers the whole run. A name bound to a version in the middle of ungated names
    // therefore splits them into separate tables, which is why small tables stand between the
    // large ones.
    bool fromVersion2;
};

// Order, aliases (two names, one routine) and version gates are fixed: the
// compiled module finds built-ins by these positions.
constexpr BuiltinRow kFromSpriteName[] = {
    {"sprite_name", F_SpriteGetName, 1},
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1},
    {"sprite_get_xoffset", F_SpriteGetXoffset, 1},
    {"sprite_get_yoffset", F_SpriteGetYoffset, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBboxMode, 1},
    {"sprite_get_bbox_left", F_SpriteGetBboxLeft, 1},
    {"sprite_get_bbox_right", F_SpriteGetBboxRight, 1},
    {"sprite_get_bbox_top", F_SpriteGetBboxTop, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSizeExt, 3},
    {"font_set_cache_size", F_FontSetCacheSize, 2},
    {"sprite_get_tpe", F_SpriteGetTpe, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBboxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBbox, 5},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6, 6, 8},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, 9, 11},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7, 0, kAnyArgumentCount},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_prefetch", F_SpritePrefetch, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1},
    {"sprite_flush", F_SpriteFlush, 1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1},
};

// Games of format 2 and later only.
constexpr BuiltinRow kFromSpriteSetSpeed[] = {
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1},
};

// Registered for every format, though both neighbouring tables are gated. Merged into either of
// them, these names would vanish from a game of format 1. Their position depends on the format: 36
// rows come before them in format 1, but 39 in format 2, where the three speed rows are registered
// first.
constexpr BuiltinRow kFromSpriteGetNineslice[] = {
    {"sprite_get_nineslice", F_SpriteGetNineslice, 1, 0, kAnyArgumentCount},
    {"sprite_set_nineslice", F_SpriteSetNineslice, 2, 0, kAnyArgumentCount},
    {"sprite_nineslice_create", F_SpriteNinesliceCreate, 0},
};

// Games of format 2 and later only.
constexpr BuiltinRow kFromTextureIsReady[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TexturegroupGetTextures, 1, 0, kAnyArgumentCount},
    {"texturegroup_get_sprites", F_TexturegroupGetSprites, 1, 0, kAnyArgumentCount},
    {"texturegroup_get_fonts", F_TexturegroupGetFonts, 1, 0, kAnyArgumentCount},
    {"texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1, 0, kAnyArgumentCount},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

// The longest run: fonts, scripts, paths, timelines, objects and the first room names. It ends at
// the background colour rows because the viewport pair that follows is gated. Several routines
// appear twice on purpose, such as F_PathGetName under path_name and path_get_name, or the two
// spellings of the background colour name. Each alias takes up a position of its own, so dropping
// one would move every later row. The object rows lead to the routines in ObjectBuiltins.cpp.
constexpr BuiltinRow kFromFontName[] = {
    {"font_name", F_FontGetName, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAa, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAa, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
    {"path_name", F_PathGetName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
    {"timeline_name", F_TimelineGetName, 1},
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add", F_TimelineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
    {"object_name", F_ObjectGetName, 1},
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4, 0, kAnyArgumentCount},
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
};

// Games of format 2 and later only.
constexpr BuiltinRow kFromRoomSetViewport[] = {
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
};

// Room names for every format, kept apart from the earlier room rows by the gated viewport pair
// and closed by the gated camera pair. In format 1 both pairs are skipped, so
// room_set_view_enabled directly follows room_set_background_colour.
constexpr BuiltinRow kFromRoomSetViewEnabled[] = {
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
};

// Games of format 2 and later only.
constexpr BuiltinRow kFromRoomGetCamera[] = {
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

// Only two rows, yet a table of its own, since it stands between the gated camera and sequence
// runs and must be registered for every format.
constexpr BuiltinRow kFromAssetGetIndex[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

// Games of format 2 and later only.
constexpr BuiltinRow kFromSequenceLength[] = {
    {"sequence_length", F_SequenceLength, 2, 0, kAnyArgumentCount},
    {"sequence_fps", F_SequenceFps, 2, 0, kAnyArgumentCount},
    {"sequence_loopmode", F_SequenceLoopmode, 2, 0, kAnyArgumentCount},
    {"sequence_name", F_SequenceName, 2, 0, kAnyArgumentCount},
    {"sequence_get_length", F_SequenceGetLength, 1, 0, kAnyArgumentCount},
    {"sequence_get_fps", F_SequenceGetFps, 1, 0, kAnyArgumentCount},
    {"sequence_get_loopmode", F_SequenceGetLoopmode, 1, 0, kAnyArgumentCount},
    {"sequence_get_name", F_SequenceGetName, 1, 0, kAnyArgumentCount},
    {"sequence_get_tracks", F_SequenceGetTracks, 1, 0, kAnyArgumentCount},
    {"sequence_track_get_name", F_SequenceTrackGetName, 1, 0, kAnyArgumentCount},
    {"sequence_track_get_type", F_SequenceTrackGetType, 1, 0, kAnyArgumentCount},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves, 1, 0, kAnyArgumentCount},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, 1, 0, kAnyArgumentCount},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, 2, 0, kAnyArgumentCount},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks, 1, 0, kAnyArgumentCount},
    {"animcurve_get", F_AnimcurveGet, 1, 0, kAnyArgumentCount},
    {"animcurve_get_channel", F_AnimcurveGetChannel, 2, 0, kAnyArgumentCount},
    {"animcurve_get_channel_index", F_AnimcurveGetChannelIndex, 2, 0, kAnyArgumentCount},
    {"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, 2, 0, kAnyArgumentCount},
    {"sequence_create", F_SequenceCreate, 0},
    {"sequence_destroy", F_SequenceDestroy, 1, 0, kAnyArgumentCount},
    {"sequence_get", F_SequenceGet, 1, 0, kAnyArgumentCount},
    {"sequence_exists", F_SequenceExists, 1, 0, kAnyArgumentCount},
    {"animcurve_create", F_AnimcurveCreate, 0},
    {"animcurve_destroy", F_AnimcurveDestroy, 1, 0, kAnyArgumentCount},
    {"animcurve_exists", F_AnimcurveExists, 1, 0, kAnyArgumentCount},
    {"animcurve_channel_new", F_AnimcurveChannelNew, 0},
    {"animcurve_point_new", F_AnimcurvePointNew, 0},
    {"sequence_keyframe_new", F_SequenceKeyframeNew, 1, 0, kAnyArgumentCount},
    {"sequence_keyframedata_new", F_SequenceKeyframedataNew, 1, 0, kAnyArgumentCount},
    {"sequence_track_new", F_SequenceTrackNew, 1, 0, kAnyArgumentCount},
    {"sequence_get_objects", F_SequenceGetObjects, 1, 0, kAnyArgumentCount},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3, 0, kAnyArgumentCount},
};

// The last run, registered for every format. In a game of format 1 the sequence run before it is
// skipped, so tag_get_asset_ids directly follows asset_get_type. Rows added at the end of this
// table leave the positions of all the other rows here unchanged.
constexpr BuiltinRow kFromTagGetAssetIds[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2, 0, kAnyArgumentCount},
    {"tag_get_assets", F_TagGetAssets, 1, 0, kAnyArgumentCount},
    {"asset_get_tags", F_AssetGetTags, 1, 0, kAnyArgumentCount},
    {"asset_add_tags", F_AssetAddTags, 2, 0, kAnyArgumentCount},
    {"asset_remove_tags", F_AssetRemoveTags, 2, 0, kAnyArgumentCount},
    {"asset_has_tags", F_AssetHasTags, 2, 0, kAnyArgumentCount},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2, 0, kAnyArgumentCount},
    {"asset_clear_tags", F_AssetClearTags, 1, 0, kAnyArgumentCount},
};

// The table is taken by reference to keep its length in the type: for kFromAssetGetIndex N is 2. A
// plain pointer parameter would lose the length, and each caller would have to state it by hand.
// Being constexpr, it lets kResourceRuns be built at compile time, so no start-up order is
// involved.
template <size_t N> constexpr ResourceRun Run(const BuiltinRow (&rows)[N], bool fromVersion2) {
    return {rows, N, fromVersion2};
}

// The array order is the registration order, and a table that isn't listed here is never
// registered. Gated and ungated runs alternate: six are for every format and five need format 2.
// The flag given here decides, not the remark above a table, so the two must be kept in step.
constexpr ResourceRun kResourceRuns[] = {
    Run(kFromSpriteName, false),
    Run(kFromSpriteSetSpeed, true),
    Run(kFromSpriteGetNineslice, false),
    Run(kFromTextureIsReady, true),
    Run(kFromFontName, false),
    Run(kFromRoomSetViewport, true),
    Run(kFromRoomSetViewEnabled, false),
    Run(kFromRoomGetCamera, true),
    Run(kFromAssetGetIndex, false),
    Run(kFromSequenceLength, true),
    Run(kFromTagGetAssetIds, false),
};

} // namespace

// A major version of 1 registers six runs, and 2 or more registers all eleven. Skipped runs leave
// no gap: font_name is the 40th row handed over in format 1 (after 36 + 3 rows) but the 51st in
// format 2 (after 36 + 3 + 3 + 8). The version passed in must therefore be that of the game being
// loaded, or later names land on other positions. Nothing here remembers an earlier call, so a
// second call would hand over the same rows again.
void InitResourceFunctions(int majorVersion) {
    for (const ResourceRun& run : kResourceRuns)
        if (!run.fromVersion2 || majorVersion >= 2) Builtin_Register(run.rows, run.count);
}
