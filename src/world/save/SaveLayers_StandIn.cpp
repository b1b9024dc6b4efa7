// Stand-in for the layer store until it lends its layers: each room's saved
// layers are kept as they were installed, and instances are placed on no
// layer.
#include "world/save/SaveLayers.h"

#include <map>

namespace {

std::map<const RoomModel*, std::vector<SavedLayer>>& Kept() {
    static std::map<const RoomModel*, std::vector<SavedLayer>> kept;
    return kept;
}

std::vector<SavedLayer> Collect(RoomModel* room) {
    auto found = Kept().find(room);
    return found == Kept().end() ? std::vector<SavedLayer>{} : found->second;
}

void Install(RoomModel* room, std::vector<SavedLayer>&& layers) {
    if (layers.empty())
        Kept().erase(room);
    else
        Kept()[room] = std::move(layers);
}

void AddInstance(RoomModel*, CInstance*) {}

void Forget(RoomModel* room) {
    Kept().erase(room);
}

const SaveLayerHooks kStandIn{Collect, Install, AddInstance, Forget};

} // namespace

const SaveLayerHooks& SaveLayers_StandInHooks() {
    return kStandIn;
}
