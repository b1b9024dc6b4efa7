#pragma once
// List: growable array of pointers (pending-change lists and the like). Starts
// at 32 entries and doubles, so adding is amortised O(1); removal keeps order.

#include "core/memory/MemoryManager.h"

template <class T> class List {
public:
    static constexpr int kInitialCapacity = 32;

    // The block is allocated on the first add, so a list that is a static
    // global does not allocate during static initialisation.
    List() = default;
    ~List() { MemoryManager::Free(m_items); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Appends the item (no test for presence). False when no memory.
    bool Add(T* item) {
        if (!m_items) {
            m_items = static_cast<T**>(
                MemoryManager::Alloc(sizeof(T*) * size_t(m_capacity), __FILE__, __LINE__, true));
            if (!m_items) return false;
        }
        if (m_count == m_capacity) {
            T** grown = static_cast<T**>(
                MemoryManager::ReAlloc(m_items, sizeof(T*) * size_t(m_capacity) * 2, __FILE__, __LINE__));
            if (!grown) return false;
            m_items = grown;
            m_capacity *= 2;
        }
        m_items[m_count++] = item;
        return true;
    }

    // Appends the item unless the list already holds it.
    bool AddUnique(T* item) { return IndexOf(item) >= 0 || Add(item); }

    // Removes the item, moving the later entries down one place. False when
    // the item is absent.
    bool Remove(T* item) {
        int i = IndexOf(item);
        if (i < 0) return false;
        for (; i + 1 < m_count; ++i)
            m_items[i] = m_items[i + 1];
        m_items[--m_count] = nullptr;
        return true;
    }

    int IndexOf(const T* item) const {
        for (int i = 0; i < m_count; ++i)
            if (m_items[i] == item) return i;
        return -1;
    }
    bool Contains(const T* item) const { return IndexOf(item) >= 0; }

    // Empties the list; the block and its capacity are kept.
    void Clear() {
        for (int i = 0; i < m_count; ++i)
            m_items[i] = nullptr;
        m_count = 0;
    }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    // Null for a position out of range.
    T* Get(int i) const { return i >= 0 && i < m_count ? m_items[i] : nullptr; }
    T* operator[](int i) const { return m_items[i]; }
    T* const* begin() const { return m_items; }
    T* const* end() const { return m_items + m_count; }

private:
    T** m_items = nullptr;
    int m_capacity = kInitialCapacity;
    int m_count = 0;
};
