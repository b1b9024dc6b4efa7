#pragma once
// The debug-symbol file (the game file's name with ".kxdebug"): a FORM
// container with DBGI (source positions per code entry), SCPT (source text
// per code entry) and INST (a text per room). A file that is not a sound
// container, or whose lists do not fit their chunks, is not read.

#include <cstdint>

struct DebugSymbols {
    const uint8_t* image = nullptr;
    uint64_t length = 0;
    uint64_t dbgi = 0, scpt = 0, inst = 0; // body offsets; 0 none
    uint32_t dbgiSize = 0, scptSize = 0, instSize = 0;
};
DebugSymbols& Debug_Symbols();

// Records where the chunks lie; false (nothing kept) when the file is unsound.
bool Debug_LoadSymbols(const uint8_t* image, uint64_t length);
void Debug_ForgetSymbols();

// The debug record of code entry i: its word count and words; false when
// there is none.
bool Debug_CodeRecord(uint32_t codeIndex, const uint8_t** words, uint32_t* count);
// The source text of code entry i; none when there is none.
const char* Debug_SourceText(uint32_t codeIndex);
// The text of room i of INST; none when there is none.
const char* Debug_RoomText(uint32_t room);
// Number of rooms INST lists.
uint32_t Debug_RoomCount();
