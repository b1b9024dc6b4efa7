// The collector's own edge cases: remembered sets, objects made during a
// cycle, dispose calls, weak references, promotion with compaction, the
// deferred releases and the consistency messages.
#include "core/support/GCTestSupport.h"
#include "support/ReusePolicy.h"

#include "core/base/Console.h"
#include "core/code/VariableRegistry.h"
#include "core/object/Array.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace gctest;

namespace {

// Builds small object graphs, runs the collector over them and checks which pointers the object
// table still holds. A test usually makes structs with NewStruct, hangs the ones to keep on
// `global` with StoreObject, collects, then asks Registered or InTable about each pointer.
// GC_Collect takes the highest generation to collect, while -1 does a single step under the step
// budget. Tests that need a cycle stopped halfway install a FakeClock and a zero budget first, and
// finish with CollectUntilCycleEnds. The dispose tests run with and without the collector's
// thread, so they wait for it before asking whether an object is gone.
class GC : public GCFixture {};

// Captures what the log console prints.
std::string g_log;
void CaptureLog(const tagIConsole* console, const char* text, void*) {
    // Text for other consoles is dropped, so a match in g_log can only come from the log console.
    if (console == g_LogConsole) g_log += text;
}
// Lives for one test and must exist before the code that logs. The destructor sets a null sink,
// not the one that was there before, so captures must not be nested.
struct LogCapture {
    LogCapture() {
        g_log.clear();
        Console_SetSink(CaptureLog, nullptr);
    }
    ~LogCapture() { Console_SetSink(nullptr, nullptr); }
};

} // namespace

TEST_F(GC, YoungObjectStoredIntoOldObjectSurvivesYoungCollectionThroughRememberedSet) {
    // The allocation generation is a global setting: it puts `old` straight into generation 3 and
    // must go back to 0 before the two young structs are made.
    GC_SetCurrentAllocGeneration(3);
    KXObjectBase* old = NewStruct(); // reachable from nothing the young collection visits
    GC_SetCurrentAllocGeneration(0);
    KXObjectBase* young = NewStruct();
    KXObjectBase* loose = NewStruct();
    StoreObject(old, 1, young);

    // The store links generation 3 to generation 0. The child is remembered in its own generation,
    // the holder in generations 1 and 2 below its own, but not in 3 itself.
    EXPECT_TRUE(g_GCGenerations[0].Remembers(young));
    EXPECT_TRUE(g_GCGenerations[1].Remembers(old));
    EXPECT_TRUE(g_GCGenerations[2].Remembers(old));
    EXPECT_FALSE(g_GCGenerations[3].Remembers(old));

    GC_Collect(0);
    EXPECT_FALSE(g_GC.cycleInProgress);
    EXPECT_TRUE(Registered(young));
    // The control: as young as `young` but held by nobody. Its removal shows that generation 0 was
    // really swept and that the store alone saved the other one.
    EXPECT_FALSE(InTable(loose));
    EXPECT_TRUE(Registered(old)); // generation 3 is not collected
    EXPECT_EQ(LoadObject(old, 1), young);
    EXPECT_EQ(young->generation, 0);
}

TEST_F(GC, ObjectMadeDuringCycleGetsIndexOutsideSweepRangeAndIsNotSwept) {
    // Freed indices inside the range wait on the free-index stack.
    std::vector<KXObjectBase*> kept;
    // Keeps every third struct, 200 of 600, under keys 100 to 697. The other 400 are garbage
    // scattered between them, so the collection below leaves free indices among live ones.
    for (int i = 0; i < 600; ++i) {
        KXObjectBase* o = NewStruct();
        if (i % 3 == 0) {
            StoreObject(global, 100 + i, o);
            kept.push_back(o);
        }
    }
    GC_Collect(0);
    ASSERT_GT(g_GCObjectTable.freeCount, 0);

    FakeClock clock;
    clock.Install();
    GC_SetStepBudget(0);
    GC_Collect(-1);
    ASSERT_TRUE(g_GC.cycleInProgress) << "the cycle should span several steps";
    // The range is half open: low is swept, high is not. The check below therefore accepts an
    // index equal to high but not one equal to low.
    const int low = g_GC.sweepLow, high = g_GC.sweepHigh;
    ASSERT_LT(low, high);

    std::vector<KXObjectBase*> madeDuring;
    for (int i = 0; i < 50; ++i) {
        KXObjectBase* o = NewStruct(); // unreachable, but this cycle must not take it for dead
        EXPECT_TRUE(o->tableIndex < low || o->tableIndex >= high) << o->tableIndex;
        madeDuring.push_back(o);
    }
    const int steps = CollectUntilCycleEnds();
    EXPECT_GT(steps, 1);
    for (KXObjectBase* o : madeDuring)
        EXPECT_TRUE(Registered(o));
    for (KXObjectBase* o : kept)
        EXPECT_TRUE(Registered(o));

    // The next complete collection that reaches them frees them.
    GC_Collect(0);
    for (KXObjectBase* o : madeDuring)
        EXPECT_FALSE(InTable(o));
}

