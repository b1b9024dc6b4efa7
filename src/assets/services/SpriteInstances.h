#pragma once
// Instances that show a sprite live in the world, above this area: when a
// sprite's origin, box or image changes, Sprite_RefreshInstances marks the
// bounding boxes of the current room's instances of that sprite out of date.
// The world installs the walk; without it there is no room and nothing
// happens.

using SpriteRefreshHook = void (*)(int spriteIndex);
void SpriteInstances_SetRefreshHook(SpriteRefreshHook hook);

void Sprite_RefreshInstances(int spriteIndex);
