// Minimal running-room bodies until room entry is built: one current room,
// instances appended to its active list.
#include "world/room/RoomRun.h"

#include "world/instance/InstanceModel.h"

namespace {
// The room made current, held without ownership: nothing here deletes it.
RoomModel* g_current = nullptr;
}

RoomModel* Room_Current() { return g_current; }
// Both records of the current room are set together, because Run_SetCurrentRoom keeps the core's
// own; setting one alone would let them disagree.
void Room_SetCurrent(RoomModel* room) {
    g_current = room;
    Run_SetCurrentRoom(room);
}
RoomModel* Room_Running(int) { return nullptr; }
// Ownership passes in and the room is deleted at once, so the caller must not use the pointer
// afterwards.
void Room_SetRunning(int, RoomModel* room) { delete room; }
void Room_ClearRunningRooms() {}
void Run_GotoFirstRoom() {}
void Run_RoomStart(int, bool) {}
void Run_RoomEnd(bool) {}
void Run_GameEnd() {}
void UpdateActiveLists() {}

CInstance* Room_CreateInstance(RoomModel* room, float x, float y, int depth, int objectIndex) {
    // The instance is made before the room is looked at: with a null room it is still returned,
    // with its depth set, but is in no active list.
    CInstance* instance = Instance_Create(x, y, -1, objectIndex, true);
    instance->depth = float(depth);
    if (room) room->AddActive(instance);
    return instance;
}
CInstance* Room_CreateInstanceOnLayer(RoomModel*, float, float, int, int) { return nullptr; }
void Room_AdoptInstance(RoomModel* room, CInstance* instance) {
    if (room) room->AddActive(instance);
}
// Null is returned for every instance, so a list walk cannot go on from the answer.
CInstance* Room_DeleteInstance(RoomModel* room, CInstance* instance, bool) {
    if (room) room->RemoveActive(instance);
    Instance_Detach(instance);
    return nullptr;
}
int Room_AddInstance(RoomModel*, int, int, int) { return -1; }
int Room_AddTile(RoomModel*, const RoomTile&) { return -1; }
void Room_UpdateActivation(RoomModel*) {}
void Room_RemoveDestroyedInstances(RoomModel*) {}
void Room_UpdateLayers(RoomModel*) {}
void Room_ScrollBackgrounds(RoomModel*) {}
void Room_SortTiles(RoomModel*) {}
