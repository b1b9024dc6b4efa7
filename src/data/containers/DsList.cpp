/*
 * Implements the ds_list built-ins: growable arrays of RValue found by integer id. The built-ins
 * resolve the id, report a bad one and pass the work to CDS_List, which keeps count items in use
 * out of capacity slots. An item's kind word can also carry marks saying that it names a nested
 * map or list. Clearing or destroying a list runs under a lock and a cascade scope so that nested
 * containers go with it. Items are shifted as raw bytes, so a slot left behind by a move must be
 * set to undefined before it is reused.
 */
#include "data/containers/DsList.h"

#include "core/base/BoundedSort.h"
#include "core/base/Console.h"
#include "core/base/Random.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsTextForm.h"

#include <cstring>

// Clear empties the items and releases the proxy but keeps the block, which is freed here.
CDS_List::~CDS_List() {
    Clear();
    DS_FreeValues(items, capacity);
}

bool CDS_List::Reserve(int64_t n) {
    return DS_GrowValues(items, capacity, n);
}

void CDS_List::Add(const RValue* value) {
    if (count >= capacity) {
        // Small lists grow by 16 slots and larger ones by an eighth, so repeated adds do not grow
        // the block each time: a capacity of 800 asks for 100 more than count. At 128 both rules
        // give 16.
        const int increment = capacity < 128 ? 16 : capacity / 8;
        if (!Reserve(int64_t(count) + increment)) {
            Error_Report("ds_list is too large (%d items)", count);
            return;
        }
    }
    DS_EnsureProxy(proxy, kDsKindList, this, value);
    // The slot past the end is made undefined first, so that the store does not act on whatever it
    // held.
    RValue_MakeUndefined(&items[count]);
    DS_StoreValue(&items[count], value, proxy);
    ++count;
}

// A position equal to count appends; anything outside 0..count is ignored without a report.
void CDS_List::Insert(int position, const RValue* value) {
    if (position < 0 || position > count) return;
    if (count >= capacity && !Reserve(int64_t(count) + 16)) {
        Error_Report("ds_list is too large (%d items)", count);
        return;
    }
    DS_EnsureProxy(proxy, kDsKindList, this, value);
    // Opens a gap by moving the tail up one slot. The growth above has to come first, or the last
    // item would be moved past the block.
    std::memmove(static_cast<void*>(&items[position + 1]), &items[position],
                 sizeof(RValue) * size_t(count - position));
    // The slot still holds the bytes of the item that moved up, which now belongs to the next
    // slot. Without this the store would treat them as its own old value.
    RValue_MakeUndefined(&items[position]);
    DS_StoreValue(&items[position], value, proxy);
    ++count;
}

void CDS_List::Delete(int position) {
    if (position < 0 || position >= count) return;
    // Released before the tail moves down over it. Deleting position 1 of 5 then moves 5 - 1 - 1 =
    // 3 items.
    DS_ReleaseValue(&items[position]);
    std::memmove(static_cast<void*>(&items[position]), &items[position + 1],
                 sizeof(RValue) * size_t(count - position - 1));
    --count;
    // The vacated slot holds nothing: a later enlarging set reads it as undefined.
    RValue_MakeUndefined(&items[count]);
}

// Never extends the list: a position outside 0..count-1 is ignored. SetAt is the form that grows.
void CDS_List::Replace(int position, const RValue* value) {
    if (position < 0 || position >= count) return;
    DS_EnsureProxy(proxy, kDsKindList, this, value);
    DS_StoreValue(&items[position], value, proxy);
}

// Stores at any position from 0 up and extends the list when needed. False means the value was not
// stored. If out is given, it receives the item that was there before.
bool CDS_List::SetAt(int position, const RValue* value, RValue* out) {
    if (position < 0) {
        Error_Report("DS_LIST index is negative (%d)\n", position);
        return false;
    }
    if (position >= count) {
        // The sum is widened first because position + 1 overflows at the largest int. With
        // capacity 16, setting position 20 reserves 20 + 1 + 16 = 37 slots and makes count 21.
        if (int64_t(position) + 1 > kDsMaxValues ||
            (int64_t(position) + 1 > capacity && !Reserve(int64_t(position) + 1 + 16))) {
            Error_Report("DS_LIST index is too large (%d)\n", position);
            return false;
        }
        count = position + 1;
    }
    // Keeps a spare slot behind the last item. Setting position 15 at capacity 16 passes the test
    // above, makes count 16 and then reserves 32 here.
    if (count >= capacity && !Reserve(int64_t(count) + 16)) {
        Error_Report("DS_LIST index is too large (%d)\n", position);
        return false;
    }
    // Must precede the store, which replaces the old item.
    if (out) out->CopyFrom(&items[position]);
    DS_EnsureProxy(proxy, kDsKindList, this, value);
    DS_StoreValue(&items[position], value, proxy);
    return true;
}

