/*
 * Copies a layer element's placement and colour into the record sequence drawing takes, and gives
 * sequence drawing a callback that draws an instance by its id.
 */
#include "layers/draw/SequenceElementDrawing.h"

#include "core/services/Instance.h"
#include "layers/LayerStore.h"
#include "layers/draw/LayerDrawing.h"
#include "render/sequencemodel/SequenceDraw.h"

namespace {

void SequenceElementDrawing_DrawInstance(int id) {
    CInstance* instance = Instance_FindById(id);
    // An id that finds no instance is skipped.
    if (instance && LayerDraw_Drawable(instance)) LayerDraw_Instance(instance);
}

} // namespace

void LayerDraw_SequenceElement(const ViewRect& rect, const CLayer& layer, const CLayerElement& element) {
    SequenceElementDraw e;
    e.sequenceInstance = element.sequenceInstance;
    e.x = element.x;
    e.y = element.y;
    e.rotation = element.angle;
    e.xscale = element.xscale;
    e.yscale = element.yscale;
    // Colours keep red in the low byte.
    e.red = uint8_t(element.blend & 0xFF);
    // A blend of 0x0080FF gives red 255, green 128 and blue 0.
    e.green = uint8_t((element.blend >> 8) & 0xFF);
    e.blue = uint8_t((element.blend >> 16) & 0xFF);
    e.alpha = element.alpha;
    // The layer's offset is passed apart from the element's position, not added here.
    e.layerX = layer.x;
    e.layerY = layer.y;
    Layer_DrawSequenceElement(rect, e);
}

void SequenceElementDrawing_Install() {
    Sequence_SetInstanceDrawer(&SequenceElementDrawing_DrawInstance);
}
