/*
 * Implements stacks, queues and priority queues of script values over flat arrays, and registers
 * the built-ins that scripts reach them through. A built-in turns its id into a record, raising
 * the container error when there is none, then calls the record's methods and gives Undefined
 * where a looked-up value is missing. Adding follows one order: make room, settle the record's
 * proxy, then store the value with that proxy. The mark functions show the garbage collector the
 * values that the arrays still hold.
 */
#include "data/containers/DsSequence.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsTextForm.h"

namespace {

// Releases slots 0 to n - 1 (each left Undefined).
void ReleaseSlots(RValue* items, int32_t n) {
    // Only the values go; the array itself stays allocated, so callers can reuse it or free it
    // afterwards.
    for (int32_t i = 0; i < n; ++i)
        DS_ReleaseValue(&items[i]);
}

// Copy of a block: the destination's storage takes the source's capacity
// (a queue's written text holds every slot up to it) and every source slot
// is stored over the destination's.
void CopySlots(RValue*& items, int32_t& capacity, const RValue* from, int32_t fromCapacity,
               DS_GCProxy* proxy) {
    // Old values are released over the whole old capacity before any resize, since shrinking would
    // cut off slots that still held something.
    ReleaseSlots(items, capacity);
    // A source without storage leaves the destination without storage too.
    if (fromCapacity <= 0) {
        DS_FreeValues(items, capacity);
        return;
    }
    // Growing alone would leave a larger destination at its old size. With capacity 32 and a
    // source of 16, the block is cut to 16 here and the grow step below then has nothing to add.
    if (capacity > fromCapacity) {
        auto* shrunk = static_cast<RValue*>(
            MemoryManager::ReAlloc(items, sizeof(RValue) * size_t(fromCapacity), __FILE__, __LINE__));
        if (!shrunk) DS_OutOfMemory();
        items = shrunk;
        capacity = fromCapacity;
    }
    if (!DS_GrowValues(items, capacity, fromCapacity)) DS_OutOfMemory();
    for (int32_t i = 0; i < fromCapacity; ++i)
        DS_StoreValue(&items[i], &from[i], proxy);
}

} // namespace

// --- Stack -------------------------------------------------------------------

CDS_Stack::~CDS_Stack() {
    Clear();
}

// Makes room for at least n slots; false means the array could not grow.
bool CDS_Stack::Reserve(int64_t n) {
    return DS_GrowValues(items, capacity, n);
}

bool CDS_Stack::Push(const RValue* value) {
    // Grows 16 slots past the count: a full stack of 16 asks for 32. On failure the error is
    // raised and the stack keeps what it had.
    if (count >= capacity && !Reserve(int64_t(count) + 16)) {
        Error_Report("ds_stack is too large (%d values)", count);
        return false;
    }
    // The proxy comes before the store, which is handed it.
    DS_EnsureProxy(proxy, kDsKindStack, this, value);
    // The slot is reset first, so the store starts from Undefined whatever the memory held.
    RValue_MakeUndefined(&items[count]);
    DS_StoreValue(&items[count], value, proxy);
    ++count;
    return true;
}

bool CDS_Stack::Pop(RValue* out) {
    // On an empty stack out is left alone, and the caller decides what to give instead.
    if (count <= 0) return false;
    --count;
    // Copied out before the slot is released, as the release leaves the slot Undefined.
    out->CopyFrom(&items[count]);
    DS_ReleaseValue(&items[count]);
    return true;
}

void CDS_Stack::Clear() {
    // Slots from count up need no release here, because Pop releases each slot as it gives it up.
    ReleaseSlots(items, count);
    count = 0;
    DS_FreeValues(items, capacity);
    DS_ReleaseProxy(proxy);
}

void CDS_Stack::CopyFrom(CDS_Stack* source) {
    // Copying onto itself must stop here: CopySlots begins by releasing the destination's values,
    // which would be the source's as well.
    if (source == this) return;
    // A source with a proxy may hold values that need one, so the destination gets its own before
    // the slots are stored.
    if (source->proxy) DS_MakeProxy(proxy, kDsKindStack, this);
    CopySlots(items, capacity, source->items, source->capacity, proxy);
    count = source->count;
}

