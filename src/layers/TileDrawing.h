#pragma once
// Drawing of tiles and tilemaps for the tilemap built-ins, culled to the
// current view area.

#include <cstdint>

struct CLayer;
struct CLayerElement;
class CBackground;

// The element's cells at the layer's origin and the current draw depth, or
// (no layer) at x, y and depth; each cell ANDed with mask, empty ones skipped.
void Graphics_DrawTilemap(const CLayer* layer, const CLayerElement* tilemap, float x, float y, float depth,
                          uint32_t mask);
// One tile of the tileset for the word's index and the frame.
void Graphics_DrawTile(const CBackground* tileset, uint32_t word, int frame, float x, float y, float depth);
