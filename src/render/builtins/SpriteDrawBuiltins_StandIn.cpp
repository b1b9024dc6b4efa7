#include "render/builtins/GraphicsRegistration.h"

// No rows of this family yet.
void GraphicsBuiltins_RegisterSpriteDraw() {}
