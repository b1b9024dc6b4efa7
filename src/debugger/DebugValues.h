#pragma once
// How the debugger describes values and containers to the development
// environment.

#include <cstdint>
#include <unordered_set>

class DebugReader;
class DebugWriter;
struct RValue;
class KXObjectBase;

// The collector's live objects: a pointer from a request is used only when
// it is one of them, never dereferenced before.
std::unordered_set<const void*> Debug_LiveObjects();

// Length + 1, the text and its NUL; a null text is "<null>".
void Debug_WriteString(DebugWriter& out, const char* text);
// As Debug_WriteString, cut to 255 bytes and the NUL.
void Debug_WriteShortString(DebugWriter& out, const char* text);
// The whole kind word, then the payload its kind has.
void Debug_WriteValue(DebugWriter& out, const RValue& value);
// An instance's id, else -1 and the object as a value (kind 0xFFFFFF for none).
void Debug_WriteInstanceRef(DebugWriter& out, KXObjectBase* object);
// The total and the count of elements that follow (returned; negative
// when start is past the end, and then nothing follows).
int Debug_WritePageCount(DebugWriter& out, int total, int start);

// The read commands over arrays (12), data structures (13) and buffers (16).
void Debug_ReadArrays(DebugWriter& out, DebugReader& request);
void Debug_ReadDataStructures(DebugWriter& out, DebugReader& request);
void Debug_ReadBuffers(DebugWriter& out, DebugReader& request);
