// When collections run and how large: the policy after each cycle, forced
// and requested collections, and the gc_* built-ins.
#include "core/support/GCTestSupport.h"

#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GCBuiltins.h"
#include "core/object/Array.h"

#include <vector>

using namespace gctest;

namespace {

// Turns the collector's thread off for these tests, so a step's work is done when GC_Collect
// returns and its results can be checked at once.
class GCPolicy : public GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        GC_SetThreadEnabled(false);
    }
    // count new structs, each held by the global object.
    void AddLive(int count) {
        for (int i = 0; i < count; ++i)
            StoreObject(global, nextId++, NewStruct());
    }
    // Goes up with every stored struct. Reusing an id would overwrite an earlier reference and
    // turn a struct meant to live into garbage.
    int nextId = 1;
};

RValue Real(double d) {
    RValue v;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    v.flags = 0;
    v.real = d;
    return v;
}

// Reads a numeric member of a stats struct. A missing member gives -12345, which cannot be
// confused with a real zero.
double Member(KXObjectBase* object, const char* name) {
    RValue* slot = object->FindSlot(Code_Variable_Find(name));
    if (!slot) return -12345.0;
    EXPECT_EQ(slot->Kind(), RValueKind::Real) << name;
    return slot->real;
}

} // namespace

TEST_F(GCPolicy, PlannedSizeClimbsWithGrowingSurvivorsAndStaysAtThree) {
    GC_SetStepBudget(1000000000); // every step finishes its cycle
    AddLive(250);
    GC_Collect(3); // gives generation 3 its reference point
    EXPECT_EQ(g_GC.plannedSize, 0) << "a first collection has growth 1";
    std::vector<int> planned;
    int total = 250;
    // The live count goes from 250 to 750, 2250, 6750, 20250 and 60750. The plan rises by one
    // after each of the first three rounds and then stays at 3.
    for (int round = 0; round < 5; ++round) {
        AddLive(total * 2); // survivors triple every round
        total *= 3;
        GC_Collect(-1);
        // The next size is planned when a cycle ends, so reading it during a cycle would give the
        // old plan.
        ASSERT_FALSE(g_GC.cycleInProgress);
        planned.push_back(g_GC.plannedSize);
    }
    EXPECT_EQ(planned, (std::vector<int>{1, 2, 3, 3, 3}));
    EXPECT_EQ(g_GC.lastGenerationCollected, 3);
}

TEST_F(GCPolicy, SmallQuickCollectionKeepsThePlannedSizeAtZero) {
    FakeClock stopped(0); // the collection takes no time at all
    stopped.Install();
    AddLive(50);
    GC_Collect(-1);
    EXPECT_EQ(g_GC.lastGenerationCollected, 0);
    EXPECT_EQ(g_GC.plannedSize, 0);
    EXPECT_EQ(g_GC.collectionCounter, 1);
}

TEST_F(GCPolicy, ForcedCollectionCoversGenerationsUpToN) {
    // Allocating straight into generation 2 saves the collections an object would otherwise have
    // to survive to get there.
    GC_SetCurrentAllocGeneration(2);
    KXObjectBase* old = NewStruct();
    GC_SetCurrentAllocGeneration(0);
    // Covers generations 0 and 1 only, so the unreferenced struct in generation 2 stays until the
    // next call includes its generation.
    GC_Collect(1);
    EXPECT_TRUE(Registered(old));
    GC_Collect(2);
    EXPECT_FALSE(InTable(old));
}

