#pragma once
// Drawing one view of the room: its layers one after the other, each
// element by its type, or (a room without layers) backgrounds, old-style
// tiles, instances and particle systems merged by depth; and the draw events
// that are not one instance's own (begin, end, pre, post and GUI).

#include "core/value/RValue.h"
#include "render/gpu/Viewport.h"

#include <cstdint>

class CBackground;
struct CLayer;
struct CLayerElement;
class CInstance;
struct GR_Texture;

void DrawTheRoom(const ViewRect& rect);
void Graphics_DrawLayers(const ViewRect& rect);
void Graphics_PerformDrawEvent(const ViewRect& rect, int type, int subtype);
// Clears with the window colour before the first event that runs when
// clearFirst; whether it cleared. Never sets the draw depth.
bool Graphics_PerformDrawEventWithClear(const ViewRect& rect, int type, int subtype, bool clearFirst);
void Layer_RunScript(int layerId, const RValue& script, int type, int subtype);
// With a layer: at the element's position plus the layer's offset and the
// current draw depth (x, y and z unused); without one at x, y, z.
void Layer_DrawTilemap(const ViewRect& rect, const CLayer* layer, const CLayerElement* tilemap, float x, float y,
                       float z);
void Tilemap_DrawTile(const ViewRect* rect, const CBackground* tileset, uint32_t tileData, int frame, float x,
                      float y, float z);

struct TilesetTexCoords {
    GR_Texture* texture = nullptr;
    int textureId = -1;
    float uOffset = 0, vOffset = 0, uStride = 0, vStride = 0, uSize = 0, vSize = 0;
    float pageScaleX = 1, pageScaleY = 1;
    bool batchable = false;
};
// False when the tileset has no usable texture.
bool Tileset_GetTexCoords(const CBackground* tileset, TilesetTexCoords* out);

// Whether the instance is drawn: visible, neither destroyed nor deactivated.
bool LayerDraw_Drawable(const CInstance* instance);
// Runs the draw event, else the default sprite drawing.
void LayerDraw_Instance(CInstance* instance);

// Fills the draw pipeline's hooks with these.
void LayerDrawing_Install();
