#pragma once
// The room's maps from layer, element and instance id to their records:
// open addressing with linear probing in one block (no allocation per
// entry), removal by backward shift. Ids hash with Hash_Int.

#include "core/base/OpenHashMap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

template <class V> class LayerIdMap {
public:
    // The value stored for key, null when none.
    V* Find(int32_t key) {
        if (m_count == 0) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    const V* Find(int32_t key) const { return const_cast<LayerIdMap*>(this)->Find(key); }
    // Starts fetching the slot a search for key begins at.
    void Prefetch(int32_t key) const {
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[Home(key)], 1);
    }
    // Stores value under key, replacing what was there.
    void Set(int32_t key, V value) {
        if ((m_count + 1) * 4 > m_slots.size() * 3) Grow();
        for (size_t i = Home(key);; i = (i + 1) & m_mask) {
            Slot& s = m_slots[i];
            if (!s.used) {
                s = Slot{key, true, value};
                ++m_count;
                return;
            }
            if (s.key == key) {
                s.value = value;
                return;
            }
        }
    }
    // Removes key; with only set, only while it holds that value.
    bool Erase(int32_t key) { return EraseMatching(key, nullptr); }
    bool EraseIf(int32_t key, const V& only) { return EraseMatching(key, &only); }
    size_t Size() const { return m_count; }
    // Empties the map, keeping its room.
    void Clear() {
        if (m_count == 0) return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
    }
    void Reserve(size_t count) {
        while (count * 4 > m_slots.size() * 3)
            Grow();
    }
    template <class F> void ForEach(F visit) const {
        for (const Slot& s : m_slots)
            if (s.used) visit(s.key, s.value);
    }

private:
    // The flag beside the key: a slot of a pointer value fills 16 bytes.
    struct Slot {
        int32_t key = 0;
        bool used = false;
        V value{};
    };
    size_t Home(int32_t key) const { return size_t(Hash_Int(key)) & m_mask; }
    bool EraseMatching(int32_t key, const V* only) {
        if (m_count == 0) return false;
        size_t i = Home(key);
        for (;; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (!s.used) return false;
            if (s.key == key) break;
        }
        if (only && !(m_slots[i].value == *only)) return false;
        // Backward shift: later entries of the run move into the gap when
        // their home lies at or before it.
        size_t gap = i;
        for (size_t j = (gap + 1) & m_mask; m_slots[j].used; j = (j + 1) & m_mask) {
            const size_t home = Home(m_slots[j].key);
            if (((j - home) & m_mask) >= ((j - gap) & m_mask)) {
                m_slots[gap] = m_slots[j];
                gap = j;
            }
        }
        m_slots[gap] = Slot{};
        --m_count;
        return true;
    }
    void Grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        m_mask = m_slots.size() - 1;
        // The keys are distinct and the new table has room: each goes to
        // the first free slot from its home.
        for (const Slot& s : old) {
            if (!s.used) continue;
            size_t i = Home(s.key);
            while (m_slots[i].used)
                i = (i + 1) & m_mask;
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};
