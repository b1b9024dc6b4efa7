// The background, sprite and sequence element built-ins.
#include "layers/LayerBuiltins.h"

#include "layers/LayerStore.h"

namespace {

const LayerBuiltinEntry kLayerBuiltins_Elements[] = {
    {"layer_background_exists", nullptr, 2},
};

} // namespace

const LayerBuiltinEntry* LayerBuiltins_ElementTable(int* count) {
    *count = 0;
    return kLayerBuiltins_Elements;
}
