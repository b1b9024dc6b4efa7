#pragma once
// Functions of external shared libraries defined by the game and called with
// real and string arguments. Every call uses the platform's own calling
// convention; the call type a game names is only checked.

#include "core/value/RValue.h"

constexpr int kExternalMaxArguments = 16;
// Call types a definition may name (dll_cdecl, dll_stdcall).
constexpr int kExternalCallCdecl = 0;
constexpr int kExternalCallStdcall = 1;
// Argument values external_call can pass: the most a definition declares, and
// one more as the runtime's argument area holds.
constexpr int kExternalMaxCallValues = 17;

// A new external function id, or -1 (library or function not found, or more
// than kExternalMaxArguments arguments).
int DLL_Define(const char* library, const char* function, int callType, int argumentCount,
               const bool* argumentIsString, bool resultIsString);
// Calls function id with count values and fills result (a real or a string).
// A call whose values do not match the definition is reported and calls
// nothing. False when nothing was called.
bool DLL_Call(int id, int count, const RValue* values, RValue* result);
// Unloads the library and forgets the functions defined in it.
void DLL_Free(const char* library);
// Unloads everything (shutdown, tests).
void DLL_FreeAll();
