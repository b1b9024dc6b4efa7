#pragma once
// Shared libraries loaded at run time and their exported functions.
// Back end: src/platform/posix/SharedLibrary.cpp.

#include <string>

namespace platform {

// The library's handle, or null with the loader's reason in error.
void* OpenSharedLibrary(const char* path, std::string* error);
// The exported symbol, or null.
void* FindSharedSymbol(void* library, const char* name);
void CloseSharedLibrary(void* library);

} // namespace platform
