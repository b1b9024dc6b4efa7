#pragma once
// The breakpoint table of the bytecode machine: a set remembers each
// original instruction word, so the words come back whatever was installed
// in between. The remote debugger (above) fills it; the interpreter and the
// code readers take the words out and put them back.

#include <cstddef>
#include <cstdint>
#include <vector>

// The word a breakpoint puts in place of the instruction it stops at.
constexpr uint32_t kDebugBreakWord = 0xFFFF0000u;

// Why a breakpoint was not set.
enum class BreakpointRefusal { None, TableFull, NotAnInstruction };

// Takes a free entry for address (a second request for it keeps the first
// entry), writing nothing to the console: the caller says what it will of
// the refusals (a list of many writes a few lines).
BreakpointRefusal Debug_TryAddBreakpoint(uint64_t address, uint32_t conditionSize, const uint8_t* condition);
// The console line of a refusal.
void Debug_LogBreakpointRefusal(uint64_t address, BreakpointRefusal why);
void Debug_RemoveBreakpoint(uint64_t address);
void Debug_ClearBreakpoints();
void Debug_ResetBreakpoints();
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
