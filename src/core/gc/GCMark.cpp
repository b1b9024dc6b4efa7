// Marking: the gray queue and the mark operations of the collected classes.
// Mark sets the object's epoch and queues its children at once, so a marked
// object is black; queued objects (flag bit 4) are gray.
#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/object/ScriptRef.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"

namespace {

KXObjectBase* (*g_instanceExtraObject)(CInstance* instance) = nullptr;

bool PushGray(KXObjectBase* object, bool forced, int resume = 0, GCGrayPart part = kGCGrayWhole) {
    if (g_GC.queueCount == g_GC.queueCapacity) {
        if (!GC_GrowBlock(g_GC.queueChunks, g_GC.queueChunkCapacity, g_GC.queueChunkCount + 1, 16))
            return false;
        void* chunk =
            MemoryManager::Alloc(sizeof(GCGrayEntry) << kGCQueueChunkShift, __FILE__, __LINE__, false);
        if (!chunk) return false;
        g_GC.queueChunks[g_GC.queueChunkCount++] = static_cast<GCGrayEntry*>(chunk);
        g_GC.queueCapacity += 1 << kGCQueueChunkShift;
    }
    GC_QueueAt(g_GC.queueCount++) = GCGrayEntry{object, resume, static_cast<uint8_t>(forced ? 1 : 0), part};
    return true;
}

// Queues the object a value holds: arrays, objects and accessors.
KXObjectBase* ValueObject(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Array:
        return value->array;
    case RValueKind::Object:
    case RValueKind::Accessor:
        return value->obj;
    default:
        return nullptr;
    }
}

// Shades the items of a marked array from `from` on, kGCArrayMarkItems at a
// time: the rest waits behind the queue, flagged as queued so an array freed
// meanwhile drops its entry. Items the game stores meanwhile the barrier
// shades, as the array is already marked.
void MarkArrayItems(RefDynamicArrayOfRValue* array, int from) {
    const int length = array->length;
    int end = length - from > kGCArrayMarkItems ? from + kGCArrayMarkItems : length;
    if (end < length) {
        if (PushGray(array, false, end, kGCGrayArrayItems))
            array->flags |= kObjectFlagQueued;
        else
            end = length; // no memory for the entry: all at once, as before
    }
    // The items lie in a row; the records they hold are the misses.
    for (int i = from; i < end; ++i) {
        if (i + kGCPrefetchDistance < end)
            if (const KXObjectBase* child = ValueObject(&array->items[i + kGCPrefetchDistance]))
                __builtin_prefetch(&child->flags);
        GC_MarkValueGray(&array->items[i]);
    }
    if (end > from) g_GC.markItems += end - from;
}

// Shades the members of a marked object from map slot `from` on, a piece at
// a time like an array's items; `scan` is its record in g_GC.mapScans, or -1
// before the first piece. Members the game stores meanwhile the barrier
// shades; a member moved between slots meanwhile could hide behind the
// marker, so a map that changed is shaded again whole.
void MarkMapEntries(KXObjectBase* object, int from, int scan) {
    const VariableMap* map = object->variables;
    if (!map) return;
    const int capacity = map->Capacity();
    const bool changed =
        scan >= 0 && (g_GC.mapScans[scan].map != map || g_GC.mapScans[scan].moves != map->Moves());
    if (changed) from = 0;
    int end = !changed && capacity - from > kGCMapMarkSlots ? from + kGCMapMarkSlots : capacity;
    if (end < capacity) {
        if (scan < 0 && GC_GrowBlock(g_GC.mapScans, g_GC.mapScanCapacity, g_GC.mapScanCount + 1, 16)) {
            scan = g_GC.mapScanCount++;
            g_GC.mapScans[scan] = GCMapScan{map, map->Moves(), 0};
        }
        if (scan >= 0 && PushGray(object, false, scan, kGCGrayMapEntries)) {
            g_GC.mapScans[scan].next = end;
            object->flags |= kObjectFlagQueued;
        } else {
            end = capacity; // no memory for the entry: all at once, as before
        }
    }
    // Each member is two misses, its slot and then the record it holds:
    // both are fetched ahead, the slot further.
    for (int i = from; i < end; ++i) {
        if (i + kGCPrefetchDistance < end)
            if (const auto& ahead = map->EntryAt(i + kGCPrefetchDistance); ahead.hash > 0 && ahead.value)
                __builtin_prefetch(ahead.value);
        if (i + kGCPrefetchDistance / 2 < end)
            if (const auto& ahead = map->EntryAt(i + kGCPrefetchDistance / 2); ahead.hash > 0 && ahead.value)
                if (const KXObjectBase* child = ValueObject(ahead.value)) __builtin_prefetch(&child->flags);
        if (const auto& entry = map->EntryAt(i); entry.hash > 0 && entry.value) GC_MarkValueGray(entry.value);
    }
    g_GC.markItems += end - from;
}

