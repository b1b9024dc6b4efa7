#include "script/json/JsonObjectTable.h"

#include "core/memory/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsEntry(const char* key) {
    return key != kJsonSlotEmpty && key != kJsonSlotFreed;
}

JsonObjectSlot* InlineSlots(JsonObjectTable* table) {
    return reinterpret_cast<JsonObjectSlot*>(table + 1);
}

void ClearSlots(JsonObjectSlot* slots, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
        slots[i].key = kJsonSlotEmpty;
        slots[i].value = nullptr;
        slots[i].next = -1;
        slots[i].previous = -1;
    }
}

JsonObjectSlot* AllocateSlots(int32_t size) {
    auto* slots = static_cast<JsonObjectSlot*>(MM_ALLOC(size_t(size) * sizeof(JsonObjectSlot), false));
    if (!slots) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    ClearSlots(slots, size);
    return slots;
}

// Stores the entry in the first empty or freed slot from its hash onwards and
// links it at the tail.
void Place(JsonObjectTable* table, const char* key, JsonValue* value) {
    uint32_t index = JsonObjectTable_Hash(key) % uint32_t(table->size);
    while (IsEntry(table->slots[index].key)) {
        ++table->collisions;
        if (++index == uint32_t(table->size)) index = 0;
    }
    JsonObjectSlot& slot = table->slots[index];
    slot.key = key;
    slot.value = value;
    slot.next = -1;
    slot.previous = table->tail;
    if (table->tail >= 0)
        table->slots[table->tail].next = int32_t(index);
    else
        table->head = int32_t(index);
    table->tail = int32_t(index);
    ++table->count;
}

// Doubles the slots, re-inserting every entry in insertion order.
void Rebuild(JsonObjectTable* table) {
    JsonObjectSlot* old = table->slots;
    const int32_t oldHead = table->head;
    if (table->size > (INT32_MAX / 2)) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    table->size *= 2;
    table->slots = AllocateSlots(table->size);
    table->count = 0;
    table->head = -1;
    table->tail = -1;
    for (int32_t i = oldHead; i >= 0; i = old[i].next)
        Place(table, old[i].key, old[i].value);
    ++table->resizes;
    if (old != InlineSlots(table)) MM_FREE(old);
}

} // namespace

uint32_t JsonObjectTable_Hash(const char* key) {
    uint32_t h = 0;
    for (const char* p = key; *p; ++p)
        h = h * 129u + uint32_t(int32_t(static_cast<signed char>(*p))) + 0x9E370001u;
    return h;
}

JsonObjectTable* JsonObjectTable_Create(int32_t size, JsonObjectEntryFree entryFree) {
    if (size <= 0) size = 1;
    const size_t used = sizeof(JsonObjectTable) + size_t(size) * sizeof(JsonObjectSlot);
    // Pool blocks are powers of two up to 512 bytes: the rest of the block
    // holds keys.
    size_t block = used;
    if (used <= 512) {
        block = 8;
        while (block < used)
            block *= 2;
    }
    auto* table = static_cast<JsonObjectTable*>(MM_ALLOC(block, false));
    if (!table) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    std::memset(table, 0, sizeof *table);
    table->size = size;
    table->head = -1;
    table->tail = -1;
    table->entryFree = entryFree;
    table->slots = InlineSlots(table);
    ClearSlots(table->slots, size);
    table->keyArea = reinterpret_cast<char*>(table) + used;
    table->keyAreaSize = uint32_t(block - used);
    return table;
}

char* JsonObjectTable_CopyKey(JsonObjectTable* table, const char* key, size_t length) {
    char* copy;
    if (length < table->keyAreaSize - table->keyAreaUsed) {
        copy = table->keyArea + table->keyAreaUsed;
        table->keyAreaUsed += uint32_t(length + 1);
    } else {
        copy = static_cast<char*>(MM_ALLOC(length + 1, false));
        if (!copy) return nullptr;
    }
    std::memcpy(copy, key, length);
    copy[length] = '\0';
    return copy;
}

void JsonObjectTable_FreeKey(JsonObjectTable* table, const char* key) {
    if (key >= table->keyArea && key < table->keyArea + table->keyAreaSize) return;
    MM_FREE(const_cast<char*>(key));
}

int JsonObjectTable_Insert(JsonObjectTable* table, const char* key, JsonValue* value) {
    ++table->inserts;
    if (double(table->count) > double(table->size) * 0.66) Rebuild(table);
    Place(table, key, value);
    return 0;
}

JsonObjectSlot* JsonObjectTable_Lookup(JsonObjectTable* table, const char* key) {
    ++table->lookups;
    uint32_t index = JsonObjectTable_Hash(key) % uint32_t(table->size);
    // Freed slots do not end a probe; after a full round (a table of entries
    // and freed slots only) the key is absent.
    for (int32_t probes = 0; probes < table->size; ++probes) {
        JsonObjectSlot& slot = table->slots[index];
        if (slot.key == kJsonSlotEmpty) return nullptr;
        if (slot.key != kJsonSlotFreed && std::strcmp(slot.key, key) == 0) return &slot;
        if (++index == uint32_t(table->size)) index = 0;
    }
    return nullptr;
}

JsonValue* JsonObjectTable_LookupValue(JsonObjectTable* table, const char* key) {
    JsonObjectSlot* slot = JsonObjectTable_Lookup(table, key);
    return slot ? slot->value : nullptr;
}

int JsonObjectTable_Delete(JsonObjectTable* table, const char* key) {
    JsonObjectSlot* slot = JsonObjectTable_Lookup(table, key);
    if (!slot) return -1;
    if (table->entryFree) table->entryFree(table, slot);
    if (slot->previous >= 0)
        table->slots[slot->previous].next = slot->next;
    else
        table->head = slot->next;
    if (slot->next >= 0)
        table->slots[slot->next].previous = slot->previous;
    else
        table->tail = slot->previous;
    slot->key = kJsonSlotFreed;
    slot->value = nullptr;
    slot->next = -1;
    slot->previous = -1;
    --table->count;
    return 0;
}

void JsonObjectTable_Free(JsonObjectTable* table) {
    if (!table) return;
    if (table->entryFree)
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next)
            table->entryFree(table, &table->slots[i]);
    if (table->slots != InlineSlots(table)) MM_FREE(table->slots);
    MM_FREE(table);
}
