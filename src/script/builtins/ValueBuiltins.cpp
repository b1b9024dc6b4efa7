// Aggregates over any number of arguments, clamp and lerp, and the
// conversions to real, bool, string, int64 and pointer.
#include "script/builtins/MathBuiltins.h"

#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueText.h"
#include "script/builtins/MathDirect.h"
#include "script/text/ScriptString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A copy of the argument with the smallest (wantMax: largest) real value;
// strict comparison, so the earliest of equal values wins.
void Extreme(RValue* result, int argc, RValue* args, bool wantMax) {
    if (argc <= 0) return Builtin_SetReal(result, 0);
    int best = 0;
    double bestValue = Arg_GetReal(args, argc, 0);
    for (int i = 1; i < argc; ++i) {
        const double v = Arg_GetReal(args, argc, i);
        // A comparison with NaN is false either way, so a NaN in first place stays the winner
        // while a later one is passed over: min(NaN, 1) answers NaN, min(1, NaN) answers 1.
        if (wantMax ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    // Assigns the winning argument, not bestValue, so the answer keeps its original kind.
    result->Assign(&args[best]);
}

} // namespace

void F_Min(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Extreme(result, argc, args, false);
}
void F_Max(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Extreme(result, argc, args, true);
}

void F_Mean(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) return Builtin_SetReal(result, 0);
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += Arg_GetReal(args, argc, i);
    Builtin_SetReal(result, sum / argc);
}

// With an even count this answers the upper of the two middle values, not their average: 4, 1, 3,
// 2 sorts to 1, 2, 3, 4 and index 4 / 2 picks 3. NaNs sort last and still count towards the
// middle.
void F_Median(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) return Builtin_SetReal(result, 0);
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        values[static_cast<size_t>(i)] = Arg_GetReal(args, argc, i);
    // A strict order even with NaNs (placed last), so the sort stays in bounds.
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    });
    Builtin_SetReal(result, values[static_cast<size_t>(argc / 2)]);
}

void F_Choose(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) return Builtin_SetReal(result, 0);
    // Holds pointers into args, not copies, since Math_Choose takes an array of pointers; they are
    // good only for this call.
    std::vector<RValue*> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        values[static_cast<size_t>(i)] = &args[i];
    Math_Choose(result, argc, values.data());
}

void F_Clamp(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double v = Arg_GetReal(args, argc, 0);
    const double lo = Arg_GetReal(args, argc, 1);
    const double hi = Arg_GetReal(args, argc, 2);
    // The upper bound is applied last and so wins if the bounds are crossed: clamp(5, 10, 3) rises
    // to 10 and then drops to 3.
    Builtin_SetReal(result, std::min(std::max(v, lo), hi));
}

void F_Lerp(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double a = Arg_GetReal(args, argc, 0);
    const double b = Arg_GetReal(args, argc, 1);
    const double t = Arg_GetReal(args, argc, 2);
    // t is not limited to 0..1, so values outside extrapolate: from 10 to 20 with t 1.5 gives 25.
    Builtin_SetReal(result, a + t * (b - a));
}

void F_Real(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = Builtin_ArgumentOrUnset(args, argc, 0);
    if (value->Kind() == RValueKind::Real) {
        result->Assign(value);
        return;
    }
    Builtin_SetReal(result, RValue_ToReal(value));
}

// The conversion is finished before result is written. A bool keeps its truth value in the real
// field, as 1.0 or 0.0.
void F_Bool(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const bool b = RValue_ToBool(Builtin_ArgumentOrUnset(args, argc, 0));
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = b ? 1.0 : 0.0;
}

void F_Int64(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int64_t n = RValue_ToInt64(Builtin_ArgumentOrUnset(args, argc, 0));
    result->kind = static_cast<uint32_t>(RValueKind::Int64);
    result->flags = 0;
    result->i64 = n;
}

void F_Ptr(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const intptr_t p = RValue_ToPointer(Builtin_ArgumentOrUnset(args, argc, 0));
    result->kind = static_cast<uint32_t>(RValueKind::Pointer);
    result->flags = 0;
    // Clears all 64 bits first, so that a pointer narrower than that leaves no old bits in the
    // rest.
    result->i64 = 0;
    result->ptr = reinterpret_cast<void*>(p);
}

void F_String(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The buffer starts at 256 bytes and grows while the text is appended.
    size_t capacity = 256;
    char* base = static_cast<char*>(MM_ALLOC(capacity, false));
    char* position = base;
    // Starting as an empty text keeps the strlen below valid even if nothing is appended.
    if (base) *base = 0;
    struct Release {
        // A reference, because the append may move the text to a new block: the destructor must
        // free the block base points to at the end, and it does so on an exception too.
        char*& block;
        ~Release() { MM_FREE(block); }
    } release{base};
    RValue_AppendText(base, position, capacity, Builtin_ArgumentOrUnset(args, argc, 0));
    const char* text = base ? base : "";
    ScriptString_SetBytes(result, text, std::strlen(text));
}
