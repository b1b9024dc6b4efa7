#include "core/object/Array.h"
#include "core/gc/BarrierOwnerScope.h"

#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"

#include <algorithm>
#include <cstring>

int64_t ArrayOwner = 0;

ArrayIndexError ArrayIndexErrorRecord = {0, 0, 0, 0, -1};

namespace {

// What element access hands out when a reported error returns (suppressed
// errors): callers may write through it, so it is never null.
RValue* ScratchSlot() {
    static RValue s_scratch = {};
    // A string left by an earlier writer is ours to drop; anything else it may
    // hold is not counted by this slot.
    if (s_scratch.Kind() == RValueKind::String) s_scratch.Free();
    s_scratch.i64 = 0;
    s_scratch.flags = 0;
    s_scratch.kind = static_cast<uint32_t>(RValueKind::Undefined);
    return &s_scratch;
}

void ZeroElements(RValue* first, int64_t count) {
    if (count > 0) std::memset(static_cast<void*>(first), 0, static_cast<size_t>(count) * sizeof(RValue));
}

// Opens a memory-manager context label for the scope.
class MemoryContextScope {
public:
    explicit MemoryContextScope(const char* label) { MemoryManager::PushContext(label); }
    ~MemoryContextScope() { MemoryManager::PopContext(); }
    MemoryContextScope(const MemoryContextScope&) = delete;
    MemoryContextScope& operator=(const MemoryContextScope&) = delete;
};

// A string, array or pointer: what FreeDeferred may have to hand on.
static_assert(uint32_t(RValueKind::String) == 1 && uint32_t(RValueKind::Array) == 2 &&
                  uint32_t(RValueKind::Pointer) == 3,
              "the kinds that may hold something to release are 1 to 3");
inline bool MayHoldRelease(const RValue& value) {
    return (value.kind & kRValueKindMask) - 1u < 3u;
}

bool HoldsArray(const RValue* value) {
    return value->Kind() == RValueKind::Array && value->array;
}

} // namespace

// --- The array object --------------------------------------------------------

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KXObjectBase(0, RValueKind::Unset) {
    objectKind = kObjectKindArray;
    GC_RegisterObject(this);
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
    for (int32_t i = 0; i < length; ++i)
        items[i].Clear();
    MemoryManager::Free(items);
    items = nullptr;
    length = 0;
    // An array destroyed outside the collector's disposal must not leave a
    // table entry or remembered-set entry behind for a later sweep to reach.
    GC_ReleaseIndex(this);
}

void RefDynamicArrayOfRValue::Free(bool /*keepMap*/) {
    PreFree();
    delete this;
}

void RefDynamicArrayOfRValue::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    if (!deferred) {
        Free(keepMap);
        return;
    }
    FreeContents(keepMap, deferred);
    // Only the main thread may release strings, arrays and owned objects: they
    // wait on the list, in the block, which the array keeps until the main
    // thread deletes it. Other kinds hold nothing to release.
    // Most arrays hold numbers only: a run of elements holding nothing to
    // release is passed over with one branch, not one per element.
    constexpr int32_t kRun = 8;
    for (int32_t first = 0; first < length; first += kRun) {
        const int32_t last = std::min(length, first + kRun);
        bool holds = false;
        if (last - first == kRun) {
            // Read once, front to back: lines asked for 2 KB ahead are in
            // cache when the scan gets there.
            if (first + 16 * kRun < length) __builtin_prefetch(&items[first + 16 * kRun]);
#pragma GCC unroll 8
            for (int32_t i = 0; i < kRun; ++i)
                holds |= MayHoldRelease(items[first + i]);
        } else {
            for (int32_t i = first; i < last; ++i)
                holds |= MayHoldRelease(items[i]);
        }
        if (!holds) continue;
        for (int32_t i = first; i < last; ++i) {
            const RValue& element = items[i];
            const RValueKind kind = element.Kind();
            if (kind == RValueKind::String || kind == RValueKind::Array ||
                (kind == RValueKind::Pointer && (element.flags & kRValueFlagOwnedPointer)))
                deferred->Add(&items[i], false);
        }
    }
    length = 0;
    deferred->AddArray(this);
}

int32_t RefDynamicArrayOfRValue::UsableCapacity() const {
    if (!items) return 0;
    if (items == m_capacityBlock) return m_capacity;
    // The block was replaced by code that does not keep the capacity: ask the
    // memory manager what it holds.
    const size_t bytes = MemoryManager::BlockCapacity(items);
    const size_t elements = bytes / sizeof(RValue);
    return static_cast<int32_t>(std::max<size_t>(std::min<size_t>(elements, kArrayMaxLength), length));
}

