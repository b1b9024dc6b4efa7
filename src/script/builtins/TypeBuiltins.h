#pragma once
// Type tests, type names, method values and weak references. Type tests
// answer a real 1 or 0; a missing argument tests as unset (always 0).

#include "script/builtins/BuiltinSupport.h"

#define TYPE_BUILTIN(name)                                                                                   \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)

TYPE_BUILTIN(F_IsBool);
TYPE_BUILTIN(F_IsReal);
TYPE_BUILTIN(F_IsNumeric);
TYPE_BUILTIN(F_IsString);
TYPE_BUILTIN(F_IsArray);
TYPE_BUILTIN(F_IsUndefined);
TYPE_BUILTIN(F_IsInt32);
TYPE_BUILTIN(F_IsInt64);
TYPE_BUILTIN(F_IsPtr);
TYPE_BUILTIN(F_IsVec3);
TYPE_BUILTIN(F_IsVec4);
TYPE_BUILTIN(F_IsMatrix);
TYPE_BUILTIN(F_IsStruct);
TYPE_BUILTIN(F_KxAsm);
TYPE_BUILTIN(F_Method);
TYPE_BUILTIN(F_MethodGetIndex);
TYPE_BUILTIN(F_MethodGetSelf);
TYPE_BUILTIN(F_IsMethod);
TYPE_BUILTIN(F_IsNaN);
TYPE_BUILTIN(F_IsInfinity);
TYPE_BUILTIN(F_TypeOf);
TYPE_BUILTIN(F_InstanceOf);
TYPE_BUILTIN(F_WeakRefCreate);
TYPE_BUILTIN(F_WeakRefAlive);
TYPE_BUILTIN(F_WeakRefAnyAlive);

#undef TYPE_BUILTIN

// The function number a method value calls: script index + 100000 for a
// script body, a built-in's index (the last entry with that routine) for a
// native one; -1 when nothing matches.
int Method_GetIndex(const RValue* method);

// The type, method and instanceof built-ins (22 names) and the weak-reference
// built-ins (3 names), each in registration order.
extern const BuiltinRow kTypeBuiltins[22];
extern const BuiltinRow kWeakRefBuiltins[3];