TEST_F(GC, ChildStoredIntoMarkedObjectDuringCycleIsMarked) {
    // A young holder reachable from the global object, marked early; a young
    // object reachable only through a structure scanned later moves into it.
    KXObjectBase* holder = NewStruct();
    StoreObject(global, 1, holder);
    KXObjectBase* chainHead = NewStruct();
    StoreObject(global, 2, chainHead);
    KXObjectBase* tail = chainHead;
    // The length buys time: `moving` hangs behind a chain of 301 structs, so marking can reach
    // `holder` long before it gets to the tail.
    for (int i = 0; i < 300; ++i) {
        KXObjectBase* next = NewStruct();
        StoreObject(tail, 1, next);
        tail = next;
    }
    KXObjectBase* moving = NewStruct();
    StoreObject(tail, 2, moving);

    FakeClock clock;
    clock.Install();
    GC_SetStepBudget(0);
    // Each step does one run of work; the first ones may clear the last
    // cycle's marks of a large table before any marking.
    int steps = 0;
    // Ends when holder is marked, when the cycle is over or after a million steps. The three
    // asserts below tell these apart and stop the test if the wanted moment was missed.
    do
        GC_Collect(-1);
    while (g_GC.cycleInProgress && !GC_IsMarked(holder) && ++steps < 1000000);
    ASSERT_TRUE(g_GC.cycleInProgress);
    ASSERT_TRUE(GC_IsMarked(holder));
    ASSERT_FALSE(GC_IsMarked(moving));
    // Storing before clearing keeps `moving` reachable throughout. Once the tail lets go, scanning
    // the chain can no longer find it, and holder is already marked, so the store itself has to
    // get it marked.
    StoreObject(holder, 1, moving);
    StoreObject(tail, 2, nullptr);
    CollectUntilCycleEnds();
    EXPECT_TRUE(Registered(moving));
    EXPECT_EQ(LoadObject(holder, 1), moving);
}

namespace {

int g_disposeCalls = 0;
bool g_disposeResurrects = false;
bool g_disposeThrows = false;
constexpr int kResurrectId = 77;

// Counts before anything else, so a call that throws is counted too. With both switches on, the
// struct would be stored in the global object before the throw.
void CountingDispose(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    ++g_disposeCalls;
    if (g_disposeResurrects) StoreObject(GC_GlobalObject(), kResurrectId, self);
    if (g_disposeThrows) throw std::runtime_error("dispose went wrong");
}

// The parameter says whether the collector's thread runs. SetUp clears the counter and both
// switches because they are globals that outlive a test.
class GCDispose : public GCFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        g_disposeCalls = 0;
        g_disposeResurrects = false;
        g_disposeThrows = false;
        GC_SetDisposeEnabled(true);
        if (GetParam())
            GC_StartThread();
        else
            GC_SetThreadEnabled(false);
    }
    // Returns a struct that nothing holds, so the next collection finds it dead unless the caller
    // stores it somewhere. The child is reachable only through it.
    KXObjectBase* StructWithDispose() {
        KXObjectBase* s = NewStruct();
        s->AddObject("dispose", JS_NewBuiltinFunction(CountingDispose, 0, false), 0);
        KXObjectBase* child = NewStruct();
        s->AddObject("child", child, 0);
        return s;
    }
};

} // namespace

TEST_P(GCDispose, UnreachableStructIsAskedOnceAndFreedAtALaterCycle) {
    KXObjectBase* s = StructWithDispose();
    KXObjectBase* child = LoadObject(s, Code_Variable_Find("child"));
    ASSERT_NE(child, nullptr);

    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(Registered(s));
    EXPECT_TRUE(Registered(child)) << "what the dispose call can see survives the cycle";
    // The flag is what makes the second collection free the struct without another call: it stays
    // set as long as the struct is not marked as reachable.
    EXPECT_TRUE(s->flags & kObjectFlagDisposeCalled);

    GC_Collect(0);
    GC_WaitForThread();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(InTable(s));
    EXPECT_FALSE(InTable(child));
}

