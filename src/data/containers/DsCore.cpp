/*
 * Hands out container ids, guards them with one lock, and links containers to the garbage
 * collector and to the nested maps and lists they own. A container takes an id from its kind's
 * table and, once it stores an array, struct or accessor, gets a proxy that marks its contents
 * during collection. When a container is cleared, marked values pass through DS_CascadeValue,
 * which stamps and queues the nested container; the outermost DsCascadeScope then destroys the
 * queue. The tables, the pending queue and the open epoch are shared state.
 */
#include "data/containers/DsCore.h"

#include "core/base/Mutex.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/value/ValueOperators.h"
#include "core/value/VisitStamps.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsSequence.h"
#include "data/services/AsyncLoad.h"

#include "core/error/RuntimeError.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

double g_DsPrecision = kDsPrecisionDefault;

namespace {

// Kinds 1 to 6 use their own entry. Entry 0 stands in for any other kind, so a lookup with a bad
// kind stays inside the array.
DsIdTable s_tables[7];
Mutex* s_dsMutex = nullptr;
int s_cascadeDepth = 0;
int32_t s_cascadeEpoch = 0;
// Nested maps and lists a cascade reached and stamped, destroyed by its
// outermost scope: one at a time, however deep they nest.
struct PendingDestroy {
    int kind;
    int id;
};
std::vector<PendingDestroy> s_pendingDestroys;
const BuiltinRow* s_secureEntries = nullptr;
int s_secureCount = 0;

} // namespace

DsIdTable& DS_Table(int kind) {
    return s_tables[kind >= 1 && kind <= 6 ? kind : 0];
}

// Map and list stamps are the containers' own words: the core clears them
// through this hook when it restarts the stamp counter.
static void ClearContainerStamps() {
    // A stamp left from before the restart could equal a new epoch, and the cascade would then
    // skip that container as already visited.
    DsIdTable& maps = DS_Table(kDsKindMap);
    for (int i = 0; i < maps.count; ++i)
        if (maps.entries[i]) static_cast<CDS_Map*>(maps.entries[i])->stamp = 0;
    DsIdTable& lists = DS_Table(kDsKindList);
    for (int i = 0; i < lists.count; ++i)
        if (lists.entries[i]) static_cast<CDS_List*>(lists.entries[i])->stamp = 0;
}

int DS_AllocIndex(DsIdTable& table) {
    // The static makes the hook register once, on the first id handed out, before any container
    // could carry a stamp.
    static const bool stampHook = VisitStamps_AddClearHook(ClearContainerStamps);
    (void)stampHook;
    for (int i = table.freeHint; i < table.count; ++i)
        if (!table.entries[i]) {
            // The hint moves past the slot although its entry is still null, so a second call
            // before the caller stores its record gets another id. With 5 ids, hint 2 and entry 3
            // empty, this returns 3 and leaves the hint at 4.
            table.freeHint = i + 1;
            return i;
        }
    table.freeHint = table.count + 1;
    if (table.count >= table.capacity) {
        if (table.count >= INT32_MAX / 2) return -1;
        // Doubling keeps a long run of creations from copying the table each time.
        const int newCapacity = table.capacity < 16 ? 16 : table.capacity * 2;
        auto* grown = static_cast<void**>(
            MemoryManager::ReAlloc(table.entries, sizeof(void*) * size_t(newCapacity), __FILE__, __LINE__));
        if (!grown) return -1;
        // Only the added entries are cleared, because a null entry is what marks an id as free.
        std::memset(grown + table.capacity, 0, sizeof(void*) * size_t(newCapacity - table.capacity));
        table.entries = grown;
        table.capacity = newCapacity;
    }
    return table.count++;
}

void DS_ReleaseIndex(DsIdTable& table, int id) {
    if (id < 0 || id >= table.count) return;
    table.entries[id] = nullptr;
    // Lowering the hint keeps the rule that no free id lies below it; otherwise this id would not
    // be found again. The record itself is left to the caller.
    if (id < table.freeHint) table.freeHint = id;
}

int DS_AllocMapIndex() {
    DsLockScope lock;
    return DS_AllocIndex(DS_Table(kDsKindMap));
}

int DS_LiveCount(int kind) {
    DsIdTable& t = DS_Table(kind);
    int live = 0;
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i]) ++live;
    return live;
}

static void** TableEntries(int kind, int* count) {
    DsIdTable& t = DS_Table(kind);
    if (count) *count = t.count;
    return t.entries;
}
void** DS_GetGridTable(int* count) {
    return TableEntries(kDsKindGrid, count);
}

void DS_Lock() {
    Mutex_CreateLazily(s_dsMutex, "DsMutex")->Lock();
}

void DS_Unlock() {
    // Needs an earlier DS_Lock, which is what creates the mutex.
    s_dsMutex->Unlock();
}

// --- Proxy -------------------------------------------------------------------

