#pragma once
// Room layers as the world uses them: a hook table that the layer store
// (src/layers) installs at start-up. The defaults keep no layers: every
// lookup finds none and instances are never put on a layer, so the world
// runs (old-style rooms) without the store.

#include <cstdint>

class CInstance;
class RoomModel;
struct RoomRecordList;
struct CLayer;

struct LayerHooks {
    // The room's layers and elements from its record's layer list.
    void (*buildRoomLayers)(RoomModel* room, const RoomRecordList& layers);
    // Copies source's layers, elements and maps (instance element map
    // included) into destination.
    void (*copyRoomLayers)(RoomModel* destination, const RoomModel* source);
    // Releases every layer of the room (its store goes with them).
    void (*freeRoomLayers)(RoomModel* room);
    CLayer* (*getById)(RoomModel* room, int layerId);
    CLayer* (*findByName)(RoomModel* room, const char* name);
    CLayer* (*create)(RoomModel* room, int depth, const char* name);
    int (*layerId)(const CLayer* layer);
    int (*layerDepth)(const CLayer* layer);
    const char* (*layerName)(const CLayer* layer);
    // The instance's layer id, else the layer at its depth (made when
    // missing, dynamic).
    void (*addInstance)(RoomModel* room, CInstance* instance);
    void (*addInstanceToLayer)(RoomModel* room, CLayer* layer, CInstance* instance);
    void (*removeInstance)(RoomModel* room, CInstance* instance);
    void (*setInstanceElementActive)(RoomModel* room, CInstance* instance);
    // The layer id that the room's instance element map gives for an
    // instance id; -1 when none.
    int (*instanceLayerId)(RoomModel* room, int instanceId);
    // One step of layer scroll and element animation at the given frames
    // per second.
    void (*updateLayers)(RoomModel* room, double framesPerSecond);
    int (*layerCount)(const RoomModel* room);
    // Made by the runtime to place instances by depth.
    bool (*layerDynamic)(const CLayer* layer);
    // An instance on a layer whose depth changed: its dynamic layer follows
    // it (merging with one already there), else it moves to a dynamic layer
    // at the new depth.
    void (*instanceDepthChanged)(RoomModel* room, CInstance* instance);
    // Room start, after the room's instances exist: elements get their
    // run-time parts and every instance a layer.
    void (*buildRoomRuntime)(RoomModel* room);
    // Room end: instances leave their elements, which stay until the room
    // is cleared.
    void (*teardownRoom)(RoomModel* room);
};

// Installs a complete table (copied); null puts the defaults back.
void Layer_SetHooks(const LayerHooks* hooks);
const LayerHooks& Layer_Hooks();

void Layer_BuildRoomLayers(RoomModel* room, const RoomRecordList& layers);
void Layer_CopyRoomLayers(RoomModel* destination, const RoomModel* source);
void Layer_FreeRoomLayers(RoomModel* room);
CLayer* Layer_GetById(RoomModel* room, int layerId);
CLayer* Layer_FindByName(RoomModel* room, const char* name);
CLayer* Layer_Create(RoomModel* room, int depth, const char* name);
int Layer_GetId(const CLayer* layer);
int Layer_GetDepth(const CLayer* layer);
// Empty text for none.
const char* Layer_GetName(const CLayer* layer);
void Layer_AddInstance(RoomModel* room, CInstance* instance);
void Layer_AddInstanceToLayer(RoomModel* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstance(RoomModel* room, CInstance* instance);
void Layer_SetInstanceElementActive(RoomModel* room, CInstance* instance);
int Layer_InstanceLayerId(RoomModel* room, int instanceId);
void Layer_UpdateRoom(RoomModel* room, double framesPerSecond);
int Layer_Count(const RoomModel* room);
bool Layer_IsDynamic(const CLayer* layer);
void Layer_InstanceDepthChanged(RoomModel* room, CInstance* instance);
void Layer_BuildRoomRuntime(RoomModel* room);
void Layer_TeardownRoom(RoomModel* room);
// Whether the room has a layer of that id, and whether it is dynamic.
bool Layer_RoomHasLayer(RoomModel* room, int layerId, bool* dynamic);
// Puts the instance on the room's layer of that id (nothing when none).
void Layer_AddInstanceToLayer(RoomModel* room, int layerId, CInstance* instance);
// The id of the room's layer of that name; -1 when none.
int Layer_FindIdByName(RoomModel* room, const char* name);
