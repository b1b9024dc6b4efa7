#pragma once
// Array templates {length, element block}. They differ only in what a length
// of 0 does to the elements:
//   cARRAY_CLASS            frees every non-null element (MemoryManager::Free)
//   cARRAY_MEMORY           frees only elements the memory manager owns
//   cARRAY_STRUCTURE        plain records: nothing to free
//   cARRAY_CLASS_NO_DELETE  forgets the elements, leaving them alive
// The destructor does what SetLength(0) does.
//
// cARRAY_CLASS_GROWABLE is the second form of cARRAY_CLASS, {length, count,
// growth step, block}, with first-free-slot insertion (the variable-name
// lists). It never frees its elements: they belong to the owner.
//
// Blocks come from MemoryManager::ReAlloc, which never shrinks; growing
// clears the new elements explicitly because a block that already fits is
// returned as it is, with whatever it held past the old length.

#include "core/memory/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace carray_detail {

// Resizes block from oldLength to newLength (> 0) elements; new elements are
// cleared. False (nothing changed) when no memory.
template <class E> bool Resize(E*& block, int oldLength, int newLength) {
    E* grown =
        static_cast<E*>(MemoryManager::ReAlloc(block, sizeof(E) * size_t(newLength), __FILE__, __LINE__));
    if (!grown) return false;
    block = grown;
    if (newLength > oldLength)
        std::memset(static_cast<void*>(block + oldLength), 0, sizeof(E) * size_t(newLength - oldLength));
    return true;
}

enum class Release { FreeAll, FreeOwned, Records, Forget };

template <class E, Release R> class Array {
public:
    Array() = default;
    ~Array() { SetLength(0); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // False for a negative length or when no memory (the array is unchanged).
    bool SetLength(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            ReleaseAll();
            return true;
        }
        if (!Resize(m_block, m_length, n)) return false;
        m_length = n;
        return true;
    }

    int Length() const { return m_length; }
    E* Data() { return m_block; }
    const E* Data() const { return m_block; }
    E& operator[](int i) { return m_block[i]; }
    const E& operator[](int i) const { return m_block[i]; }

protected:
    void ReleaseAll() {
        if (!m_block) {
            m_length = 0;
            return;
        }
        if constexpr (R != Release::Records) {
            for (int i = 0; i < m_length; ++i) {
                if constexpr (R == Release::FreeAll) {
                    if (m_block[i]) MemoryManager::Free(m_block[i]);
                } else if constexpr (R == Release::FreeOwned) {
                    if (MemoryManager::IsAllocated(m_block[i])) MemoryManager::Free(m_block[i]);
                }
                m_block[i] = nullptr;
            }
        }
        MemoryManager::Free(m_block);
        m_block = nullptr;
        m_length = 0;
    }

    int m_length = 0;
    E* m_block = nullptr;
};

} // namespace carray_detail

template <class T> class cARRAY_CLASS : public carray_detail::Array<T*, carray_detail::Release::FreeAll> {};

template <class T> class cARRAY_MEMORY : public carray_detail::Array<T*, carray_detail::Release::FreeOwned> {
public:
    // Frees the elements the memory manager owns, then the block.
    void Clear() { this->ReleaseAll(); }
};

template <class T> class cARRAY_STRUCTURE : public carray_detail::Array<T, carray_detail::Release::Records> {
    static_assert(std::is_trivially_copyable_v<T>, "cARRAY_STRUCTURE holds plain records moved by byte copy");
};

template <class T>
class cARRAY_CLASS_NO_DELETE : public carray_detail::Array<T*, carray_detail::Release::Forget> {};

template <class T> class cARRAY_CLASS_GROWABLE {
public:
    explicit cARRAY_CLASS_GROWABLE(int growthStep = 8) : m_step(growthStep < 0 ? 0 : growthStep) {}
    ~cARRAY_CLASS_GROWABLE() { MemoryManager::Free(m_block); }
    cARRAY_CLASS_GROWABLE(const cARRAY_CLASS_GROWABLE&) = delete;
    cARRAY_CLASS_GROWABLE& operator=(const cARRAY_CLASS_GROWABLE&) = delete;

    // n = 0 frees the block (the elements are the owner's); otherwise the
    // block holds n pointers. Positions at or past a smaller n leave the
    // array, so the count never exceeds the length. False for a negative n or
    // when no memory.
    bool SetCapacity(int n) {
        if (n < 0) return false;
        if (n == m_length) return true;
        if (n == 0) {
            MemoryManager::Free(m_block);
            m_block = nullptr;
            m_length = m_count = m_filledBelow = 0;
            return true;
        }
        if (n < m_length)
            for (int i = n; i < m_length; ++i)
                m_block[i] = nullptr;
        if (!carray_detail::Resize(m_block, m_length, n)) return false;
        m_length = n;
        if (m_count > n) m_count = n;
        if (m_filledBelow > m_count) m_filledBelow = m_count;
        return true;
    }

    // Makes the length at least n, growing to a multiple of the step (exactly
    // n for step 0): the length then depends on n alone, not on the sizes the
    // array passed through on the way. False when no memory.
    bool Reserve(int n) {
        if (n <= m_length) return true;
        const int64_t wanted = m_step == 0 ? n : (int64_t(n) + m_step - 1) / m_step * m_step;
        if (wanted > INT32_MAX) return false;
        return SetCapacity(int(wanted));
    }

    // Stores the item at the first null position below the count, else at
    // the count, growing by whole steps when full. Returns the position, or
    // -1 when the array is full and cannot grow (step 0, or no memory).
    // The search starts past the positions known to be filled: a list that
    // only grows (the variable names a game registers at start, thousands)
    // is filled in linear time, not quadratic.
    int AddToFreeSlot(T* item) {
        int p = m_filledBelow;
        while (p < m_count && m_block[p])
            ++p;
        if (p == m_count) {
            if (m_count == m_length && (m_step == 0 || m_count == INT32_MAX || !Reserve(m_count + 1))) {
                m_filledBelow = m_count;
                return -1;
            }
            ++m_count;
        }
        m_block[p] = item;
        m_filledBelow = item ? p + 1 : p;
        return p;
    }

    // Stores the item at a position below the length; the count covers it.
    bool SetAt(int p, T* item) {
        if (p < 0 || p >= m_length) return false;
        m_block[p] = item;
        if (p >= m_count) m_count = p + 1;
        if (!item && p < m_filledBelow) m_filledBelow = p;
        return true;
    }

    // Null for a position out of range.
    T* Get(int p) const { return p >= 0 && p < m_count ? m_block[p] : nullptr; }

    int Length() const { return m_length; }
    int Count() const { return m_count; }
    int GrowthStep() const { return m_step; }
    // Writable access may empty any position: the next search starts over.
    T** Data() {
        m_filledBelow = 0;
        return m_block;
    }
    T*& operator[](int p) {
        m_filledBelow = 0;
        return m_block[p];
    }

private:
    int m_length = 0;
    int m_count = 0;
    int m_filledBelow = 0; // every position below it holds an item
    int m_step;
    T** m_block = nullptr;
};
