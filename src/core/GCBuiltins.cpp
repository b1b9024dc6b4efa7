/*
 * Lets scripts steer the garbage collector and read its figures, through six built-in functions
 * listed in a table by script name. The setters read their argument with ArgBool or ArgInt64,
 * which accept several value kinds and fall back to false or 0, and hand it to the collector. The
 * getters write straight into the result without releasing what it held. Nothing is stored here:
 * the settings and figures belong to the collector, and the statistics call gathers them into a
 * new struct, walking the object table to count objects by generation.
 */
#include "core/GCBuiltins.h"

#include "core/Array.h"
#include "core/GCState.h"
#include "core/ObjectLibrary.h"
#include "core/RefCountedString.h"
#include "core/RuntimeError.h"

#include <cstdlib>

const GCBuiltinEntry kGCBuiltins[6] = {
    {"gc_collect", F_GCCollect, 0},
    {"gc_enable", F_GCEnable, 1},
    {"gc_is_enabled", F_GCIsEnabled, 0},
    {"gc_get_stats", F_GCGetStats, 0},
    {"gc_target_frame_time", F_GCTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 1},
};

namespace {

// Until the argument readers of the built-in layer exist: the numeric and
// boolean readings they give, the kinds they refuse reported the same way.
const char* KindName(const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
        return "number";
    case RValueKind::String:
        return "string";
    case RValueKind::Array:
        return "array";
    case RValueKind::Pointer:
        return "ptr";
    case RValueKind::Vec3:
        return "vec3";
    case RValueKind::Undefined:
        return "undefined";
    case RValueKind::Object:
        // A function object is named "method"; any other object, and an object value holding null,
        // is named "struct".
        return value->obj && value->obj->objectKind == kObjectKindScriptRef ? "method" : "struct";
    case RValueKind::Int32:
        return "int32";
    case RValueKind::Vec4:
        return "vec4";
    case RValueKind::Matrix:
        return "vec44";
    case RValueKind::Int64:
        return "int64";
    case RValueKind::Accessor:
        return "accessor";
    case RValueKind::Null:
        return "null";
    case RValueKind::Bool:
        return "bool";
    case RValueKind::Iterator:
        return "iterator";
    default:
        return "unknown";
    }
}

// Looks at the first character only: "12abc" passes, while "-5", " 5" and an empty or missing text
// don't.
bool NumericText(const RValue* value) {
    const char* text = value->str ? value->str->Text() : nullptr;
    return text && *text >= '0' && *text <= '9';
}

// A missing argument gives false without a report, so gc_enable() with no argument turns automatic
// collection off. Undefined is also silently false; a string or an array is reported and then read
// as false.
bool ArgBool(const char* builtin, int argc, RValue* args, int index) {
    if (index >= argc || !args) return false;
    const RValue* value = &args[index];
    switch (value->Kind()) {
    case RValueKind::Real:
        // A real has to be above one half: 0.5 is false and 0.6 is true. Negative numbers are
        // false here and in the integer cases below.
        return value->real > 0.5;
    case RValueKind::Bool:
        return value->real != 0.0;
    case RValueKind::Int32:
        return value->i32 > 0;
    case RValueKind::Int64:
        return value->i64 > 0;
    case RValueKind::Object:
        return value->obj != nullptr;
    case RValueKind::Undefined:
        return false;
    default:
        Error_Report("%s argument %d incorrect type (%s) expecting a Boolean (KXGB)", builtin, index + 1,
                     KindName(value));
        return false;
    }
}

// A missing argument gives 0 without a report; kinds that can't be read as a number are reported
// and give 0 too. Reals lose their fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
int64_t ArgInt64(const char* builtin, int argc, RValue* args, int index) {
    if (index >= argc || !args) return 0;
    const RValue* value = &args[index];
    switch (value->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool: {
        const double d = value->real;
        // Out of range or NaN: no defined truncation, give 0.
        if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
        return static_cast<int64_t>(d);
    }
    case RValueKind::Int32:
        return value->i32;
    case RValueKind::Int64:
        return value->i64;
    case RValueKind::String:
        // Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "12abc" gives
        // 12.
        if (NumericText(value)) return std::strtoll(value->str->Text(), nullptr, 0);
        break;
    default:
        break;
    }
    Error_Report("%s argument %d incorrect type (%s) expecting a Number", builtin, index + 1,
                 KindName(value));
    return 0;
}

// Overwrites the value without releasing the old one, so use it only on a slot that owns nothing,
// such as a fresh result or a newly grown array element.
void SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

// Without the configurable bit, JS_Object_Delete would refuse to remove these entries.
constexpr uint32_t kStatFlags = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;

} // namespace

void F_GCCollect(RValue* /*result*/, CInstance*, CInstance*, int, RValue*) {
    GC_RequestCollection();
}

void F_GCEnable(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    GC_SetAutomatic(ArgBool("gc_enable", argc, args, 0));
}

void F_GCIsEnabled(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, GC_IsAutomatic() ? 1.0 : 0.0);
}

void F_GCTargetFrameTime(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    GC_SetStepBudget(ArgInt64("gc_target_frame_time", argc, args, 0));
}

void F_GCGetTargetFrameTime(RValue* result, CInstance*, CInstance*, int, RValue*) {
    result->kind = static_cast<uint32_t>(RValueKind::Int64);
    result->flags = 0;
    // Passed on as an int64, so a large budget isn't rounded as it would be in a real.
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
    // The index check also guards the reads of g_GCGenerations below. While a step is unfinished,
    // the three figures that depend on it are given as 0.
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
    // Stops as soon as all live objects have been met: with three of them in slots 0, 4 and 9 the
    // walk ends after slot 9, whatever the capacity. An object with a generation out of range
    // counts as met but enters no total.
    for (int i = 0; i < g_GCObjectTable.capacity && met < g_GCObjectTable.liveCount; ++i) {
        KXObjectBase* object = g_GCObjectTable.objects[i];
        if (!object) continue;
        ++met;
        if (object->generation >= 0 && object->generation < kGCGenerationCount)
            perGeneration[object->generation] += 1;
    }
    RefDynamicArrayOfRValue* counts = RefArray_Create();
    if (!counts) return;
    // If the array can't grow, it is still added to the struct, with no counts filled in.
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
