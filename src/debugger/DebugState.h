#pragma once
// How the debugger describes instances, structs, the running code's frames
// and the room to the development environment: the read commands 7, 8 and
// 11, and the blocks of the call-stack reply.

#include <cstddef>
#include <cstdint>

// The pixels one image reply carries at most; images past it answer -1.
constexpr size_t kDebugImageBytesLimit = size_t(64) << 20;

class DebugReader;
class DebugWriter;
class CInstance;
class KXObjectBase;

// The instance's built-in state, physics, timeline and its variables.
void Debug_WriteInstance(DebugWriter& out, CInstance* instance);
// Count, then key and value of every set variable slot.
void Debug_WriteInstanceVariables(DebugWriter& out, KXObjectBase* object);
// Count, then key and value of every slot of the map, unset ones included;
// the word 0 when off or without a map.
void Debug_WriteObjectSlots(DebugWriter& out, KXObjectBase* object, bool on);
// Count, then name and value of the set members along the prototype chain.
void Debug_WriteStructMembers(DebugWriter& out, KXObjectBase* object, bool on);
// Count, then (id - 100000) and value of every set global variable.
void Debug_WriteGlobals(DebugWriter& out, bool on);
// Six words: the sizes of the list, stack, map, queue, priority and grid tables.
void Debug_WriteDSCounts(DebugWriter& out);
// Count, then id and object index of the current room's instances.
void Debug_WriteInstanceList(DebugWriter& out, bool on);

// The render states, draw colour and alpha (38 words), else the word 0.
void Debug_WriteGraphicsState(DebugWriter& out, bool on);
// The texture count; when there are any, the application surface and the
// surface ids. The word 0 when off.
void Debug_WriteSurfaces(DebugWriter& out, bool on);

// Command 7: instances by id; 8: structs by address (live objects only);
// 11: the call stack; 18: texture and surface pixels.
void Debug_ReadInstances(DebugWriter& out, DebugReader& request);
void Debug_ReadStructs(DebugWriter& out, DebugReader& request);
void Debug_ReadCallStack(DebugWriter& out, DebugReader& request);
void Debug_ReadImages(DebugWriter& out, DebugReader& request);

// The heap bytes in use without the debugger's own buffers, then the pool
// free bytes (as the status reply has them).
void Debug_WriteMemory(DebugWriter& out);

// While paused: a press of the left button picks the first instance under
// the mouse (through the shell's window seams; nothing headless).
void Debug_PickInstanceUnderMouse();
