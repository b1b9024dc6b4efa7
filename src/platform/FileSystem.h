#pragma once
// Finding and reading whole files, the program's own path and the per-game
// save area. Paths are UTF-8 in std::string, never fixed buffers.
// Back end: src/platform/posix/FileSystem.cpp.

#include <cstdint>
#include <string>

namespace platform {

// Whether path names an existing regular file (not a directory or a device).
bool IsRegularFile(const std::string& path);

// The length of the regular file at path, or -1 when there is none.
int64_t RegularFileLength(const std::string& path);

// Reads exactly length bytes of the file at path into buffer with as few
// system calls as the kernel allows. False when the file cannot be opened or
// holds a different number of bytes (it changed since it was measured).
bool ReadFileInto(const std::string& path, void* buffer, uint64_t length);

// The full path of the running program; empty when the system cannot tell.
std::string ExecutablePath();

// The folder where a game keeps its saves: $XDG_DATA_HOME (or
// ~/.local/share) followed by "/", the game's name and "/".
std::string SaveAreaDirectory(const std::string& gameName);

} // namespace platform
