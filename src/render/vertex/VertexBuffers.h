#pragma once
// Vertex buffers of game code: vertices written element by element (checked
// writers that match each write to the format, or release-mode writers that
// only append), drawn through the batch or frozen into a static GPU buffer.

#include "data/buffer/VertexRecords.h"

#include <cstdint>

class CInstance;
struct RValue;

// Largest vertex buffer a script may ask for, in bytes.
constexpr int64_t kVertexBufferMaxBytes = int64_t(1) << 27;

// false (reported) for an unknown or frozen buffer or an unknown format.
bool VertexBuffer_Begin(int id, int formatId);
bool VertexBuffer_End(int id);
bool VertexBuffer_Freeze(VertexBuffer* buffer);
void VertexBuffer_Submit(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Releases every frozen buffer's GPU copy (graphics shutdown).
void VertexBuffer_ReleaseAllGPU();
// true: the checked writers; false: the release-mode ones.
void VertexBuffer_SelectWriters(bool checked);
void VertexBuffer_RegisterFunctions();

// The colour word of a colour and an alpha (0..1, clamped to a byte).
uint32_t VertexBuffer_ColourWithAlpha(uint32_t colour, double alpha);