// Marks just the live slots, 0 to count - 1, for the collector.
void DS_StackMarkValues(CDS_Stack* stack) {
    for (int i = 0; i < stack->count; ++i)
        GC_MarkValueGray(&stack->items[i]);
}

// Does nothing for an unknown id. The id is given up before the record is deleted, so the table is
// not left naming a record that is gone.
void DS_StackDelete(int id) {
    CDS_Stack* s = DS_FindStack(id);
    if (!s) return;
    DS_ReleaseIndex(DS_Table(kDsKindStack), id);
    delete s;
}

// --- Queue -------------------------------------------------------------------

CDS_Queue::~CDS_Queue() {
    Clear();
}

bool CDS_Queue::Reserve(int64_t n) {
    return DS_GrowValues(items, capacity, n);
}

bool CDS_Queue::Enqueue(const RValue* value) {
    // Room is measured at tail, not by the number of waiting values: slots before head still take
    // up space until Dequeue moves the rest down.
    if (tail >= capacity && !Reserve(int64_t(tail) + 16)) {
        Error_Report("ds_queue is too large (%d values)", tail);
        return false;
    }
    DS_EnsureProxy(proxy, kDsKindQueue, this, value);
    DS_StoreValue(&items[tail], value, proxy);
    ++tail;
    return true;
}

bool CDS_Queue::Dequeue(RValue* out) {
    // head and tail meet when nothing waits, at whatever index that happens; out is then
    // untouched.
    if (head == tail) return false;
    const int32_t taken = head++;
    RValue result;
    result.CopyFrom(&items[taken]);
    // Moves the waiting values to the front once more than 16 slots, and more than half of those
    // up to tail, are used up. With tail 40, the call that brings head to 21 copies slots 21 to 39
    // into 0 to 18 and leaves tail 19, head 0. As fewer values remain than were taken, the two
    // ranges do not overlap. A queue emptied at 17 simply returns to 0 and 0.
    if (head > 16 && head > tail / 2) {
        const int32_t n = tail - head;
        for (int32_t i = 0; i < n; ++i)
            DS_StoreValue(&items[i], &items[head + i], proxy);
        tail = n;
        head = 0;
    }
    *out = result;
    return true;
}

void CDS_Queue::Clear() {
    // Goes up to capacity, not tail: taken values stay in their slots before head, and moving the
    // rest down leaves the originals past the new tail.
    ReleaseSlots(items, capacity);
    head = tail = 0;
    DS_FreeValues(items, capacity);
    DS_ReleaseProxy(proxy);
}

void CDS_Queue::CopyFrom(CDS_Queue* source) {
    if (source == this) return;
    if (source->proxy) DS_MakeProxy(proxy, kDsKindQueue, this);
    CopySlots(items, capacity, source->items, source->capacity, proxy);
    // Every slot was copied to the same index, so the source's positions hold here unchanged.
    head = source->head;
    tail = source->tail;
}

// Marks the whole capacity, since slots outside head to tail can still hold values that were taken
// or moved.
void DS_QueueMarkValues(CDS_Queue* queue) {
    for (int i = 0; i < queue->capacity; ++i)
        GC_MarkValueGray(&queue->items[i]);
}

void DS_QueueDelete(int id) {
    CDS_Queue* q = DS_FindQueue(id);
    if (!q) return;
    DS_ReleaseIndex(DS_Table(kDsKindQueue), id);
    delete q;
}

// --- Priority queue ----------------------------------------------------------

CDS_Priority::~CDS_Priority() {
    Clear();
}

// The two arrays grow one after the other, so a failure in the second can leave values larger than
// priorities. False is returned then, and the capacities may differ from there on.
bool CDS_Priority::Reserve(int64_t n) {
    return DS_GrowValues(values, valueCapacity, n) && DS_GrowValues(priorities, priorityCapacity, n);
}

