#include "render/builtins/GraphicsRegistration.h"

void Graphics_RegisterFunctions() {
    // The order is part of the table games are built against.
    GraphicsBuiltins_RegisterSpriteDraw();
    GraphicsBuiltins_RegisterPrimitives();
    GraphicsBuiltins_RegisterDisplay();
    GraphicsBuiltins_RegisterSurfaces();
    GraphicsBuiltins_RegisterSkeletons();
    GraphicsBuiltins_RegisterText();
}
