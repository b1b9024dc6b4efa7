#pragma once
// Whole-file reads and writes of buffer_load and buffer_save through the
// sandboxed file layer: reading tries the save area, then the game's own
// files; writing goes into the save area.

#include <cstdint>

// The whole file as a new memory-manager block (one spare byte, 0) with its
// length in *size; null when the file cannot be read or is larger than a
// buffer may be.
uint8_t* BufferFile_ReadWhole(const char* fileName, int64_t* size);
// The length of the file BufferFile_ReadWhole would read; -1 when there is none.
int64_t BufferFile_Length(const char* fileName);

// Writes bytes as the whole file through a temporary file renamed into
// place, so a failed save leaves the old file whole. True on success.
bool BufferFile_WriteWhole(const char* fileName, const void* bytes, int64_t count);
