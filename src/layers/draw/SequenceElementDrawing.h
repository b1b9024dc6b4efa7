#pragma once
// A layer's sequence elements, drawn through sequence drawing with their
// instance tracks' instances drawn as layer drawing draws any instance.

#include "render/gpu/Viewport.h"

struct CLayer;
struct CLayerElement;

void LayerDraw_SequenceElement(const ViewRect& rect, const CLayer& layer, const CLayerElement& element);
// Lets instance tracks draw their instances.
void SequenceElementDrawing_Install();
