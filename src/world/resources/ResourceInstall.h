#pragma once
// Hands the world's part of the resource built-ins to the assets area: the
// name look-ups of objects and rooms, the walk that refreshes instances of a
// changed sprite, and the loader's building of the standard objects and the
// "resource" object of a game with script objects.
// World_Install calls it.

void Resources_Install();
// The walk: the current room's active, then inactive instances showing the
// sprite get their bounding box marked out of date.
void Resources_RefreshSpriteInstances(int spriteIndex);
