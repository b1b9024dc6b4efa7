#pragma once
// The script array object as far as values need it: the reference count that
// drives copy-on-write and the owner that decides who may write in place.
// The array's own operations (creation, clone, element access, destruction)
// and its place among the collected objects are completed by the array code.

#include <cstdint>

struct RValue;

// Context whose writes go to arrays in place; compiled functions set it to
// their self object on entry and restore it on exit.
extern int64_t ArrayOwner;

struct RefDynamicArrayOfRValue {
    int32_t refcount;
    uint32_t flags; // bit 0: immutable
    RValue* items;
    int64_t owner; // 0: no owner yet
    int32_t printStamp;
    int32_t length;

    void IncRef() { ++refcount; }
    void DecRef() { --refcount; }
    void SetOwnerIfUnset() {
        if (owner == 0) owner = ArrayOwner;
    }
};
