#pragma once

#include <atomic>
// OpenHashMap: open addressing with Robin Hood linear probing. It is every
// object's variable map (variable id -> RValue slot), the collector's
// remembered sets and the keep-alive container's object set (object pointer
// -> object), and the name hash of the variable registry (text -> id).
//
// Entries live in one cleared block from the memory manager: {value, key,
// hash}. A stored hash is the key's 31-bit hash, never 0: 0 marks an empty
// entry (negative hashes are treated as empty too), so a key whose hash
// computes to 0 is stored with hash 1. Lookups compare the hash and then the
// key, which keeps the map exact for any key, negative ids included.
//
// The map doubles when an insertion finds the count already above the
// threshold (int)(capacity * 0.6f); it never shrinks by itself: the owners
// apply their own shrink rules (ShrinkForContainerSet, ShrinkForGeneration).
// No locking inside.

#include "core/base/StringHash.h"
#include "core/memory/MemoryManager.h"

#include <cstdint>

// Integer hash of variable ids and asset keys: key * 2654435761 + 1, wrapping,
// masked to 31 bits. One-to-one on 31-bit keys.
constexpr uint32_t Hash_Int(int32_t key) {
    return (uint32_t(key) * 2654435761u + 1u) & 0x7FFFFFFFu;
}
constexpr uint32_t HashMap_HashInt(int32_t key) {
    return Hash_Int(key);
}
constexpr bool HashMap_EqualInt(int32_t a, int32_t b) {
    return a == b;
}

// Object-set hash: (pointer >> 6) * 7 + 1 masked to 31 bits. Our pointers are
// 64-bit, so the bits above 38 are folded in before the multiply.
inline uint32_t HashMap_HashPointer(const void* p) {
    auto v = static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
    auto folded = static_cast<uint32_t>((v >> 6) ^ (v >> 38));
    return (folded * 7u + 1u) & 0x7FFFFFFFu;
}

// Hash and equality of a key type; specialise for other keys.
template <class Key> struct OpenHashMapKeyTraits;

template <> struct OpenHashMapKeyTraits<int32_t> {
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return HashMap_EqualInt(a, b); }
};

template <class T> struct OpenHashMapKeyTraits<T*> {
    static uint32_t Hash(const T* key) { return HashMap_HashPointer(key); }
    static bool Equal(const T* a, const T* b) { return a == b; }
};

// Text keys (the registry's name hash): the map stores the pointer it is
// given; the owner keeps the text alive.
template <> struct OpenHashMapKeyTraits<const char*> {
    static uint32_t Hash(const char* key) { return String_Hash(key) & 0x7FFFFFFFu; }
    static bool Equal(const char* a, const char* b) { return String_Equal(a, b); }
};

template <class Key, class Value> struct OpenHashMapEntry {
    Value value;
    Key key;
    int32_t hash; // 0: empty
};

// Cursor of NextEntryCounted: slot to look at next and live entries visited.
struct OpenHashMapCursor {
    int slot = 0;
    int visited = 0;
};

