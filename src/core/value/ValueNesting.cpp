#include "core/value/ValueNesting.h"

#include <cstdint>

#include <pthread.h>

namespace {

// Left for the error or marker, its message and the unwinding: a level of
// the deepest walk takes a few kilobytes in an unoptimised build.
constexpr uintptr_t kWalkStackReserve = 256 * 1024;

struct StackBounds {
    uintptr_t low = 0;
    bool known = false;
};

uintptr_t StackLow() {
    thread_local StackBounds bounds;
    if (!bounds.known) {
        bounds.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) bounds.low = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    return bounds.low;
}

} // namespace

bool NativeStack_Short() {
    const uintptr_t low = StackLow();
    if (!low) return false;
    char here;
    return reinterpret_cast<uintptr_t>(&here) < low + kWalkStackReserve;
}

bool ValueNesting_Admits(int depth) {
    return depth < kValueNestingLimit && !NativeStack_Short();
}
