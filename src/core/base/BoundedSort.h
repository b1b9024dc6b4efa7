#pragma once
// BoundedSort: a stable merge sort over a caller-owned block, generic over
// the element type and the comparison. Every read and write stays inside
// [0, count) whatever the comparison answers, so a comparison that is
// inconsistent (answers at random, or both a < b and b < a) only yields
// some permutation of the elements, never an access outside the block.
//
// The block must not be reachable by the comparison: callers whose
// comparison runs script code (which may resize the container) sort a
// private copy or an index array and write the result back afterwards.
// No C qsort is used with script comparisons.
//
// Elements are moved as plain bytes (T must be trivially copyable), so
// reference-counted values keep exactly the references they had.

#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace bounded_sort_detail {

constexpr size_t kRun = 16;

template <class T, class Less> void InsertionSort(T* items, size_t begin, size_t end, Less& less) {
    for (size_t i = begin + 1; i < end; ++i) {
        T current;
        std::memcpy(static_cast<void*>(&current), &items[i], sizeof(T));
        size_t j = i;
        while (j > begin && less(current, items[j - 1])) {
            std::memcpy(static_cast<void*>(&items[j]), &items[j - 1], sizeof(T));
            --j;
        }
        std::memcpy(static_cast<void*>(&items[j]), &current, sizeof(T));
    }
}

// Merges [begin, middle) and [middle, end) of from into to.
template <class T, class Less>
void Merge(const T* from, T* to, size_t begin, size_t middle, size_t end, Less& less) {
    size_t a = begin, b = middle, out = begin;
    while (a < middle && b < end) {
        // Taking the right element only when it is strictly less keeps equal
        // elements in their original order.
        if (less(from[b], from[a]))
            std::memcpy(static_cast<void*>(&to[out++]), &from[b++], sizeof(T));
        else
            std::memcpy(static_cast<void*>(&to[out++]), &from[a++], sizeof(T));
    }
    if (a < middle)
        std::memcpy(static_cast<void*>(&to[out]), &from[a], sizeof(T) * (middle - a)), out += middle - a;
    if (b < end) std::memcpy(static_cast<void*>(&to[out]), &from[b], sizeof(T) * (end - b));
}

} // namespace bounded_sort_detail

// Sorts items[0, count) so that less(items[i + 1], items[i]) is false for a
// consistent less; equal elements keep their order. False (block unchanged)
// when the scratch block could not be had.
template <class T, class Less> bool BoundedSort(T* items, size_t count, Less less) {
    static_assert(std::is_trivially_copyable_v<T>, "BoundedSort moves elements as bytes");
    using namespace bounded_sort_detail;
    if (count < 2) return true;
    for (size_t begin = 0; begin < count; begin += kRun)
        InsertionSort(items, begin, begin + kRun < count ? begin + kRun : count, less);
    if (count <= kRun) return true;
    T* scratch = static_cast<T*>(MemoryManager::Alloc(sizeof(T) * count, __FILE__, __LINE__, false));
    if (!scratch) return false;
    T* from = items;
    T* to = scratch;
    for (size_t width = kRun; width < count; width *= 2) {
        for (size_t begin = 0; begin < count; begin += 2 * width) {
            const size_t middle = begin + width < count ? begin + width : count;
            const size_t end = begin + 2 * width < count ? begin + 2 * width : count;
            Merge(from, to, begin, middle, end, less);
        }
        T* t = from;
        from = to;
        to = t;
    }
    if (from != items) std::memcpy(static_cast<void*>(items), from, sizeof(T) * count);
    MemoryManager::Free(scratch);
    return true;
}
