#pragma once
// Test-side control of the default rendering services: surfaces and vertex
// that exist only in memory.

#include "data/buffer/RenderServices.h"

#include <cstdint>
#include <vector>

// A surface of width x height pixels, all 0; returns its id.
int RenderDefault_AddSurface(int width, int height);
// The pixels of an in-memory surface (row after row).
std::vector<uint32_t>& RenderDefault_SurfacePixels(int surface);
// A vertex format of byteSize bytes (no elements) in the format table;
// returns its id.
int RenderDefault_AddVertexFormat(int byteSize);
// A vertex buffer in the buffer table holding a copy of bytes; returns its
// index.
int RenderDefault_AddVertexBuffer(const std::vector<uint8_t>& bytes, int vertexCount, int formatId,
                                  bool frozen);
// Forgets every in-memory surface and every vertex format and buffer.
void RenderDefault_Reset();
