/*
 * Connects the object and room registries to the asset code through callbacks. Resources_Install
 * fills one look-up per kind with find, name and count functions, then sets the sprite refresh
 * hook and two load hooks; the work itself happens later, when those are called.
 */
#include "world/resources/ResourceInstall.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/services/AssetNames.h"
#include "assets/services/SpriteInstances.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "script/object/ObjectModel.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceTargets.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"

namespace {

// Checks first, so an index without an object gives null and not whatever Object_GetName answers
// for it.
const char* ObjectName(int index) {
    return Object_Exists(index) ? Object_GetName(index) : nullptr;
}

const char* RoomName(int index) {
    return Room_Exists(index) ? Room_GetName(index) : nullptr;
}

void RefreshList(CInstance* first, int spriteIndex) {
    // Both lists are chained through nextActive, the inactive one included, so one walk serves for
    // either.
    for (CInstance* instance = first; instance; instance = instance->nextActive)
        if (instance->spriteIndex == spriteIndex) Instance_MarkBoxDirty(instance);
}

} // namespace

void Resources_RefreshSpriteInstances(int spriteIndex) {
    const RoomModel* room = Room_Current();
    // Without a current room neither list is visited, not even the inactive one.
    if (!room) return;
    RefreshList(room->activeFirst, spriteIndex);
    RefreshList(WithTargets_InactiveList(), spriteIndex);
}

void Resources_Install() {
    const AssetKindLookup objects = {Object_FindByName, ObjectName, Object_Count};
    AssetKind_SetLookup(kAssetObject, &objects);
    const AssetKindLookup rooms = {Room_Find, RoomName, Room_Count};
    AssetKind_SetLookup(kAssetRoom, &rooms);
    SpriteInstances_SetRefreshHook(Resources_RefreshSpriteInstances);
    // A game with script objects gets the standard objects when its header
    // is read and, with objects and rooms known, the "resource" object.
    DataFile_SetLoadHook(LoadHook::ScriptObjects, JS_InitPrototypes);
    DataFile_SetLoadHook(LoadHook::ResourceNames, Asset_BuildResourceObject);
}
