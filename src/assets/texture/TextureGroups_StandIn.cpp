// Skeleton sprites do not build atlas page textures yet, so they add no
// pages to a group's texture list.
#include "assets/texture/TextureGroups.h"

int SkeletonSprite_PageCount(int) {
    return 0;
}

int SkeletonSprite_PageTexture(int, int) {
    return -1;
}
