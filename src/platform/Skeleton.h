#pragma once
// Skeletal animation data of skeleton sprites: made from the record's JSON,
// atlas and texture blocks. The null back end loads nothing until a real
// skeleton layer is added.

#include <cstdint>

struct SkeletonTextureBlock {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct SkeletonData;

// None when the data cannot be loaded (Skeleton_LastError says why).
SkeletonData* Skeleton_Create(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                              uint32_t atlasLength, const SkeletonTextureBlock* textures, int textureCount);
void Skeleton_Free(SkeletonData* data);
const char* Skeleton_LastError();
void Skeleton_SetLastError(const char* text);
