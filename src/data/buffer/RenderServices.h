#pragma once
// What buffers use of rendering: surfaces (pixels in and out) and vertex
// buffers (their raw vertex data). RenderServices_StandIn.cpp keeps surfaces
// and vertex buffers in memory until the renderer provides them.

#include <cstdint>

struct GR_Texture;

struct VertexBuffer {
    uint8_t* data; // vertex data block
    int32_t vertexCount;
    bool frozen;
    int32_t formatId; // -1 when none
};

struct VertexFormat {
    int32_t byteSize; // one vertex
};

bool Surface_Exists(int surface);
int Surface_GetWidth(int surface);  // -1 when unknown
int Surface_GetHeight(int surface); // -1 when unknown
int Surface_GetTexture(int surface);
GR_Texture* Texture_GetTexture(int textureId);
// width x height 32-bit pixels (red in bits 0-7 ... alpha 24-31) read back
// from the texture as a new memory-manager block, or null.
uint32_t* GR_Texture_ReadRegion(GR_Texture* texture, int x, int y, int width, int height);
// Uploads width x height 32-bit pixels (row pitch width x 4), clipped to the
// texture; returns the upload's result.
int GR_Texture_WriteRegion(GR_Texture* texture, const void* pixels, int x, int y, int width, int height);

// The vertex buffer record, none for an index outside the table.
VertexBuffer* VertexBuffer_Get(int index);
// The vertex format record, none for an unknown id.
VertexFormat* VertexFormat_Get(int formatId);