TEST_F(GCPolicy, WithAutomaticCollectionOffAStepDoesNothingAndStatsReportZeros) {
    RValue off = Real(0.0);
    RValue result;
    F_GCEnable(&result, nullptr, nullptr, 1, &off);
    F_GCIsEnabled(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_EQ(result.real, 0.0);

    KXObjectBase* garbage = NewStruct();
    // Remembered because a step that does nothing must not count as a collection either.
    const int counter = g_GC.collectionCounter;
    GC_Collect(-1);
    EXPECT_FALSE(g_GC.cycleInProgress);
    EXPECT_FALSE(g_GC.stepFinished);
    EXPECT_EQ(g_GC.collectionCounter, counter);
    EXPECT_TRUE(Registered(garbage));

    // The struct is still returned with all its members while collection is off; the numbers in it
    // are zero.
    F_GCGetStats(&result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(result.Kind(), RValueKind::Object);
    EXPECT_EQ(Member(result.obj, "objects_touched"), 0.0);
    EXPECT_EQ(Member(result.obj, "objects_collected"), 0.0);
    EXPECT_EQ(Member(result.obj, "traversal_time"), 0.0);
}

TEST_F(GCPolicy, GcCollectForcesACompleteCollectionOfGenerationsZeroToThreeEvenWhenOff) {
    RValue off = Real(0.0);
    RValue result;
    F_GCEnable(&result, nullptr, nullptr, 1, &off);
    // One piece of garbage goes into generation 3 and, further down, one into generation 0, so
    // both ends of the requested range are checked.
    GC_SetCurrentAllocGeneration(3);
    KXObjectBase* oldGarbage = NewStruct();
    GC_SetCurrentAllocGeneration(0);
    // Enough live objects that, with the budget of 0 set below, an ordinary step would leave its
    // cycle unfinished.
    for (int i = 0; i < 500; ++i)
        StoreObject(global, 1 + i, NewStruct());
    KXObjectBase* youngGarbage = NewStruct();

    FakeClock clock; // with a tiny budget, only a non-incremental step finishes at once
    clock.Install();
    GC_SetStepBudget(0);
    // This call only records the request by planning size 3; the collection itself happens in the
    // next step.
    F_GCCollect(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_GC.plannedSize, 3);
    GC_Collect(-1);
    EXPECT_FALSE(g_GC.cycleInProgress);
    EXPECT_TRUE(g_GC.stepFinished);
    EXPECT_EQ(g_GC.lastGenerationCollected, 3);
    EXPECT_FALSE(InTable(oldGarbage));
    EXPECT_FALSE(InTable(youngGarbage));
    // The request is used up: the next step does nothing again.
    KXObjectBase* later = NewStruct();
    GC_Collect(-1);
    EXPECT_FALSE(g_GC.stepFinished);
    EXPECT_TRUE(Registered(later));
}

TEST_F(GCPolicy, RequestAbandonsAnIncrementalCycleInProgress) {
    for (int i = 0; i < 500; ++i)
        StoreObject(global, 1 + i, NewStruct());
    FakeClock clock;
    clock.Install();
    GC_SetStepBudget(0);
    GC_Collect(-1);
    // Without a cycle left half done there would be nothing to abandon, and the rest would prove
    // nothing.
    ASSERT_TRUE(g_GC.cycleInProgress);
    const int epoch = g_GC.epoch;
    // Created after the first cycle began. It is gone at the end because the replacing cycle
    // starts over and covers generations 0 to 3.
    KXObjectBase* garbage = NewStruct();
    GC_RequestCollection();
    GC_Collect(-1);
    EXPECT_FALSE(g_GC.cycleInProgress);
    EXPECT_EQ(g_GC.epoch, epoch + 1) << "a new cycle replaced the abandoned one";
    EXPECT_EQ(g_GC.lastGenerationCollected, 3);
    EXPECT_FALSE(InTable(garbage));
}

TEST_F(GCPolicy, StatsDescribeTheCycleThatEndedInThisStep) {
    // Objects that earlier tests of this process keep alive stay in their
    // generations; the counts below are relative to them.
    double baseline[kGCGenerationCount] = {};
    // Counts the table's objects by generation before the test adds its own; empty slots are null
    // and skipped.
    for (int i = 0; i < g_GCObjectTable.capacity; ++i)
        if (KXObjectBase* o = g_GCObjectTable.objects[i]) baseline[o->generation] += 1.0;
    std::vector<KXObjectBase*> live;
    for (int i = 0; i < 7; ++i) {
        live.push_back(NewStruct());
        StoreObject(global, 1 + i, live.back());
    }
    // Nothing refers to these three, which makes them the objects_collected count below.
    for (int i = 0; i < 3; ++i)
        NewStruct();
    GC_Collect(0);

    RValue result;
    F_GCGetStats(&result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(result.Kind(), RValueKind::Object);
    KXObjectBase* stats = result.obj;
    EXPECT_EQ(Member(stats, "objects_touched"), 7.0); // the remembered young objects
    EXPECT_EQ(Member(stats, "objects_collected"), 3.0);
    EXPECT_GE(Member(stats, "traversal_time"), 0.0);
    EXPECT_GE(Member(stats, "collection_time"), 0.0);
    EXPECT_EQ(Member(stats, "gc_frame"), 1.0);
    EXPECT_EQ(Member(stats, "generation_collected"), 0.0);
    EXPECT_EQ(Member(stats, "num_generations"), 5.0);
    RValue* counts = stats->FindSlot(Code_Variable_Find("num_objects_in_generation"));
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(counts->Kind(), RValueKind::Array);
    ASSERT_EQ(counts->array->length, 5);
    // Seven live structs and the stats struct join generation 0; the global
    // object (generation 4) is already in the baseline.
    const double added[5] = {8.0, 0.0, 0.0, 0.0, 0.0};
    // The seven survivors are still counted in generation 0: one collection has not moved them up.
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(counts->array->ElementAt(g)->Kind(), RValueKind::Real);
        EXPECT_EQ(counts->array->ElementAt(g)->real, baseline[g] + added[g]) << g;
    }
}

TEST_F(GCPolicy, TargetFrameTimeIsReadAsAnIntegerAndNegativeBecomesZero) {
    struct Case {
        RValue argument;
        int64_t budget;
    };
    RValue int64Value;
    int64Value.kind = static_cast<uint32_t>(RValueKind::Int64);
    int64Value.flags = 0;
    // Too large for 32 bits, so a conversion that passes through an int would show.
    int64Value.i64 = 5000000000LL;
    // Fractions are cut towards zero, so 250.9 gives 250 and -0.5 gives 0, while -5 is raised to
    // 0.
    const Case cases[] = {{Real(-5.0), 0}, {Real(250.9), 250}, {int64Value, 5000000000LL}, {Real(-0.5), 0}};
    for (const Case& c : cases) {
        RValue argument = c.argument;
        RValue result;
        F_GCTargetFrameTime(&result, nullptr, nullptr, 1, &argument);
        F_GCGetTargetFrameTime(&result, nullptr, nullptr, 1, &argument);
        EXPECT_EQ(result.Kind(), RValueKind::Int64);
        EXPECT_EQ(result.i64, c.budget);
    }
}

TEST_F(GCPolicy, EnableReadsItsArgumentAsABoolean) {
    struct Case {
        RValue argument;
        double enabled;
    };
    RValue undefined;
    undefined.kind = static_cast<uint32_t>(RValueKind::Undefined);
    undefined.flags = 0;
    undefined.i64 = 0;
    // A number counts as true only above 0.5: 0.5 itself turns collection off and 0.6 turns it on.
    // Undefined counts as false.
    const Case cases[] = {{Real(1.0), 1.0}, {Real(0.5), 0.0}, {Real(0.6), 1.0}, {undefined, 0.0}};
    for (const Case& c : cases) {
        RValue argument = c.argument;
        RValue result;
        F_GCEnable(&result, nullptr, nullptr, 1, &argument);
        F_GCIsEnabled(&result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, c.enabled);
    }
    // A text is not parsed as a boolean: even "true" raises an exception.
    RValue text;
    RValue_InitUnset(&text);
    RValue_SetString(&text, "true");
    RValue result;
    EXPECT_THROW(F_GCEnable(&result, nullptr, nullptr, 1, &text), KXQVLException);
    // The value owns its string, so it is freed by hand even though the call threw.
    text.Free();
}

TEST_F(GCPolicy, CollectAllDoesNothingWhenDisabled) {
    KXObjectBase* garbage = NewStruct();
    GC_SetEnabled(false);
    // Both direct forms respect the switch, even the forced one that names the highest generation.
    // This differs from F_GCCollect, whose request is carried out while collection is off.
    GC_CollectAll();
    GC_Collect(4);
    EXPECT_TRUE(Registered(garbage));
    GC_SetEnabled(true);
    GC_CollectAll();
    EXPECT_FALSE(InTable(garbage));
}
