#pragma once
// The allocator of the layers' element lists. A list grows and shrinks in
// blocks of one size as instances join and leave layers; blocks given back
// are kept (main thread only, never released) so that placing an instance
// allocates nothing once a room has run. Other sizes go to the heap.

#include <cstddef>
#include <new>

// Takes a block of bytes bytes; gives one back.
void* LayerList_TakeBlock(size_t bytes);
void LayerList_GiveBlock(void* block, size_t bytes);
// The blocks kept for reuse (tests).
size_t LayerList_KeptBlocks();

template <class T> struct LayerListAllocator {
    using value_type = T;
    LayerListAllocator() = default;
    template <class U> LayerListAllocator(const LayerListAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(LayerList_TakeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) { LayerList_GiveBlock(p, n * sizeof(T)); }
    template <class U> bool operator==(const LayerListAllocator<U>&) const { return true; }
};
