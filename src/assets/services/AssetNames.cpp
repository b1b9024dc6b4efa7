/*
 * Translates between asset names and indexes by dispatching through a table of function pointers
 * with one slot per kind number. The table is built on first use with five kinds filled in, and
 * AssetKind_SetLookup can fill, replace or clear slots afterwards. One order array drives both the
 * name search and, through its first ten entries, the listing behind the "resource" object. Empty
 * slots hold null pointers, which readers test before calling.
 */
#include "assets/services/AssetNames.h"

#include "assets/background/Background.h"
#include "assets/path/Path.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/timeline/TimeLine.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/EventContext.h"
#include "script/standard/GlobalObject.h"

namespace {

const char* SpriteName(int index) {
    return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
}
const char* BackgroundName(int index) {
    return Background_Exists(index) ? Background_GetName(index) : nullptr;
}
const char* PathName(int index) {
    return Path_Exists(index) ? Path_GetName(index) : nullptr;
}
const char* ScriptName(int index) {
    return Script_Exists(index) ? Script_GetName(index) : nullptr;
}
const char* TimelineName(int index) {
    return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
}

// Initialisers follow the member order find, name, count.
struct Kinds {
    AssetKindLookup table[kAssetKindCount] = {};
    Kinds() {
        table[kAssetSprite] = {Sprite_Find, SpriteName, Sprite_Count};
        table[kAssetBackground] = {Background_Find, BackgroundName, Background_Count};
        table[kAssetPath] = {Path_Find, PathName, Path_Count};
        table[kAssetScript] = {Script_FindIdByAssetName, ScriptName, Script_Count};
        table[kAssetTimeline] = {TimeLine_Find, TimelineName, TimeLine_Count};
    }
};

// A function-local static is built at the first call, so a lookup may be installed even during
// static initialisation elsewhere.
Kinds& TheKinds() {
    static Kinds kinds;
    return kinds;
}

// The "resource" object lists the kinds of this order up to shaders.
constexpr int kSearchOrder[] = {kAssetObject, kAssetSprite, kAssetSound,    kAssetBackground,
                                kAssetPath,   kAssetFont,   kAssetTimeline, kAssetScript,
                                kAssetRoom,   kAssetShader, kAssetSequence, kAssetAnimCurve};
// Covers positions 0 to 9, object to shader; reordering kSearchOrder changes this set as well as
// the search precedence.
constexpr size_t kResourceObjectKinds = 10;

// The resource object names scripts as stored, prefix and all.
const char* ScriptFullName(int index) {
    return Script_Exists(index) ? Script_GetFullName(index) : nullptr;
}

} // namespace

void AssetKind_SetLookup(int type, const AssetKindLookup* lookup) {
    if (type < 0 || type >= kAssetKindCount || type == 9) return;
    TheKinds().table[type] = lookup ? *lookup : AssetKindLookup{};
}

// A sprite and a script sharing a name give the sprite's index and type 1, because sprites are
// asked first.
int Asset_FindByName(const char* name, int* type) {
    if (!name) return -1;
    for (int kind : kSearchOrder) {
        const AssetKindLookup& lookup = TheKinds().table[kind];
        if (!lookup.find) continue;
        const int index = lookup.find(name);
        if (index < 0) continue;
        if (type) *type = kind;
        return index;
    }
    return -1;
}

// Type 9 passes the range check, but its slot stays empty, so the answer is null.
const char* Asset_GetName(int index, int type) {
    if (type < 0 || type >= kAssetKindCount) return nullptr;
    const AssetKindLookup& lookup = TheKinds().table[type];
    return lookup.name ? lookup.name(index) : nullptr;
}

void Asset_VisitResourceNames(void (*visit)(void* context, const char* name, int index), void* context) {
    for (size_t k = 0; k < kResourceObjectKinds; ++k) {
        const int kind = kSearchOrder[k];
        const AssetKindLookup& lookup = TheKinds().table[kind];
        if (!lookup.count || !lookup.name) continue;
        const char* (*name)(int) = kind == kAssetScript ? ScriptFullName : lookup.name;
        // This counts slots, not assets: with three slots and the middle one empty, indexes 0 and
        // 2 are visited.
        const int count = lookup.count();
        for (int index = 0; index < count; ++index)
            if (const char* text = name(index)) visit(context, text, index);
    }
}

void Asset_BuildResourceObject() {
    JS_BuildResourceObject(Asset_VisitResourceNames);
}