TEST_P(GCDispose, StructMadeReachableByItsDisposeSurvivesAndIsAskedAgainOnlyWhenUnreachableAnew) {
    KXObjectBase* s = StructWithDispose();
    g_disposeResurrects = true;
    GC_Collect(1);
    EXPECT_EQ(g_disposeCalls, 1);
    // Switched off before the later dispose call; otherwise that one would store the struct in the
    // global object again and the last collection could not free it.
    g_disposeResurrects = false;

    GC_Collect(1);
    GC_Collect(1);
    // Still one call: both collections reached the struct through the global object. After the
    // store of null the next collection asks a second time and keeps it, and the one after that
    // frees it.
    EXPECT_EQ(g_disposeCalls, 1);
    ASSERT_TRUE(Registered(s));
    EXPECT_EQ(LoadObject(global, kResurrectId), s);
    EXPECT_FALSE(s->flags & kObjectFlagDisposeCalled) << "marking clears the flag";

    // A store into the global object leaves the struct in generation 0's
    // remembered set: only a collection beyond generation 0 sees it dead.
    StoreObject(global, kResurrectId, nullptr);
    GC_Collect(1);
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_TRUE(Registered(s));
    GC_Collect(1);
    GC_WaitForThread();
    EXPECT_FALSE(InTable(s));
}

// The collection finishes its step; the error is the game's once it has,
// raised once.
TEST_P(GCDispose, ErrorOfADisposeCallIsLoggedAndRaisedAfterTheCollectorsStep) {
    LogCapture capture;
    KXObjectBase* s = StructWithDispose();
    g_disposeThrows = true;
    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_NE(g_log.find("dispose went wrong"), std::string::npos) << g_log;
    EXPECT_THROW(GC_RaiseDisposeError(), std::runtime_error);
    EXPECT_NO_THROW(GC_RaiseDisposeError());
    // A call that threw still counts as made, so this collection frees the struct as it would
    // after a normal return.
    GC_Collect(0);
    GC_WaitForThread();
    EXPECT_FALSE(InTable(s));

}

TEST_P(GCDispose, NoCallsWhenTheDataFileDoesNotAskForThem) {
    // Undoes what SetUp turned on. With no call to make, one collection is enough to free the
    // struct, where the other tests need two.
    GC_SetDisposeEnabled(false);
    KXObjectBase* s = StructWithDispose();
    GC_Collect(0);
    GC_WaitForThread();
    EXPECT_EQ(g_disposeCalls, 0);
    EXPECT_FALSE(InTable(s));
}

INSTANTIATE_TEST_SUITE_P(GC, GCDispose, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ThreadOn" : "ThreadOff";
});

TEST_F(GC, WeakReferenceLivesWithItsTargetAndReadsNullOnceTargetIsFreed) {
    KXObjectBase* target = NewStruct();
    StoreObject(global, 1, target);
    // Two references to one target, with different holders: `weak` is held by nothing else,
    // `second` also by the global object. That difference decides which of them outlives the
    // target.
    CWeakRef* weak = WeakRef_Create(target);
    ASSERT_NE(weak, nullptr);
    CWeakRef* second = WeakRef_Create(target);
    StoreObject(global, 2, second);

    // Nothing holds `weak` but its target's list: it stays while the target does.
    GC_Collect(0);
    EXPECT_TRUE(Registered(weak));
    EXPECT_EQ(weak->target, target);
    EXPECT_EQ(target->weakCount, 2);

    StoreObject(global, 1, nullptr);
    GC_Collect(0);
    EXPECT_TRUE(Registered(target)) << "still in generation 0's remembered set";
    GC_Collect(1);
    GC_WaitForThread();
    EXPECT_FALSE(InTable(target));
    EXPECT_FALSE(InTable(weak)) << "with the target gone nothing held the first reference";
    ASSERT_TRUE(Registered(second));
    EXPECT_EQ(second->target, nullptr);
    RValue result;
    // Starting from Unset shows that the call writes its result: a freed target reads as a Pointer
    // holding null, not as an unset value.
    RValue_InitUnset(&result);
    CWeakRef_GetRef(second, nullptr, &result, 0, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Pointer);
    EXPECT_EQ(result.ptr, nullptr);
}

