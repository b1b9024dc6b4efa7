#pragma once
// The debugger's command handlers and the pieces of its state they share.

#include "vm/DebugBreakpoints.h"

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
