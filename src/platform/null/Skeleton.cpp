#include "platform/Skeleton.h"

#include <string>

namespace {
std::string& LastError() {
    static std::string text = "skeleton animation is not available";
    return text;
}
} // namespace

SkeletonData* Skeleton_Create(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const SkeletonTextureBlock*,
                              int) {
    LastError() = "skeleton animation is not available";
    return nullptr;
}

void Skeleton_Free(SkeletonData*) {}

const char* Skeleton_LastError() {
    return LastError().c_str();
}

void Skeleton_SetLastError(const char* text) {
    LastError() = text ? text : "";
}
