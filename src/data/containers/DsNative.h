#pragma once
// Native container operations for the rest of the runtime: asynchronous
// events' maps, device queries, platform lists, and compiled code adding
// pairs to maps. Keys are C strings made into String values.

#include "core/value/RValue.h"

#include <cstdint>

class CDS_Map;
class CDS_List;

// One pair of DS_CreateMapFromPairs: a String value when text is non-null,
// else the Real.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
};

// A new map filled before it gets its id, so no one sees it half filled.
int DS_CreateMapFromPairs(int count, const DsMapPair* pairs);
// A key of maps made over and over (events' maps): its string is made once,
// kept for the life of the process and shared by every map given it, and
// its hash is worked out once.
struct DsMapKey {
    RValue value;
    uint32_t hash;
};
DsMapKey DS_MakeMapKey(const char* text);
// A new map of keys[i] to a copy of values[i]: a string value's text is
// shared, not made again for each map.
int DS_CreateMapFromKeyValues(int count, const DsMapKey* keys, const RValue* values);
int DS_CreateMap();
int DS_CreateList();
int DS_CreateGrid(int width, int height);
// The map record or null (no error).
CDS_Map* DS_GetMap(int id);
// The list record; an invalid id raises the container error and gives null.
CDS_List* DS_GetList(int id);

bool DS_MapAddStringUnchecked(int id, const char* key, const char* text);
bool DS_MapAddRealUnchecked(int id, const char* key, double real);
void DS_MapAddReal(int id, const char* key, double real);
void DS_MapAddInt64(int id, const char* key, int64_t value);
void DS_MapAddString(int id, const char* key, const char* text);
void DS_MapAddList(int id, const char* key, int32_t listId);
void DS_MapClear(int id);
void DS_MapDestroy(int id);

void DS_ListAddInt64(int id, int64_t value);
void DS_ListAddMap(int id, int32_t mapId);
void DS_ListClear(int id);

void DS_QueueDequeue(int id, RValue* out);
int32_t DS_QueueSize(int id);
