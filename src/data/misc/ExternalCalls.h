#pragma once
// Functions of external shared libraries, defined by the game (external_define
// or its extension packages) and called with real and string arguments: up
// to 4 arguments of either kind, or 5 to 16 reals. A definition is addressed
// by its index, which stays while the process runs. Every call uses the
// platform's own calling convention; the call type a game names is only
// checked. Main thread only, except the callbacks handed to a library's
// "RegisterCallbacks" export, which its own threads may call.

#include "core/value/RValue.h"

#include <deque>
#include <string>

constexpr int kExternalMaxArguments = 16;
// Arguments that may be strings: the first four of a definition of at most 4.
constexpr int kExternalMaxMixedArguments = 4;
// Call types a definition may name (dll_cdecl, dll_stdcall).
constexpr int kExternalCallCdecl = 0;
constexpr int kExternalCallStdcall = 1;
// Argument values external_call can pass: the most a definition declares, and
// one more as the runtime's argument area holds.
constexpr int kExternalMaxCallValues = 17;
// The most pairs a library's map-building callback takes in one call; an
// event map holds a handful.
constexpr int kExternalMaxMapPairs = 4096;

// Set by "-ext": every call returns at once with the result 0.
extern bool ExternalCallsOff;

// The index of the function name exported by file, or -1 (too many
// arguments, strings beyond 4 arguments, no library, no such export). The
// file is looked up on the game's read side, else taken as given; when that
// does not load, "<stem>.so", "lib<stem>.so", "<stem>_x64.so", ... beside it
// (stem: the file part up to its first "."). A second definition of the same
// export of the same library keeps its index and takes the new types.
int DLL_Define(const char* file, const char* name, int callType, int argumentCount,
               const bool* argumentIsString, bool resultIsString);
// The names tried, in order, when path does not load: "<stem>.so" and its
// decorated forms beside it (stem: the file part up to its first ".").
std::deque<std::string> DLL_AlternativeNames(const std::string& path);
// Calls function index with count values into result, which is the real 0
// first. A call whose index, count or library does not fit (or any call
// under "-ext") calls nothing: false.
bool DLL_Call(int index, int count, const RValue* values, RValue* result);
// Unloads the library loaded for file; the functions defined in it then call
// nothing.
void DLL_Free(const char* file);
// Unloads everything and forgets every definition (shutdown, tests).
void DLL_FreeAll();

// The decimal code of a call of up to 4 arguments: the units digit the
// result, the tens to ten-thousands digits arguments 1 to 4, each 1 for a
// real and 2 for a string. 0 for more than 4 arguments.
int DLL_SignatureCode(int count, const bool* argumentIsString, bool resultIsString);
// The code recorded for a definition; -1 for an index without one.
int DLL_FunctionSignature(int index);
// The file the definition's library was loaded from; "" when none.
const char* DLL_LoadedPath(int index);

// Where the asynchronous events a library raises through its callbacks go
// (mapId, event subtype); none drops them with their maps.
using ExternalEventQueue = void (*)(int mapId, int subtype);
void DLL_SetEventQueue(ExternalEventQueue queue);
