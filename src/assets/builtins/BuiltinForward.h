#pragma once
// Built-in rows whose routines an area above installs: the row answers its
// default result first, so a routine not installed leaves it.

#include "core/code/BuiltinFunction.h"
#include "core/value/RValue.h"

inline void Builtin_Forward(BuiltinRoutine routine, double fallback, RValue* result, CInstance* self,
                            CInstance* other, int argc, RValue* args) {
    RValue_AssignReal(result, fallback);
    if (routine) routine(result, self, other, argc, args);
}
