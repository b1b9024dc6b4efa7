// Skeleton loading without the skeleton area: records load as "not
// available"; with the area installed its hooks do the work.
#include "platform/Skeleton.h"

#include <string>

namespace {
constexpr const char* kNotAvailable = "skeleton animation is not available";
std::string& LastError() {
    static std::string text = kNotAvailable;
    return text;
}
} // namespace

CSkeletonSprite* Skeleton_Create(const uint8_t* json, uint32_t jsonLength, const uint8_t* atlas,
                                 uint32_t atlasLength, const SkeletonTextureBlock* textures, int textureCount) {
    if (auto create = SkeletonRuntime_Hooks().create)
        return create(json, jsonLength, atlas, atlasLength, textures, textureCount);
    LastError() = kNotAvailable;
    return nullptr;
}

CSkeletonSprite* Skeleton_LoadFile(const char* path) {
    if (auto load = SkeletonRuntime_Hooks().loadFile) return load(path);
    return nullptr;
}

void Skeleton_Free(CSkeletonSprite* sprite) {
    delete sprite;
}

const char* Skeleton_LastError() {
    return LastError().c_str();
}

void Skeleton_SetLastError(const char* text) {
    LastError() = text ? text : "";
}
