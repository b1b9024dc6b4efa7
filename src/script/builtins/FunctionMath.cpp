/*
 * Registers the core built-in tables one after another and checks their combined size at compile
 * time.
 */
#include "script/builtins/FunctionMath.h"

#include "script/builtins/ArrayBuiltins.h"
#include "script/builtins/MathBuiltins.h"
#include "script/builtins/StringBuiltins.h"
#include "script/builtins/TypeBuiltins.h"

#include "core/code/BuiltinRegistry.h"

// Adding or removing a table row breaks the build until kFunctionMathCount is changed to match.
static_assert(sizeof kTypeBuiltins / sizeof kTypeBuiltins[0] +
                      sizeof kArrayBuiltins / sizeof kArrayBuiltins[0] +
                      sizeof kMathBuiltins / sizeof kMathBuiltins[0] +
                      sizeof kStringBuiltins / sizeof kStringBuiltins[0] +
                      sizeof kVectorBuiltins / sizeof kVectorBuiltins[0] +
                      sizeof kWeakRefBuiltins / sizeof kWeakRefBuiltins[0] ==
                  kFunctionMathCount,
              "the core built-ins are 138 names");

// The call order is part of the contract: swapping two tables, or inserting a row early, shifts
// the numbers of the built-ins after it.
void Function_Math_Init() {
    Builtin_Register(kTypeBuiltins);
    Builtin_Register(kArrayBuiltins);
    Builtin_Register(kMathBuiltins);
    Builtin_Register(kStringBuiltins);
    Builtin_Register(kVectorBuiltins);
    Builtin_Register(kWeakRefBuiltins);
}
