#pragma once
// Assets by name and names by asset, over every registry, with one numbering
// of asset kinds: 0 object, 1 sprite, 2 sound, 3 room, 4 background
// (tileset), 5 path, 6 script, 7 font, 8 timeline, 10 shader, 11 sequence,
// 12 animation curve (no kind is 9). The registries of this area answer for
// themselves; the kinds that live in other areas (objects and rooms in the
// world; sounds, fonts, shaders, sequences and curves in subsystems still to
// come) install their lookups with AssetKind_SetLookup. A kind without one
// knows no names.

constexpr int kAssetObject = 0;
constexpr int kAssetSprite = 1;
constexpr int kAssetSound = 2;
constexpr int kAssetRoom = 3;
constexpr int kAssetBackground = 4;
constexpr int kAssetPath = 5;
constexpr int kAssetScript = 6;
constexpr int kAssetFont = 7;
constexpr int kAssetTimeline = 8;
constexpr int kAssetShader = 10;
constexpr int kAssetSequence = 11;
constexpr int kAssetAnimCurve = 12;
constexpr int kAssetKindCount = 13;

struct AssetKindLookup {
    // Index of the asset with exactly that name (a script's id), else -1.
    int (*find)(const char* name);
    // The asset's name when it exists, else none.
    const char* (*name)(int index);
    // The number of slots (a kind without one lists no names).
    int (*count)();
};
// Installs (copied) or, with null, removes the lookup of kind type.
void AssetKind_SetLookup(int type, const AssetKindLookup* lookup);

// Exact, case-sensitive; the kinds are asked in the order object, sprite,
// sound, background, path, font, timeline, script, room, shader, sequence,
// animation curve and the first hit wins. The index (a script's id) with
// *type set; -1 with *type untouched when nothing has the name.
int Asset_FindByName(const char* name, int* type);
// None when the asset does not exist or the type names no kind.
const char* Asset_GetName(int index, int type);

// Every existing asset in the order of the script-visible "resource" object:
// objects, sprites, sounds, backgrounds, paths, fonts, timelines, scripts
// (by their full names), rooms, shaders; visit(context, name, index) each.
void Asset_VisitResourceNames(void (*visit)(void* context, const char* name, int index), void* context);
// Builds the "resource" object over Asset_VisitResourceNames; the loader
// runs it after the chunks of a game with script objects.
void Asset_BuildResourceObject();
