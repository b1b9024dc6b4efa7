#pragma once
// Readers of the chunks whose subsystems sit above the loader (rooms,
// objects, sprites, fonts, shaders, sounds, sequences ...). Each such area
// registers its reader for its chunk id at start-up; until it does, a default
// reader keeps the chunk's bytes (as do the stand-ins of chunks whose areas
// are not built yet), so every chunk of a valid file is known and its bytes
// reach the subsystem that reads them later.

#include <cstdint>

// (chunk body, body size, image base). The body lies inside the image; the
// whole image is DataFile_ImageView().
using ChunkReader = bool (*)(const uint8_t* body, uint32_t size, uint8_t* base);
// Empties a registry before the chunks are read again.
using RegistryReset = void (*)();

// Whether the second pass hands chunk id to a registered (or default) reader.
bool DataFile_HasChunkReader(uint32_t id);
// Replaces the reader of a chunk id that the loader leaves to another area.
// False for an id the loader reads itself.
bool DataFile_SetChunkReader(uint32_t id, ChunkReader reader);
// Every reader back to its default.
void DataFile_ResetChunkReaders();
// Adds a registry reset run before the second pass (once per function).
void DataFile_AddRegistryReset(RegistryReset reset);
void DataFile_RunRegistryResets();
// Runs the reader of id; false when none is registered.
bool DataFile_RunChunkReader(uint32_t id, const uint8_t* body, uint32_t size, uint8_t* base);

// Keeps a chunk's bytes for the area that reads them later (the default
// reader); always true.
bool DataFile_KeepChunk(uint32_t id, const uint8_t* body, uint32_t size);
// The bytes kept for a chunk id (the last one read); false when none was
// kept.
bool DataFile_KeptChunk(uint32_t id, const uint8_t** body, uint32_t* size);
// Forgets every kept chunk (a new load).
void DataFile_ForgetKeptChunks();