// Linear search that gives the first item comparing equal, or -1.
int CDS_List::FindIndex(const RValue* value) {
    for (int i = 0; i < count; ++i)
        if (DS_Compare(&items[i], value) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending) {
    const int direction = ascending ? 1 : -1;
    // Descending order negates the comparison, so equal items are "not less" in both directions.
    BoundedSort(items, size_t(count),
                [direction](const RValue& a, const RValue& b) { return DS_Compare(&a, &b) * direction < 0; });
}

void CDS_List::Shuffle() {
    if (count <= 0) return;
    // Eight swaps per item, counted in 64 bits because count * 8 can exceed an int. Equal picks
    // just exchange a slot with itself.
    const int64_t steps = int64_t(count) * 8;
    for (int64_t s = 1; s <= steps; ++s) {
        const uint32_t a = Random_Int(count);
        const uint32_t b = Random_Int(count);
        RValue t = items[a];
        items[a] = items[b];
        items[b] = t;
    }
}

// Empties the list and destroys what its marked items name, but keeps the capacity for reuse.
void CDS_List::Clear() {
    DsLockScope lock;
    DsCascadeScope cascade;
    // Records this pass on the list. CopyFrom stamps its source in the same way to keep the
    // cascade from destroying it.
    stamp = cascade.Epoch();
    // Items are taken out one by one, so a cascade that reaches back here
    // finds only what has not been released yet.
    for (int i = 0; i < count; ++i) {
        RValue item = items[i];
        RValue_MakeUndefined(&items[i]);
        DS_CascadeValue(&item);
        // Strips the upper bits, marks included, after the cascade has used them and before Free,
        // which then sees the bare kind.
        item.kind &= 0x0000ffffu;
        item.Free();
    }
    count = 0;
    DS_ReleaseProxy(proxy);
}

// Replaces the content with that of source. Copying onto itself returns at once, as Clear would
// empty the source. If the reserve fails, the list stays empty.
void CDS_List::CopyFrom(CDS_List* source) {
    if (source == this) return;
    DsLockScope lock;
    {
        DsCascadeScope cascade;
        source->stamp = cascade.Epoch(); // the old items must not destroy the source
        Clear();
    }
    // Sized by the source's capacity and not its count, because the loop below copies each slot of
    // the block.
    if (!Reserve(source->capacity)) {
        Error_Report("ds_list is too large (%d items)", source->count);
        return;
    }
    if (source->proxy) DS_MakeProxy(proxy, kDsKindList, this);
    for (int i = 0; i < source->capacity; ++i) {
        DS_StoreValue(&items[i], &source->items[i], proxy);
        // Marks are cleared on the copy only, so destroying the copy does not take the nested
        // containers with it; the source keeps them.
        items[i].kind &= ~kDsMarkByte; // one owner per nested container
    }
    count = source->count;
}

// Visits only the items in use, not the spare slots up to capacity.
void DS_ListMarkValues(CDS_List* list) {
    for (int i = 0; i < list->count; ++i)
        GC_MarkValueGray(&list->items[i]);
}

int DS_ListCreate() {
    DsIdTable& table = DS_Table(kDsKindList);
    const int id = DS_AllocIndex(table);
    if (id < 0) return -1;
    table.entries[id] = new CDS_List();
    return id;
}

// Does nothing for an id without a list. The lock is held during the cascade, since nested
// containers may be destroyed along with this one.
void DS_ListDestroyById(int id) {
    CDS_List* list = DS_FindList(id);
    if (!list) return;
    DsLockScope lock;
    DS_DestroyThroughCascade(list, kDsKindList, id);
}

// --- Built-ins ---------------------------------------------------------------

namespace {

CDS_List* ListArg(int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    CDS_List* list = DS_FindList(id);
    if (!list) Error_Report("%s", kDsNoSuchIndex);
    return list;
}

} // namespace

void F_DsListCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DS_ResultReal(result, DS_ListCreate());
}

void F_DsListDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    // Only the range of the id is tested, so destroying a list that is already gone passes
    // silently, while an id the table never reached is reported.
    if (id < 0 || id >= DS_Table(kDsKindList).count) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    DS_ListDestroyById(id);
}

void F_DsListClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) list->Clear();
}

void F_DsListCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* destination = DS_FindList(Arg_GetInt32(args, argc, 0));
    CDS_List* source = DS_FindList(Arg_GetInt32(args, argc, 1));
    if (!destination || !source) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    destination->CopyFrom(source);
}

void F_DsListSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) DS_ResultReal(result, list->count);
}

void F_DsListEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) DS_ResultReal(result, list->count == 0 ? 1.0 : 0.0);
}

void F_DsListAdd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // A call without any value is reported in the same way as an unknown id.
    CDS_List* list = argc >= 2 ? DS_FindList(Arg_GetInt32(args, argc, 0)) : nullptr;
    if (!list) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    // Values are appended in argument order, so one call can add several items.
    for (int i = 1; i < argc; ++i)
        list->Add(&args[i]);
}

void F_DsListInsert(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) {
        const int position = Arg_GetInt32(args, argc, 1);
        if (argc > 2) list->Insert(position, &args[2]);
    }
}

void F_DsListReplace(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) {
        const int position = Arg_GetInt32(args, argc, 1);
        if (argc > 2) list->Replace(position, &args[2]);
    }
}

void F_DsListDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) list->Delete(Arg_GetInt32(args, argc, 1));
}

