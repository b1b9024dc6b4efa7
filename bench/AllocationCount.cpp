/*
 * Tallies allocations at two levels: the replaced C++ operators and, in builds without
 * RUNNER_SANITIZE, the C heap functions underneath. Both consult one switch, off until
 * CountAllocations turns it on, and nothing here resets the tallies, so a caller measures a
 * stretch by subtracting two readings. Without the sanitizers one new raises both counters, since
 * its storage is requested through the malloc defined below.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by static constructors already find it false.
bool g_allocationCountOn = false;
std::atomic<uint64_t> g_allocationCount{0};
std::atomic<uint64_t> g_heapAllocationCount{0};

void* AllocationCount_New(std::size_t size) noexcept {
    if (g_allocationCountOn) g_allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for exhaustion and turn into
    // bad_alloc.
    return std::malloc(size ? size : 1);
}

} // namespace

namespace bench {

void CountAllocations() {
    g_allocationCountOn = true;
}

uint64_t AllocationCount() {
    return g_allocationCount.load(std::memory_order_relaxed);
}

uint64_t HeapAllocationCount() {
    return g_heapAllocationCount.load(std::memory_order_relaxed);
}

} // namespace bench

// The replacement pairs malloc with free itself, which GCC cannot see
// through once inlined, and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (void* p = AllocationCount_New(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocationCount_New(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

// The C heap is interposed too, except under the sanitizers: their runtime
// provides malloc and would be bypassed.
#ifndef RUNNER_SANITIZE
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

extern "C" void* malloc(size_t size) noexcept {
    if (g_allocationCountOn) g_heapAllocationCount.fetch_add(1, std::memory_order_relaxed);
    // glibc's own entry point, since calling malloc here would recurse; free needs no replacement,
    // as the blocks still come from glibc.
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (g_allocationCountOn) g_heapAllocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size) noexcept {
    // Counted per call, even when the block is resized in place.
    if (g_allocationCountOn) g_heapAllocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
#endif
