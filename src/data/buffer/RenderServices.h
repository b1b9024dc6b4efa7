#pragma once
// What buffers use of rendering: surfaces (pixels in and out) and vertex
// buffers (their records, VertexRecords.h).

#include "data/buffer/VertexRecords.h"

#include <cstdint>

// Surfaces as buffers and GIF recording see them. The renderer installs its
// surfaces at start-up; until then RenderServices_Default.cpp answers that
// there are none.
struct BufferSurfaceHooks {
    bool (*exists)(int surface);
    int (*width)(int surface);  // -1 when unknown
    int (*height)(int surface); // -1 when unknown
    // width x height 32-bit pixels (red in bits 0-7 ... alpha 24-31) of the
    // rectangle as a new memory-manager block; null when the rectangle is not
    // wholly inside the surface or nothing can be read.
    uint32_t* (*readPixels)(int surface, int x, int y, int width, int height);
    // Writes width x height pixels (row pitch width x 4) at (x, y); false, and
    // nothing written, when the rectangle is not wholly inside the surface.
    bool (*writePixels)(int surface, const void* pixels, int x, int y, int width, int height);
};
// Null puts the default (no surfaces) back.
void BufferSurface_SetHooks(const BufferSurfaceHooks* hooks);

bool BufferSurface_Exists(int surface);
int BufferSurface_Width(int surface);
int BufferSurface_Height(int surface);
uint32_t* BufferSurface_Read(int surface, int x, int y, int width, int height);
bool BufferSurface_Write(int surface, const void* pixels, int x, int y, int width, int height);
