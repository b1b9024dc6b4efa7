/*
 * Records which built-in is running and gives messages its name.
 */
#include "core/code/BuiltinFunction.h"

BuiltinFunction* Builtin_Current = nullptr;

const char* Builtin_CurrentName() {
    return Builtin_Current ? Builtin_Current->name : "<unknown built-in>";
}