DS_GCProxy::DS_GCProxy(int kind, void* record)
    : KXObjectBase(0, RValueKind::Unset), containerKind(kind), container(record) {
    GC_RegisterObject(this);
    objectKind = kObjectKindContainer;
    ObjectContainer_Add(this);
}

bool DS_GCProxy::Mark(uint32_t* markBits, int bitCount) {
    // When the base class returns false the contents are not walked. A proxy whose container has
    // let go has no contents to mark either.
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    if (!container) return true;
    switch (containerKind) {
    case kDsKindMap:
        DS_MapMarkValues(static_cast<CDS_Map*>(container));
        break;
    case kDsKindList:
        DS_ListMarkValues(static_cast<CDS_List*>(container));
        break;
    case kDsKindStack:
        DS_StackMarkValues(static_cast<CDS_Stack*>(container));
        break;
    case kDsKindQueue:
        DS_QueueMarkValues(static_cast<CDS_Queue*>(container));
        break;
    case kDsKindGrid:
        DS_GridMarkValues(static_cast<CDS_Grid*>(container));
        break;
    case kDsKindPriority:
        DS_PriorityMarkValues(static_cast<CDS_Priority*>(container));
        break;
    default:
        break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepMap) {
    // Only the proxy is deleted; the container record belongs to its table. Nothing may touch the
    // proxy after this call.
    KXObjectBase::Free(keepMap);
    delete this;
}

void DS_GCProxy::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}

void DS_MakeProxy(DS_GCProxy*& proxy, int kind, void* record) {
    if (!proxy) proxy = new DS_GCProxy(kind, record);
}

void DS_EnsureProxy(DS_GCProxy*& proxy, int kind, void* record, const RValue* value) {
    // A container that holds only numbers or strings stays unknown to the collector. Call this
    // before DS_StoreValue so that the store has a proxy to name as owner.
    if (!proxy && DS_ValueNeedsProxy(value)) proxy = new DS_GCProxy(kind, record);
}

void DS_ReleaseProxy(DS_GCProxy*& proxy) {
    if (!proxy) return;
    // The proxy may outlive its container until the collector frees it. Cutting the link first
    // means a late Mark finds a null container instead of a deleted record.
    proxy->containerKind = -1;
    proxy->container = nullptr;
    ObjectContainer_Remove(proxy);
    proxy = nullptr;
}

// --- Values ------------------------------------------------------------------

void DS_StoreValue(RValue* slot, const RValue* value, DS_GCProxy* proxy) {
    if (slot == value) return;
    BarrierOwnerScope owner(proxy);
    RValue copy;
    // The copy is taken before the old value is freed because value may live inside what slot
    // holds, for instance an element of an array that only slot keeps alive.
    copy.CopyFrom(value);
    slot->Free();
    std::memcpy(static_cast<void*>(slot), &copy, sizeof copy);
}

void DS_CopyOut(RValue* result, const RValue* value) {
    result->CopyFrom(value);
    // DS_StoreValue copies the whole kind word, so a mark left on a result could make a second
    // container claim the same nested map. A kind word of 0x80000000 becomes 0 here.
    result->kind &= ~kDsMarkByte;
}

int DS_Compare(const RValue* left, const RValue* right) {
    return RValue_Compare(left, right, g_DsPrecision, false);
}

