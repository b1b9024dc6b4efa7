// The random built-ins over the one WELL512a generator of the core, so a
// seed gives the same sequence on every run and platform.
#include "script/builtins/MathBuiltins.h"

#include "core/base/Random.h"
#include "core/base/Timing.h"
#include "core/code/ArgumentReaders.h"
#include "script/builtins/MathDirect.h"

#include <cstdint>

void F_Random(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Math_Random(Arg_GetReal(args, argc, 0)));
}

// The bounds may come in either order, since Math_RandomRange sorts them: (10, 2) draws from 2 up
// to but not including 10.
void F_RandomRange(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double a = Arg_GetReal(args, argc, 0);
    const double b = Arg_GetReal(args, argc, 1);
    Builtin_SetReal(result, Math_RandomRange(a, b));
}

// The upper bound is included: an argument of 5 gives a span of 6 and so a result from 0 to 5.
void F_IRandom(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, Math_IRandom(Arg_GetInt64(args, argc, 0)));
}

void F_IRandomRange(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int64_t a = Arg_GetInt64(args, argc, 0);
    const int64_t b = Arg_GetInt64(args, argc, 1);
    Builtin_SetReal(result, Math_IRandomRange(a, b));
}

void F_RandomSetSeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Random_SetSeed(Arg_GetUInt32(args, argc, 0));
    Builtin_SetReal(result, 0);
}

void F_RandomGetSeed(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetReal(result, static_cast<double>(Random_GetSeed()));
}

// Folds a 64-bit time sum into 32 bits, wrapping on overflow. For t = 0x0000000100020003, lo + hi
// is 0x00020004 and lo with its halves swapped is 0x00030002, so the seed is 0x00010006.
void F_Randomize(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const uint64_t t = static_cast<uint64_t>(Timing_Time()) + static_cast<uint64_t>(Timing_StartCounter());
    const uint32_t lo = static_cast<uint32_t>(t);
    const uint32_t hi = static_cast<uint32_t>(t >> 32);
    const uint32_t seed = (lo + hi) ^ ((lo << 16) | (lo >> 16));
    Random_SetSeed(seed);
    // The seed is returned so that a script can keep it and replay the sequence; a double holds
    // any 32-bit value exactly.
    Builtin_SetReal(result, static_cast<double>(seed));
}
