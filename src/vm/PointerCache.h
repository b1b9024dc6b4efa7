/*
 * Keeps a single heap table that does not exist until the first insertion. Lookup and removal
 * share one probe, which relies on the order insertion keeps: a key that passed an entry by was no
 * farther from its home slot than that entry. Removal closes its gap at once, so no deleted
 * markers are needed, and growth rebuilds the table by inserting the old entries again. Slots are
 * raw memory from calloc, so the value type must work with no constructor or destructor run.
 */
#pragma once
// A map from pointers to values by open addressing with Robin Hood probing:
// capacity a power of two (8 at first), doubled at 60 % load; entries
// {value, key, hash} with hash = (KeyHash::Of(key) + 1) AND 0x7FFFFFFF, 0
// marking a free slot. Keys are compared, not only their hashes.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

template <class V> struct PointerCacheEntry {
    V value;
    uintptr_t key;
    uint32_t hash;
};

template <class V, class KeyHash> class PointerCache {
    using Entry = PointerCacheEntry<V>;

public:
    PointerCache() = default;
    PointerCache(const PointerCache&) = delete;
    PointerCache& operator=(PointerCache&& other) noexcept {
        std::swap(m_entries, other.m_entries);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mask, other.m_mask);
        std::swap(m_threshold, other.m_threshold);
        std::swap(m_count, other.m_count);
        return *this;
    }
    // Plain heap storage: the cache outlives the memory manager at exit.
    ~PointerCache() { std::free(m_entries); }

    // An absent key answers V(), which a caller cannot tell from a stored V().
    V Find(uintptr_t key) const {
        if (!m_entries) return V();
        const int slot = Slot(key);
        return slot < 0 ? V() : m_entries[slot].value;
    }

    void Insert(uintptr_t key, V value) {
        if (!m_entries) Init(8);
        // Capacity 8 gives a threshold of 4 (4.8 cut), so a fifth insertion first doubles the
        // table to 16. The test comes before the search, so rewriting a present key can grow it
        // too.
        if (m_count >= m_threshold) Grow();
        ++m_count;
        Entry carried{value, key, Hash(key)};
        uint32_t slot = carried.hash & m_mask;
        uint32_t distance = 0;
        for (;;) {
            Entry& here = m_entries[slot];
            if (here.hash == 0) {
                here = carried;
                return;
            }
            if (here.hash == carried.hash && here.key == carried.key) {
                here.value = carried.value;
                --m_count;
                return;
            }
            const uint32_t own = Distance(slot, here.hash);
            // The entry nearer its home gives up the slot and is carried on from its own distance.
            if (own < distance) {
                std::swap(here, carried);
                distance = own;
            }
            slot = (slot + 1) & m_mask;
            ++distance;
        }
    }

    // Removes the key, shifting the entries after it back.
    void Remove(uintptr_t key) {
        if (!m_entries) return;
        int found = Slot(key);
        if (found < 0) return;
        uint32_t slot = uint32_t(found);
        for (;;) {
            const uint32_t next = (slot + 1) & m_mask;
            Entry& after = m_entries[next];
            // An entry already in its home slot must not move back, or its probe would start past
            // it.
            if (after.hash == 0 || Distance(next, after.hash) == 0) break;
            m_entries[slot] = after;
            slot = next;
        }
        m_entries[slot] = Entry{V(), 0, 0};
        --m_count;
    }

    int Count() const { return int(m_count); }
    int Capacity() const { return int(m_capacity); }

private:
    static uint32_t Hash(uintptr_t key) {
        const uint32_t hash = (KeyHash::Of(key) + 1) & 0x7FFFFFFFu;
        return hash ? hash : 1;
    }
    // Adding the capacity keeps the wrap positive: with capacity 8, home 6 and slot 1 the distance
    // is (8 + 1 - 6) & 7 = 3.
    uint32_t Distance(uint32_t slot, uint32_t hash) const { return (m_capacity + slot - (hash & m_mask)) & m_mask; }

    int Slot(uintptr_t key) const {
        const uint32_t hash = Hash(key);
        uint32_t slot = hash & m_mask;
        for (uint32_t distance = 0; m_entries[slot].hash != 0; ++distance) {
            const Entry& here = m_entries[slot];
            if (here.hash == hash && here.key == key) return int(slot);
            if (Distance(slot, here.hash) < distance) return -1;
            slot = (slot + 1) & m_mask;
        }
        return -1;
    }

    void Init(uint32_t capacity) {
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_threshold = uint32_t(double(capacity) * 0.6);
        m_count = 0;
        m_entries = static_cast<Entry*>(std::calloc(capacity, sizeof(Entry)));
        if (!m_entries) throw std::bad_alloc();
    }

    void Grow() {
        Entry* old = m_entries;
        const uint32_t oldCapacity = m_capacity;
        // Init resets the count to 0; the insertions below count it up again.
        Init(oldCapacity * 2);
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Insert(old[i].key, old[i].value);
        std::free(old);
    }

    Entry* m_entries = nullptr;
    uint32_t m_capacity = 0, m_mask = 0, m_threshold = 0, m_count = 0;
};

