#pragma once
// Script arrays: collected objects with value semantics towards scripts.
// Assigning an array shares it; the first write through a holder whose context
// does not own a shared array writes to a private clone (copy-on-write). The
// reference count drives copy-on-write only: the collector ends an array's life.

#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"

#include <cstdint>
#include <cstring>

struct GCDeferredFreeList;

// Context whose writes go to arrays in place; compiled functions set it to
// their self object on entry and restore it on exit.
extern int64_t ArrayOwner;

// arrayFlags bit 0: the array refuses writes.
constexpr uint32_t kArrayFlagImmutable = 1;

// Longest array: keeps the element block below 2 GiB and every index inside
// a signed 32-bit length.
constexpr int32_t kArrayMaxLength = 0x7FFFFFF;
// The longest array Grow makes (kArrayMaxLength); a harness running
// untrusted code lowers it so one write cannot ask for gigabytes.
int32_t& Array_LengthCap();

struct RefDynamicArrayOfRValue : public KXObjectBase {
    RefDynamicArrayOfRValue();
    // Releases every element and frees the element block.
    ~RefDynamicArrayOfRValue() override;

    // Base mark, then every element value is queued.
    bool Mark(uint32_t* markBits, int bitCount) override;
    // Contents released, then the array deleted.
    void Free(bool keepMap) override;
    // Collector thread: strings, arrays and owned pointers among the elements
    // go to the deferred list (the rest holds nothing), the length becomes 0
    // and the array itself is deleted later on the main thread.
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    void IncRef() { ++refcount; }
    void DecRef() { --refcount; }
    [[gnu::always_inline]] void SetOwnerIfUnset() {
        if (owner == 0) owner = ArrayOwner;
    }
    RValue* ElementAt(int n) { return &items[n]; }
    int Length() const { return length; }
    bool IsImmutable() const { return (arrayFlags & kArrayFlagImmutable) != 0; }

    // Makes the length newLength when that is larger, new elements Real 0.0.
    // False when the length is refused or memory ran out (both reported); the
    // array is then unchanged.
    bool Grow(int64_t newLength) {
        if (newLength <= length) return true;
        // One more element within the block's known capacity: the step an
        // upward fill takes nearly every time, kept free of calls.
        if (GrowsInPlace(newLength)) {
            std::memset(static_cast<void*>(items + length), 0, sizeof(RValue));
            length = int32_t(newLength);
            return true;
        }
        return GrowBlock(newLength);
    }

    // Whether Grow(newLength) is that step: one element more, no call.
    bool GrowsInPlace(int64_t newLength) const {
        return newLength == int64_t(length) + 1 && newLength <= m_capacity && items == m_capacityBlock;
    }

    // That step for a caller about to write the whole new element: the
    // element, now part of the array and left as it was, or null when the
    // block has no room for it.
    RValue* AppendInPlace() {
        if (length >= m_capacity || items != m_capacityBlock) return nullptr;
        return &items[length++];
    }

    // Named apart from KXObjectBase's flags and print stamp, which mean
    // something else on the same object.
    int32_t refcount = 0;
    uint32_t arrayFlags = 0;
    RValue* items = nullptr; // length elements from the memory manager; null when empty
    int64_t owner = 0;       // ArrayOwner of the owning context; 0: none yet
    int32_t arrayPrintStamp = 0;
    int32_t length = 0;

private:
    // Elements the block holds, so that filling upwards grows geometrically;
    // trusted only while items is still the block it was measured for.
    int32_t m_capacity = 0;
    RValue* m_capacityBlock = nullptr;
    int32_t UsableCapacity() const;
    bool GrowBlock(int64_t newLength);
};

// Set by failed element accesses; readers clear `failed` before the access
// they check and read the record after it.
struct ArrayIndexError {
    uint8_t failed;
    int32_t index;
    int32_t secondIndex;
    int32_t length;
    int32_t secondLength;
};
extern ArrayIndexError ArrayIndexErrorRecord;

// New array: refcount 1, no owner, no elements.
RefDynamicArrayOfRValue* RefArray_Create();
// Copy of source with refcount 1 and the given owner; source's count falls by
// one. Null source gives null.
RefDynamicArrayOfRValue* RefArray_Clone(RefDynamicArrayOfRValue* source, int64_t owner);
// Stores newValue at index of the (already private) array arrayValue holds.
void RefArray_SetElement(RValue* arrayValue, RValue* newValue, KXObjectBase* self, int index);
