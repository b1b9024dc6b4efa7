#pragma once
// Container text forms: the hexadecimal rendering of a little-endian stream
// of a version word and the container's values. Readers take untrusted text:
// a text that ends early reads as zeros, but every count must be paid for by
// the bytes left and at most one zero record per byte of the text, nesting is
// capped (kValueNestingLimit, for writers too), and a text that promises more is refused with the container left
// as it was (a map was already cleared by its read built-in).

#include "core/base/MemoryStream.h"
#include "core/value/RValue.h"
#include "core/value/ValueNesting.h"

class CDS_List;
class CDS_Map;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

// Read modes of ReadValue.
constexpr int kDsReadCurrent = 0; // x03 versions
constexpr int kDsReadLegacy = 1;  // legacy flag: every value a String
constexpr int kDsReadOldest = 2;  // x01
constexpr int kDsReadRows = 3;    // x02

void DS_WriteValue(MemoryStream* stream, const RValue* value);

// Writers: a memory-manager block with the text (never null).
char* DS_ListWriteText(CDS_List* list);
char* DS_MapWriteText(CDS_Map* map);
char* DS_GridWriteText(CDS_Grid* grid);
char* DS_StackWriteText(CDS_Stack* stack);
char* DS_QueueWriteText(CDS_Queue* queue);
char* DS_PriorityWriteText(CDS_Priority* priority);

// Readers: true when the text was accepted.
bool DS_ListReadText(CDS_List* list, const char* text, bool legacy);
bool DS_MapReadText(CDS_Map* map, const char* text);
bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy);
bool DS_StackReadText(CDS_Stack* stack, const char* text, bool legacy);
bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy);
bool DS_PriorityReadText(CDS_Priority* priority, const char* text, bool legacy);

// Sets result to the String of a writer's block and frees the block.
void DS_ResultText(RValue* result, char* block);