template <class Key, class Value, class Traits = OpenHashMapKeyTraits<Key>> class OpenHashMap {
public:
    using Entry = OpenHashMapEntry<Key, Value>;

    OpenHashMap() = default;
    explicit OpenHashMap(int capacity) { Init(capacity); }
    ~OpenHashMap() { MemoryManager::Free(m_entries); }
    OpenHashMap(const OpenHashMap&) = delete;
    OpenHashMap& operator=(const OpenHashMap&) = delete;

    // Allocates capacity empty entries (rounded up to a power of two, at least
    // 2), dropping any previous contents. False when no memory (the map is
    // then empty with capacity 0).
    bool Init(int capacity) {
        MemoryManager::Free(m_entries);
        m_entries = nullptr;
        m_capacity = m_count = m_threshold = 0;
        m_mask = -1;
        int n = RoundCapacity(capacity);
        Entry* block = AllocBlock(n);
        if (!block) return false;
        Adopt(block, n);
        return true;
    }
    // Object sets are the same map keyed by pointer.
    bool InitObjectSet(int capacity) { return Init(capacity); }

    // Inserts or replaces. An existing key keeps its slot and takes the new
    // value; the count then stays the same. The growth check runs first either
    // way. A map that was never initialised starts at capacity 8. False only
    // when memory runs out before a free slot is available.
    bool Insert(const Key& key, const Value& value) {
        if (!m_entries && !Init(8)) return false;
        if (m_count > m_threshold && !Grow() && m_count + 1 >= m_capacity) return false;
        ++m_count;
        ++m_moves;
        Place(HashOf(key), key, value, true);
        return true;
    }

    // Slot of the key, or -1.
    int FindIndex(const Key& key) const {
        if (!m_entries) return -1;
        const int32_t h = HashOf(key);
        int slot = h & m_mask;
        for (int i = 0; i <= m_mask; ++i) {
            const Entry& e = m_entries[slot];
            if (e.hash <= 0) return -1;
            if (e.hash == h && Traits::Equal(e.key, key)) return slot;
            if (Distance(e.hash, slot) < i) return -1;
            slot = (slot + 1) & m_mask;
        }
        return -1;
    }

    // The key's value, or notFound.
    Value Find(const Key& key, Value notFound = Value{}) const {
        int slot = FindIndex(key);
        return slot < 0 ? notFound : m_entries[slot].value;
    }
    bool Contains(const Key& key) const { return FindIndex(key) >= 0; }

    // Backward-shift deletion: the entries after the slot, up to an empty one
    // or one at its home slot, move back one place so no run gets a hole.
    // False (nothing changed) for a slot that is out of range or empty.
    bool EraseAt(int slot) {
        if (!m_entries || slot < 0 || slot > m_mask || m_entries[slot].hash <= 0) return false;
        for (;;) {
            int next = (slot + 1) & m_mask;
            const Entry& n = m_entries[next];
            if (n.hash <= 0 || Distance(n.hash, next) == 0) break;
            m_entries[slot] = n;
            slot = next;
        }
        m_entries[slot] = Entry{};
        --m_count;
        ++m_moves;
        return true;
    }
    bool Erase(const Key& key) { return EraseAt(FindIndex(key)); }

    // Doubles the capacity. False (map unchanged) when no memory.
    bool Grow() { return Rebuild(m_capacity > 0 ? m_capacity * 2 : 8); }

    // Rebuilds the map at a capacity (a power of two holding the live entries
    // below the threshold is the caller's business; one too small is refused),
    // reinserting the live entries in slot order.
    bool Rebuild(int capacity) {
        int n = RoundCapacity(capacity);
        if (m_count >= n) return false;
        Entry* block = AllocBlock(n);
        if (!block) return false;
        Entry* old = m_entries;
        int oldCapacity = m_capacity;
        int count = m_count;
        Adopt(block, n);
        m_count = count;
        for (int i = 0; i < oldCapacity; ++i)
            if (old[i].hash > 0) Place(old[i].hash, old[i].key, old[i].value, false);
        MemoryManager::Free(old);
        return true;
    }

    // Empties the map, keeping its capacity.
    void Clear() {
        for (int i = 0; i < m_capacity; ++i)
            m_entries[i] = Entry{};
        m_count = 0;
        ++m_moves;
    }

    // Keep-alive container set, after a removal: when count * 4 < capacity,
    // shrink to the smallest power of two >= 8 and >= (int)(count * 1.6666666)
    // if that is smaller than the capacity. True when the map was rebuilt.
    bool ShrinkForContainerSet() {
        if (!m_entries || m_count * 4 >= m_capacity) return false;
        int target = ShrinkTarget(8);
        return target < m_capacity && Rebuild(target);
    }

    // Collector generation set, before a collection: when capacity > 16 and
    // count * 16 < capacity, shrink to the smallest power of two >= 16 and
    // >= (int)(count * 1.6666666) if that does not exceed the capacity.
    bool ShrinkForGeneration() {
        if (!m_entries || m_capacity <= 16 || m_count * 16 >= m_capacity) return false;
        int target = ShrinkTarget(16);
        return target <= m_capacity && Rebuild(target);
    }

    // Next live entry at or after the cursor slot (the cursor moves past it),
    // or none once the cursor passes the capacity.
    Entry* NextEntry(int* cursor, Key* outKey = nullptr) {
        while (*cursor >= 0 && *cursor < m_capacity) {
            Entry* e = &m_entries[(*cursor)++];
            if (e->hash > 0) {
                if (outKey) *outKey = e->key;
                return e;
            }
        }
        return nullptr;
    }

    // As NextEntry, but the entry found is emptied and the count lowered with
    // no shift: only for emptying a whole map. False at the end.
    bool TakeNextEntry(int* cursor, Key* outKey, Value* outValue) {
        Entry* e = NextEntry(cursor, outKey);
        if (!e) return false;
        if (outValue) *outValue = e->value;
        *e = Entry{};
        --m_count;
        return true;
    }

    // As NextEntry, stopping as soon as the visited count reaches the count.
    Entry* NextEntryCounted(OpenHashMapCursor* cursor, Key* outKey = nullptr) {
        if (cursor->visited >= m_count) return nullptr;
        Entry* e = NextEntry(&cursor->slot, outKey);
        if (e) ++cursor->visited;
        return e;
    }

    // The n-th live entry in slot order; none for n < 0, n >= count, or when
    // fewer entries exist.
    Entry* GetNth(int n, Key* outKey = nullptr) {
        if (n < 0 || n > m_count) return nullptr;
        for (int i = 0; i < m_capacity; ++i) {
            Entry* e = &m_entries[i];
            if (e->hash > 0 && n-- == 0) {
                if (outKey) *outKey = e->key;
                return e;
            }
        }
        return nullptr;
    }

    // Changes when entries may have moved between slots (or the map was
    // rebuilt or made anew): a walk by slot resumed later starts again then.
    uint64_t Moves() const { return m_moves; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    int Mask() const { return m_mask; }
    int Threshold() const { return m_threshold; }
    Entry* Entries() { return m_entries; }
    const Entry* Entries() const { return m_entries; }
    Entry& EntryAt(int slot) { return m_entries[slot]; }
    const Entry& EntryAt(int slot) const { return m_entries[slot]; }

    // The stored hash of a key: 31 bits, never 0.
    static int32_t HashOf(const Key& key) {
        uint32_t h = Traits::Hash(key) & 0x7FFFFFFFu;
        return static_cast<int32_t>(h == 0 ? 1u : h);
    }
    // Probe distance of an entry with this hash resident at slot.
    int Distance(int32_t hash, int slot) const { return (m_capacity + slot - (hash & m_mask)) & m_mask; }
    // Grow threshold of a capacity: (int)(capacity * 0.6f).
    static int ThresholdFor(int capacity) { return static_cast<int>(static_cast<float>(capacity) * 0.6f); }

private:
    static constexpr int kMaxCapacity = 1 << 30;

    static int RoundCapacity(int capacity) {
        int n = 2;
        while (n < capacity && n < kMaxCapacity)
            n <<= 1;
        return n;
    }

    static Entry* AllocBlock(int capacity) {
        return static_cast<Entry*>(
            MemoryManager::Alloc(sizeof(Entry) * size_t(capacity), __FILE__, __LINE__, true));
    }

    void Adopt(Entry* block, int capacity) {
        m_entries = block;
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_threshold = ThresholdFor(capacity);
        m_count = 0;
        // Each block starts a count of its own, never equal to an earlier one.
        static std::atomic<uint64_t> s_blocks{0};
        m_moves = s_blocks.fetch_add(1, std::memory_order_relaxed) << 32;
    }

    int ShrinkTarget(int minimum) const {
        const int wanted = static_cast<int>(m_count * 1.6666666);
        int n = minimum;
        while (n < wanted)
            n <<= 1;
        return n;
    }

    // Robin Hood placement of (hash, key, value); the caller has counted it.
    // A carried entry that meets a resident closer to home takes its slot and
    // carries the resident on. Before any swap, a resident with the same hash
    // and key takes the new value instead (and the count goes back down).
    void Place(int32_t hash, Key key, Value value, bool mayReplace) {
        int slot = hash & m_mask;
        int d = 0;
        for (;;) {
            Entry& e = m_entries[slot];
            if (e.hash <= 0) {
                e.value = value;
                e.key = key;
                e.hash = hash;
                return;
            }
            int r = Distance(e.hash, slot);
            if (r < d) {
                Entry carried = e;
                e.value = value;
                e.key = key;
                e.hash = hash;
                value = carried.value;
                key = carried.key;
                hash = carried.hash;
                d = r;
                mayReplace = false;
            } else if (mayReplace && r == d && e.hash == hash && Traits::Equal(e.key, key)) {
                e.value = value;
                --m_count;
                return;
            }
            ++d;
            slot = (slot + 1) & m_mask;
        }
    }

    Entry* m_entries = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_mask = -1;
    int m_threshold = 0;
    uint64_t m_moves = 0;
};