// Marking an object reads its record, its map, the map's entries, the slots
// they name and the records of the objects those hold: each a miss at an
// address the one before gives. The queue's next entries are fetched in
// stages, each an entry nearer the marker than the one before. Inlined by
// force: as a call of its own it reads as free of effects and is dropped.
constexpr int kMarkRecordAhead = 24;
constexpr int kMarkMapAhead = 18;
constexpr int kMarkEntriesAhead = 13;
constexpr int kMarkSlotsAhead = 8;
constexpr int kMarkChildrenAhead = 4;
constexpr int kMarkSlotsFetched = 16; // of a larger map, its first entries only

const VariableMap* QueuedMap(int index) {
    if (index >= g_GC.queueCount) return nullptr;
    const GCGrayEntry& entry = GC_QueueAt(index);
    return entry.object && entry.part == kGCGrayWhole ? entry.object->variables : nullptr;
}

[[gnu::always_inline]] inline void PrefetchForMark(int at) {
    if (at + kMarkRecordAhead < g_GC.queueCount)
        if (const KXObjectBase* object = GC_QueueAt(at + kMarkRecordAhead).object) GC_Prefetch(object);
    if (const VariableMap* map = QueuedMap(at + kMarkMapAhead)) __builtin_prefetch(map);
    if (const VariableMap* map = QueuedMap(at + kMarkEntriesAhead); map && map->Capacity() > 0) {
        const char* entries = reinterpret_cast<const char*>(map->Entries());
        __builtin_prefetch(entries);
        __builtin_prefetch(entries + 64);
    }
    if (const VariableMap* map = QueuedMap(at + kMarkSlotsAhead)) {
        const int n = map->Capacity() < kMarkSlotsFetched ? map->Capacity() : kMarkSlotsFetched;
        for (int k = 0; k < n; ++k)
            if (const auto& entry = map->EntryAt(k); entry.hash > 0 && entry.value)
                __builtin_prefetch(entry.value);
    }
    if (const VariableMap* map = QueuedMap(at + kMarkChildrenAhead)) {
        const int n = map->Capacity() < kMarkSlotsFetched ? map->Capacity() : kMarkSlotsFetched;
        for (int k = 0; k < n; ++k) {
            const auto& entry = map->EntryAt(k);
            if (entry.hash <= 0 || !entry.value) continue;
            // The marker reads a child's flags, epoch and generation.
            if (const KXObjectBase* child = ValueObject(entry.value)) {
                __builtin_prefetch(&child->flags);
                __builtin_prefetch(&child->rememberedIn);
            }
        }
    }
}

} // namespace

void GC_SetInstanceExtraObjectHook(KXObjectBase* (*hook)(CInstance* instance)) {
    g_instanceExtraObject = hook;
}

void GC_MarkObjectGray(KXObjectBase* object, bool forced) {
    if (!object) return;
    if ((object->flags & kObjectFlagQueued) || GC_IsMarked(object)) return;
    if (!forced && object->generation > g_GC.highestMarked) return;
    if (!PushGray(object, forced)) return;
    object->flags |= kObjectFlagQueued;
}

void GC_MarkValueGray(const RValue* value) {
    if (!value) return;
    if (KXObjectBase* object = ValueObject(value)) GC_MarkObjectGray(object, false);
}

void GC_SetMarkBit(uint32_t* markBits, int bitCount, const KXObjectBase* object) {
    const int index = object->tableIndex;
    if (!markBits || index < 0 || index >= bitCount) return;
    markBits[index >> 5] |= 1u << (index & 31);
}

void GC_ClearGrayQueue() {
    for (int i = g_GC.processed; i < g_GC.queueCount; ++i)
        if (KXObjectBase* object = GC_QueueAt(i).object) object->flags &= ~kObjectFlagQueued;
    g_GC.queueCount = 0;
    g_GC.processed = 0;
    g_GC.mapScanCount = 0;
}

