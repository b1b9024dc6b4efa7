/*
 * Keeps an array's element pointers in one block that Put replaces with a larger one when an index
 * falls outside it. Two sizes steer that: capacity is only a bound that starts at 32, while
 * allocated counts the entries that exist, and no block is made until the first Put. Entries from
 * length up to allocated stay null, so an index skipped over reads back as null.
 */
#include "script/json/JsonArrayList.h"

#include "script/json/JsonBlocks.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int32_t kInitialCapacity = 32;
}

bool JsonArrayList_Init(JsonArrayList* list, JsonArrayElementFree elementFree) {
    list->elements = nullptr;
    list->length = 0;
    list->capacity = kInitialCapacity;
    list->elementFree = elementFree;
    list->allocated = 0;
    return true;
}

int JsonArrayList_Put(JsonArrayList* list, int32_t index, JsonValue* element) {
    // On every -1 the element has not been stored, so it stays the caller's to release.
    if (index < 0) return -1;
    if (index >= list->capacity) {
        const int64_t wanted = std::max(int64_t(list->capacity) * 2, int64_t(index) + 1);
        if (wanted > INT32_MAX) return -1;
        list->capacity = int32_t(wanted);
    }
    if (index >= list->allocated) {
        // The first Put at index 0 makes 4 entries, and later ones 8, 16 and 32; a first Put at
        // index 10 makes 11. Reaching index 32 has already raised capacity to 64 above, so the
        // block can double to 64 too.
        const int64_t wanted =
            std::min(std::max({int64_t(list->allocated) * 2, int64_t(index) + 1, int64_t(4)}),
                     int64_t(list->capacity));
        auto* grown = static_cast<JsonValue**>(JsonBlock_Alloc(size_t(wanted) * sizeof(JsonValue*)));
        if (!grown) return -1;
        if (list->allocated) std::memcpy(grown, list->elements, size_t(list->allocated) * sizeof(JsonValue*));
        std::memset(grown + list->allocated, 0, size_t(wanted - list->allocated) * sizeof(JsonValue*));
        JsonBlock_Free(list->elements, size_t(list->allocated) * sizeof(JsonValue*));
        list->elements = grown;
        list->allocated = int32_t(wanted);
    }
    if (list->elements[index] && list->elementFree) list->elementFree(list->elements[index]);
    list->elements[index] = element;
    if (index >= list->length) list->length = index + 1;
    return 0;
}

int JsonArrayList_Add(JsonArrayList* list, JsonValue* element) {
    if (list->length == INT32_MAX) return -1;
    return JsonArrayList_Put(list, list->length, element);
}

JsonValue* JsonArrayList_Get(const JsonArrayList* list, int32_t index) {
    if (index < 0 || index >= list->length) return nullptr;
    return list->elements[index];
}

int32_t JsonArrayList_Length(const JsonArrayList* list) {
    return list->length;
}

void JsonArrayList_Clear(JsonArrayList* list) {
    if (list->elementFree) {
        // Elements are asked for a few ahead (see the object table's free).
        for (int32_t i = 0; i < list->length && i < 4; ++i)
            __builtin_prefetch(list->elements[i]);
        for (int32_t i = 0; i < list->length; ++i) {
            if (i + 4 < list->length) __builtin_prefetch(list->elements[i + 4]);
            if (list->elements[i]) list->elementFree(list->elements[i]);
        }
    }
    JsonBlock_Free(list->elements, size_t(list->allocated) * sizeof(JsonValue*));
    // capacity and elementFree stay as they were, so the list can be filled again without another
    // Init.
    list->elements = nullptr;
    list->length = 0;
    list->allocated = 0;
}
