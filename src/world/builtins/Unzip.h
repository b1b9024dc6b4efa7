#pragma once
// Extracting a zip archive into a folder of the save area.

#include <cstddef>
#include <cstdint>

// Largest entry extracted; an entry declaring more is passed over.
constexpr uint64_t kUnzipMaxEntrySize = uint64_t(256) << 20;

// Writes every entry of the archive below destination and answers the
// number of entries (0 when the archive cannot be opened). The first
// nameCapacity entries' target paths go into names, one slot of stride
// bytes each. Entries named absolutely, through "..", or stored as symbolic
// links are passed over, as are folders and empty files.
int Command_Unzip(const char* archive, const char* destination, int nameCapacity, char* names, size_t stride);

// The extractor behind zip_unzip.
void Unzip_Install();
