// SPRT chunk bodies read as the sprite reader sees them: the input (after
// a first byte choosing new mode) is both the data image and the chunk.
// Any input is read or refused, never read outside its block; the masks
// of what was read are decoded and tested. Skeleton records go through the
// real skeleton runtime, and a skeleton that loads is posed, tested and
// drawn.

#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "skeleton/SkeletonInstall.h"
#include "skeleton/SkeletonSprites.h"

#include <cstdint>
#include <vector>

namespace {
DummyConsole g_sprtQuiet;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    g_LogConsole = &g_sprtQuiet;
    g_DebugConsole = &g_sprtQuiet;
    static const bool installed = (Skeleton_Install(), true);
    (void)installed;
    Game_Header().newMode = (data[0] & 1) != 0;
    std::vector<uint8_t> image(data + 1, data + size);
    if (image.empty()) return 0;
    DataFile_SetImage(image.data(), image.size());
    try {
        Sprite_Load(image.data(), uint32_t(image.size()), image.data());
        for (int i = 0; i < Sprite_Count(); ++i) {
            CSprite* sprite = Sprite_Get(i);
            if (!sprite) continue;
            const SpriteRect box{0, 0, 8, 8};
            sprite->CollisionPoint(i, box, 2, 2, 1.0f, 1.0f, 0.0f, 3.0f, 3.0f);
            sprite->CollisionRectangle(-1, box, 2, 2, 1.0f, 1.0f, 0.0f, SpriteRect{0, 0, 8, 8});
            sprite->CollisionLine(2, box, 2, 2, -2.0f, 1.0f, 30.0f, 0, 0, 8, 5);
            sprite->PreciseCollision(0, box, 0, 0, 1.0f, 1.0f, 0.0f, sprite, 1, box, 1, 1, 1.0f, 1.0f, 45.0f);
            sprite->Draw(0, 0.0f, 0.0f);
            if (auto* skeleton = static_cast<skeleton_glue::SkeletonSprite*>(sprite->Skeleton())) {
                skeleton_glue::SkeletonInstance state(skeleton);
                SkeletonPose pose;
                for (float frame : {0.0f, 7.5f, 3.0f}) {
                    pose.frame = frame;
                    state.UpdatePose(pose, nullptr, -1);
                }
                state.CollisionPoint(pose, 1.0f, 1.0f);
                state.CollisionEllipse(pose, -4, -4, 4, 4);
                int box[4];
                state.GetBoundingBox(box, pose);
                if (state.GetSkeleton()) skeleton->DrawSkeleton(*state.GetSkeleton(), 0xFFFFFF, 1.0f);
            }
        }
    } catch (const DataFileError&) {
    }
    Sprite_Init();
    DataFile_SetImage(nullptr, 0);
    return 0;
}
