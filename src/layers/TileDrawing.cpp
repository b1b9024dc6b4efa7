// The tilemap and tile built-ins draw into the current view area.
#include "layers/TileDrawing.h"

#include "layers/draw/LayerDrawing.h"

void Graphics_DrawTilemap(const CLayer* layer, const CLayerElement* tilemap, float x, float y, float depth,
                          uint32_t) {
    // The element's own mask and the global one are applied while drawing.
    Layer_DrawTilemap(Graphics_ViewArea(), layer, tilemap, x, y, depth);
}

void Graphics_DrawTile(const CBackground* tileset, uint32_t word, int frame, float x, float y, float depth) {
    Tilemap_DrawTile(&Graphics_ViewArea(), tileset, word, frame, x, y, depth);
}