void GC_ForgetQueued(KXObjectBase* object) {
    if (!(object->flags & kObjectFlagQueued)) return;
    for (int i = g_GC.processed; i < g_GC.queueCount; ++i)
        if (GC_QueueAt(i).object == object) GC_QueueAt(i).object = nullptr;
    object->flags &= ~kObjectFlagQueued;
}

bool GC_ProcessGrayQueue(bool finish, int64_t deadline, int64_t stepStart, GCGeneration& generation) {
    int thisStep = 0;
    GCSliceClock clock{deadline, stepStart};
    const int64_t ceiling = GC_StepCeiling(stepStart, deadline);
    g_GC.markItems = 0;
    while (g_GC.processed < g_GC.queueCount) {
        PrefetchForMark(g_GC.processed);
        const GCGrayEntry entry = GC_QueueAt(g_GC.processed);
        if (KXObjectBase* object = entry.object) {
            // Cleared first: marking an array may queue the object again.
            object->flags &= ~kObjectFlagQueued;
            if (entry.part == kGCGrayArrayItems) {
                MarkArrayItems(static_cast<RefDynamicArrayOfRValue*>(object), entry.resume);
            } else if (entry.part == kGCGrayMapEntries) {
                MarkMapEntries(object, g_GC.mapScans[entry.resume].next, entry.resume);
            } else {
                g_GC.forced = entry.forced != 0;
                object->Mark(g_GC.markBits, g_GC.markBitWords * 32);
                g_GC.forced = false;
            }
        }
        ++g_GC.processed;
        ++thisStep;
        if (!finish && (g_GC.processed % kGCTimeCheckInterval == 0 || g_GC.markItems >= kGCMarkCheckSlots)) {
            // Short of the pace the marker goes on past the deadline, up to
            // the ceiling. The slots count is cleared after the reading, so
            // a clock a test installs sees the run it ends.
            bool expired;
            if (thisStep >= g_GC.workEstimate) {
                expired = clock.Expired();
            } else {
                clock.last = Timing_Time();
                expired = clock.last > ceiling;
            }
            g_GC.markItems = 0;
            if (expired) {
                generation.time += clock.last - stepStart;
                return false;
            }
        }
    }
    return true;
}

// --- Mark operations --------------------------------------------------------

bool KXObjectBase::Mark(uint32_t* markBits, int bitCount) {
    if (!g_GC.forced && generation > g_GC.highestMarked) return false;
    g_GC.forced = false;
    if (GC_IsMarked(this)) return false;
    markEpoch = g_GC.epoch;
    ++g_GC.markedCount;
    flags &= ~kObjectFlagDisposeCalled;
    if (objectKind == kObjectKindScriptRef) {
        // A plain object may carry kind 3 too: only a real method value has
        // these fields.
        if (auto* method = dynamic_cast<CScriptRef*>(this)) {
            GC_MarkValueGray(&method->callee);
            GC_MarkValueGray(&method->boundSelf);
            GC_MarkObjectGray(method->staticStruct, false);
            // The scope the function was made in lives as long as the function.
            GC_MarkValueGray(&method->outerScope);
        }
    }
    GC_SetMarkBit(markBits, bitCount, this);
    GC_MarkObjectGray(prototype, false);
    // A captured locals object reads on through its outer scope.
    if (flags & kObjectFlagCaptured) GC_MarkObjectGray(static_cast<KXObjectBase*>(secondLink), false);
    MarkMapEntries(this, 0, -1);
    if (fixedSlots) {
        for (int i = 0; i < fixedSlotCount; ++i)
            GC_MarkValueGray(&fixedSlots[i]);
    }
    // A weak reference object lives as long as its target does.
    for (int i = 0; i < weakCount; ++i)
        GC_MarkObjectGray(static_cast<KXObjectBase*>(weakRefs[i]), false);
    return true;
}

bool CInstance::Mark(uint32_t* markBits, int bitCount) {
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    if (g_instanceExtraObject) GC_MarkObjectGray(g_instanceExtraObject(this), false);
    return true;
}

bool GCObjectContainer::Mark(uint32_t* markBits, int bitCount) {
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    int cursor = 0;
    while (auto* entry = objects.NextEntry(&cursor))
        GC_MarkObjectGray(entry->key, false);
    return true;
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* markBits, int bitCount) {
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    MarkArrayItems(this, 0);
    return true;
}
