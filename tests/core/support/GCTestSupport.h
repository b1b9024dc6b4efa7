#pragma once
// Fixture and helpers of the collector tests: a global struct as the root
// (generation 4), writes that go through the write barrier the way runtime
// code does them, and a fake clock so time-boxed steps end deterministically.

#include "core/base/Timing.h"
#include "core/gc/GCState.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ObjectContainer.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace gctest {

inline KXObjectBase* NewStruct() {
    return KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
}

inline RValue ObjectValue(KXObjectBase* object) {
    RValue v;
    v.flags = 0;
    if (object) {
        v.kind = static_cast<uint32_t>(RValueKind::Object);
        v.obj = object;
    } else {
        v.kind = static_cast<uint32_t>(RValueKind::Undefined);
        v.i64 = 0;
    }
    return v;
}

// A generic value copy into holder's variable id, the holder named on the
// barrier-owner stack as runtime code does.
inline void Store(KXObjectBase* holder, int id, const RValue& value) {
    RValue* slot = holder->GetOrAllocSlot(id);
    ASSERT_NE(slot, nullptr);
    GC_PushRoot(holder);
    slot->Assign(&value);
    GC_PopRoots(1);
}
inline void StoreObject(KXObjectBase* holder, int id, KXObjectBase* child) {
    Store(holder, id, ObjectValue(child));
}
inline KXObjectBase* LoadObject(KXObjectBase* holder, int id) {
    RValue* slot = holder->FindSlot(id);
    return slot && slot->Kind() == RValueKind::Object ? slot->obj : nullptr;
}

// True when the table holds this pointer (never dereferences it).
inline bool InTable(const KXObjectBase* object) {
    for (int i = 0; i < g_GCObjectTable.capacity; ++i)
        if (g_GCObjectTable.objects[i] == object) return true;
    return false;
}
inline std::unordered_set<const KXObjectBase*> TableContents() {
    std::unordered_set<const KXObjectBase*> contents;
    for (int i = 0; i < g_GCObjectTable.capacity; ++i)
        if (g_GCObjectTable.objects[i]) contents.insert(g_GCObjectTable.objects[i]);
    return contents;
}
inline bool Registered(const KXObjectBase* object) {
    return object->tableIndex >= 0 && g_GCObjectTable.At(object->tableIndex) == object;
}

// A clock that moves a fixed step per reading (1 ms by default: every time
// check of a step finds its deadline passed, so a cycle spans as many steps
// as it has 32-entry chunks; 0: time stands still).
struct FakeClock {
    explicit FakeClock(int64_t stepPerReading = 1000) : step(stepPerReading) {}
    static int64_t Now(void* user) {
        auto* clock = static_cast<FakeClock*>(user);
        return clock->now += clock->step;
    }
    static void Sleep(int64_t us, void* user) { static_cast<FakeClock*>(user)->now += us; }
    int64_t now = 0;
    int64_t step;
    TimingPlatform platform{Now, Sleep, this};
    void Install() { Timing_SetPlatformForTest(&platform); }
    static void Remove() { Timing_SetPlatformForTest(nullptr); }
};

class GCFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Timing_Init();
        GC_SetEnabled(true);
        // Garbage that earlier tests of this process left behind is collected
        // first, so the count below is a baseline this test can restore.
        GC_FreeAll();
        GC_CollectAll();
        liveBefore = g_GCObjectTable.liveCount;
        GC_SetAutomatic(true);
        GC_SetThreadEnabled(true);
        GC_SetDisposeEnabled(false);
        GC_SetStepBudget(100);
        GC_Reset();
        GC_SetCurrentAllocGeneration(kGCGenerationCount - 1);
        global = NewStruct();
        GC_SetGlobalObject(global);
        GC_SetCurrentAllocGeneration(0);
    }
    void TearDown() override {
        FakeClock::Remove();
        GC_StopThread();
        for (int i = 0; i < kGCExtraRootCount; ++i)
            GC_SetExtraRoot(i, nullptr);
        GC_FreeAll();
        GC_CollectAll();
        GC_Reset();
        KXObjectBase_FreeCache();
        EXPECT_EQ(g_GCObjectTable.liveCount, liveBefore) << "objects left registered after shutdown";
    }

    // Steps until the cycle in progress (or the one this starts) has ended.
    int CollectUntilCycleEnds(int n = -1, int limit = 1000000) {
        int steps = 0;
        do {
            GC_Collect(n);
            ++steps;
        } while (g_GC.cycleInProgress && steps < limit);
        return steps;
    }

    KXObjectBase* global = nullptr;
    int liveBefore = 0;
};

} // namespace gctest
