/*
 * Passes a changed sprite's index to the installed hook and does nothing without one.
 */
#include "assets/services/SpriteInstances.h"

namespace {

SpriteRefreshHook s_refresh = nullptr;

} // namespace

void SpriteInstances_SetRefreshHook(SpriteRefreshHook hook) {
    s_refresh = hook;
}

void Sprite_RefreshInstances(int spriteIndex) {
    if (s_refresh) s_refresh(spriteIndex);
}
