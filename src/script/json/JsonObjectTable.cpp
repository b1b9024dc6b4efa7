#include "script/json/JsonObjectTable.h"

#include "script/json/JsonBlocks.h"

#include "core/memory/Quarantine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// The key hash, a byte at a time so that a key copy computes it on the way.
uint64_t KeyHashSeed() {
    static const uint64_t seed = [] {
        uint64_t value = 0xCBF29CE484222325ull;
        try {
            std::random_device device;
            value ^= uint64_t(device()) << 32 | device();
        } catch (...) {
            // No entropy source: the stack's place still differs per run.
            value ^= uint64_t(reinterpret_cast<uintptr_t>(&value));
        }
        return value;
    }();
    return seed;
}

inline uint64_t KeyHashStep(uint64_t h, char c) {
    return (h ^ uint8_t(c)) * 0x100000001B3ull;
}

inline uint32_t KeyHashEnd(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return uint32_t(h);
}

// Room for short keys at the end of a table's block: the keys of a typical
// record fit, and need no block of their own.
constexpr size_t kKeyAreaBytes = 64;

// Which slots have ever held an entry is kept in a bitmap after the slots, so
// a new table clears a few words instead of writing every slot.
size_t BitmapWords(int32_t size) {
    return (size_t(size) + 63) / 64;
}

size_t SlotBlockBytes(int32_t size) {
    return size_t(size) * sizeof(JsonObjectSlot) + BitmapWords(size) * sizeof(uint64_t);
}

bool IsUsed(const JsonObjectTable* table, uint32_t index) {
    return (table->used[index >> 6] >> (index & 63)) & 1;
}

JsonObjectSlot* InlineSlots(JsonObjectTable* table) {
    return reinterpret_cast<JsonObjectSlot*>(table + 1);
}

// Points the table at a slot block (slots, then the bitmap) and marks every
// slot empty.
void AttachSlots(JsonObjectTable* table, void* block) {
    table->slots = static_cast<JsonObjectSlot*>(block);
    table->used = reinterpret_cast<uint64_t*>(table->slots + table->size);
    std::memset(table->used, 0, BitmapWords(table->size) * sizeof(uint64_t));
}

// The slot a hash starts its probe at: tables keep power-of-two sizes unless
// made otherwise, and those need no division.
uint32_t HomeSlot(const JsonObjectTable* table, uint32_t hash) {
    const uint32_t size = uint32_t(table->size);
    return (size & (size - 1)) == 0 ? hash & (size - 1) : hash % size;
}

// Fills the empty slot at index and links it at the tail.
void TakeSlot(JsonObjectTable* table, uint32_t index, const char* key, JsonValue* value) {
    table->used[index >> 6] |= uint64_t(1) << (index & 63);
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

// Stores the entry in the first empty or freed slot from its hash onwards and
// links it at the tail.
void Place(JsonObjectTable* table, const char* key, JsonValue* value, uint32_t hash) {
    uint32_t index = HomeSlot(table, hash);
    while (IsUsed(table, index) && table->slots[index].key != kJsonSlotFreed) {
        ++table->collisions;
        if (++index == uint32_t(table->size)) index = 0;
    }
    TakeSlot(table, index, key, value);
}

// Doubles the slots, re-inserting every entry in insertion order.
void Rebuild(JsonObjectTable* table) {
    JsonObjectSlot* old = table->slots;
    const int32_t oldHead = table->head;
    if (table->size > (INT32_MAX / 4)) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    void* block = std::malloc(SlotBlockBytes(table->size * 2));
    if (!block) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    table->size *= 2;
    AttachSlots(table, block);
    table->count = 0;
    table->head = -1;
    table->tail = -1;
    for (int32_t i = oldHead; i >= 0; i = old[i].next)
        Place(table, old[i].key, old[i].value, JsonObjectTable_Hash(old[i].key));
    ++table->resizes;
    if (old != InlineSlots(table)) std::free(old);
}

JsonObjectSlot* Find(JsonObjectTable* table, const char* key, uint32_t hash) {
    ++table->lookups;
    uint32_t index = HomeSlot(table, hash);
    // Freed slots do not end a probe; after a full round (a table of entries
    // and freed slots only) the key is absent.
    for (int32_t probes = 0; probes < table->size; ++probes) {
        if (!IsUsed(table, index)) return nullptr;
        JsonObjectSlot& slot = table->slots[index];
        // The first bytes are compared in line: most keys met differ there.
        if (slot.key != kJsonSlotFreed && slot.key[0] == key[0] && std::strcmp(slot.key, key) == 0)
            return &slot;
        if (++index == uint32_t(table->size)) index = 0;
    }
    return nullptr;
}

void Unlink(JsonObjectTable* table, JsonObjectSlot* slot) {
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
}

void InsertHashed(JsonObjectTable* table, const char* key, JsonValue* value, uint32_t hash) {
    ++table->inserts;
    if (double(table->count) > double(table->size) * 0.66) Rebuild(table);
    Place(table, key, value, hash);
}

} // namespace

