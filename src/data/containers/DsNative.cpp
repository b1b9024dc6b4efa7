/*
 * Lets native code create, fill and empty the script containers. Operations meant to run just as
 * the built-in does pack their arguments into Args and go through CallWith to the F_ routine; the
 * others look up the record and work on it directly. A map built from a whole array is filled
 * while only its creating function holds it, and gets its id last. An invalid list id raises the
 * container error, whereas the unchecked map adds return false for an unknown map.
 */
#include "data/containers/DsNative.h"

#include "core/error/RuntimeError.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsSequence.h"

namespace {

RValue Real(double x) {
    RValue v;
    DS_ResultReal(&v, x);
    return v;
}

// Argument values built on the stack and released afterwards.
struct Args {
    // Room for three, enough for id, key and value. The Add methods do not check n, so a call with
    // a fourth argument needs a larger array.
    RValue v[3];
    int n = 0;
    ~Args() {
        for (int i = 0; i < n; ++i)
            v[i].Free();
    }
    void AddReal(double x) { v[n++] = Real(x); }
    void AddString(const char* text) {
        // The slot gets a defined kind before the string is made in it; null text becomes an empty
        // string.
        RValue_MakeUndefined(&v[n]);
        RValue_MakeString(&v[n++], text ? text : "");
    }
    void AddInt64(int64_t x) {
        v[n].i64 = x;
        v[n].flags = 0;
        v[n++].kind = static_cast<uint32_t>(RValueKind::Int64);
    }
};

void CallWith(void (*routine)(RValue*, CInstance*, CInstance*, int, RValue*), Args& args) {
    RValue result;
    // Undefined beforehand, so that Free has a proper value to work on even when the routine
    // writes no result.
    RValue_MakeUndefined(&result);
    routine(&result, nullptr, nullptr, args.n, args.v);
    result.Free();
}

} // namespace

int DS_CreateMapFromPairs(int count, const DsMapPair* pairs) {
    auto* map = new CDS_Map();
    for (int i = 0; i < count; ++i)
        map->AddRealOrString(pairs[i].key ? pairs[i].key : "", pairs[i].real, pairs[i].text);
    // Adopting hands the map over, and it is deleted when no id is free, so nothing may use the
    // pointer after this.
    return DS_MapAdopt(map);
}

DsMapKey DS_MakeMapKey(const char* text) {
    DsMapKey key;
    RValue_MakeUndefined(&key.value);
    RValue_MakeString(&key.value, text ? text : "");
    key.hash = CDS_Map::KeyHash(&key.value);
    return key;
}

int DS_CreateMapFromKeyValues(int count, const DsMapKey* keys, const RValue* values) {
    auto* map = new CDS_Map();
    for (int i = 0; i < count; ++i)
        map->AddHashed(&keys[i].value, keys[i].hash, &values[i]);
    return DS_MapAdopt(map);
}

int DS_CreateMap() {
    return DS_MapCreate(CDS_Map::kDefaultBuckets);
}

int DS_CreateList() {
    return DS_ListCreate();
}

int DS_CreateGrid(int width, int height) {
    return DS_GridCreate(width, height);
}

CDS_Map* DS_GetMap(int id) {
    DsLockScope lock;
    return DS_FindMap(id);
}

CDS_List* DS_GetList(int id) {
    CDS_List* list = DS_FindList(id);
    if (!list) Error_Report("%s", kDsNoSuchIndex);
    return list;
}

static bool MapAddUnchecked(int id, const char* key, double real, const char* text) {
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    return map && map->AddRealOrString(key ? key : "", real, text);
}

bool DS_MapAddStringUnchecked(int id, const char* key, const char* text) {
    // Null text becomes "" here because AddRealOrString takes null as the sign to store the Real,
    // which would save 0.0 instead of a string.
    return MapAddUnchecked(id, key, 0.0, text ? text : "");
}

bool DS_MapAddRealUnchecked(int id, const char* key, double real) {
    return MapAddUnchecked(id, key, real, nullptr);
}

void DS_MapAddReal(int id, const char* key, double real) {
    Args a;
    a.AddReal(id);
    a.AddString(key);
    a.AddReal(real);
    CallWith(F_DsMapAdd, a);
}

void DS_MapAddInt64(int id, const char* key, int64_t value) {
    Args a;
    a.AddReal(id);
    a.AddString(key);
    a.AddInt64(value);
    CallWith(F_DsMapAdd, a);
}

void DS_MapAddString(int id, const char* key, const char* text) {
    Args a;
    a.AddReal(id);
    a.AddString(key);
    a.AddString(text);
    CallWith(F_DsMapAdd, a);
}

void DS_MapAddList(int id, const char* key, int32_t listId) {
    Args a;
    a.AddReal(id);
    a.AddString(key);
    a.AddReal(listId);
    CallWith(F_DsMapAddList, a);
}

void DS_MapClear(int id) {
    Args a;
    a.AddReal(id);
    CallWith(F_DsMapClear, a);
}

void DS_MapDestroy(int id) {
    Args a;
    a.AddReal(id);
    CallWith(F_DsMapDestroy, a);
}

void DS_ListAddInt64(int id, int64_t value) {
    CDS_List* list = DS_GetList(id);
    if (!list) return;
    RValue v;
    v.i64 = value;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(RValueKind::Int64);
    list->Add(&v);
}

void DS_ListAddMap(int id, int32_t mapId) {
    CDS_List* list = DS_GetList(id);
    if (!list) return;
    RValue v = Real(mapId);
    list->Add(&v);
    // The new value is the last item, so the mark goes there; without it the item would be a plain
    // Real with nothing to say that it names a map.
    if (list->count > 0) list->items[list->count - 1].kind |= kDsMarkNestedMap;
}

void DS_ListClear(int id) {
    if (CDS_List* list = DS_GetList(id)) list->Clear();
}

void DS_QueueDequeue(int id, RValue* out) {
    // A negative id is passed over without an error and out keeps its value; an unknown id from 0
    // up raises the error.
    if (id < 0) return;
    CDS_Queue* queue = DS_FindQueue(id);
    if (!queue) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    out->Free();
    if (!queue->Dequeue(out)) RValue_MakeUndefined(out);
}

int32_t DS_QueueSize(int id) {
    if (id < 0) return 0;
    CDS_Queue* queue = DS_FindQueue(id);
    if (!queue) {
        Error_Report("%s", kDsNoSuchIndex);
        return 0;
    }
    return queue->Size();
}
