// Skeleton states and sprite data dropped while a pose update is under way
// wait until it ends (platform/Skeleton.h says why).
#include "platform/Skeleton.h"

#include <vector>

namespace {

std::vector<CSkeletonInstance*> s_retiredStates;
std::vector<CSkeletonSprite*> s_retiredSprites;

} // namespace

void Skeleton_DeleteRetired() {
    Skeleton_RetiredPending = false;
    // States first: each leaves its sprite's list of states as it goes.
    // Deleting runs no game code, but the lists are taken whole anyway.
    while (!s_retiredStates.empty() || !s_retiredSprites.empty()) {
        std::vector<CSkeletonInstance*> states;
        states.swap(s_retiredStates);
        for (CSkeletonInstance* state : states)
            delete state;
        std::vector<CSkeletonSprite*> sprites;
        sprites.swap(s_retiredSprites);
        for (CSkeletonSprite* sprite : sprites)
            delete sprite;
    }
}

void Skeleton_FreeState(CSkeletonInstance* state) {
    if (!state) return;
    if (Skeleton_WorkDepth == 0) {
        delete state;
        return;
    }
    s_retiredStates.push_back(state);
    Skeleton_RetiredPending = true;
}

void Skeleton_Free(CSkeletonSprite* sprite) {
    if (!sprite) return;
    if (Skeleton_WorkDepth == 0) {
        delete sprite;
        return;
    }
    s_retiredSprites.push_back(sprite);
    Skeleton_RetiredPending = true;
}
