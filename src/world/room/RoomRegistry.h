#pragma once
// The room registry: the game's rooms by index (one per ROOM entry, plus
// rooms made at run time), their names, the room order from the general
// header, and the last-used instance and tile id counters.

#include "core/base/DataFileView.h"
#include "core/services/EventContext.h"
#include "world/room/Room.h"

#include <cstdint>

// Empties the tables and the order; called before the chunks are read.
void Room_Init();
// The ROOM chunk at body (size bytes) inside the image, records laid out
// for bytecodeVersion. Refuses (DataFileError) a count, list, record or text
// outside the chunk or image; the registry is empty again then.
bool Room_LoadChunk(const uint8_t* body, uint32_t size, uint8_t* image, uint64_t imageSize,
                    int bytecodeVersion, bool newMode);
// The registered reader: the data image and the general header.
bool Room_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Copies the room order of the general header. Always true.
bool Room_LoadOrder();
// Replaces the order (the header's list, or a test's).
void Room_SetOrder(const int* rooms, int count);
void Room_SetLastInstanceId(int id);
void Room_SetLastTileId(int id);
// The counters plus one; each call advances its counter. A counter at the
// largest int reports an error and gives -1 (under suppression).
int Room_NewInstanceId();
int Room_LastInstanceId();
int Room_LastTileId();
bool Room_Prepare();

RoomModel* Room_Get(int index);
bool Room_Exists(int index);
int Room_Count();
int Room_CountExisting();
// Room_GetName (core/services/EventContext.h) gives the slot's name, "<undefined>"
// outside the table or for an empty slot.
int Room_Find(const char* name);
int Room_First();
int Room_Last();
int Room_Next(int room);
int Room_Previous(int room);
// A new empty room named "__newroom<index>"; its index.
int Room_Add();
// A new room "__newroom<index>" with private copies of the room's records,
// settings, views and layers; -1 when the room does not exist.
int Room_Duplicate(int index);
// Replaces the destination room by a copy of the source's stored records and
// settings (the old room is freed); false when either is missing.
bool Room_Assign(int destination, int source);
void Room_FreeAll();