uint32_t JsonObjectTable_Hash(const char* key) {
    uint64_t h = KeyHashSeed();
    for (const char* p = key; *p; ++p)
        h = KeyHashStep(h, *p);
    return KeyHashEnd(h);
}

namespace {

// Blocks of freed tables of the size parsing makes, kept per thread for the
// next table: a parse makes one per object and a release frees them all, and
// the C heap's cost for blocks of this size was a large part of both. A
// list linked through the blocks themselves, so the cache costs nothing
// while empty; bounded, so one huge document does not keep its tables.
constexpr int32_t kCachedTableSize = 16;
constexpr int kCachedTableLimit = 32768;

struct CachedBlock {
    CachedBlock* next;
};

thread_local JsonSpareBlocks<CachedBlock> t_tableBlocks;

size_t TableBlockBytes(int32_t size) {
    return sizeof(JsonObjectTable) + SlotBlockBytes(size) + kKeyAreaBytes;
}

// Every table block comes from JsonBlock_Alloc with the block's size, so it
// can be given back knowing only that size. Blocks of the cached size are
// larger than any cell, so those are C heap blocks wherever they came from.
static_assert(sizeof(JsonObjectTable) + 16 * sizeof(JsonObjectSlot) + sizeof(uint64_t) + kKeyAreaBytes >
              kJsonLargestCell);

void* TakeTableBlock(int32_t size) {
    if (size == kCachedTableSize)
        if (CachedBlock* block = t_tableBlocks.Take()) return block;
    return JsonBlock_Alloc(TableBlockBytes(size));
}

// The block goes back to the cache when it was made for the cached size
// (its slots may have moved out since; the block keeps its own size).
void GiveTableBlock(JsonObjectTable* table) {
    const size_t bytes = size_t(table->keyArea - reinterpret_cast<char*>(table)) + table->keyAreaSize;
    // Held back, the block goes to the C heap, whose checker holds it.
    if (bytes == TableBlockBytes(kCachedTableSize) && !MemoryQuarantine_On() &&
        t_tableBlocks.Give(reinterpret_cast<CachedBlock*>(table), kCachedTableLimit))
        return;
    JsonBlock_Free(table, bytes);
}

// An empty table with its slots inline and its key area after them.
void StartTable(JsonObjectTable* table, int32_t size, JsonObjectEntryFree entryFree, size_t used,
                size_t keyAreaSize) {
    std::memset(table, 0, sizeof *table);
    table->size = size;
    table->head = -1;
    table->tail = -1;
    table->entryFree = entryFree;
    AttachSlots(table, InlineSlots(table));
    table->keyArea = reinterpret_cast<char*>(table) + used;
    table->keyAreaSize = uint32_t(keyAreaSize);
}
} // namespace

JsonObjectTable* JsonObjectTable_Create(int32_t size, JsonObjectEntryFree entryFree) {
    if (size <= 0) size = 1;
    const size_t used = sizeof(JsonObjectTable) + SlotBlockBytes(size);
    const size_t block = used + kKeyAreaBytes;
    auto* table = static_cast<JsonObjectTable*>(TakeTableBlock(size));
    if (!table) {
        std::printf("lh_table_new: calloc failed\n");
        std::exit(1);
    }
    StartTable(table, size, entryFree, used, block - used);
    return table;
}

namespace {
// The smallest power of two that holds the members, so a probe needs no
// division. Emptier tables probed less but their memory cost more than the
// probes saved; from 16 slots on a table is at most three quarters full,
// as a fuller one has runs of taken slots that grow with it.
int32_t BuiltSize(int32_t count) {
    int32_t size = 1;
    while (size < count || (size >= 16 && count > size / 4 * 3))
        size *= 2;
    return size;
}
} // namespace

size_t JsonObjectTable_BuiltBytes(const JsonObjectMember* members, int32_t count) {
    size_t bytes = sizeof(JsonObjectTable) + SlotBlockBytes(BuiltSize(count));
    for (int32_t i = 0; i < count; ++i)
        bytes += size_t(members[i].keyLength) + 1;
    return bytes;
}

