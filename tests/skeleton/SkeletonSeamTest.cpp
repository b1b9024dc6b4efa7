// The skeleton runtime's entries: each answers with the null back end's body
// until the skeleton area replaces it, an entry installed as null keeps that
// body, and installing nothing puts every body back.
#include "platform/Skeleton.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int g_SkeletonSeam_Marker = 0;

CSkeletonSprite* SkeletonSeam_Marked(int spriteIndex) {
    return spriteIndex == 3 ? reinterpret_cast<CSkeletonSprite*>(&g_SkeletonSeam_Marker) : nullptr;
}

class SkeletonSeam : public ::testing::Test {
protected:
    void TearDown() override { SkeletonRuntime_Install({}); }
};

TEST_F(SkeletonSeam, AnEntryInstalledAsNullKeepsTheNullBackEndsBody) {
    SkeletonRuntimeHooks hooks;
    hooks.instanceState = nullptr;
    hooks.spriteData = SkeletonSeam_Marked;
    hooks.create = nullptr;
    hooks.loadFile = nullptr;
    SkeletonRuntime_Install(hooks);
    auto* someone = reinterpret_cast<CInstance*>(&g_SkeletonSeam_Marker);

    EXPECT_EQ(Skeleton_SpriteData(3), reinterpret_cast<CSkeletonSprite*>(&g_SkeletonSeam_Marker));
    EXPECT_EQ(Skeleton_SpriteData(4), nullptr);
    EXPECT_EQ(Skeleton_InstanceState(someone), nullptr);
    EXPECT_EQ(Skeleton_LoadFile("hero.json"), nullptr);
    Skeleton_SetLastError("earlier fault");
    const uint8_t text[] = "{}";
    EXPECT_EQ(Skeleton_Create(text, 2, text, 2, nullptr, 0), nullptr);
    EXPECT_EQ(std::string(Skeleton_LastError()), "skeleton animation is not available");

    SkeletonRuntime_Install({});
    EXPECT_EQ(Skeleton_SpriteData(3), nullptr);
}

} // namespace