int32_t& Array_LengthCap() {
    static int32_t cap = kArrayMaxLength;
    return cap;
}

bool RefDynamicArrayOfRValue::GrowBlock(int64_t newLength) {
    if (newLength > Array_LengthCap()) {
        Error_Report("Array length too large: %lld elements requested, the limit is %d",
                     static_cast<long long>(newLength), Array_LengthCap());
        return false;
    }
    int32_t capacity = UsableCapacity();
    if (newLength > capacity) {
        // Geometric growth keeps an upward fill linear; the length seen by
        // scripts is still exactly the index + 1.
        const int64_t grown = std::max<int64_t>(newLength, static_cast<int64_t>(capacity) * 2);
        const int64_t target = std::min<int64_t>(std::max<int64_t>(grown, 4), Array_LengthCap());
        const size_t bytes = static_cast<size_t>(target) * sizeof(RValue);
        // Elements are cleared below as the length reaches them: clearing the
        // whole spare capacity up front wrote (and faulted in) it all at once.
        void* block = MemoryManager::ReAllocUncleared(items, bytes, __FILE__, __LINE__);
        if (!block) {
            Error_Report("Out of memory growing an array to %lld elements",
                         static_cast<long long>(newLength));
            return false;
        }
        items = static_cast<RValue*>(block);
        capacity = static_cast<int32_t>(target);
        m_capacityBlock = items;
        m_capacity = capacity;
    }
    // Cleared here whatever the block held past the old length.
    ZeroElements(items + length, newLength - length);
    length = static_cast<int32_t>(newLength);
    return true;
}

// --- Creation and copy-on-write -----------------------------------------------

RefDynamicArrayOfRValue* RefArray_Create() {
    auto* array = new RefDynamicArrayOfRValue();
    array->refcount = 1;
    return array;
}

RefDynamicArrayOfRValue* RefArray_Clone(RefDynamicArrayOfRValue* source, int64_t owner) {
    if (!source) return nullptr;
    auto* clone = new RefDynamicArrayOfRValue();
    clone->refcount = 1;
    clone->owner = owner;
    const int32_t length = source->length;
    const bool sized = length == 0 || clone->Grow(length);
    // The holder of source holds the clone from now on, even an empty one
    // left by a reported out-of-memory that returned.
    source->DecRef();
    if (sized && length > 0) {
        BarrierOwnerScope holder(clone);
        for (int32_t i = 0; i < length; ++i)
            clone->items[i].CopyFrom(&source->items[i]);
    }
    return clone;
}

void RefArray_SetElement(RValue* arrayValue, RValue* newValue, KXObjectBase* self, int index) {
    MemoryContextScope context("Array Set Value");
    if (!HoldsArray(arrayValue)) return; // the caller always makes one; nothing to store into
    RefDynamicArrayOfRValue* array = arrayValue->array;
    if (array->IsImmutable()) {
        Error_Report("Unable to write to immutable array");
        return;
    }
    if (index >= array->length) {
        // The new value may be an element of this very array: find it again
        // in the grown block.
        const auto first = reinterpret_cast<uintptr_t>(array->items);
        const auto at = reinterpret_cast<uintptr_t>(newValue);
        const bool inside = array->items && at >= first && at < first + array->length * sizeof(RValue);
        const size_t offset = at - first;
        if (!array->Grow(static_cast<int64_t>(index) + 1)) return;
        if (inside) newValue = reinterpret_cast<RValue*>(reinterpret_cast<char*>(array->items) + offset);
    }
    if (index < 0) {
        ArrayIndexErrorRecord = {1, index, 0, array->length, -1};
        return;
    }
    BarrierOwnerScope holder(array);
    Slot_SetValue(&array->items[index], newValue, self, index);
}

// --- Access from compiled code --------------------------------------------------

RValue* RValue::ArrayElement(int index) {
    if (HoldsArray(this)) {
        RefDynamicArrayOfRValue* a = array;
        // An array first reached here (an element of another, a built-in's
        // result) belongs from now on to the code reading it.
        a->SetOwnerIfUnset();
        if (index >= 0 && index < a->length) return &a->items[index];
        Error_Report("index out of bounds request %d maximum size is %d", index, a->length);
        return ScratchSlot();
    }
    Error_Report("trying to index variable that is not an array");
    return this;
}
