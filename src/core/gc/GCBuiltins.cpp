/*
 * Lets scripts steer and watch the collector. The calls that change something hand their argument
 * to the collector's GC_ functions and leave result untouched, while the queries write a real, an
 * Int64 or a new struct into it. The statistics come straight from the collector's shared state:
 * the figures of its last collection, and a count of objects per generation made by walking the
 * object table on each call.
 */
#include "core/gc/GCBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/gc/GCState.h"
#include "core/object/Array.h"
#include "core/services/ObjectLibrary.h"

const BuiltinRow kGCBuiltins[6] = {
    {"gc_collect", F_GCCollect, 0},
    {"gc_enable", F_GCEnable, 1},
    {"gc_is_enabled", F_GCIsEnabled, 0},
    {"gc_get_stats", F_GCGetStats, 0},
    {"gc_target_frame_time", F_GCTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 1, 0, 1},
};

namespace {

// Overwrites the value without releasing it, so the target must hold nothing that needs a release.
void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

constexpr uint32_t kStatFlags = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;

} // namespace

void F_GCCollect(RValue* /*result*/, CInstance*, CInstance*, int, RValue*) {
    GC_RequestCollection();
}

void F_GCEnable(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    GC_SetAutomatic(Arg_GetBool(args, argc, 0));
}

void F_GCIsEnabled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, GC_IsAutomatic() ? 1.0 : 0.0);
}

void F_GCTargetFrameTime(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    // GC_SetStepBudget turns a negative budget into 0.
    GC_SetStepBudget(Arg_GetInt64(args, argc, 0));
}

void F_GCGetTargetFrameTime(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Stays an Int64, as a real would lose digits above 2^53.
    result->kind = static_cast<uint32_t>(RValueKind::Int64);
    result->flags = 0;
    result->i64 = GC_StepBudget();
}

void F_GCGetStats(RValue* result, CInstance*, CInstance*, int, RValue*) {
    KXObjectBase* stats = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->flags = 0;
    result->obj = stats;
    if (!stats) return;
    JS_InitObjectPrototype(result);

    const int last = g_GC.lastGenerationCollected;
    // Guards the index into g_GCGenerations as well as the figures. With last at -1, or while a
    // step is unfinished, the three figures taken from there are 0, yet generation_collected still
    // reports last as it stands.
    const bool known = last >= 0 && last < kGCGenerationCount && g_GC.stepFinished;
    stats->AddReal("objects_touched", known ? g_GCGenerations[last].markedLast : 0.0, kStatFlags);
    stats->AddReal("objects_collected", known ? g_GCGenerations[last].freedLast : 0.0, kStatFlags);
    stats->AddReal("traversal_time", known ? double(g_GCGenerations[last].time) : 0.0, kStatFlags);
    stats->AddReal("collection_time", double(g_GC.lastWorkTime.load(std::memory_order_relaxed)), kStatFlags);
    stats->AddReal("gc_frame", g_GC.collectionCounter, kStatFlags);
    stats->AddReal("generation_collected", last, kStatFlags);
    stats->AddReal("num_generations", kGCGenerationCount, kStatFlags);

    double perGeneration[kGCGenerationCount] = {};
    int met = 0;
    // The table can have empty slots, so the walk ends once it has met every live object. With 3
    // objects at indices 0, 5 and 9 it stops after index 9, whatever the capacity.
    for (int i = 0; i < g_GCObjectTable.capacity && met < g_GCObjectTable.liveCount; ++i) {
        KXObjectBase* object = g_GCObjectTable.objects[i];
        if (!object) continue;
        ++met;
        const int generation = GC_Generation(object);
        // An object with a generation outside the range counts as met but appears in no total, so
        // the totals can add up to less than liveCount.
        if (generation >= 0 && generation < kGCGenerationCount) perGeneration[generation] += 1;
    }
    RefDynamicArrayOfRValue* counts = RefArray_Create();
    if (!counts) return;
    // If the array cannot grow, the member is still added, without these counts.
    if (counts->Grow(kGCGenerationCount)) {
        for (int g = 0; g < kGCGenerationCount; ++g)
            SetReal(counts->ElementAt(g), perGeneration[g]);
    }
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Array);
    value.flags = 0;
    value.array = counts;
    stats->AddRValue("num_objects_in_generation", &value, kStatFlags);
    value.Free(); // the struct holds the array now
}
