#pragma once
// What the saved game needs of the running rooms beyond RoomRun.h: the
// length of the running-room table, the room's inactive list, and a way to
// install the rooms of a load at once.

#include "world/room/Room.h"

#include <vector>

class CInstance;

// Slots of the running-room table (rooms or empty).
int SaveRooms_TableLength();
// The room in a slot, null when empty or outside the table.
RoomModel* SaveRooms_Get(int index);
// Puts a room into a slot, growing the table; takes ownership. Whatever was
// in the slot before is deleted (its instances are the caller's).
void SaveRooms_Set(int index, RoomModel* room);
// The rooms of a load replace the whole table (every old room deleted; their
// instances are the caller's).
void SaveRooms_ReplaceAll(std::vector<RoomModel*> rooms);

// A room's instance lists in list order.
std::vector<CInstance*> SaveRooms_ActiveList(RoomModel* room);
std::vector<CInstance*> SaveRooms_InactiveList(RoomModel* room);
// Installs the lists of a loaded room: the active list by depth (equal
// depths in the given order), the inactive list as given.
void SaveRooms_SetLists(RoomModel* room, const std::vector<CInstance*>& active,
                        const std::vector<CInstance*>& inactive);
