// No layers exist until the layer subsystem is built: every name is missing
// unless a lookup was installed.
#include "world/services/LayerLookup.h"

namespace {
LayerNameLookup s_lookup = nullptr;
}

int Layer_FindIdByName(RoomModel* room, const char* name) {
    return s_lookup && name ? s_lookup(room, name) : -1;
}

void Layer_SetNameLookup(LayerNameLookup lookup) {
    s_lookup = lookup;
}
