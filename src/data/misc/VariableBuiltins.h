#pragma once
// The variable_* built-ins: variables read, written, tested, listed, counted
// and removed by name, on the global object, an instance or a struct. The
// instance and struct families share one function per pair.

#include "core/code/BuiltinFunction.h"

#define VARIABLE_BUILTIN(name)                                                                               \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
VARIABLE_BUILTIN(F_VariableGlobalExists);
VARIABLE_BUILTIN(F_VariableGlobalGet);
VARIABLE_BUILTIN(F_VariableGlobalSet);
VARIABLE_BUILTIN(F_VariableInstanceExists); // also variable_struct_exists
VARIABLE_BUILTIN(F_VariableInstanceGet);    // also variable_struct_get
VARIABLE_BUILTIN(F_VariableInstanceSet);    // also variable_struct_set
VARIABLE_BUILTIN(F_VariableInstanceGetNames);
VARIABLE_BUILTIN(F_VariableInstanceNamesCount);
VARIABLE_BUILTIN(F_VariableStructSetPre);
VARIABLE_BUILTIN(F_VariableStructSetPost);
VARIABLE_BUILTIN(F_VariableStructRemove);
#undef VARIABLE_BUILTIN
