#pragma once
// What the six container kinds share: the id tables, the one lock, the ds
// precision, the collector proxy through which a container keeps the arrays
// and structs it stores alive, the nested-id marks and their destroy cascade.

#include "core/code/BuiltinRegistry.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"
#include "core/value/VisitStamps.h"

#include <cstdint>

// Kind numbers of ds_exists and of the proxies.
constexpr int kDsKindMap = 1;
constexpr int kDsKindList = 2;
constexpr int kDsKindStack = 3;
constexpr int kDsKindQueue = 4;
constexpr int kDsKindGrid = 5;
constexpr int kDsKindPriority = 6;

// High bits of a stored value's kind word: the value is the id of a map or
// list the outer container owns.
constexpr uint32_t kDsMarkNestedMap = 0x80000000u;
constexpr uint32_t kDsMarkNestedList = 0x40000000u;
constexpr uint32_t kDsMarkByte = 0xff000000u;

// Longest list, stack, queue or priority storage and largest grid, in values:
// keeps every block below 2 GiB and every index inside int32.
constexpr int64_t kDsMaxValues = 0x7FFFFFF;

constexpr double kDsPrecisionDefault = 1e-8;
// The epsilon of every container comparison (ds_set_precision).
extern double g_DsPrecision;

constexpr const char* kDsNoSuchIndex = "Data structure with index does not exist.";

// One table per kind: ids 0 to count - 1 were handed out; a null entry is free.
struct DsIdTable {
    int32_t capacity = 0;
    void** entries = nullptr;
    int32_t count = 0;
    // No id below this is free, so the search for the lowest free id starts
    // here instead of at 0 (a decode making thousands of maps stays linear).
    int32_t freeHint = 0;
};
DsIdTable& DS_Table(int kind);
// The lowest free id of the table (the caller stores its record there).
int DS_AllocIndex(DsIdTable& table);
// Empties the entry of id so the id can be handed out again.
void DS_ReleaseIndex(DsIdTable& table, int id);
// Map ids are handed out under DsMutex.
int DS_AllocMapIndex();
// The record of a valid id, else null.
inline void* DS_Entry(int kind, int id) {
    DsIdTable& t = DS_Table(kind);
    return id >= 0 && id < t.count ? t.entries[id] : nullptr;
}
// Non-null entries among ids 0 to count - 1.
int DS_LiveCount(int kind);
void** DS_GetGridTable(int* count);

// DsMutex: re-entrant, made on first use; taken after the HTTP lock where
// both are held.
void DS_Lock();
void DS_Unlock();
class DsLockScope {
public:
    DsLockScope() { DS_Lock(); }
    ~DsLockScope() { DS_Unlock(); }
    DsLockScope(const DsLockScope&) = delete;
    DsLockScope& operator=(const DsLockScope&) = delete;
};

// Stands for one container in the collector's world; marking it queues every
// value the container holds.
class DS_GCProxy : public KXObjectBase {
public:
    DS_GCProxy(int kind, void* record);
    ~DS_GCProxy() override = default;
    bool Mark(uint32_t* markBits, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    int32_t containerKind; // 1 to 6, -1 once the container let go
    void* container;
};

// Array, Object and Accessor values need the container's proxy.
inline bool DS_ValueNeedsProxy(const RValue* value) {
    const RValueKind k = value->Kind();
    return k == RValueKind::Array || k == RValueKind::Object || k == RValueKind::Accessor;
}
// Makes the proxy when there is none and the value needs one.
void DS_EnsureProxy(DS_GCProxy*& proxy, int kind, void* record, const RValue* value);
// Makes the proxy when there is none.
void DS_MakeProxy(DS_GCProxy*& proxy, int kind, void* record);
// Lets the proxy go (the collector frees it later); the field becomes null.
void DS_ReleaseProxy(DS_GCProxy*& proxy);

// Stores value over slot with the proxy named as the barrier owner: the new
// value is copied with references (whole kind word), then the old one is
// released, so a slot stored over itself stays valid.
void DS_StoreValue(RValue* slot, const RValue* value, DS_GCProxy* proxy);
// Releases a value and leaves it Undefined.
inline void DS_ReleaseValue(RValue* slot) {
    slot->Free();
    RValue_MakeUndefined(slot);
}
// A copy for a result, marks cleared.
void DS_CopyOut(RValue* result, const RValue* value);

// RValue_Compare with the ds precision, the ordered flag clear.
int DS_Compare(const RValue* left, const RValue* right);

// Destroy cascade. A cascade scope opens one visit epoch for the whole walk
// (nested scopes join the open one) and stamps the container it is given, so
// nothing reached through nested marks destroys a container that the walk is
// already releasing. DS_CascadeValue stamps the map or list a marked value
// owns, unless it is free or already stamped by this walk, and queues it; the
// outermost scope destroys the queued containers as it closes, one after the
// other, so nesting of any depth takes no native stack.
class DsCascadeScope {
public:
    DsCascadeScope();
    ~DsCascadeScope();
    DsCascadeScope(const DsCascadeScope&) = delete;
    DsCascadeScope& operator=(const DsCascadeScope&) = delete;
    int32_t Epoch() const { return m_epoch; }

private:
    VisitWalkScope m_walk; // first: restarts the stamps before the epoch is taken
    int32_t m_epoch;
};
void DS_CascadeValue(const RValue* value);

// Destroys a list or map through the cascade and frees its id. The container
// itself carries the walk's stamp, so a cycle through its own contents never
// reaches it again.
template <class Container> void DS_DestroyThroughCascade(Container* container, int kind, int id) {
    {
        DsCascadeScope cascade;
        container->stamp = cascade.Epoch();
        container->Clear();
    }
    DS_ReleaseIndex(DS_Table(kind), id);
    delete container;
}

// Frees every container (runner shutdown); async_load becomes -1.
void DS_FreeAll();

// Registers the 136 container built-ins in their fixed order.
void InitDSFunctions();
// The four machine-bound map built-ins live with the file layer; it hands
// them here before InitDSFunctions so they keep their place after ds_map_read.
void DS_SetSecureMapBuiltins(const BuiltinRow* entries, int count);

// Built-ins of this file.
void F_DsSetPrecision(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Grows a value block to newCapacity slots (new slots cleared: Real 0).
// False, block unchanged, above kDsMaxValues or without memory.
bool DS_GrowValues(RValue*& items, int32_t& capacity, int64_t newCapacity);
// Frees a value block (values already released).
void DS_FreeValues(RValue*& items, int32_t& capacity);

// Reports that a container could not get memory, then unwinds (never returns).
[[noreturn]] void DS_OutOfMemory();
