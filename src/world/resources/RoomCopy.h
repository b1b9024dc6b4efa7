#pragma once
// Copies of registry rooms for room_duplicate and room_assign. The room
// registry's owner builds them with the room model; until then
// RoomCopy_StandIn.cpp makes no copies.

// A new room at the next index holding a copy of room index; -1 when none.
int Room_Duplicate(int index);
// Replaces room destination by a copy of room source; false when either is
// missing or the copy fails.
bool Room_Assign(int destination, int source);
