#pragma once
// The debugger's command handlers and the pieces of its state they share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DebugReader;
class DebugWriter;
class kxSocket;

// Appends the answer of one read command; false when the command is not a
// read command (logged, nothing appended).
bool Debug_ReadCommand(int32_t command, DebugWriter& reply, DebugReader& request);

// Command 2: the description of the loaded game (its code, objects,
// scripts, names, rooms and timelines), left in reply and sent.
void Debug_SendGameData(kxSocket* connection, std::vector<uint8_t>& reply);

// Breakpoints: a set remembers each original instruction word, so the
// words come back whatever was installed in between.
bool Debug_AddBreakpoint(uint64_t address, uint32_t conditionSize, const uint8_t* condition);
void Debug_RemoveBreakpoint(uint64_t address);
void Debug_ClearBreakpoints();
void Debug_InstallBreakpoints();
void Debug_RestoreBreakpointWords();
// Whether the break words are in the code now.
bool Debug_BreakpointsInstalled();
int Debug_BreakpointCount();
// The compiled condition kept with a breakpoint; null for none.
const std::vector<uint8_t>* Debug_BreakpointCondition(uint64_t address);

// Where an address may take a breakpoint: the writable word of an
// instruction start inside a known code block (the bytecode of a code
// object, whose address the game-data packet gives), else null. Tests may
// install their own lookup; none restores the code-range index.
using DebugInstructionLookup = uint32_t* (*)(uint64_t address);
void Debug_SetInstructionLookup(DebugInstructionLookup lookup);
uint32_t* Debug_FindInstruction(uint64_t address);

void Debug_WriteProfile(std::vector<uint8_t>& out);
void Debug_ProfilerSetEnabled(bool enabled);
void Debug_ProfilerSetPaused(bool paused);
std::string Debug_TakeConsoleText(bool* collected);
// The console text and the pending error message as strings (the empty
// string when there is none); both are emptied.
void Debug_WriteConsoleText(DebugWriter& out);
void Debug_WritePendingMessage(DebugWriter& out);
// The queued debug messages (count, then type and text each); the queue is
// emptied.
void Debug_WriteMessages(DebugWriter& out);
// Bytes the debugger itself holds, left out of the memory it reports.
size_t Debug_OwnBufferBytes();