JsonObjectTable* JsonObjectTable_BuildIn(void* block, const char* keys, const JsonObjectMember* members,
                                         int32_t count, JsonObjectEntryFree entryFree) {
    const int32_t size = BuiltSize(count);
    const size_t used = sizeof(JsonObjectTable) + SlotBlockBytes(size);
    auto* table = static_cast<JsonObjectTable*>(block);
    StartTable(table, size, entryFree, used, JsonObjectTable_BuiltBytes(members, count) - used);
    bool freedAny = false;
    const uint64_t seed = KeyHashSeed();
    for (int32_t i = 0; i < count; ++i) {
        const JsonObjectMember& member = members[i];
        char* key = table->keyArea + table->keyAreaUsed;
        // Copied and hashed in one pass: keys are short, and a call to copy
        // then a second walk to hash cost more than the bytes.
        const char* from = keys + member.keyOffset;
        uint64_t mixed = seed;
        for (uint32_t k = 0; k < member.keyLength; ++k) {
            const char c = from[k];
            key[k] = c;
            mixed = KeyHashStep(mixed, c);
        }
        key[member.keyLength] = '\0';
        const uint32_t hash = KeyHashEnd(mixed);
        table->keyAreaUsed += member.keyLength + 1;
        ++table->inserts;
        if (!freedAny) {
            // No slot freed yet: the probe that finds no equal key ends at
            // the very slot Place would take, so it is taken there.
            ++table->lookups;
            const uint32_t mask = uint32_t(size) - 1;
            uint32_t index = hash & mask;
            int32_t passed = 0;
            JsonObjectSlot* repeated = nullptr;
            while (IsUsed(table, index)) {
                JsonObjectSlot& slot = table->slots[index];
                if (slot.key[0] == key[0] && std::strcmp(slot.key, key) == 0) {
                    repeated = &slot;
                    break;
                }
                ++passed;
                index = (index + 1) & mask;
            }
            if (!repeated) {
                table->collisions += passed;
                TakeSlot(table, index, key, member.value);
                continue;
            }
            // A repeated key: its old entry goes first.
            Unlink(table, repeated);
            freedAny = true;
        } else if (JsonObjectSlot* slot = Find(table, key, hash)) {
            Unlink(table, slot);
        }
        Place(table, key, member.value, hash);
    }
    return table;
}

char* JsonObjectTable_CopyKey(JsonObjectTable* table, const char* key, size_t length) {
    char* copy;
    if (length < table->keyAreaSize - table->keyAreaUsed) {
        copy = table->keyArea + table->keyAreaUsed;
        table->keyAreaUsed += uint32_t(length + 1);
    } else {
        copy = static_cast<char*>(std::malloc(length + 1));
        if (!copy) return nullptr;
    }
    std::memcpy(copy, key, length);
    copy[length] = '\0';
    return copy;
}

void JsonObjectTable_FreeKey(JsonObjectTable* table, const char* key) {
    if (key >= table->keyArea && key < table->keyArea + table->keyAreaSize) return;
    std::free(const_cast<char*>(key));
}

int JsonObjectTable_Replace(JsonObjectTable* table, const char* key, JsonValue* value) {
    const uint32_t hash = JsonObjectTable_Hash(key);
    if (JsonObjectSlot* slot = Find(table, key, hash)) Unlink(table, slot);
    InsertHashed(table, key, value, hash);
    return 0;
}

JsonObjectSlot* JsonObjectTable_Lookup(JsonObjectTable* table, const char* key) {
    return Find(table, key, JsonObjectTable_Hash(key));
}

JsonValue* JsonObjectTable_LookupValue(JsonObjectTable* table, const char* key) {
    JsonObjectSlot* slot = JsonObjectTable_Lookup(table, key);
    return slot ? slot->value : nullptr;
}

bool JsonObjectTable_IsEmptySlot(const JsonObjectTable* table, int32_t index) {
    return !IsUsed(table, uint32_t(index));
}

int JsonObjectTable_Delete(JsonObjectTable* table, const char* key) {
    JsonObjectSlot* slot = JsonObjectTable_Lookup(table, key);
    if (!slot) return -1;
    Unlink(table, slot);
    return 0;
}

void JsonObjectTable_Free(JsonObjectTable* table) {
    if (!table) return;
    JsonObjectTable_FreeEntries(table);
    GiveTableBlock(table);
}

void JsonObjectTable_FreeEntries(JsonObjectTable* table) {
    if (table->entryFree) {
        // The values are asked for a few entries ahead: a released document
        // is mostly out of cache, and waiting for one value at a time was
        // most of the cost of freeing it.
        int32_t ahead = table->head;
        for (int k = 0; k < 4 && ahead >= 0; ++k, ahead = table->slots[ahead].next)
            __builtin_prefetch(table->slots[ahead].value);
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
            if (ahead >= 0) {
                __builtin_prefetch(table->slots[ahead].value);
                ahead = table->slots[ahead].next;
            }
            table->entryFree(table, &table->slots[i]);
        }
    }
    if (table->slots != InlineSlots(table)) std::free(table->slots);
}