// values[i] and priorities[i] together form one entry. Entries are appended unsorted and without
// looking for an equal value, so duplicates are kept.
bool CDS_Priority::Add(const RValue* value, const RValue* priority) {
    // Both capacities are tested because a Reserve that failed halfway may have grown only one
    // array; count stays as it was until both have room.
    if ((count >= valueCapacity || count >= priorityCapacity) && !Reserve(int64_t(count) + 16)) {
        Error_Report("ds_priority is too large (%d values)", count);
        return false;
    }
    // Either half of the entry may call for the proxy, so each is checked before the stores.
    DS_EnsureProxy(proxy, kDsKindPriority, this, value);
    DS_EnsureProxy(proxy, kDsKindPriority, this, priority);
    DS_StoreValue(&values[count], value, proxy);
    DS_StoreValue(&priorities[count], priority, proxy);
    ++count;
    return true;
}

// Walks from index 0, so among equal values the one at the lowest index is found; -1 when there is
// none.
static int FindEntry(const CDS_Priority* p, const RValue* value) {
    for (int i = 0; i < p->count; ++i)
        if (DS_Compare(&p->values[i], value) == 0) return i;
    return -1;
}

// Changes the first matching entry only and leaves its place in the arrays; a value that is not
// there is ignored.
void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    const int i = FindEntry(this, value);
    if (i < 0) return;
    DS_EnsureProxy(proxy, kDsKindPriority, this, priority);
    DS_StoreValue(&priorities[i], priority, proxy);
}

// Null when the value is not there. The pointer leads into the priorities array, so use it before
// anything is added, deleted or cleared.
RValue* CDS_Priority::FindPriority(const RValue* value) {
    const int i = FindEntry(this, value);
    return i < 0 ? nullptr : &priorities[i];
}

void CDS_Priority::DeleteValue(const RValue* value) {
    const int i = FindEntry(this, value);
    if (i < 0) return;
    DS_ReleaseValue(&values[i]);
    DS_ReleaseValue(&priorities[i]);
    // Later entries move down one place in both arrays, which keeps their order and so which
    // duplicate is found first. Deleting index 1 of 4 moves 2 to 1 and 3 to 2.
    for (int j = i; j + 1 < count; ++j) {
        values[j] = values[j + 1];
        priorities[j] = priorities[j + 1];
    }
    --count;
    // The last slot is reset, not released: its contents now belong to the slot below.
    RValue_MakeUndefined(&values[count]);
    RValue_MakeUndefined(&priorities[count]);
}

// Index of the highest or lowest priority by a full scan, or -1 when empty. Strict comparisons
// keep the earliest entry on a tie: for priorities 5, 2, 9, 2 the minimum is index 1.
int CDS_Priority::Extreme(bool maximum) const {
    if (count <= 0) return -1;
    int best = 0;
    for (int i = 1; i < count; ++i) {
        const int c = DS_Compare(&priorities[i], &priorities[best]);
        if (maximum ? c > 0 : (c < 0)) best = i;
    }
    return best;
}

void CDS_Priority::DeleteExtreme(bool maximum, RValue* result) {
    // An empty queue therefore gives Real 0 here, where finding the minimum or maximum gives
    // Undefined.
    DS_ResultReal(result, 0.0);
    const int i = Extreme(maximum);
    if (i < 0) return;
    result->CopyFrom(&values[i]);
    DS_ReleaseValue(&values[i]);
    DS_ReleaseValue(&priorities[i]);
    --count;
    // The last entry fills the gap instead of shifting the rest, so the order changes: taking the
    // minimum of 5, 2, 9, 2 removes index 1, moves the last 2 there and leaves 5, 2, 9. If the
    // removed entry was the last, nothing needs to move.
    if (i != count) {
        values[i] = values[count];
        priorities[i] = priorities[count];
    }
    RValue_MakeUndefined(&values[count]);
    RValue_MakeUndefined(&priorities[count]);
}

void CDS_Priority::Clear() {
    // Each array goes by its own capacity, as the two can differ after a failed grow.
    ReleaseSlots(values, valueCapacity);
    ReleaseSlots(priorities, priorityCapacity);
    count = 0;
    DS_FreeValues(values, valueCapacity);
    DS_FreeValues(priorities, priorityCapacity);
    DS_ReleaseProxy(proxy);
}

