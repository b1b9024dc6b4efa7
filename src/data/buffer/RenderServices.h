#pragma once
// What buffers use of rendering: surfaces (pixels in and out) and vertex
// buffers (their raw vertex data). RenderServices_StandIn.cpp keeps vertex
// buffers in memory until the renderer provides them.

#include <cstdint>

struct VertexBuffer {
    uint8_t* data; // vertex data block
    int32_t vertexCount;
    bool frozen;
    int32_t formatId; // -1 when none
};

struct VertexFormat {
    int32_t byteSize; // one vertex
};

// Surfaces as buffers and GIF recording see them. The renderer installs its
// surfaces at start-up; until then (and in tests of this area) the in-memory
// surfaces of RenderServices_StandIn.cpp answer.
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
// Null puts the in-memory surfaces back.
void BufferSurface_SetHooks(const BufferSurfaceHooks* hooks);

bool BufferSurface_Exists(int surface);
int BufferSurface_Width(int surface);
int BufferSurface_Height(int surface);
uint32_t* BufferSurface_Read(int surface, int x, int y, int width, int height);
bool BufferSurface_Write(int surface, const void* pixels, int x, int y, int width, int height);

// The vertex buffer record, none for an index outside the table.
VertexBuffer* VertexBuffer_Get(int index);
// The vertex format record, none for an unknown id.
VertexFormat* VertexFormat_Get(int formatId);
