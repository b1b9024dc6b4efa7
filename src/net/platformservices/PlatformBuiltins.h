#pragma once
// The functions behind the live platform-service names (one per name family;
// aliases share one). Declared from the generated list.

#include "core/code/BuiltinFunction.h"

#define PLATFORM_LIVE_ROW(name, count, function, ...)                                                          \
    void function(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
#include "net/platformservices/PlatformBuiltinLists.inc"

// The result of a built-in that answers a real.
void PlatformBuiltin_SetReal(RValue* result, double value);
void PlatformBuiltin_SetString(RValue* result, const char* text);