TEST_F(GC, SurvivorsArePromotedAndCompactedIntoTheLowestIndicesInOrder) {
    std::vector<KXObjectBase*> survivors;
    for (int i = 0; i < 40; ++i) {
        KXObjectBase* o = NewStruct();
        // Keeps i = 1, 5, ... 37, ten structs. The one at i = 0 is garbage, which leaves a lower
        // index for the first survivor to move down to.
        if (i % 4 == 1) {
            StoreObject(global, 1000 + i, o);
            survivors.push_back(o);
        }
    }
    // The lowest index used by generations 0 to 2, the ones collected below. Survivors are packed
    // from here: ten of them fill low to low + 9, so the sixth (k = 5, made at i = 21) lands on
    // low + 5.
    int low = kGCRangeEmptyLowest;
    for (int g = 0; g <= 2; ++g)
        low = std::min(low, g_GCGenerations[g].lowest);
    std::vector<int> before;
    for (KXObjectBase* o : survivors)
        before.push_back(o->tableIndex);
    ASSERT_TRUE(std::is_sorted(before.begin(), before.end()));
    ASSERT_GT(before.front(), low) << "garbage below the first survivor";

    GC_Collect(2);
    for (size_t k = 0; k < survivors.size(); ++k) {
        EXPECT_EQ(survivors[k]->generation, 1);
        EXPECT_EQ(survivors[k]->tableIndex, low + static_cast<int>(k)) << k;
        // Moving an object changes both its own tableIndex and the table's entry, and the two must
        // agree.
        EXPECT_EQ(g_GCObjectTable.At(survivors[k]->tableIndex), survivors[k]);
    }
    EXPECT_EQ(g_GCGenerations[1].lowest, low);
    EXPECT_EQ(g_GCGenerations[1].highest, low + static_cast<int>(survivors.size()) - 1);
    EXPECT_EQ(g_GCGenerations[0].highest, -1);
    EXPECT_TRUE(g_GCGenerations[1].Remembers(survivors[0])) << "remembered sets move with the promotion";
    EXPECT_FALSE(g_GCGenerations[0].Remembers(survivors[0]));
    EXPECT_EQ(global->generation, 4);
}

// Pins a listed departure: the global object as the holder, not none.
TEST_F(GC, BarrierFallsBackToTheGlobalObjectWithAnEmptyOwnerStack) {
    // The fallback applies only with an empty owner stack; a leftover entry would be taken as the
    // container instead.
    ASSERT_EQ(GC_RootStackTop(), nullptr);
    KXObjectBase* young = NewStruct();
    RValue source = ObjectValue(young);
    RValue copy;
    RValue_InitUnset(&copy);
    copy.CopyFrom(&source); // a generic copy that names no container
    EXPECT_EQ(GC_BarrierContainer(), global);
    EXPECT_TRUE(g_GCGenerations[0].Remembers(young));
    EXPECT_TRUE(g_GCGenerations[3].Remembers(global));
}

TEST_F(GC, OwnerStackNamesContainersAndPopsNeverBelowEmpty) {
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    EXPECT_EQ(GC_PushRoot(a), a);
    GC_PushRoot(b);
    EXPECT_EQ(GC_RootStackTop(), b);
    GC_PopRoots(1);
    EXPECT_EQ(GC_RootStackTop(), a);
    // Asks for five with one entry left: the surplus is ignored and the stack ends up empty.
    GC_PopRoots(5);
    EXPECT_EQ(GC_RootStackTop(), nullptr);
    GC_SetEnabled(false);
    GC_PushRoot(a);
    EXPECT_EQ(GC_RootStackTop(), nullptr) << "no-op while the collector is disabled";
    GC_SetEnabled(true);
}

TEST_F(GC, ArrayElementsAndContainerKeepObjectsAlive) {
    // Needs both hook-ups: SetGlobal names the container that ObjectContainer_Add fills, and the
    // member on the global object makes that container reachable.
    auto* container = new GCObjectContainer();
    ObjectContainer_SetGlobal(container);
    global->AddObject("ObjectContainer", container, 0);
    KXObjectBase* held = NewStruct();
    ObjectContainer_Add(held);

    RefDynamicArrayOfRValue* array = RefArray_Create();
    ASSERT_TRUE(array->Grow(3));
    KXObjectBase* element = NewStruct();
    // Assigning to a bare element names no container, so the array is pushed as owner for that
    // time. Without it the barrier would take the global object as the holder.
    GC_PushRoot(array);
    RValue v = ObjectValue(element);
    array->ElementAt(2)->Assign(&v);
    GC_PopRoots(1);
    RValue arrayValue;
    arrayValue.kind = static_cast<uint32_t>(RValueKind::Array);
    arrayValue.flags = 0;
    arrayValue.array = array;
    Store(global, 5, arrayValue);
    // Gives up the local reference, leaving key 5 of the global object as the array's holder, so
    // that clearing the key later is enough to free it.
    arrayValue.Free();

    GC_CollectAll();
    EXPECT_TRUE(Registered(held));
    EXPECT_TRUE(Registered(array));
    EXPECT_TRUE(Registered(element));

    ObjectContainer_Remove(held);
    Store(global, 5, ObjectValue(nullptr));
    GC_CollectAll();
    EXPECT_FALSE(InTable(held));
    EXPECT_FALSE(InTable(array));
    EXPECT_FALSE(InTable(element));
}

