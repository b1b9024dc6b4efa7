/*
 * Declares three RValue containers over raw arrays: a stack whose top is the last counted item, a
 * queue bounded by two indices, and a priority store held as two parallel arrays. Code holding an
 * integer id gets the object through the finder for its kind. Top, Head and Tail give pointers
 * into the storage, or null when empty, while Pop and Dequeue fill the caller's out.
 */
#pragma once
// ds_stack, ds_queue and ds_priority.

#include "data/containers/DsCore.h"

class CInstance;

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    // A memberwise copy would leave two stacks pointing at the same items and proxy; CopyFrom is
    // the way to duplicate contents.
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    bool Push(const RValue* value);
    // False when empty; else out receives the former top.
    bool Pop(RValue* out);
    RValue* Top() { return count > 0 ? &items[count - 1] : nullptr; }
    void Clear();
    void CopyFrom(CDS_Stack* source);
    bool Reserve(int64_t n);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    bool Enqueue(const RValue* value);
    // False when empty; else out receives the oldest value.
    bool Dequeue(RValue* out);
    RValue* Head() { return head != tail ? &items[head] : nullptr; }
    RValue* Tail() { return head != tail ? &items[tail - 1] : nullptr; }
    void Clear();
    void CopyFrom(CDS_Queue* source);
    bool Reserve(int64_t n);
    int Size() const { return tail - head; }

    // One past the newest value, with head <= tail <= capacity and no wrap-around: head 2 and tail
    // 5 give Size 3, Head items[2] and Tail items[4].
    int32_t tail = 0;
    int32_t head = 0;
    // DS_QueueWriteText writes all capacity slots, so those outside head to tail must hold
    // readable values too.
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    bool Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    RValue* FindPriority(const RValue* value);
    void DeleteValue(const RValue* value);
    // Entry index of the highest (or lowest) priority; -1 when empty.
    int Extreme(bool maximum) const;
    // Result Real 0 when empty, else the extreme's value (which is removed).
    void DeleteExtreme(bool maximum, RValue* result);
    void Clear();
    void CopyFrom(CDS_Priority* source);
    bool Reserve(int64_t n);

    int32_t count = 0;
    int32_t valueCapacity = 0;
    RValue* values = nullptr;
    int32_t priorityCapacity = 0;
    // priorities[i] ranks values[i], so removing or moving an entry must change both arrays alike.
    RValue* priorities = nullptr;
    DS_GCProxy* proxy = nullptr;
};

// The cast is unchecked: the kind passed to DS_Entry must match the class.
inline CDS_Stack* DS_FindStack(int id) {
    return static_cast<CDS_Stack*>(DS_Entry(kDsKindStack, id));
}
inline CDS_Queue* DS_FindQueue(int id) {
    return static_cast<CDS_Queue*>(DS_Entry(kDsKindQueue, id));
}
inline CDS_Priority* DS_FindPriority(int id) {
    return static_cast<CDS_Priority*>(DS_Entry(kDsKindPriority, id));
}
void DS_StackMarkValues(CDS_Stack* stack);
void DS_QueueMarkValues(CDS_Queue* queue);
void DS_PriorityMarkValues(CDS_Priority* priority);
void DS_StackDelete(int id);
void DS_QueueDelete(int id);
void DS_PriorityDelete(int id);

void DS_RegisterStackBuiltins();
void DS_RegisterQueueBuiltins();
void DS_RegisterPriorityBuiltins();
