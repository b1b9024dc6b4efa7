#pragma once
// What the asset code uses of the file layer: the save-area path of a file
// name and the creation of a file's folders.

#include <cstddef>

// Writes the save-area path of name into out (size bytes, NUL-terminated);
// false when it does not fit.
bool LoadSave_GetSavePath(const char* name, char* out, size_t size);
// Creates the folders above path; false when they cannot be made.
bool File_CreateDirectoryOf(const char* path);