TEST_F(GC, ExtraRootsCountOnlyWhileARoomRuns) {
    CRoom room;
    KXObjectBase* helper = NewStruct();
    GC_SetExtraRoot(1, helper);
    Run_SetCurrentRoom(&room);
    GC_Collect(0);
    EXPECT_TRUE(Registered(helper));
    // The extra root stays set; only the room goes. This also drops the pointer to `room`, a local
    // that ends with the test.
    Run_SetCurrentRoom(nullptr);
    GC_Collect(0);
    EXPECT_FALSE(InTable(helper));
}

TEST_F(GC, SweepReportsAnObjectInTheWrongSlotAndFreesTheSlotItHolds) {
    LogCapture capture;
    KXObjectBase* dead = NewStruct();
    const int actual = dead->tableIndex;
    // Makes the object claim slot 999 while the table still has it at `actual`. The sweep goes by
    // the slot where it found the object, so that is the one to be emptied.
    dead->tableIndex = 999;
    GC_Collect(0);
    EXPECT_NE(g_log.find("Entry in wrong slot - entry = 999, actual = " + std::to_string(actual) + "\n"),
              std::string::npos)
        << g_log;
    EXPECT_EQ(g_GCObjectTable.At(actual), nullptr);
}

TEST_F(GC, DeferredReleasesHappenOnTheMainThreadInOrder) {
    ReusePolicyScope reuse;
    LogCapture capture;
    GCDeferredFreeList& list = g_GC.deferred;
    RefCountedString* text = RefCountedString_Create("kept by two");
    // The second reference keeps the text alive through the deferred release, which takes the
    // count from 2 to 1, so it can still be read afterwards.
    text->AddRef();
    RValue* stringSlot = RValuePool_Alloc();
    stringSlot->kind = static_cast<uint32_t>(RValueKind::String);
    stringSlot->flags = 0;
    stringSlot->str = text;
    list.Add(stringSlot, true);

    RefDynamicArrayOfRValue* array = RefArray_Create();
    array->IncRef();
    RValue arrayCopy;
    arrayCopy.kind = static_cast<uint32_t>(RValueKind::Array);
    arrayCopy.flags = 0;
    arrayCopy.array = array;
    // The list takes over the local's reference and drops it later, which is why arrayCopy is not
    // freed here.
    list.AddValue(&arrayCopy);

    RValue* realSlot = RValuePool_Alloc();
    realSlot->kind = static_cast<uint32_t>(RValueKind::Real);
    realSlot->real = 1.0;
    // A real holds nothing to release, so the list reports it as invalid. Without the release flag
    // the slot stays with the test, which frees it at the end.
    list.Add(realSlot, false);
    list.AddArray(nullptr);

    GC_ProcessDeferred();
    EXPECT_EQ(text->RefCount(), 1);
    EXPECT_EQ(array->refcount, 1);
    EXPECT_EQ(stringSlot->Kind(), RValueKind::Unset);
    // This allocation takes the slot out of the pool again, so the test owns it once more and has
    // to free it below.
    EXPECT_EQ(RValuePool_Alloc(), stringSlot) << "a slot with the release flag returns to the pool";
    EXPECT_NE(g_log.find("Invalid rval found in decref list\n"), std::string::npos);
    EXPECT_NE(g_log.find("NULL array found in free list\n"), std::string::npos);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.valueCount, 0);
    EXPECT_EQ(list.arrayCount, 0);
    RValuePool_Free(stringSlot);
    RValuePool_Free(realSlot);
    text->Release();
}

TEST_F(GC, DisposeObjectPutsPlainStructsOnTheFreeCache) {
    ReusePolicyScope reuse;
    KXObjectBase* s = NewStruct();
    s->AddReal("x", 1.0, 0);
    // Unlinking comes before disposal. The struct carries a variable on purpose: having members
    // does not keep it off the free cache.
    GC_UnlinkObject(s);
    GC_DisposeObject(s, true);
    EXPECT_FALSE(InTable(s));
    EXPECT_EQ(s->tableIndex, -1);
    EXPECT_EQ(KXObjectBase_FreeCacheHead(kObjectKindStruct), s);
    EXPECT_EQ(NewStruct(), s) << "the next struct reuses it";
}
