#pragma once
// A small layer table for world tests, which run without the layer store:
// declared layers answer look-ups by id and name, and putting an instance on
// one keeps the on-layer flag as the store does.

#include "world/instance/InstanceModel.h"
#include "world/services/Layers.h"

#include <cstring>
#include <deque>
#include <string>
#include <strings.h>

namespace fakelayers {

struct Layer {
    RoomModel* room;
    int id;
    bool dynamic;
    std::string name;
};

inline std::deque<Layer>& Table() {
    static std::deque<Layer> table;
    return table;
}

inline const Layer* Of(const CLayer* layer) {
    return reinterpret_cast<const Layer*>(layer);
}

inline CLayer* ById(RoomModel* room, int id) {
    for (Layer& layer : Table())
        if (layer.room == room && layer.id == id) return reinterpret_cast<CLayer*>(&layer);
    return nullptr;
}

inline CLayer* ByName(RoomModel* room, const char* name) {
    for (Layer& layer : Table())
        if (layer.room == room && strcasecmp(layer.name.c_str(), name) == 0)
            return reinterpret_cast<CLayer*>(&layer);
    return nullptr;
}

inline void Put(RoomModel*, CLayer* layer, CInstance* instance) {
    instance->layer = Of(layer)->id;
    instance->instanceFlags |= int(kInstanceFlagOnLayer);
}

inline void Take(RoomModel*, CInstance* instance) {
    instance->instanceFlags &= ~int(kInstanceFlagOnLayer);
}

// Declares a layer of the room and installs the table.
inline void Declare(RoomModel* room, int id, bool dynamic, const char* name = "") {
    LayerHooks hooks = Layer_Hooks();
    hooks.getById = ById;
    hooks.findByName = ByName;
    hooks.layerId = [](const CLayer* layer) { return Of(layer)->id; };
    hooks.layerDynamic = [](const CLayer* layer) { return Of(layer)->dynamic; };
    hooks.layerName = [](const CLayer* layer) { return Of(layer)->name.c_str(); };
    hooks.addInstanceToLayer = Put;
    hooks.removeInstance = Take;
    Layer_SetHooks(&hooks);
    Table().push_back({room, id, dynamic, name});
}

// Forgets every layer and puts the default hooks back.
inline void Clear() {
    Table().clear();
    Layer_SetHooks(nullptr);
}

} // namespace fakelayers
