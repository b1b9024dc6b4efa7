// Stand-in layer table: the layers tests declare, with on-layer flags kept
// on the instances as the layer subsystem will keep them.
#include "world/variables/LayerMembership.h"

#include "core/services/Instance.h"
#include "world/instance/InstanceModel.h"

#include <vector>

namespace {

// Keeps a list of declared layers, each tied to a room, and answers the layer questions from it.
// Membership itself is not in the list: adding sets the on-layer flag and the id on the instance,
// and removing clears the flag. Layers must be declared before an instance can be added to them.
struct DeclaredLayer {
    RoomModel* room;
    int id;
    bool dynamic;
};

std::vector<DeclaredLayer>& Layers() {
    static std::vector<DeclaredLayer> layers;
    return layers;
}

} // namespace

bool Layer_RoomHasLayer(RoomModel* room, int layerId, bool* dynamic) {
    for (const DeclaredLayer& layer : Layers())
        if (layer.room == room && layer.id == layerId) {
            // Written only on a match, so callers should give it a starting value.
            if (dynamic) *dynamic = layer.dynamic;
            return true;
        }
    return false;
}

void Layer_RemoveInstance(RoomModel*, CInstance* instance) {
    // The old id stays in instance->layer; only the flag says whether it counts.
    if (instance) instance->instanceFlags &= ~int(kInstanceFlagOnLayer);
}

void Layer_AddInstanceToLayer(RoomModel* room, int layerId, CInstance* instance) {
    if (!instance || !Layer_RoomHasLayer(room, layerId, nullptr)) return;
    instance->layer = layerId;
    instance->instanceFlags |= int(kInstanceFlagOnLayer);
}

void LayerStandIn_Declare(RoomModel* room, int layerId, bool dynamic) {
    Layers().push_back({room, layerId, dynamic});
}

void LayerStandIn_Clear() {
    Layers().clear();
}
