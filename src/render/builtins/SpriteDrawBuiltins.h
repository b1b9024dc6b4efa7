#pragma once
// Sprite frames and surfaces drawn by scripts, and the entries compiled game
// code calls directly.

#include <cstdint>

class CInstance;

// The instance's own sprite with its image parameters; the instance is the
// current drawing instance while it draws.
void Graphics_DrawSelf(CInstance* instance);
void Graphics_DrawSprite(CInstance* self, int sprite, int frame, float x, float y);
void Graphics_DrawSpriteExt(CInstance* self, int sprite, int frame, float x, float y, float xscale, float yscale,
                            float rot, uint32_t colour, float alpha);
bool Graphics_SurfaceSetTarget(int id);

// The instance draw_self is drawing (skeleton sprites pose from its state);
// null outside.
CInstance* Graphics_CurrentDrawInstance();