bool DS_GrowValues(RValue*& items, int32_t& capacity, int64_t newCapacity) {
    // A request that is already met succeeds without touching the block, so callers may ask before
    // each insertion.
    if (newCapacity <= capacity) return true;
    if (newCapacity > kDsMaxValues) return false;
    auto* grown = static_cast<RValue*>(
        MemoryManager::ReAlloc(items, sizeof(RValue) * size_t(newCapacity), __FILE__, __LINE__));
    if (!grown) return false;
    std::memset(static_cast<void*>(grown + capacity), 0, sizeof(RValue) * size_t(newCapacity - capacity));
    items = grown;
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

void DS_FreeValues(RValue*& items, int32_t& capacity) {
    MemoryManager::Free(items);
    items = nullptr;
    capacity = 0;
}

// --- Destroy cascade ---------------------------------------------------------

DsCascadeScope::DsCascadeScope() {
    // Only the outermost scope draws a new epoch. Nested scopes reuse it, which is how stamps set
    // at any depth are recognised as the same walk.
    if (s_cascadeDepth++ == 0) {
        s_cascadeEpoch = VisitStamp_Next();
        if (s_cascadeEpoch == 0) s_cascadeEpoch = VisitStamp_Next(); // 0 is every new container's stamp
        MapVisitEpoch = s_cascadeEpoch;
        ListVisitEpoch = s_cascadeEpoch;
    }
    m_epoch = s_cascadeEpoch;
}

DsCascadeScope::~DsCascadeScope() {
    // Still open while it drains, so the destroys join this walk's epoch and
    // queue what they own in turn.
    while (s_cascadeDepth == 1 && !s_pendingDestroys.empty()) {
        // Copied and popped before the destroy, which may push more entries and move the vector's
        // storage. The id is looked up again, as the container may be gone by now.
        const PendingDestroy next = s_pendingDestroys.back();
        s_pendingDestroys.pop_back();
        if (next.kind == kDsKindMap) {
            if (CDS_Map* map = DS_FindMap(next.id)) DS_DestroyThroughCascade(map, kDsKindMap, next.id);
        } else if (CDS_List* list = DS_FindList(next.id)) {
            DS_DestroyThroughCascade(list, kDsKindList, next.id);
        }
    }
    if (--s_cascadeDepth == 0) s_cascadeEpoch = 0;
}

namespace {

// Queues a stamped container for the outermost scope; without the memory to
// queue it, it is destroyed at once, as one level of nesting costs.
template <class Container> void QueueDestroy(Container* container, int kind, int id) {
    try {
        s_pendingDestroys.push_back({kind, id});
    } catch (const std::bad_alloc&) {
        DS_DestroyThroughCascade(container, kind, id);
    }
}

} // namespace

void DS_CascadeValue(const RValue* value) {
    if (!(value->kind & (kDsMarkNestedMap | kDsMarkNestedList))) return;
    // The lock is declared before the scope and so released after it. If this scope is the
    // outermost one, the queued container is destroyed while the lock is still held.
    DsLockScope lock;
    DsCascadeScope scope;
    // The payload read as a number, whatever kind it was stored with.
    RValue plain = *value;
    plain.kind &= kRValueKindMask;
    int32_t id = 0;
    switch (plain.Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        // Infinity, NaN and values beyond the int32 range become -1, an id no table holds, since
        // converting them directly would be undefined.
        id = std::isfinite(plain.real) && std::fabs(plain.real) < 2147483648.0 ? int32_t(plain.real) : -1;
        break;
    case RValueKind::Int32:
        id = plain.i32;
        break;
    case RValueKind::Int64:
        id = int32_t(plain.i64);
        break;
    default:
        return; // no number: nothing owned
    }
    if (value->kind & kDsMarkNestedMap) {
        CDS_Map* map = DS_FindMap(id);
        if (!map || map->stamp == scope.Epoch()) return;
        map->stamp = scope.Epoch();
        QueueDestroy(map, kDsKindMap, id);
    } else {
        CDS_List* list = DS_FindList(id);
        if (!list || list->stamp == scope.Epoch()) return;
        list->stamp = scope.Epoch();
        QueueDestroy(list, kDsKindList, id);
    }
}

// --- Shutdown ----------------------------------------------------------------

void DS_FreeAll() {
    DsLockScope lock;
    // Ids emptied by an earlier cascade are still visited, because count does not shrink when an
    // id is released.
    for (int i = 0; i < DS_Table(kDsKindMap).count; ++i)
        DS_MapDestroyById(i);
    for (int i = 0; i < DS_Table(kDsKindList).count; ++i)
        DS_ListDestroyById(i);
    for (int i = 0; i < DS_Table(kDsKindStack).count; ++i)
        DS_StackDelete(i);
    for (int i = 0; i < DS_Table(kDsKindQueue).count; ++i)
        DS_QueueDelete(i);
    for (int i = 0; i < DS_Table(kDsKindGrid).count; ++i)
        DS_GridDelete(i);
    for (int i = 0; i < DS_Table(kDsKindPriority).count; ++i)
        DS_PriorityDelete(i);
    // The map this id could name has just been destroyed.
    AsyncLoad_Set(-1);
}

// --- Built-ins ---------------------------------------------------------------

void F_DsSetPrecision(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    (void)result;
    g_DsPrecision = std::fabs(Arg_GetReal(args, argc, 0));
}

void F_DsExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int kind = Arg_GetInt32(args, argc, 1);
    DsLockScope lock;
    // An id that was released has a null entry and gives 0, just like one never handed out.
    DS_ResultReal(result, kind >= 1 && kind <= 6 && DS_Entry(kind, id) ? 1.0 : 0.0);
}

void DS_SetSecureMapBuiltins(const BuiltinRow* entries, int count) {
    // Only the pointer is kept, so the rows must stay alive until InitDSFunctions has passed them
    // on.
    s_secureEntries = entries;
    s_secureCount = count;
}

void InitDSFunctions() {
    static const BuiltinRow kRows[] = {
        {"ds_set_precision", F_DsSetPrecision, 1},
        {"ds_exists", F_DsExists, 2},
    };
    Builtin_Register(kRows);
    DS_RegisterStackBuiltins();
    DS_RegisterQueueBuiltins();
    DS_RegisterListBuiltins();
    DS_RegisterMapBuiltins(s_secureEntries, s_secureCount);
    DS_RegisterPriorityBuiltins();
    DS_RegisterGridBuiltins();
}

void DS_OutOfMemory() {
    Error_Report("Out of memory in a data structure");
    // Thrown even when the report returns, so the caller never goes on with a missing block.
    throw std::bad_alloc();
}