void CDS_Priority::CopyFrom(CDS_Priority* source) {
    if (source == this) return;
    if (source->proxy) DS_MakeProxy(proxy, kDsKindPriority, this);
    // The arrays are copied separately, each taking the size of its counterpart in the source;
    // count then applies to both.
    CopySlots(values, valueCapacity, source->values, source->valueCapacity, proxy);
    CopySlots(priorities, priorityCapacity, source->priorities, source->priorityCapacity, proxy);
    count = source->count;
}

// Values and priorities are both script values, so the collector has to see both arrays.
void DS_PriorityMarkValues(CDS_Priority* p) {
    for (int i = 0; i < p->valueCapacity; ++i)
        GC_MarkValueGray(&p->values[i]);
    for (int i = 0; i < p->priorityCapacity; ++i)
        GC_MarkValueGray(&p->priorities[i]);
}

void DS_PriorityDelete(int id) {
    CDS_Priority* p = DS_FindPriority(id);
    if (!p) return;
    DS_ReleaseIndex(DS_Table(kDsKindPriority), id);
    delete p;
}

// --- Built-ins ---------------------------------------------------------------

namespace {

// The record named by the argument at index, or null after raising the container error. T and kind
// must belong together, because the cast does not check it.
template <class T> T* Arg(int argc, RValue* args, int kind, int index = 0) {
    T* record = static_cast<T*>(DS_Entry(kind, Arg_GetInt32(args, argc, index)));
    if (!record) Error_Report("%s", kDsNoSuchIndex);
    return record;
}

// Stands in one shared Undefined for an argument that was not passed, so that callers always have
// a pointer to hand on. It is returned const and must stay Undefined.
const RValue* SequenceValueArg(int argc, RValue* args, int index) {
    static RValue none = {{0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
    return index < argc ? &args[index] : &none;
}

// Takes an id and then puts a new record in its entry. When no id is available the negative result
// goes back and no record is made.
template <class T> int Create() {
    DsIdTable& table = DS_Table(T::kKind);
    const int id = DS_AllocIndex(table);
    if (id >= 0) table.entries[id] = new typename T::Record();
    return id;
}

// These three pair a table kind with its record type, so Create cannot put a record into another
// kind's table.
struct StackKind {
    static constexpr int kKind = kDsKindStack;
    using Record = CDS_Stack;
};
struct QueueKind {
    static constexpr int kKind = kDsKindQueue;
    using Record = CDS_Queue;
};
struct PriorityKind {
    static constexpr int kKind = kDsKindPriority;
    using Record = CDS_Priority;
};

// True only when a third argument is passed and is above 0; with two arguments the text is read in
// the current form.
bool Legacy(int argc, RValue* args) {
    return argc == 3 && Arg_GetInt32(args, argc, 2) > 0;
}

// Turns a null from a lookup into Undefined for the script.
void ValueOrUndefined(RValue* result, const RValue* value) {
    if (value)
        result->CopyFrom(value);
    else
        DS_ResultUndefined(result);
}

// Stack

void F_DsStackCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DS_ResultReal(result, Create<StackKind>());
}
void F_DsStackDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Arg is called for its error message, as DS_StackDelete passes over an unknown id in silence.
    if (Arg<CDS_Stack>(argc, args, kDsKindStack)) DS_StackDelete(Arg_GetInt32(args, argc, 0));
}
void F_DsStackClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack)) s->Clear();
}
void F_DsStackCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Argument 0 is the destination and 1 the source; a bad destination ends the call, so just one
    // error is raised.
    auto* d = Arg<CDS_Stack>(argc, args, kDsKindStack, 0);
    if (!d) return;
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack, 1)) d->CopyFrom(s);
}
void F_DsStackSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // For an unknown id the result is not written, and keeps what the caller put there.
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack)) DS_ResultReal(result, s->count);
}
void F_DsStackEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack)) DS_ResultReal(result, s->count == 0 ? 1.0 : 0.0);
}
void F_DsStackPush(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // An id with no values to push counts as an error here, unlike ds_queue_enqueue.
    CDS_Stack* s = argc >= 2 ? DS_FindStack(Arg_GetInt32(args, argc, 0)) : nullptr;
    if (!s) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    // Pushed in argument order, so after pushing 1, 2, 3 the top is 3.
    for (int i = 1; i < argc; ++i)
        s->Push(&args[i]);
}
void F_DsStackPop(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Pop leaves the result alone on an empty stack, so Undefined is written here.
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack))
        if (!s->Pop(result)) DS_ResultUndefined(result);
}
void F_DsStackTop(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack)) ValueOrUndefined(result, s->Top());
}
void F_DsStackWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack)) DS_ResultText(result, DS_StackWriteText(s));
}
void F_DsStackRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* s = Arg<CDS_Stack>(argc, args, kDsKindStack))
        DS_StackReadText(s, Arg_GetString(args, argc, 1), Legacy(argc, args));
}

