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

// Makes the record the caller provides an empty list of capacity 32 (false
// when the block cannot be made); Clear frees its elements and block.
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
