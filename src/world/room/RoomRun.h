#pragma once
// The running rooms: the running-room table, the current room, the room
// change sequence of the main loop and the operations on a running room's
// instance lists. A running room is a RoomModel built from the registry
// room when the room is entered; its instance lists are the core's CRoom
// part (RoomModel derives from CRoom).

#include "world/room/Room.h"

class CInstance;

// The running room that is current; null before the first room.
RoomModel* Room_Current();
// Makes room current (also the core's Run_SetCurrentRoom); null for none.
void Room_SetCurrent(RoomModel* room);
// The running-room table entry for a room index; null when none.
RoomModel* Room_Running(int index);
// Puts a running room into the table (takes ownership; a saved-game load
// installs its rooms so). Any room already there is cleared and deleted.
void Room_SetRunning(int index, RoomModel* room);
// Clears and deletes every running room and empties the table.
void Room_ClearRunningRooms();

// The room change sequence.
void Run_GotoFirstRoom();
void Run_RoomStart(int roomIndex, bool firstRoom);
void Run_RoomEnd(bool gameEnd);
void Run_GameEnd();
// After every step phase: pending depth changes, activations, object
// changes.
void UpdateActiveLists();

// Operations on a running room.
CInstance* Room_CreateInstance(RoomModel* room, float x, float y, int depth, int objectIndex);
// Null (nothing made) when layerId names no layer of the room.
CInstance* Room_CreateInstanceOnLayer(RoomModel* room, float x, float y, int layerId, int objectIndex);
void Room_AdoptInstance(RoomModel* room, CInstance* instance);
// Removes the instance from the room; with release the collector frees it.
// The instance's previous list neighbour.
CInstance* Room_DeleteInstance(RoomModel* room, CInstance* instance, bool release);
// room_instance_add: a stored record appended to a registry room; the new
// instance id.
int Room_AddInstance(RoomModel* room, int x, int y, int objectIndex);
int Room_AddTile(RoomModel* room, const RoomTile& tile);
void Room_UpdateActivation(RoomModel* room);
void Room_RemoveDestroyedInstances(RoomModel* room);

// Per-step upkeep.
void Room_UpdateLayers(RoomModel* room);
void Room_ScrollBackgrounds(RoomModel* room);
void Room_SortTiles(RoomModel* room);