// Queue

void F_DsQueueCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DS_ResultReal(result, Create<QueueKind>());
}
void F_DsQueueDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (Arg<CDS_Queue>(argc, args, kDsKindQueue)) DS_QueueDelete(Arg_GetInt32(args, argc, 0));
}
void F_DsQueueClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue)) q->Clear();
}
void F_DsQueueCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    auto* d = Arg<CDS_Queue>(argc, args, kDsKindQueue, 0);
    if (!d) return;
    if (auto* s = Arg<CDS_Queue>(argc, args, kDsKindQueue, 1)) d->CopyFrom(s);
}
void F_DsQueueSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue)) DS_ResultReal(result, q->Size());
}
void F_DsQueueEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Equal positions mean empty even when they are not 0: three values added and taken leave both
    // at 3.
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue))
        DS_ResultReal(result, q->head == q->tail ? 1.0 : 0.0);
}
void F_DsQueueEnqueue(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return; // the id alone does nothing
    // Values join in argument order, so the first one passed is the first to be dequeued.
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue))
        for (int i = 1; i < argc; ++i)
            q->Enqueue(&args[i]);
}
void F_DsQueueDequeue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue))
        if (!q->Dequeue(result)) DS_ResultUndefined(result);
}
void F_DsQueueHead(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue)) ValueOrUndefined(result, q->Head());
}
void F_DsQueueTail(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue)) ValueOrUndefined(result, q->Tail());
}
void F_DsQueueWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue)) DS_ResultText(result, DS_QueueWriteText(q));
}
void F_DsQueueRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* q = Arg<CDS_Queue>(argc, args, kDsKindQueue))
        DS_QueueReadText(q, Arg_GetString(args, argc, 1), Legacy(argc, args));
}

// Priority

void F_DsPriorityCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    DS_ResultReal(result, Create<PriorityKind>());
}
void F_DsPriorityDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (Arg<CDS_Priority>(argc, args, kDsKindPriority)) DS_PriorityDelete(Arg_GetInt32(args, argc, 0));
}
void F_DsPriorityClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) p->Clear();
}
void F_DsPriorityCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    auto* d = Arg<CDS_Priority>(argc, args, kDsKindPriority, 0);
    if (!d) return;
    if (auto* s = Arg<CDS_Priority>(argc, args, kDsKindPriority, 1)) d->CopyFrom(s);
}
void F_DsPrioritySize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) DS_ResultReal(result, p->count);
}
void F_DsPriorityEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        DS_ResultReal(result, p->count == 0 ? 1.0 : 0.0);
}
void F_DsPriorityAdd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing value or priority is stored as Undefined instead of being refused.
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        p->Add(SequenceValueArg(argc, args, 1), SequenceValueArg(argc, args, 2));
}
void F_DsPriorityChangePriority(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        p->ChangePriority(SequenceValueArg(argc, args, 1), SequenceValueArg(argc, args, 2));
}
void F_DsPriorityFindPriority(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        ValueOrUndefined(result, p->FindPriority(SequenceValueArg(argc, args, 1)));
}
void F_DsPriorityDeleteValue(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) p->DeleteValue(SequenceValueArg(argc, args, 1));
}
void F_DsPriorityDeleteMin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) p->DeleteExtreme(false, result);
}
void F_DsPriorityFindMin(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) {
        // Reads the entry without removing it; the -1 for an empty queue must not reach the array,
        // so it becomes Undefined.
        const int i = p->Extreme(false);
        ValueOrUndefined(result, i < 0 ? nullptr : &p->values[i]);
    }
}
void F_DsPriorityDeleteMax(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) p->DeleteExtreme(true, result);
}
void F_DsPriorityFindMax(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority)) {
        const int i = p->Extreme(true);
        ValueOrUndefined(result, i < 0 ? nullptr : &p->values[i]);
    }
}
void F_DsPriorityWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        DS_ResultText(result, DS_PriorityWriteText(p));
}
void F_DsPriorityRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (auto* p = Arg<CDS_Priority>(argc, args, kDsKindPriority))
        DS_PriorityReadText(p, Arg_GetString(args, argc, 1), Legacy(argc, args));
}

} // namespace

