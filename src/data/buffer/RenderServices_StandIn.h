#pragma once
// Test-side control of the rendering stand-in: surfaces and vertex buffers
// that exist only in memory.

#include "data/buffer/RenderServices.h"

#include <cstdint>
#include <vector>

// A surface of width x height pixels, all 0; returns its id.
int RenderStandIn_AddSurface(int width, int height);
// The pixels of a stand-in surface (row after row).
std::vector<uint32_t>& RenderStandIn_SurfacePixels(int surface);
// A vertex format of byteSize bytes (no elements) in the format table;
// returns its id.
int RenderStandIn_AddVertexFormat(int byteSize);
// A vertex buffer in the buffer table holding a copy of bytes; returns its
// index.
int RenderStandIn_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                  bool frozen);
// Forgets every stand-in surface and every vertex format and buffer.
void RenderStandIn_Reset();
