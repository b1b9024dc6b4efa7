#pragma once
// The FORM container: {"FORM", u32 file length - 8, chunks {u32 id, u32 size,
// body}}. The walk checks the whole chunk list before anything is read out
// of it: the size word must match the file and every chunk must end inside it.

#include "core/base/DataFileError.h"

#include <cstdint>
#include <string>
#include <vector>

struct DataChunk {
    uint32_t id;
    uint64_t bodyOffset; // from the first byte of the file
    uint32_t size;
};

// Walks the container. Refuses (DataFileError) a file shorter than its
// 8-byte header, a size word that is not length - 8, a chunk header cut by
// the end and a body running past it. label names the file in messages.
std::vector<DataChunk> DataFile_WalkChunks(const uint8_t* image, uint64_t length);
// The same without refusal: false when the container is not sound.
bool DataFile_TryWalkChunks(const uint8_t* image, uint64_t length, std::vector<DataChunk>* chunks);