void DS_RegisterStackBuiltins() {
    // Each row gives the script name, its routine and the argument count. Push has -1 because it
    // takes any number of values after the id, and read has further numbers because its third
    // argument is optional.
    static const BuiltinRow kRows[] = {
        {"ds_stack_create", F_DsStackCreate, 0},
        {"ds_stack_destroy", F_DsStackDestroy, 1},
        {"ds_stack_clear", F_DsStackClear, 1},
        {"ds_stack_copy", F_DsStackCopy, 2},
        {"ds_stack_size", F_DsStackSize, 1},
        {"ds_stack_empty", F_DsStackEmpty, 1},
        {"ds_stack_push", F_DsStackPush, -1},
        {"ds_stack_pop", F_DsStackPop, 1},
        {"ds_stack_top", F_DsStackTop, 1},
        {"ds_stack_write", F_DsStackWrite, 1},
        {"ds_stack_read", F_DsStackRead, 2, 2, 3},
    };
    Builtin_Register(kRows);
}

void DS_RegisterQueueBuiltins() {
    // Enqueue, like push, loops over whatever follows the id, hence its -1.
    static const BuiltinRow kRows[] = {
        {"ds_queue_create", F_DsQueueCreate, 0},
        {"ds_queue_destroy", F_DsQueueDestroy, 1},
        {"ds_queue_clear", F_DsQueueClear, 1},
        {"ds_queue_copy", F_DsQueueCopy, 2},
        {"ds_queue_size", F_DsQueueSize, 1},
        {"ds_queue_empty", F_DsQueueEmpty, 1},
        {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
        {"ds_queue_dequeue", F_DsQueueDequeue, 1},
        {"ds_queue_head", F_DsQueueHead, 1},
        {"ds_queue_tail", F_DsQueueTail, 1},
        {"ds_queue_write", F_DsQueueWrite, 1},
        {"ds_queue_read", F_DsQueueRead, 2, 2, 3},
    };
    Builtin_Register(kRows);
}

void DS_RegisterPriorityBuiltins() {
    // Adding takes one value and one priority per call, so its count is fixed at 3, unlike push
    // and enqueue.
    static const BuiltinRow kRows[] = {
        {"ds_priority_create", F_DsPriorityCreate, 0},
        {"ds_priority_destroy", F_DsPriorityDestroy, 1},
        {"ds_priority_clear", F_DsPriorityClear, 1},
        {"ds_priority_copy", F_DsPriorityCopy, 2},
        {"ds_priority_size", F_DsPrioritySize, 1},
        {"ds_priority_empty", F_DsPriorityEmpty, 1},
        {"ds_priority_add", F_DsPriorityAdd, 3},
        {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
        {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
        {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
        {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
        {"ds_priority_find_min", F_DsPriorityFindMin, 1},
        {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
        {"ds_priority_find_max", F_DsPriorityFindMax, 1},
        {"ds_priority_write", F_DsPriorityWrite, 1},
        {"ds_priority_read", F_DsPriorityRead, 2, 2, 3},
    };
    Builtin_Register(kRows);
}
