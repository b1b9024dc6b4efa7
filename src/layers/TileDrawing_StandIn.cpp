// Until the draw pipeline exists nothing is drawn: the tilemap and tile
// built-ins check their arguments and stop here.
#include "layers/TileDrawing.h"

void Graphics_DrawTilemap(const CLayer*, const CLayerElement*, float, float, float, uint32_t) {}

void Graphics_DrawTile(const CBackground*, uint32_t, int, float, float, float) {}
