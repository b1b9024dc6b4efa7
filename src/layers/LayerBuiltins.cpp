// The layer built-ins: layers, instances on layers, the target room and the
// forced draw depth.
#include "layers/LayerBuiltins.h"

#include "layers/LayerStore.h"

void LayerBuiltins_Register() {}
