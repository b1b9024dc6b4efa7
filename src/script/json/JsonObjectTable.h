#pragma once
// Members of a JSON object: an open-addressing hash table of text keys with a
// list of its entries in insertion order. C heap.

#include <cstddef>
#include <cstdint>

struct JsonValue;
struct JsonObjectSlot;
struct JsonObjectTable;

using JsonObjectEntryFree = void (*)(JsonObjectTable* table, JsonObjectSlot* slot);

// A slot that never held an entry is empty (JsonObjectTable_IsEmptySlot) and
// its fields mean nothing; one whose entry was deleted holds kJsonSlotFreed.
struct JsonObjectSlot {
    const char* key; // kJsonSlotFreed or the key
    JsonValue* value;
    int32_t next;     // slot index in insertion order, -1 at the end
    int32_t previous; // -1 at the head
};

// Marker of a freed slot (never a valid text address).
inline const char* const kJsonSlotFreed = reinterpret_cast<const char*>(intptr_t(-2));

struct JsonObjectTable {
    int32_t size;  // slots
    int32_t count; // live entries
    int32_t collisions;
    int32_t resizes;
    int32_t lookups;
    int32_t inserts;
    int32_t head; // first entry in insertion order, -1 when empty
    int32_t tail;
    JsonObjectSlot* slots;
    uint64_t* used; // bit per slot: set once the slot has held an entry
    JsonObjectEntryFree entryFree;
    // Room for short key copies at the end of the table's own block, so
    // that most keys cost no block of their own; JsonObjectTable_CopyKey
    // fills it.
    char* keyArea;
    uint32_t keyAreaUsed;
    uint32_t keyAreaSize;
};

// A table of size slots, which share the record's block until a rebuild
// moves them to one of their own; a failed allocation ends the process
// (exit code 1), as every table of the JSON layer assumes it exists.
JsonObjectTable* JsonObjectTable_Create(int32_t size, JsonObjectEntryFree entryFree);
// A zero-terminated copy of length bytes of key for this table to own: in
// its key area while there is room, else a block of its own; nullptr
// when memory ran out. JsonObjectTable_FreeKey releases such a copy (copies
// in the key area are reclaimed with the table).
char* JsonObjectTable_CopyKey(JsonObjectTable* table, const char* key, size_t length);
void JsonObjectTable_FreeKey(JsonObjectTable* table, const char* key);
// A member waiting for its object's table: key bytes at keyOffset of a key
// area the caller keeps (no zero among them), and the value.
struct JsonObjectMember {
    uint32_t keyOffset;
    uint32_t keyLength;
    JsonValue* value;
};
// A table holding the members as if each had been stored with
// JsonObjectTable_Replace in turn (a repeated key keeps its last value, at
// the end of the order), made once at the size they need: the smallest power
// of two of slots that holds them, and the keys' copies, in a block the
// caller provides of JsonObjectTable_BuiltBytes bytes (aligned for
// pointers). Takes over the values. The table never frees that block: release it with
// JsonObjectTable_FreeEntries, then free the block.
size_t JsonObjectTable_BuiltBytes(const JsonObjectMember* members, int32_t count);
JsonObjectTable* JsonObjectTable_BuildIn(void* block, const char* keys, const JsonObjectMember* members,
                                         int32_t count, JsonObjectEntryFree entryFree);
// Frees every entry in insertion order and the slots when they moved out of
// the table's block, but not the block.
void JsonObjectTable_FreeEntries(JsonObjectTable* table);
// Delete of key (when present) then insert, hashing the key once; the table
// grows to twice its size first when count > size x 0.66. 0.
int JsonObjectTable_Replace(JsonObjectTable* table, const char* key, JsonValue* value);
// The slot holding key, or nullptr.
JsonObjectSlot* JsonObjectTable_Lookup(JsonObjectTable* table, const char* key);
// The value stored under key, or nullptr.
JsonValue* JsonObjectTable_LookupValue(JsonObjectTable* table, const char* key);
bool JsonObjectTable_IsEmptySlot(const JsonObjectTable* table, int32_t index);
// Frees the entry (entry-free function) and unlinks it: 0, or -1 when absent.
int JsonObjectTable_Delete(JsonObjectTable* table, const char* key);
// Frees every entry in insertion order, then the table.
void JsonObjectTable_Free(JsonObjectTable* table);

// The key's hash, where its probe starts: every byte mixed in, from a seed
// of the process's own. Keys that differ only in their last bytes (ids,
// padded numbers) spread over the whole table, and no text can be made
// whose keys all meet in one slot.
uint32_t JsonObjectTable_Hash(const char* key);

// Walks the entries in insertion order:
//   for (int32_t i = table->head; i >= 0; i = table->slots[i].next) ...
