#pragma once
// Files read whole into a grow buffer: every read and write works on the
// buffer, and a file opened for writing is written back whole into the save
// area when it is closed.

#include "data/file/ContentBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct LoadSaveFile {
    ContentBuffer* buffer = nullptr;
    bool text = false;         // mode letter "t"
    std::string writeBackName; // the path given to the open
    bool writeBack = false;    // written back on close
};

// Mode letters: "t" text, "r" read, "w" write, "a" read, write and append,
// "+" write. Reading takes the file from the game's folder, else from the save
// area; a text open skips a UTF-8 byte-order mark. Null when a read-only
// open finds no file.
LoadSaveFile* LoadSaveFOpen_Open(const char* path, const char* mode);
// Writes back when flagged and frees the file; false when the write-back
// failed (the content is lost: callers report it).
bool LoadSaveFOpen_Close(LoadSaveFile* file);
// The next byte; 255 at the end, where the position still moves on by one.
int LoadSaveFOpen_ReadChar(LoadSaveFile* file);
size_t LoadSaveFOpen_Read(void* destination, size_t size, size_t count, LoadSaveFile* file);
size_t LoadSaveFOpen_Write(const void* source, size_t size, size_t count, LoadSaveFile* file);
// Writes text with every line feed not preceded by a carriage return written
// as carriage return + line feed; the bytes written.
size_t LoadSaveFOpen_WriteText(LoadSaveFile* file, const char* text);
// Skips white space, then reads a number as strtod does in the "C" locale,
// never past the content; the characters consumed (0, value 0, when no
// number stands there). The scan never relies on a byte after the content.
int LoadSaveFOpen_ReadReal(LoadSaveFile* file, double* value);
// whence 0 start, 1 relative, 2 end; a position below 0 becomes 0. Another
// whence leaves the position. The position.
int64_t LoadSaveFOpen_Seek(LoadSaveFile* file, int64_t offset, int whence);
int64_t LoadSaveFOpen_Tell(LoadSaveFile* file);
bool LoadSaveFOpen_IsEOF(LoadSaveFile* file);
bool LoadSaveFOpen_IsEOL(LoadSaveFile* file);
