#pragma once
// The code chunks as the runner reads them: CODE (code entries, whose
// bytecode the compiled game never runs but whose reference chains are
// patched in place), FUNC (function names) and VARI (variable names). Every
// chain word patched must lie inside the code chunk; counts are checked
// against their chunk before anything is read.

#include <cstdint>

struct DataChunk;
class FunctionLookup;

// Where the code chunk lies and what its entry list holds.
struct CodeChunkInfo {
    bool present = false;
    uint64_t bodyOffset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    uint64_t listOffset = 0; // file offset of the entry offsets
    bool newLayout = false;
};
CodeChunkInfo& Code_ChunkInfo();
// Forgets the code chunk (before a new load).
void Code_Reset();

// First pass: checks the entry list (offsets, names, bytecode ranges) and
// records it. Nothing else is kept for a compiled game.
void Code_Load(const uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout);
// The name of code entry i (none for an empty slot or outside the list).
const char* Code_EntryName(uint32_t i);
// Code entry i's bytecode and words (the layout of version 14 and below
// has no words and starts at 0); false for an empty slot or outside the list.
struct CodeEntryBytes;
bool Code_EntryBytes(int index, CodeEntryBytes* out);

// Second pass: resolves each function name and patches its chain; the new
// layout then reads the local-variable lists. An unknown name is a runtime
// error ("Error on load\nUnable to find function %s\n").
void FUNC_Load(uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout,
               const FunctionLookup& functions);
// First pass: sizes the variable tables, registers the variables and patches
// their chains.
void VARI_Load(uint8_t* image, uint64_t length, const DataChunk& chunk, bool newLayout, bool scriptObjects);
