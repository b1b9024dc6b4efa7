#pragma once
// ds_list: a growable array of values addressed from 0.

#include "data/containers/DsCore.h"

class CInstance;

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    void Insert(int position, const RValue* value);
    void Delete(int position);
    void Replace(int position, const RValue* value);
    // Stores at position, growing the list; out receives the old item. A
    // negative position raises; false when the position is refused.
    bool SetAt(int position, const RValue* value, RValue* out);
    RValue* GetItem(int position) { return position >= 0 && position < count ? &items[position] : nullptr; }
    int FindIndex(const RValue* value);
    void Sort(bool ascending);
    void Shuffle();
    // Releases every item through the destroy cascade (under DsMutex).
    void Clear();
    // Copies source's items over this list's; nested marks are not copied.
    void CopyFrom(CDS_List* source);
    int Size() const { return count; }
    // Storage for at least n items (new slots Real 0); false when refused.
    bool Reserve(int64_t n);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    int32_t stamp = 0;
    DS_GCProxy* proxy = nullptr;
};

// Valid list or null.
inline CDS_List* DS_FindList(int id) {
    return static_cast<CDS_List*>(DS_Entry(kDsKindList, id));
}
// New list under a new id.
int DS_ListCreate();
// Clears, frees and empties the entry of a valid id.
void DS_ListDestroyById(int id);
void DS_ListMarkValues(CDS_List* list);

void DS_RegisterListBuiltins();

void F_DsListCreate(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListDestroy(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListClear(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListCopy(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListSize(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListEmpty(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListAdd(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListInsert(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListReplace(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListDelete(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListFindIndex(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListFindValue(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListIsMap(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListIsList(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListMarkAsMap(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListMarkAsList(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListSort(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListShuffle(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListWrite(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListRead(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListSet(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListSetPost(RValue*, CInstance*, CInstance*, int, RValue*);
void F_DsListSetPre(RValue*, CInstance*, CInstance*, int, RValue*);
