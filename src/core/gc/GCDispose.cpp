// Disposal of dead objects: at once on the main thread (GC_DisposeObject), or
// split between "GC Thread", which frees the objects' own memory and defers
// every shared release, and the main thread, which performs those releases
// (GC_ProcessDeferred). Also the scripts' "dispose" calls.
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCState.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"

#include <exception>
#include <vector>

namespace {

// Releases what a deferred value holds; false for a kind that has nothing to
// release (a fault of whoever deferred it).
bool ReleaseDeferredValue(RValue* value) {
    switch (value->Kind()) {
    case RValueKind::String:
        RefCountedString_Free(value->str);
        return true;
    case RValueKind::Array:
        if (value->array) value->array->DecRef();
        return true;
    case RValueKind::Pointer:
        if (value->flags & kRValueFlagOwnedPointer) {
            delete value->owned;
            return true;
        }
        return false;
    default:
        return false;
    }
}

const char* const kDisposeName = "dispose";

} // namespace

// --- Deferred list ----------------------------------------------------------

void GCDeferredFreeList::Add(RValue* slot, bool releaseSlot) {
    if (!slot) return;
    const int needed = count + 1;
    if (needed > capacity) {
        int slotCapacity = capacity;
        int flagCapacity = capacity;
        if (!GC_GrowBlock(slots, slotCapacity, needed) || !GC_GrowBlock(releaseFlags, flagCapacity, needed))
            return;
        capacity = slotCapacity < flagCapacity ? slotCapacity : flagCapacity;
    }
    slots[count] = slot;
    releaseFlags[count] = releaseSlot ? 1 : 0;
    ++count;
}

void GCDeferredFreeList::AddValue(const RValue* value) {
    if (!value || !GC_GrowBlock(values, valueCapacity, valueCount + 1)) return;
    values[valueCount++] = *value;
}

void GCDeferredFreeList::AddFreeSlot(RValue* slot) {
    RValuePool_Free(slot, &chain);
}

void GCDeferredFreeList::AddArray(RefDynamicArrayOfRValue* array) {
    if (!GC_GrowBlock(arrays, arrayCapacity, arrayCount + 1)) return;
    arrays[arrayCount++] = array;
}

void GC_ProcessDeferred() {
    GC_ProcessDeferredSlice(nullptr);
}

bool GC_ProcessDeferredSlice(GCSliceClock* clock) {
    GCDeferredFreeList& list = g_GC.deferred;
    int work = 0;
    bool stop = false;
    auto spend = [&] {
        ++g_GC.stepWork;
        if (!clock || ++work < kGCSliceCheckWork) return;
        work = 0;
        if (g_GC.stepWork < g_GC.paceFloor) return;
        stop = clock->Expired();
    };
    // Slots, then copied values, then arrays: an array is deleted only after
    // every release, so none is decremented after its deletion.
    RValuePoolChain released;
    while (!stop && list.count > 0) {
        const int i = --list.count;
        RValue* slot = list.slots[i];
        if (!ReleaseDeferredValue(slot)) g_LogConsole->Output("Invalid rval found in decref list\n");
        RValue_InitUnset(slot);
        if (list.releaseFlags[i]) RValuePool_Free(slot, &released);
        spend();
    }
    while (!stop && list.valueCount > 0) {
        if (!ReleaseDeferredValue(&list.values[--list.valueCount]))
            g_LogConsole->Output("Invalid rval found in decref list\n");
        spend();
    }
    while (!stop && list.arrayCount > 0) {
        RefDynamicArrayOfRValue* array = list.arrays[--list.arrayCount];
        if (!array)
            g_LogConsole->Output("NULL array found in free list\n");
        else
            delete array;
        spend();
    }
    RValuePool_ReleaseChain(&released);
    if (list.count > 0 || list.valueCount > 0 || list.arrayCount > 0) return false;
    RValuePool_ReleaseChain(&list.chain);
    // The freed objects are handed out again only now: one that kept its
    // variable map must not get it back while releases of its slots wait.
    for (int kind = 0; kind < kObjectKindCacheCount; ++kind) {
        GCKindList& freed = g_GC.threadLists[kind];
        if (!freed.head) continue;
        KXObjectBase*& cache = KXObjectBase_FreeCacheHead(kind);
        freed.tail->cacheLink = cache;
        cache = freed.head;
        freed.head = freed.tail = nullptr;
    }
    return true;
}

// --- Dispose calls ----------------------------------------------------------

void GC_SetDisposeEnabled(bool enabled) {
    g_GC.disposeEnabled = enabled;
}

