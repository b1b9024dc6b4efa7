#pragma once
// The buffer table: scripts address buffers by small ids, the index of a
// slot. A new buffer takes the lowest empty slot; the table starts at 32
// slots and doubles when full. Choosing and filling a slot is locked
// ("Buffer_Alloc"); lookups take no lock and stay safe while another thread
// allocates, because a grown table never frees the slots it replaced until
// Buffer_FreeAll.

#include "data/buffer/Buffer.h"

// Slots of the first table.
constexpr int kBufferTableFirstCapacity = 32;

// Creates the "Buffer_Alloc" lock (start-up, before other threads run).
void Buffer_InitTable();
// Reserves the lowest empty slot (growing the table when every slot is taken)
// with a placeholder and returns its id.
int Buffer_AllocIndex();
// Puts buffer into a slot Buffer_AllocIndex reserved.
void Buffer_SetSlot(int id, IBuffer* buffer);
// A new buffer of the type (raises "Unknown buffer type, ..." for a type
// outside 0 .. 4) and its id; -1 when refused or out of memory.
int Buffer_Create(int size, int type, int alignment);
// A buffer over bytes (wrapped; copied into a new buffer for buffer_fast, the
// bytes then freed when owned) whose used size is the whole size.
int Buffer_CreateFromMemory(void* bytes, int size, bool owns, int type, int alignment);
// Adds a buffer made elsewhere and returns its id.
int Buffer_Add(IBuffer* buffer);
// The buffer, or null for an id outside the table or an empty slot.
IBuffer* Buffer_Get(int id);
// Deletes the buffer in the slot (if any) and empties it.
void Buffer_Delete(int id);
// The buffer an asynchronous event hands the game: deleted after the event
// unless the game deleted it first, whose next buffer may have taken the
// same id.
void Buffer_HoldForEvent(int id);
// Deletes the held buffer unless the game deleted it; nothing is held after.
void Buffer_ReleaseEventHold();
// Deletes every buffer (shutdown).
void Buffer_FreeAll();
int Buffer_CountLive();
int Buffer_TableCapacity();

// Write through an id: the status of IBuffer::Write / WriteBytes, or -1 with
// "Illegal Buffer Index %d".
int Buffer_WriteValue(int id, int dataType, const RValue* value);
int Buffer_WriteBytesById(int id, const void* bytes, int count);
