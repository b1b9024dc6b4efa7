#pragma once
// Vertex formats built by game code: vertex_format_begin, the element
// adders and vertex_format_end file a format under an id with bit 0x1000000
// set, which is also how the batch tells a format from a plain stride.

#include "data/buffer/VertexRecords.h"

// Bytes of an element type (0 for a type outside 1..6).
int VertexFormat_TypeSize(int type);
// Appends an element at the end of the format (offset, semantic index,
// bits, stride and usage mask follow).
void VertexFormat_AddElement(VertexFormat* format, int type, int usage, uint32_t bit);

// Reverses the bytes of every four-byte component (types 1 to 4: one to four
// floats; 5 and 6: one word) of count vertices from start. Without wrap,
// only the vertices that end before size; with wrap, start is taken modulo
// size and every byte index wraps. Nothing for no data, or a size below 1
// with wrap. For data of the other byte order (vertex buffers made from
// binary buffers).
void VertexFormat_SwapEndian(const VertexFormat& format, uint8_t* data, int64_t count, int64_t start, int64_t size,
                             bool wrap);

void VertexFormat_RegisterFunctions();
// Flushes the batch and deletes every format (shutdown).
void VertexFormat_FreeAll();
