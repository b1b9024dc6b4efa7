#pragma once
// ds_map: keys to values in a fixed number of chained buckets. The bucket
// array never changes size, so iteration order is bucket 0 to mask, and
// within a bucket the order the keys were first inserted. Lookups go through
// a separate index from key hash to the first node of that hash, which grows
// with the count, so finding a key does not walk a long chain; the index
// changes nothing that scripts can observe.

#include "data/containers/DsCore.h"

class CInstance;

struct DsMapNode {
    DsMapNode* prev;
    DsMapNode* next;
    uint32_t hash;
    DsMapNode* sameHashNext; // next node of the same hash, in chain order
    RValue key;
    RValue value;
};

class CDS_Map {
public:
    static constexpr int kDefaultBuckets = 256;
    // Bucket counts are cut into [1, kMaxBuckets].
    static constexpr int kMaxBuckets = 1 << 22;

    explicit CDS_Map(int bucketCount = kDefaultBuckets);
    virtual ~CDS_Map();
    // Records come from the memory manager beside their nodes: a step that
    // posts hundreds of event maps then takes no C library lock for them.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static uint32_t KeyHash(const RValue* key);

    DsMapNode* Find(const RValue* key);
    bool Add(const RValue* key, const RValue* value);
    void Set(const RValue* key, const RValue* value, RValue* out);
    bool Replace(const RValue* key, const RValue* value);
    void Delete(const RValue* key);
    DsMapNode* FindFirst() const;
    DsMapNode* FindLast() const;
    DsMapNode* FindNext(const RValue* key) const;
    DsMapNode* FindPrevious(const RValue* key) const;
    // Iteration order.
    DsMapNode* Next(const DsMapNode* node) const;
    // Releases every entry through the destroy cascade (under DsMutex).
    void Clear();
    // Copies source's entries in its iteration order; nested marks are not
    // copied. The old entries go through the destroy cascade.
    void CopyFrom(CDS_Map* source);
    int Size() const { return count; }
    // Appends at the chain's tail without looking for the key (legacy text form).
    void AppendUnchecked(const RValue* key, const RValue* value);
    // String value when text is non-null, else Real.
    bool AddRealOrString(const char* key, double real, const char* text);
    // As AddRealOrString with a key whose hash (KeyHash) is known.
    bool AddRealOrStringHashed(const RValue* key, uint32_t hash, double real, const char* text);
    // Adds a copy of value under a key whose hash (KeyHash) is known; false
    // when the key is there already.
    bool AddHashed(const RValue* key, uint32_t hash, const RValue* value);
    int BucketCount() const { return mask + 1; }

    int32_t stamp = 0;
    DS_GCProxy* proxy = nullptr;

private:
    struct Bucket {
        DsMapNode* head;
        DsMapNode* tail;
    };
    struct IndexSlot {
        DsMapNode* first; // null: empty slot
        uint32_t hash;
    };
    DsMapNode* FindHashed(const RValue* key, uint32_t hash);
    DsMapNode* NewNode(uint32_t hash, const RValue* key, const RValue* value);
    void Unlink(DsMapNode* node);
    void FreeAllNodes(bool cascade);
    size_t IndexFind(uint32_t hash) const; // slot holding hash, or an empty slot
    void IndexAdd(DsMapNode* node);
    void IndexRemove(DsMapNode* node);
    bool IndexGrow();

    Bucket* m_buckets = nullptr;
    int32_t mask = 0;
    int32_t count = 0;
    IndexSlot* m_index = nullptr;
    size_t m_indexMask = 0;
    size_t m_indexUsed = 0;
};

// Valid map or null (no lock: callers hold DsMutex).
inline CDS_Map* DS_FindMap(int id) {
    return static_cast<CDS_Map*>(DS_Entry(kDsKindMap, id));
}
// Gives map an id, or deletes it and returns -1 when no id is free.
int DS_MapAdopt(CDS_Map* map);
int DS_MapCreate(int bucketCount);
// Clears, frees and empties the entry of a valid id.
void DS_MapDestroyById(int id);
// The maps an asynchronous event hands the game (its own, a reply's
// headers): the pump destroys them after the event, unless the game
// destroyed one first, whose next map may have taken the same id (DsMutex).
// An event begins its holds, and its release destroys what it (and any
// event raised inside it) held, leaving an outer event's maps alone.
void DS_MapBeginEventHold();
void DS_MapHoldForEvent(int id);
void DS_MapReleaseEventHold();
void DS_MapMarkValues(CDS_Map* map);

void DS_RegisterMapBuiltins(const BuiltinRow* secure, int secureCount);

void F_DsMapCreate(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapDestroy(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapClear(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapCopy(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapSize(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapEmpty(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapAdd(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapSet(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapSetPre(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapSetPost(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapAddList(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapAddMap(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapReplace(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapReplaceList(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapReplaceMap(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapDelete(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapExists(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapFindValue(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapIsMap(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapIsList(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapFindFirst(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapFindLast(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapFindNext(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapFindPrevious(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapKeysToArray(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapValuesToArray(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapWrite(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsMapRead(RValue*, CInstance*, CInstance*, int, RValue*);
