#pragma once
// The file-name dialogs: a path the player picks is granted to the file
// layer (an opened path becomes readable, a save name writable) even outside
// the game's folders.

#include "platform/DialogHost.h"

#include <string>

// The save dialog's default extension: after the first '|' of the filter,
// the text after the first '.' up to the end of that pattern ("" for none).
std::string Dialog_DefaultExtension(const char* filter);

// The chosen path (valid until the next call), or null when cancelled. Any
// argument may be null.
const char* Dialog_GetOpenFileName(const char* filter, const char* initialName, const char* initialDirectory,
                                   const char* title);
const char* Dialog_GetSaveFileName(const char* filter, const char* initialName, const char* initialDirectory,
                                   const char* title);

// get_open_filename, get_open_filename_ext, get_save_filename and
// get_save_filename_ext.
void FileDialogs_RegisterFunctions();
