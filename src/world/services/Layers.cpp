/*
 * Forwards layer operations on a room to a replaceable table of functions. Each wrapper checks its
 * room, layer or instance pointers, then calls the matching entry of s_hooks, or returns a neutral
 * answer such as null, -1, 0 or an empty name. Until Layer_SetHooks installs a table, the defaults
 * behave as if no room had layers. The lookups by id and by name at the end are built from the
 * other wrappers, so they follow whatever table is installed.
 */
#include "world/services/Layers.h"

namespace {

void NoBuild(RoomModel*, const RoomRecordList&) {}
void NoCopy(RoomModel*, const RoomModel*) {}
void NoRoom(RoomModel*) {}
CLayer* NoLayerById(RoomModel*, int) {
    return nullptr;
}
CLayer* NoLayerByName(RoomModel*, const char*) {
    return nullptr;
}
// Creation can therefore yield null, and callers must be ready for that.
CLayer* NoCreate(RoomModel*, int, const char*) {
    return nullptr;
}
int NoLayerInt(const CLayer*) {
    return -1;
}
const char* NoName(const CLayer*) {
    return "";
}
void NoInstance(RoomModel*, CInstance*) {}
void NoInstanceToLayer(RoomModel*, CLayer*, CInstance*) {}
int NoInstanceLayer(RoomModel*, int) {
    return -1;
}
void NoUpdate(RoomModel*, double) {}
int NoCount(const RoomModel*) {
    return 0;
}
bool NoDynamic(const CLayer*) {
    return false;
}

// Filled by position, so the order must follow the members of LayerHooks. NoInstance stands in
// four places and NoRoom in three; swapping entries of the same signature would still compile.
constexpr LayerHooks kDefaults = {NoBuild,           NoCopy,     NoRoom,     NoLayerById,     NoLayerByName,
                                  NoCreate,          NoLayerInt, NoLayerInt, NoName,          NoInstance,
                                  NoInstanceToLayer, NoInstance, NoInstance, NoInstanceLayer, NoUpdate,
                                  NoCount,           NoDynamic,  NoInstance, NoRoom,          NoRoom};

LayerHooks s_hooks = kDefaults;

} // namespace

// The table is copied, so the caller's struct need not outlive the call, and later edits to it
// have no effect. The wrappers call entries without testing them, so every one must be set. Null
// brings the defaults back.
void Layer_SetHooks(const LayerHooks* hooks) {
    s_hooks = hooks ? *hooks : kDefaults;
}

// Refers to the live table, so a held reference shows the new entries after the next
// Layer_SetHooks.
const LayerHooks& Layer_Hooks() {
    return s_hooks;
}

void Layer_BuildRoomLayers(RoomModel* room, const RoomRecordList& layers) {
    if (room) s_hooks.buildRoomLayers(room, layers);
}
void Layer_CopyRoomLayers(RoomModel* destination, const RoomModel* source) {
    if (destination && source) s_hooks.copyRoomLayers(destination, source);
}
void Layer_FreeRoomLayers(RoomModel* room) {
    if (room) s_hooks.freeRoomLayers(room);
}
CLayer* Layer_GetById(RoomModel* room, int layerId) {
    return room ? s_hooks.getById(room, layerId) : nullptr;
}
CLayer* Layer_FindByName(RoomModel* room, const char* name) {
    return room && name ? s_hooks.findByName(room, name) : nullptr;
}
// Unlike Layer_FindByName, a null name is passed on, so the installed function has to cope with
// it.
CLayer* Layer_Create(RoomModel* room, int depth, const char* name) {
    return room ? s_hooks.create(room, depth, name) : nullptr;
}
int Layer_GetId(const CLayer* layer) {
    return layer ? s_hooks.layerId(layer) : -1;
}
// Null gives 0, which can also be a real depth, so the result cannot tell whether there was a
// layer.
int Layer_GetDepth(const CLayer* layer) {
    return layer ? s_hooks.layerDepth(layer) : 0;
}
const char* Layer_GetName(const CLayer* layer) {
    return layer ? s_hooks.layerName(layer) : "";
}
void Layer_AddInstance(RoomModel* room, CInstance* instance) {
    if (room && instance) s_hooks.addInstance(room, instance);
}
void Layer_AddInstanceToLayer(RoomModel* room, CLayer* layer, CInstance* instance) {
    if (room && layer && instance) s_hooks.addInstanceToLayer(room, layer, instance);
}
void Layer_RemoveInstance(RoomModel* room, CInstance* instance) {
    if (room && instance) s_hooks.removeInstance(room, instance);
}
void Layer_SetInstanceElementActive(RoomModel* room, CInstance* instance) {
    if (room && instance) s_hooks.setInstanceElementActive(room, instance);
}
// Takes an instance id rather than a pointer, so only the room can be checked here; an id that
// matches nothing is for the hook to answer.
int Layer_InstanceLayerId(RoomModel* room, int instanceId) {
    return room ? s_hooks.instanceLayerId(room, instanceId) : -1;
}
void Layer_UpdateRoom(RoomModel* room, double framesPerSecond) {
    if (room) s_hooks.updateLayers(room, framesPerSecond);
}
int Layer_Count(const RoomModel* room) {
    return room ? s_hooks.layerCount(room) : 0;
}
void Layer_InstanceDepthChanged(RoomModel* room, CInstance* instance) {
    if (room && instance) s_hooks.instanceDepthChanged(room, instance);
}
void Layer_BuildRoomRuntime(RoomModel* room) {
    if (room) s_hooks.buildRoomRuntime(room);
}
void Layer_TeardownRoom(RoomModel* room) {
    if (room) s_hooks.teardownRoom(room);
}

bool Layer_IsDynamic(const CLayer* layer) {
    return layer && s_hooks.layerDynamic(layer);
}
bool Layer_RoomHasLayer(RoomModel* room, int layerId, bool* dynamic) {
    const CLayer* layer = Layer_GetById(room, layerId);
    // The output is written only when the layer exists; otherwise it keeps the caller's value, so
    // set it beforehand or test the result first. A null pointer is fine when only existence
    // matters.
    if (layer && dynamic) *dynamic = Layer_IsDynamic(layer);
    return layer != nullptr;
}
void Layer_AddInstanceToLayer(RoomModel* room, int layerId, CInstance* instance) {
    // An unknown id gives a null layer, which the pointer overload ignores, so the instance is
    // then placed on no layer and the caller is not told.
    Layer_AddInstanceToLayer(room, Layer_GetById(room, layerId), instance);
}
int Layer_FindIdByName(RoomModel* room, const char* name) {
    // A null room, a null name and an unmatched name all end as a null layer, which Layer_GetId
    // turns into -1.
    return Layer_GetId(Layer_FindByName(room, name));
}
