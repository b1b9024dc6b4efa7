#pragma once
// Sprite frames and surfaces drawn by scripts.

#include <cstdint>

class CInstance;

// The instance's own sprite with its image parameters; the instance is the
// current drawing instance while it draws.
void Graphics_DrawSelf(CInstance* instance);