void F_DsListFindIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) {
        // A missing value is searched for as undefined, so FindIndex always gets a valid pointer.
        RValue none;
        RValue_MakeUndefined(&none);
        DS_ResultReal(result, list->FindIndex(argc > 1 ? &args[1] : &none));
    }
}

void F_DsListFindValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = ListArg(argc, args);
    if (!list) return;
    RValue* item = list->GetItem(Arg_GetInt32(args, argc, 1));
    if (item)
        DS_CopyOut(result, item);
    else
        DS_ResultUndefined(result);
}

// Answers from the mark bits in the item's kind word, not from the value, so a number that happens
// to equal a list id is not a list until marked.
static void ListIsMarked(RValue* result, int argc, RValue* args, uint32_t mark) {
    CDS_List* list = ListArg(argc, args);
    if (!list) return;
    RValue* item = list->GetItem(Arg_GetInt32(args, argc, 1));
    if (item)
        DS_ResultBool(result, (item->kind & mark) != 0);
    else
        DS_ResultUndefined(result);
}

void F_DsListIsMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ListIsMarked(result, argc, args, kDsMarkNestedMap);
}

void F_DsListIsList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ListIsMarked(result, argc, args, kDsMarkNestedList);
}

static void ListMark(RValue* result, int argc, RValue* args, uint32_t mark) {
    CDS_List* list = ListArg(argc, args);
    if (!list) return;
    RValue* item = list->GetItem(Arg_GetInt32(args, argc, 1));
    if (!item) {
        DS_ResultReal(result, -1.0);
        return;
    }
    // Only the kind word changes; the stored value stays the same and nothing checks that it names
    // an existing container.
    item->kind |= mark;
    DS_CopyOut(result, item);
}

void F_DsListMarkAsMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ListMark(result, argc, args, kDsMarkNestedMap);
}

void F_DsListMarkAsList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ListMark(result, argc, args, kDsMarkNestedList);
}

void F_DsListSort(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) list->Sort(Arg_GetBool(args, argc, 1));
}

void F_DsListShuffle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) list->Shuffle();
}

void F_DsListWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CDS_List* list = ListArg(argc, args)) DS_ResultText(result, DS_ListWriteText(list));
}

void F_DsListRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = ListArg(argc, args);
    if (!list) return;
    const char* text = Arg_GetString(args, argc, 1);
    // The older text form needs exactly three arguments with the last above 0.
    const bool legacy = argc == 3 && Arg_GetInt32(args, argc, 2) > 0;
    DS_ListReadText(list, text, legacy);
}

void F_DsListSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    CDS_List* list = DS_FindList(id);
    if (!list) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    const int position = Arg_GetInt32(args, argc, 1);
    // Caught here so that a negative position gives only a console line; the set_pre and set_post
    // forms go on to SetAt, which raises an error for it.
    if (position < 0) {
        g_DebugConsole->Output("LIST %d index is negative (%d)\n", id, position);
        return;
    }
    if (argc > 2) list->SetAt(position, &args[2], nullptr);
}

void F_DsListSetPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = ListArg(argc, args);
    if (!list || argc < 3) return;
    // The result is filled inside SetAt with the previous item.
    list->SetAt(Arg_GetInt32(args, argc, 1), &args[2], result);
}

void F_DsListSetPre(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_List* list = ListArg(argc, args);
    if (!list || argc < 3) return;
    // Returns the new value, and only when it was really stored; after a failure the result is
    // left untouched.
    if (list->SetAt(Arg_GetInt32(args, argc, 1), &args[2], nullptr)) result->CopyFrom(&args[2]);
}

// The ds_list_add row has -1 where the others give a fixed count, as its handler takes any number
// of values.
void DS_RegisterListBuiltins() {
    static const BuiltinRow kRows[] = {
        {"ds_list_create", F_DsListCreate, 0},
        {"ds_list_destroy", F_DsListDestroy, 1},
        {"ds_list_clear", F_DsListClear, 1},
        {"ds_list_copy", F_DsListCopy, 2},
        {"ds_list_size", F_DsListSize, 1},
        {"ds_list_empty", F_DsListEmpty, 1},
        {"ds_list_add", F_DsListAdd, -1},
        {"ds_list_insert", F_DsListInsert, 3},
        {"ds_list_replace", F_DsListReplace, 3},
        {"ds_list_delete", F_DsListDelete, 2},
        {"ds_list_find_index", F_DsListFindIndex, 2},
        {"ds_list_find_value", F_DsListFindValue, 2},
        {"ds_list_is_map", F_DsListIsMap, 2},
        {"ds_list_is_list", F_DsListIsList, 2},
        {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
        {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
        {"ds_list_sort", F_DsListSort, 2},
        {"ds_list_shuffle", F_DsListShuffle, 1},
        {"ds_list_write", F_DsListWrite, 1},
        {"ds_list_read", F_DsListRead, 2, 2, 3},
        {"ds_list_set", F_DsListSet, 3},
        {"ds_list_set_post", F_DsListSetPost, 3},
        {"ds_list_set_pre", F_DsListSetPre, 3},
    };
    Builtin_Register(kRows);
}
