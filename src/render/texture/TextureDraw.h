#pragma once
// Drawing of textures and texture page entries as textured quads in the
// current vertex batch: placement by origin, scale and rotation (radians),
// parts clipped to a trimmed entry's area, tiling on a grid anchored at the
// image position. Each routine returns false, queuing nothing, when its
// texture id or entry is unusable.

#include "assets/texture/TexturePageEntry.h"

#include <cstdint>

struct GR_Texture;

namespace render {

bool Texture_Draw(int id, float x, float y);
bool Texture_DrawExt(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha);
bool Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha);
bool Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, bool tileX,
                       bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha);
bool Texture_DrawPageEntry(TexturePageEntry* entry, float x, float y);
bool Texture_DrawPageEntryExt(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawPageEntryPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawPageEntryGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha);
bool Texture_DrawPageEntryPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha);
// The area arguments are not used: tiles cover the current view area.
bool Texture_DrawPageEntryTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                                float yscale, bool tileX, bool tileY, float areaLeft, float areaTop,
                                float areaWidth, float areaHeight, uint32_t colour, float alpha);
bool Texture_DrawQuad(GR_Texture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float leftU, float topV, float rightU, float bottomV, uint32_t colour1,
                      uint32_t colour2, uint32_t colour3, uint32_t colour4);

// Whether the active camera draws in perspective (not 2D); tiled entries
// then draw once. The camera manager answers unless a query is set (tests).
void TextureDraw_SetPerspectiveCameraQuery(bool (*query)());
bool TextureDraw_PerspectiveCamera();
// The most quads one tiled call queues; past it the grid is cut and the
// first cut is logged.
constexpr int64_t kTextureDraw_MaxTiledQuads = int64_t(1) << 20;
// Lets the next cut be logged again, and sets the cap (tests).
void TextureDraw_ResetTileCapLog();
void TextureDraw_SetTileQuadCap(int64_t quads);

} // namespace render
