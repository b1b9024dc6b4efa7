#pragma once
// Small helpers of the support layer: environment, paths, message boxes and
// text narrowing. Texts are UTF-8; returned texts are memory-manager blocks
// the caller frees with MemoryManager::Free.

#include <cstddef>

// The variable's value as a new text, or null when it is unset.
char* Support_GetEnvironmentVariable(const char* name);

// The part of path before its last '/' or '\', with that separator when
// keepSeparator is set; an empty text when there is none or the part is empty.
char* Support_ExtractFilePath(const char* path, bool keepSeparator);

// Shows text in a top-most message box titled with the shell's message
// caption; returns the box's result. Nothing is shown under "-headless".
int Support_ShowMessage(const char* text);


// Vertex data needs no conversion on this platform.
bool Support_VertexConversionNeeded();

