#pragma once
// The collector: incremental, generational mark-and-sweep of KXObjectBase
// objects. Marking runs on the main thread in time-boxed steps guarded by the
// write barrier; the "GC Thread" frees dead objects and hands every string and
// array release back to the main thread (GC_ProcessDeferred).

#include <cstdint>

class CInstance;
class CThread;
class KXObjectBase;
struct RValue;
struct RefDynamicArrayOfRValue;

constexpr int kGCGenerationCount = 5;

// --- Registration -----------------------------------------------------------
// Registers a new object: table index, allocation generation, creation epoch,
// the generation's index range widened. Called by every constructor path.
void GC_RegisterObject(KXObjectBase* object);
// Empties the object's table slot (disposal, instance destructor).
void GC_ReleaseIndex(KXObjectBase* object);
int GC_CurrentAllocGeneration();
void GC_SetCurrentAllocGeneration(int generation);
int GC_CurrentEpoch();
bool GC_IsEnabled();
void GC_SetEnabled(bool enabled);

// --- Barrier and marking ----------------------------------------------------
// Called whenever container comes to reference child.
void GC_WriteBarrier(KXObjectBase* container, KXObjectBase* child);
// The array form of the barrier (arrays are objects too).
void GC_WriteBarrierArray(KXObjectBase* container, RefDynamicArrayOfRValue* array);
// Barrier-owner stack: names containers for generic value copies; not traced.
KXObjectBase* GC_PushRoot(KXObjectBase* object);
void GC_PopRoots(int count);
KXObjectBase* GC_RootStackTop();
// The container generic copies record: the top of the barrier-owner stack,
// or the global object when the stack is empty.
KXObjectBase* GC_BarrierContainer();
void GC_MarkObjectGray(KXObjectBase* object, bool forced);
void GC_MarkValueGray(const RValue* value);
// Sets the object's bit when its index lies within the bits.
void GC_SetMarkBit(uint32_t* markBits, int bitCount, const KXObjectBase* object);
// Removes the object from the remembered sets of generations 0 to its own.
void GC_UnlinkObject(KXObjectBase* object);

// --- Disposal and deferred releases -----------------------------------------
void GC_DisposeObject(KXObjectBase* object, bool keepMap);
// A chain of free value slots {head, tail}, linked through the slots' payload.
struct RValuePoolChain {
    RValue* head = nullptr;
    RValue* tail = nullptr;
};

// Filled by the collector thread, drained by GC_ProcessDeferred on the main
// thread: every string, array and owned-pointer release and every slot given
// back to the value pool waits here.
struct GCDeferredFreeList {
    // Slot holding a string, array or owned pointer to release later;
    // releaseSlot: return the slot to the value pool too.
    void Add(RValue* slot, bool releaseSlot);
    // A copy of a value to release later, for values whose slot memory is
    // freed at once (fixed slots).
    void AddValue(const RValue* value);
    // A slot whose value needs no release: back to the value pool later.
    void AddFreeSlot(RValue* slot);
    // An array object to delete on the main thread.
    void AddArray(RefDynamicArrayOfRValue* array);

    RValuePoolChain chain; // slots for the value pool
    RValue** slots = nullptr;
    uint8_t* releaseFlags = nullptr;
    int capacity = 0;
    int count = 0;
    RValue* values = nullptr; // copies from AddValue
    int valueCapacity = 0;
    int valueCount = 0;
    RefDynamicArrayOfRValue** arrays = nullptr;
    int arrayCapacity = 0;
    int arrayCount = 0;
};
void GC_ProcessDeferred();
// Collector thread: slot 7 with the deferred list; plain kinds go to the
// thread's hand-back list of their kind.
void GC_DisposeObjectOnGCThread(KXObjectBase* object, bool keepMap, GCDeferredFreeList* deferred);
// Dispose calls of unreachable structs ("dispose" members): off unless the
// data file's info flags ask for them (bit 15).
void GC_SetDisposeEnabled(bool enabled);
// An error a dispose call raised is kept until the collector's step is
// over; the step's caller raises it here (nothing when none is kept). Kept
// no longer than the next collection could free what it holds: a reset
// or the shutdown drops it.
void GC_RaiseDisposeError();
void GC_DropDisposeError();

// --- Value-slot pool (the slots of variable maps) ---------------------------
RValue* RValuePool_Alloc();
// Onto the released-slot list (main thread).
void RValuePool_Free(RValue* slot);
// Onto the given chain, setting its tail when it was empty (collector thread).
void RValuePool_Free(RValue* slot, RValuePoolChain* list);
// Links a whole chain in front of the released-slot list (main thread).
void RValuePool_ReleaseChain(RValuePoolChain* chain);
uint64_t RValuePool_FreeBytes();
// Bytes of all the pool's slots, free or handed out.
uint64_t RValuePool_BlockBytes();

// --- Collections ------------------------------------------------------------
// One collection step; n >= 0 forces a complete collection of generations
// 0..n now, -1 lets the policy decide.
void GC_Collect(int n);
void GC_CollectAll();
// gc_collect: the next step collects generations 0 to 3 completely.
void GC_RequestCollection();
// gc_enable: automatic collection (GC_Collect(-1) steps) on or off.
void GC_SetAutomatic(bool on);
bool GC_IsAutomatic();
// Microseconds of marking per step; negative becomes 0.
void GC_SetStepBudget(int64_t microseconds);
int64_t GC_StepBudget();
void GC_StartThread();
void GC_StopThread(); // joins "GC Thread" (shutdown and restart)
// The body of "GC Thread".
int GC_ThreadLoop(CThread* thread);
// The setting the next sweep takes over: dead objects are freed on "GC Thread"
// (on, the default) or at once on the main thread (off). Without a running
// thread the main thread frees them either way.
void GC_SetThreadEnabled(bool enabled);
bool GC_ThreadEnabled();
// Waits until the thread finished its batch, then GC_ProcessDeferred.
void GC_WaitForThread();
// The thread's turn length in microseconds: the time since the last turn when
// a batch waits, else one frame at the game's speed; never above one frame
// nor 40 ms.
int64_t GC_ThreadInterval(int64_t now, int64_t previousTurn, bool batchWaiting, double framesPerSecond);
// The next sleep from the last one (negative: none yet) and the time left to
// the turn's deadline: follows 70% of it, rising smoothly (weight 0.02).
int64_t GC_ThreadSleepLength(int64_t previousSleep, int64_t remaining);
void GC_Reset();
void GC_FreeAll();
// Runs the callback that a library above the core set (null: none), once the
// whole game's objects are freed, so it forgets its pointers to them.
void GC_ShutdownHook();
using GCShutdownCallback = void (*)();
void GC_SetShutdownCallback(GCShutdownCallback callback);

// --- Roots the collector is given by the runtime ----------------------------
// The global object: generation 4's remembered root and the barrier's
// fallback container.
KXObjectBase* GC_GlobalObject();
void GC_SetGlobalObject(KXObjectBase* object);

// Objects other subsystems keep for script callbacks (the rendering layer's
// helper object, the debugger's helper instance, ...): forced roots of every
// collection step while a room runs. Slot 0 to 2; null clears the slot.
constexpr int kGCExtraRootCount = 3;
void GC_SetExtraRoot(int slot, KXObjectBase* object);
// Null when the slot is empty (every run starts with empty slots).
KXObjectBase* GC_GetExtraRoot(int slot);

// The one further object an instance holds (the world subsystem's), queued
// when the instance is marked; none until that subsystem installs the hook.
void GC_SetInstanceExtraObjectHook(KXObjectBase* (*hook)(CInstance* instance));