namespace {

bool DisposeApplies(KXObjectBase* object) {
    return g_GC.disposeEnabled && object && object->objectKind == kObjectKindStruct && !object->fixedSlots &&
           !(object->flags & kObjectFlagDisposeCalled);
}

// The chain lookup of "dispose" from object, through what earlier walks
// found: each object is asked for its own member until one answers or one
// already looked up from is reached. A chain whose objects do not all use
// the default own-property hook is looked up whole, as other hooks may
// answer anything. False when the lookup failed.
bool LookUpThrough(KXObjectBase* object, RValue* found, GCDisposeLookups& lookups) {
    std::vector<KXObjectBase*> path;
    RValue_InitUnset(found);
    for (KXObjectBase* o = object; o; o = o->prototype) {
        if (auto known = lookups.found.find(o); known != lookups.found.end()) {
            *found = known->second;
            break;
        }
        if (o->getOwnProperty != JS_Object_GetOwnProperty || path.size() >= 100000) {
            JS_GetProperty(object, found, kDisposeName);
            return true;
        }
        path.push_back(o);
        JS_Object_GetOwnProperty(o, found, kDisposeName);
        if (found->Kind() != RValueKind::Unset) break;
    }
    for (KXObjectBase* o : path)
        lookups.found.emplace(o, *found);
    return true;
}

} // namespace

bool GC_FindDisposeMethod(KXObjectBase* object, RValue* method, GCDisposeLookups& lookups) {
    if (!DisposeApplies(object)) return false;
    try {
        if (!LookUpThrough(object, method, lookups)) return false;
        return method->Kind() == RValueKind::Object && JS_IsCallable(method);
    } catch (const KXQVLException& e) {
        g_LogConsole->Output("dispose lookup failed: %s\n", e.what());
    } catch (const std::exception& e) {
        g_LogConsole->Output("dispose lookup failed: %s\n", e.what());
    }
    return false;
}

bool GC_FindDisposeMethod(KXObjectBase* object, RValue* method) {
    if (!DisposeApplies(object)) return false;
    RValue_InitUnset(method);
    try {
        JS_GetProperty(object, method, kDisposeName);
        // Only an object value can hold a function; other kinds are not asked.
        return method->Kind() == RValueKind::Object && JS_IsCallable(method);
    } catch (const KXQVLException& e) {
        g_LogConsole->Output("dispose lookup failed: %s\n", e.what());
    } catch (const std::exception& e) {
        g_LogConsole->Output("dispose lookup failed: %s\n", e.what());
    }
    return false;
}

namespace {
// The first error a dispose call raised since the game last took one.
std::exception_ptr s_disposeError;
} // namespace

void GC_CallDispose(KXObjectBase* object, RValue* method) {
    object->flags |= kObjectFlagDisposeCalled;
    RValue result;
    RValue_InitUnset(&result);
    // Unwound here, the error would leave the cycle half done: it is kept
    // and raised once the collector's step is over.
    try {
        JS_CallMethod(object, &result, method, 0, nullptr);
    } catch (const KXQVLException& e) {
        g_LogConsole->Output("dispose failed: %s\n", e.what());
        if (!s_disposeError) s_disposeError = std::current_exception();
    } catch (const ScriptUnwinding&) {
        // A throw on its way to a try block of the running code: the
        // collection finishes, the throw goes on when the code resumes.
    } catch (const std::exception& e) {
        g_LogConsole->Output("dispose failed: %s\n", e.what());
        if (!s_disposeError) s_disposeError = std::current_exception();
    }
    result.Free();
}

void GC_RaiseDisposeError() {
    if (!s_disposeError) return;
    std::exception_ptr error = s_disposeError;
    s_disposeError = nullptr;
    std::rethrow_exception(error);
}

void GC_DropDisposeError() {
    s_disposeError = nullptr;
}

// --- Disposal ---------------------------------------------------------------

void GC_DisposeObject(KXObjectBase* object, bool keepMap) {
    if (!object) return;
    if (object->objectKind == kObjectKindScriptRef) {
        if (auto* method = dynamic_cast<CScriptRef*>(object)) {
            GC_ReleaseIndex(method);
            method->PreFree();
            delete method;
            return;
        }
    }
    // A struct that still has its dispose call gets it now and stays
    // registered: the collector frees it once it is found unreachable again,
    // so a dispose method that stores the struct somewhere cannot leave a
    // reference to freed memory.
    RValue method;
    if (GC_FindDisposeMethod(object, &method)) {
        GC_CallDispose(object, &method);
        return;
    }
    const int kind = object->objectKind;
    GC_ReleaseIndex(object);
    object->generation = 0;
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = kObjectFlagExtensible;
    object->Free(keepMap); // instances, arrays and containers delete themselves here
    if (KXObjectBase_IsCachedKind(kind) || kind == kObjectKindWeakRef)
        KXObjectBase_PushFreeCache(object); // deletes others
}

void GC_DisposeObjectOnGCThread(KXObjectBase* object, bool keepMap, GCDeferredFreeList* deferred) {
    const int kind = object->objectKind;
    object->FreeDeferred(keepMap, deferred);
    if (!KXObjectBase_IsCachedKind(kind)) return;
    GCKindList& list = g_GC.threadLists[kind];
    object->cacheLink = nullptr;
    object->secondLink = nullptr;
    if (list.tail)
        list.tail->cacheLink = object;
    else
        list.head = object;
    list.tail = object;
}
