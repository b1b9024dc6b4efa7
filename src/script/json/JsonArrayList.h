#pragma once
// Elements of a JSON array: a growable list of value pointers (absent
// elements allowed). C heap.

#include <cstdint>

struct JsonValue;

using JsonArrayElementFree = void (*)(JsonValue* element);

struct JsonArrayList {
    JsonValue** elements; // allocated entries, the ones past length null
    int32_t length;
    int32_t capacity; // 32 at creation, then max(2 x capacity, index + 1)
    JsonArrayElementFree elementFree;
    // Entries actually allocated: they grow by doubling from 4 up to the
    // capacity, so the many short arrays of a document stay small.
    int32_t allocated;
};

// A new empty list of capacity 32, or nullptr when memory ran out.
JsonArrayList* JsonArrayList_Create(JsonArrayElementFree elementFree);
// The same for a record the caller provides, and the freeing of its
// elements and block only (false when the block cannot be made).
bool JsonArrayList_Init(JsonArrayList* list, JsonArrayElementFree elementFree);
void JsonArrayList_Clear(JsonArrayList* list);
// Stores element at index (growing to max(2 x capacity, index + 1) and
// freeing an element already there): 0, or -1 when the block cannot grow or
// the index is negative.
int JsonArrayList_Put(JsonArrayList* list, int32_t index, JsonValue* element);
// Appends at index length: 0, or -1.
int JsonArrayList_Add(JsonArrayList* list, JsonValue* element);
// The element at index, or nullptr outside 0 to length - 1.
JsonValue* JsonArrayList_Get(const JsonArrayList* list, int32_t index);
int32_t JsonArrayList_Length(const JsonArrayList* list);
// Frees every element present, the block and the record; nullptr accepted.
void JsonArrayList_Free(JsonArrayList* list);
