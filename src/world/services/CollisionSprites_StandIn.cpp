// Stand-in for the sprites' collision data: a table that tests fill. Masks
// are taken as fully solid, so a precise test answers what the box said.
#include "world/services/CollisionSprites.h"

#include <map>

namespace {

std::map<int, CollisionSpriteInfo>& Table() {
    static std::map<int, CollisionSpriteInfo> table;
    return table;
}

int s_preciseCalls = 0;

} // namespace

const CollisionSpriteInfo* CollisionSprite_Get(int spriteIndex) {
    auto it = Table().find(spriteIndex);
    return it == Table().end() ? nullptr : &it->second;
}

bool CollisionSprite_PrecisePoint(int, const SpritePlacement&, int, int) {
    ++s_preciseCalls;
    return true;
}

bool CollisionSprite_PreciseRectangle(int, const SpritePlacement&, int, int, int, int) {
    ++s_preciseCalls;
    return true;
}

bool CollisionSprite_PreciseEllipse(int, const SpritePlacement&, int, int, int, int) {
    ++s_preciseCalls;
    return true;
}

bool CollisionSprite_PreciseLine(int, const SpritePlacement&, int, int, int, int) {
    ++s_preciseCalls;
    return true;
}

bool CollisionSprite_PreciseInstances(int, const SpritePlacement&, int, const SpritePlacement&) {
    ++s_preciseCalls;
    return true;
}

void CollisionSprite_Set(int spriteIndex, const CollisionSpriteInfo& info) {
    Table()[spriteIndex] = info;
}

void CollisionSprite_Clear() {
    Table().clear();
    s_preciseCalls = 0;
}

int CollisionSprite_PreciseCalls() {
    return s_preciseCalls;
}
