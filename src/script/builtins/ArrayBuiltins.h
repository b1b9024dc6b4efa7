#pragma once
// The array built-ins: length, element access (also the nested forms that
// compiled code uses for arrays of arrays), comparison, creation, copying,
// resizing, stack and list edits, sorting and the array-owner switch.

#include "script/builtins/BuiltinSupport.h"

#define ARRAY_BUILTIN(name)                                                                                  \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)

ARRAY_BUILTIN(F_ArrayLength);
ARRAY_BUILTIN(F_ArrayLength2D);
ARRAY_BUILTIN(F_ArrayHeight2D);
ARRAY_BUILTIN(F_ArrayGet);
ARRAY_BUILTIN(F_ArraySet);
ARRAY_BUILTIN(F_ArraySetPre);
ARRAY_BUILTIN(F_ArraySetPost);
ARRAY_BUILTIN(F_ArrayGet2D);
ARRAY_BUILTIN(F_ArraySet2D);
ARRAY_BUILTIN(F_ArraySet2DPre);
ARRAY_BUILTIN(F_ArraySet2DPost);
ARRAY_BUILTIN(F_ArrayEquals);
ARRAY_BUILTIN(F_ArrayCreate);
ARRAY_BUILTIN(F_ArrayCopy);
ARRAY_BUILTIN(F_ArrayResize);
ARRAY_BUILTIN(F_ArrayPush);
ARRAY_BUILTIN(F_ArrayPop);
ARRAY_BUILTIN(F_ArrayInsert);
ARRAY_BUILTIN(F_ArrayDelete);
ARRAY_BUILTIN(F_ArraySort);
ARRAY_BUILTIN(F_ArraySetOwner);

#undef ARRAY_BUILTIN

// The 22 array built-ins in registration order.
extern const BuiltinRow kArrayBuiltins[22];
