// The skeleton runtime's bodies without the skeleton area: records load as
// "not available", no instance has a state and no sprite has data.
#include "platform/Skeleton.h"

#include <string>

namespace {
constexpr const char* kNotAvailable = "skeleton animation is not available";
std::string& LastError() {
    static std::string text = kNotAvailable;
    return text;
}
} // namespace

CSkeletonInstance* SkeletonDefault_InstanceState(CInstance*) {
    return nullptr;
}

CSkeletonSprite* SkeletonDefault_SpriteData(int) {
    return nullptr;
}

CSkeletonSprite* SkeletonDefault_Create(const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                                        const SkeletonTextureBlock*, int) {
    LastError() = kNotAvailable;
    return nullptr;
}

CSkeletonSprite* SkeletonDefault_LoadFile(const char*) {
    return nullptr;
}

const char* Skeleton_LastError() {
    return LastError().c_str();
}

void Skeleton_SetLastError(const char* text) {
    LastError() = text ? text : "";
}
