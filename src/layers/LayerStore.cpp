// The layer and element model: ids, the room's layer list and maps, element
// linking by the order rule, depth moves and merges, deletion.
#include "layers/LayerStore.h"

#include "render/sequencemodel/SequenceModel.h"

#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "core/memory/Quarantine.h"
#include "core/services/Instance.h"
#include "layers/LayerScripts.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <strings.h>

namespace {

int s_lastRuntimeLayerId = 0;
// The largest data-file layer id below the ceiling, and the ids at or above
// it: those are skipped instead of raising the run-time ids.
int s_dataLayerIdMax = 0;
std::set<int> s_highDataLayerIds;
int s_nextElementId = 0;

int s_targetRoom = -1;
bool s_forceDrawDepth = false;
float s_forcedDepth = 0.0f;
float s_drawDepth = 0.0f;
bool s_depthDrawing = false;
uint32_t s_globalTilemapMask = 0x7FFFFFFF;
int64_t s_tilemapCellCap = kLayerMaxTilemapCells;

const LayerRefList kLayerModel_NoLayers;

// Binary search of entries [first, last), sorted by depth: the first entry
// at depth or deeper, or (deeper) the first entry deeper than depth. The
// halving step picks its half by a select, not a branch: the comparisons of
// a search are as good as random, and a mispredicted branch per step cost
// more than the whole step.
size_t LayerModel_Bound(const LayerRefList& layers, size_t first, size_t last, int depth, bool deeper) {
    size_t n = last - first;
    if (n == 0) return first;
    size_t base = first;
    if (deeper) {
        while (n > 1) {
            const size_t half = n / 2;
            base = layers[base + half].depth <= depth ? base + half : base;
            n -= half;
        }
        return base + (layers[base].depth <= depth);
    }
    while (n > 1) {
        const size_t half = n / 2;
        base = layers[base + half].depth < depth ? base + half : base;
        n -= half;
    }
    return base + (layers[base].depth < depth);
}

// The first entry of [first, size) at depth or deeper, looked for among the
// first few before the rest is searched: a depth change mostly moves a
// layer past a neighbour or two.
size_t LayerModel_BoundNear(const LayerRefList& layers, size_t first, int depth) {
    constexpr size_t kNear = 4;
    const size_t last = layers.size();
    const size_t near = last - first > kNear ? first + kNear : last;
    for (; first != near; ++first)
        if (layers[first].depth >= depth) return first;
    return LayerModel_Bound(layers, first, last, depth, false);
}

// The list is sorted by depth: the first entry at depth or deeper
// (deeper: the first entry deeper than depth). The entries on both sides of
// the list's near index settle it when they straddle the depth; else the
// side it lies on is searched. The near index then names the result.
size_t LayerModel_BoundFrom(const LayerRefList& layers, int depth, bool deeper) {
    const size_t n = layers.size();
    const size_t near = std::min(layers.Near(), n);
    auto before = [&](size_t i) { return deeper ? layers[i].depth <= depth : layers[i].depth < depth; };
    size_t at;
    if (near == n || !before(near)) {
        // At or before near.
        if (near == 0 || before(near - 1))
            at = near;
        else
            at = LayerModel_Bound(layers, 0, near - 1, depth, deeper);
    } else if (near + 1 == n || !before(near + 1)) {
        at = near + 1;
    } else {
        at = LayerModel_Bound(layers, near + 2, n, depth, deeper);
    }
    layers.SetNear(at);
    return at;
}

size_t LayerModel_LowerBound(const LayerRefList& layers, int depth) {
    return LayerModel_BoundFrom(layers, depth, false);
}

// The first layer deeper than depth.
size_t LayerModel_UpperBound(const LayerRefList& layers, int depth) {
    return LayerModel_BoundFrom(layers, depth, true);
}

// Where the layer lies, searched among the layers of its depth.
size_t LayerModel_IndexOf(const LayerRefList& layers, const CLayer* layer) {
    if (const size_t near = layers.Near(); near < layers.size() && layers[near].get() == layer) return near;
    for (size_t i = LayerModel_LowerBound(layers, layer->depth); i < layers.size(); ++i) {
        if (layers[i].get() == layer) {
            layers.SetNear(i);
            return i;
        }
        if (layers[i].depth != layer->depth) break;
    }
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].get() == layer) return i;
    return layers.size();
}

// The element out of its layer's list, still owned by the caller.
std::unique_ptr<CLayerElement> LayerModel_Unlink(CLayerElement* element) {
    CLayer* layer = element->layer;
    if (!layer) return nullptr;
    const size_t at = Layer_ElementPosition(layer, element);
    if (at == layer->elements.size()) return nullptr;
    std::unique_ptr<CLayerElement> out = std::move(layer->elements[at]);
    layer->elements.erase(layer->elements.begin() + ptrdiff_t(at));
    return out;
}

bool LayerModel_IsDeactivatedInstance(const CLayerElement* e) {
    return e->type == kElementInstance && e->instance &&
           (e->instance->instanceFlags & kInstanceFlagDeactivated) != 0;
}

bool LayerModel_IsActiveInstance(const CLayerElement* e) {
    return e->type == kElementInstance && e->instance &&
           (e->instance->instanceFlags & kInstanceFlagDeactivated) == 0;
}

void LayerModel_ForgetElement(RoomLayerStore* store, CLayerElement* element) {
    store->elementMap.EraseIf(element->id, element);
    if (store->lastFound == element) store->lastFound = nullptr;
}

void LayerModel_ForgetInstanceElement(RoomLayerStore* store, CLayerElement* element) {
    store->unboundElements.EraseIf(element->instanceId, element);
}

void LayerModel_Unbind(CLayerElement* element) {
    CInstance* instance = element->instance ? element->instance : Instance_FindById(element->instanceId);
    if (instance && element->instanceId >= 0) {
        instance->instanceFlags &= ~kInstanceFlagOnLayer;
        instance->layer = -1;
    }
    Layer_DropInstanceLink(element);
    element->instance = nullptr;
}

} // namespace

// --- Ids ---------------------------------------------------------------------------------

// Data-file ids this high do not raise the run-time ids: one hostile id
// would otherwise leave no room above it, and every later layer would get
// the same id. The run-time ids step over them instead.
constexpr int kLayerModel_IdCeiling = 0x3FFFFFFF;

int Layer_NextId() {
    int id = std::max(s_lastRuntimeLayerId, s_dataLayerIdMax);
    // Never wraps negative (-1 is no layer).
    while (id < INT_MAX) {
        ++id;
        if (!s_highDataLayerIds.count(id)) return id;
    }
    return INT_MAX;
}

void Layer_NoteDataLayerId(int id) {
    if (id < kLayerModel_IdCeiling) {
        s_dataLayerIdMax = std::max(s_dataLayerIdMax, id);
        return;
    }
    s_highDataLayerIds.insert(id);
}

int Layer_NextElementId() {
    return s_nextElementId;
}

int Layer_TakeId() {
    s_lastRuntimeLayerId = Layer_NextId();
    return s_lastRuntimeLayerId;
}

int Layer_TakeElementId() {
    const int id = s_nextElementId;
    if (s_nextElementId < INT_MAX) ++s_nextElementId;
    return id;
}

// --- Store -------------------------------------------------------------------------------

// Stores of rooms gone: a room as large as one before it fills its maps
// without growing them. Never destroyed, as the element pool.
static std::vector<std::unique_ptr<RoomLayerStore>>& LayerModel_StorePool() {
    static auto* pool = new std::vector<std::unique_ptr<RoomLayerStore>>();
    return *pool;
}

// Kept out of line: every link asks for the store, and it is almost always made.
[[gnu::noinline]] static RoomLayerStore* LayerModel_MakeStore(RoomModel* room) {
    auto& pool = LayerModel_StorePool();
    if (!pool.empty()) {
        room->layerStore = pool.back().release();
        pool.pop_back();
        return room->layerStore;
    }
    room->layerStore = new RoomLayerStore();
    // A room's first elements go in without growing the maps.
    room->layerStore->elementMap.Reserve(256);
    room->layerStore->unboundElements.Reserve(256);
    return room->layerStore;
}

RoomLayerStore* Layer_Store(RoomModel* room) {
    return room->layerStore ? room->layerStore : LayerModel_MakeStore(room);
}

static std::vector<std::unique_ptr<CLayerElement>>& LayerModel_Pool();

// The pool hands records out in address order: the next room's placements
// then walk them forwards, which the hardware fetches ahead, instead of
// hopping over them in the order the last room's layers gave them back (the
// record was the costliest miss of a placement). Once per room released: a
// radix sort of the addresses in record-alignment units, eleven bits a pass,
// the lowest address last, where the next take finds it.
static void LayerModel_SortPool() {
    auto& pool = LayerModel_Pool();
    if (pool.size() < 2) return;
    constexpr int kBits = 11;
    constexpr uintptr_t kDigits = uintptr_t(1) << kBits;
    constexpr int kUnit = 6; // alignof(CLayerElement) == 64
    static_assert(alignof(CLayerElement) == uintptr_t(1) << kUnit, "records sort in units of their alignment");
    std::vector<CLayerElement*> from(pool.size()), to(pool.size());
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
        from[i] = pool[i].release();
        low = std::min(low, reinterpret_cast<uintptr_t>(from[i]));
        high = std::max(high, reinterpret_cast<uintptr_t>(from[i]));
    }
    const uintptr_t span = (high - low) >> kUnit;
    std::vector<size_t> at(kDigits);
    for (int shift = 0; shift < int(sizeof(uintptr_t) * 8) && (span >> shift) != 0; shift += kBits) {
        auto digit = [&](const CLayerElement* e) {
            return ((reinterpret_cast<uintptr_t>(e) - low) >> kUnit >> shift) & (kDigits - 1);
        };
        std::fill(at.begin(), at.end(), 0);
        for (const CLayerElement* e : from)
            ++at[digit(e)];
        // Highest digit first: a stable pass per digit leaves the addresses
        // in falling order.
        size_t next = 0;
        for (size_t d = kDigits; d-- > 0;) {
            const size_t count = at[d];
            at[d] = next;
            next += count;
        }
        for (CLayerElement* e : from)
            to[at[digit(e)]++] = e;
        from.swap(to);
    }
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i].reset(from[i]);
}

void Layer_ReleaseStore(RoomModel* room) {
    if (!room || !room->layerStore) return;
    std::unique_ptr<RoomLayerStore> store(room->layerStore);
    room->layerStore = nullptr;
    for (LayerRef& ref : store->layers)
        Layer_GiveBackRecord(ref.layer);
    store->layers.clear();
    store->layerMap.Clear();
    store->elementMap.Clear();
    store->unboundElements.Clear();
    store->sequenceElements.clear();
    store->lastFound = nullptr;
    // Held back, the store goes to the allocator, which holds it off limits.
    if (MemoryQuarantine_On()) return;
    LayerModel_StorePool().push_back(std::move(store));
    LayerModel_SortPool();
}

const LayerRefList& Layer_List(const RoomModel* room) {
    return room && room->layerStore ? room->layerStore->layers : kLayerModel_NoLayers;
}

RoomLayerStore::~RoomLayerStore() {
    for (LayerRef& ref : layers)
        Layer_GiveBackRecord(ref.layer);
}

// Layer records given back, kept for the next layer made: rooms make and
// drop dynamic layers as instances change depth. Never destroyed, as the element pool.
static std::vector<std::unique_ptr<CLayer>>& LayerModel_LayerPool() {
    static auto* pool = new std::vector<std::unique_ptr<CLayer>>();
    return *pool;
}

std::unique_ptr<CLayer> Layer_TakeRecord() {
    auto& pool = LayerModel_LayerPool();
    if (pool.empty()) return std::make_unique<CLayer>();
    std::unique_ptr<CLayer> layer = std::move(pool.back());
    pool.pop_back();
    return layer;
}

// Walks holding layer records, and the records given back meanwhile.
static int s_layerRecordHolds = 0;
static std::vector<std::unique_ptr<CLayer>>& LayerModel_HeldRecords() {
    static auto* held = new std::vector<std::unique_ptr<CLayer>>();
    return *held;
}

void Layer_GiveBackRecord(CLayer* layer) {
    if (!layer) return;
    std::unique_ptr<CLayer> owned(layer);
    // Every field back to a new layer's value (CLayer's member defaults).
    if (layer->proxy) layer->proxy->Detach();
    layer->proxy = nullptr;
    layer->id = -1;
    layer->depth = 0;
    layer->x = layer->y = 0.0f;
    layer->hspeed = layer->vspeed = 0.0f;
    layer->visible = true;
    layer->dynamic = false;
    layer->destroying = false;
    layer->name.clear();
    layer->beginScript = layer->endScript = -1;
    RValue_MakeReal(&layer->beginValue, -1.0);
    RValue_MakeReal(&layer->endValue, -1.0);
    layer->shader = -1;
    for (auto& e : layer->elements)
        if (e) Layer_DropInstanceLink(e.get());
    layer->elements.clear();
    if (s_layerRecordHolds > 0) {
        LayerModel_HeldRecords().push_back(std::move(owned));
        return;
    }
    // Held back, the record goes to the allocator, which holds it off limits.
    if (MemoryQuarantine_On()) return;
    LayerModel_LayerPool().push_back(std::move(owned));
}

LayerRecordHold::LayerRecordHold() {
    ++s_layerRecordHolds;
}

LayerRecordHold::~LayerRecordHold() {
    if (--s_layerRecordHolds > 0) return;
    std::vector<std::unique_ptr<CLayer>> held;
    held.swap(LayerModel_HeldRecords());
    for (std::unique_ptr<CLayer>& record : held)
        Layer_GiveBackRecord(record.release());
}

// --- Layers ------------------------------------------------------------------------------

void Layer_InsertByDepth(RoomModel* room, std::unique_ptr<CLayer> layer) {
    if (!room || !layer) return;
    RoomLayerStore* store = Layer_Store(room);
    // After every layer of the same depth.
    const size_t at = LayerModel_UpperBound(store->layers, layer->depth);
    store->layerMap.Set(layer->id, layer.get());
    store->layers.insert(store->layers.begin() + ptrdiff_t(at), LayerRef(layer.release()));
}

// A new layer at index at of the list, where the caller found its depth goes.
static CLayer* LayerModel_CreateAt(RoomLayerStore* store, size_t at, int depth, const char* name, bool dynamic) {
    std::unique_ptr<CLayer> layer = Layer_TakeRecord();
    layer->id = Layer_TakeId();
    layer->depth = depth;
    layer->dynamic = dynamic;
    // A record given back has no name: most layers made here keep none.
    if (name && *name)
        layer->name = name;
    else
        layer->name.clear();
    CLayer* raw = layer.release();
    store->layerMap.Set(raw->id, raw);
    store->layers.insert(store->layers.begin() + ptrdiff_t(at), LayerRef(raw));
    store->layers.SetNear(at);
    return raw;
}

CLayer* Layer_CreateDynamic(RoomModel* room, int depth) {
    if (!room) return nullptr;
    RoomLayerStore* store = Layer_Store(room);
    // After every layer of the same depth.
    return LayerModel_CreateAt(store, LayerModel_UpperBound(store->layers, depth), depth, nullptr, true);
}

CLayer* Layer_FindOrCreateDynamic(RoomModel* room, int depth) {
    if (!room) return nullptr;
    RoomLayerStore* store = Layer_Store(room);
    const auto& layers = store->layers;
    size_t i = LayerModel_LowerBound(layers, depth);
    for (; i < layers.size() && layers[i].depth == depth; ++i)
        if (layers[i]->dynamic) return layers[i].get();
    // The search stopped after every layer of the depth: the new one goes there.
    return LayerModel_CreateAt(store, i, depth, nullptr, true);
}

CLayer* Layer_FindAtDepth(RoomModel* room, int depth, bool dynamicOnly) {
    if (!room || !room->layerStore) return nullptr;
    const auto& layers = room->layerStore->layers;
    for (size_t i = LayerModel_LowerBound(layers, depth); i < layers.size() && layers[i].depth == depth; ++i)
        if (!dynamicOnly || layers[i]->dynamic) return layers[i].get();
    return nullptr;
}

void Layer_SinkDeactivatedInstances(CLayer* layer) {
    if (!layer) return;
    auto& list = layer->elements;
    for (size_t i = list.size(); i-- > 0;) {
        if (!LayerModel_IsDeactivatedInstance(list[i].get())) continue;
        std::rotate(list.begin() + ptrdiff_t(i), list.begin() + ptrdiff_t(i) + 1, list.end());
    }
}

static void LayerModel_Merge(RoomLayerStore* store, size_t movingAt, CLayer* into) {
    CLayer* moving = store->layers[movingAt].get();
    store->layers.erase(store->layers.begin() + ptrdiff_t(movingAt));
    for (auto& element : moving->elements) {
        element->layer = into;
        if (element->type == kElementInstance && element->instance) element->instance->layer = into->id;
        into->elements.push_back(std::move(element));
    }
    moving->elements.clear();
    Layer_SinkDeactivatedInstances(into);
    store->layerMap.EraseIf(moving->id, moving);
    Layer_GiveBackRecord(moving);
}

int Layer_SetDepth(RoomModel* room, CLayer* layer, int depth, bool merge) {
    if (!room || !layer || !room->layerStore) return depth;
    if (layer->depth == depth) return depth;
    RoomLayerStore* store = room->layerStore;
    auto& layers = store->layers;
    const size_t at = LayerModel_IndexOf(layers, layer);
    const int old = layer->depth;
    layer->depth = depth;
    if (at == layers.size()) return depth;
    layers[at].depth = depth;
    if (depth < old) {
        // Before every layer of equal depth (the layers before it are in order).
        const size_t to = LayerModel_Bound(layers, 0, at, depth, false);
        layers.Move(at, to);
        return depth;
    }
    // The layers after it are in order: skip those shallower, then look
    // through those of equal depth for a merge.
    size_t next = LayerModel_BoundNear(layers, at + 1, depth);
    for (; next < layers.size(); ++next) {
        if (layers[next].depth > depth) break;
        CLayer* other = layers[next].get();
        if (merge && layer->dynamic && other->dynamic) {
            LayerModel_Merge(store, at, other);
            return depth;
        }
    }
    // After every layer of equal depth that did not merge.
    layers.Move(at, next - 1);
    return depth;
}

void Layer_Destroy(RoomModel* room, int layerId) {
    if (!room || !room->layerStore) return;
    RoomLayerStore* store = room->layerStore;
    CLayer** found = store->layerMap.Find(layerId);
    if (!found) return;
    CLayer* layer = *found;
    if (layer->destroying) return;
    layer->destroying = true;
    // Only the instances the layer held when the call began are destroyed: a
    // destroy event that puts a new instance on this layer (a respawn) would
    // otherwise feed the walk for ever. Such newcomers leave with the layer
    // and are placed again below, as an instance without a layer is.
    std::vector<int> held;
    held.reserve(layer->elements.size());
    for (const auto& e : layer->elements)
        held.push_back(e->id);
    std::sort(held.begin(), held.end());
    for (size_t at = 0; at < layer->elements.size();) {
        CLayerElement* e = layer->elements[at].get();
        if (e->type == kElementInstance && !std::binary_search(held.begin(), held.end(), e->id)) {
            ++at;
            continue;
        }
        Layer_DeleteElement(room, layer, e, true);
        // The events may have reordered the list.
        at = 0;
    }
    std::vector<int> newcomers;
    while (!layer->elements.empty()) {
        CLayerElement* e = layer->elements.front().get();
        if (e->instance) newcomers.push_back(e->instanceId);
        Layer_DeleteElement(room, layer, e, false);
    }
    const size_t at = LayerModel_IndexOf(store->layers, layer);
    store->layerMap.EraseIf(layer->id, layer);
    if (at < store->layers.size()) {
        store->layers.erase(store->layers.begin() + ptrdiff_t(at));
        Layer_GiveBackRecord(layer);
    }
    for (int id : newcomers)
        if (CInstance* instance = Instance_FindById(id)) Layer_AddInstance(room, instance);
}

void Layer_ClearRoom(RoomModel* room) {
    if (!room || !room->layerStore) return;
    RoomLayerStore* store = room->layerStore;
    for (auto& layer : store->layers)
        while (!layer->elements.empty())
            Layer_DeleteElement(room, layer.get(), layer->elements.front().get(), false);
    Layer_ReleaseStore(room);
}

// --- Elements ----------------------------------------------------------------------------

static uint64_t s_elementSearchSteps = 0;

size_t Layer_ElementPosition(CLayer* layer, const CLayerElement* element) {
    const auto& list = layer->elements;
    const size_t n = list.size();
    uint64_t steps = 0;
    auto found = [&](size_t i) {
        s_elementSearchSteps += steps;
        layer->elementNear = i;
        return i;
    };
    if (n > 0) {
        // The list closes up over an element taken: the next one of a run
        // lies at the same place, or one before it.
        const size_t near = std::min(layer->elementNear, n - 1);
        for (size_t i = near > 0 ? near - 1 : 0; i <= near + 1 && i < n; ++i) {
            ++steps;
            if (list[i].get() == element) return found(i);
        }
    }
    for (size_t front = 0, back = n; front < back;) {
        ++steps;
        if (list[front].get() == element) return found(front);
        ++front;
        if (front == back) break;
        ++steps;
        if (list[--back].get() == element) return found(back);
    }
    s_elementSearchSteps += steps;
    return n;
}

uint64_t Layer_ElementSearchSteps() {
    return s_elementSearchSteps;
}

CLayerElement* Layer_LinkElement(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element,
                                 bool atTail) {
    if (!room || !layer || !element) return nullptr;
    RoomLayerStore* store = Layer_Store(room);
    auto& list = layer->elements;
    CLayerElement* raw = element.get();
    raw->layer = layer;
    if (atTail) {
        list.push_back(std::move(element));
    } else if (raw->type == kElementInstance) {
        list.push_front(std::move(element));
    } else {
        // After the leading run of active instances.
        size_t at = 0;
        while (at < list.size() && LayerModel_IsActiveInstance(list[at].get()))
            ++at;
        list.insert(list.begin() + ptrdiff_t(at), std::move(element));
    }
    store->elementMap.Set(raw->id, raw);
    // Ids are issued one after another: the next element linked most likely
    // takes the next id, and its slot is in by then.
    store->elementMap.Prefetch(s_nextElementId);
    if (raw->type == kElementInstance) {
        if (raw->instance)
            raw->instance->layerElement = raw;
        else
            store->unboundElements.Set(raw->instanceId, raw);
    }
    return raw;
}

int Layer_AddElement(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element, bool buildNow) {
    if (!room || !layer || !element) return -1;
    const int id = element->id = Layer_TakeElementId();
    CLayerElement* raw = Layer_LinkElement(room, layer, std::move(element), false);
    // Building raises events (a sequence's create) that may delete it.
    if (buildNow) Layer_BuildElement(room, layer, raw);
    return id;
}

int Layer_AddElementAtDepth(RoomModel* room, int depth, std::unique_ptr<CLayerElement> element, bool buildNow,
                            bool dynamicOnly) {
    if (!room || !element) return -1;
    CLayer* layer = Layer_FindAtDepth(room, depth, dynamicOnly);
    if (!layer) {
        if (!dynamicOnly) return -1;
        layer = Layer_CreateDynamic(room, depth);
    }
    return Layer_AddElement(room, layer, std::move(element), buildNow);
}

namespace {
LayerSequenceHooks g_LayerSequenceHooks{};
}

void Layer_SetSequenceHooks(const LayerSequenceHooks& hooks) {
    g_LayerSequenceHooks = hooks;
}

const LayerSequenceHooks& Layer_SequenceHooks() {
    return g_LayerSequenceHooks;
}

void Layer_ReleaseSequenceInstance(RoomModel* room, CLayerElement* element) {
    if (!element || element->type != kElementSequence || element->sequenceInstance < 0) return;
    if (room && room->layerStore) {
        std::vector<int>& list = room->layerStore->sequenceElements;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == element->id) {
                list[i] = list.back();
                list.pop_back();
                break;
            }
    }
    // The element keeps the instance's id through the clean-up event, so that
    // the event finds its element (elementID); one being released already is
    // not released again by what that event does.
    static std::vector<int> releasing;
    const int id = element->sequenceInstance;
    const int elementId = element->id;
    if (std::find(releasing.begin(), releasing.end(), id) != releasing.end()) return;
    CSequenceInstance* instance = CSequenceManager::GetInstance(id);
    if (instance && g_LayerSequenceHooks.performInstanceEvent) {
        releasing.push_back(id);
        g_LayerSequenceHooks.performInstanceEvent(instance, 12, 0);
        releasing.pop_back();
    }
    // The event may have deleted the element (destroying it or its layer):
    // only one still in the room is touched, found again by its id.
    if (CLayerElement* still = Layer_FindElement(room, elementId, nullptr); still && still->sequenceInstance == id)
        still->sequenceInstance = -1;
    CSequenceManager::DestroyInstance(CSequenceManager::GetInstance(id));
}

void Layer_BuildElement(RoomModel* room, CLayer* layer, CLayerElement* element) {
    if (!element || element->built || element->type < kElementBackground || element->type > kElementSequence)
        return;
    switch (element->type) {
    case kElementInstance:
        Layer_BindInstanceElement(room, layer, element);
        break;
    case kElementSequence: {
        // The instance plays its sequence once playback runs it.
        CSequenceInstance* instance = CSequenceManager::NewInstance();
        if (!instance) {
            g_DebugConsole->Output("Couldn't create new sequence instance for layer element\n");
            break;
        }
        instance->sequenceIndex = element->sequenceIndex;
        instance->headPosition = instance->lastHeadPosition = element->headPosition;
        // A sequence that does not exist leaves the instance's own speed.
        if (CSequenceManager::GetSequence(element->sequenceIndex)) instance->speedScale = element->speedScale;
        instance->elementId = element->id;
        element->sequenceInstance = instance->id;
        element->built = true;
        if (room) Layer_Store(room)->sequenceElements.push_back(element->id);
        if (g_LayerSequenceHooks.performInstanceEvent) g_LayerSequenceHooks.performInstanceEvent(instance, 0, 0);
        break;
    }
    default:
        element->built = true;
        break;
    }
}

CLayerElement* Layer_FindElement(RoomModel* room, int elementId, CLayer** layer) {
    if (!room || !room->layerStore) return nullptr;
    RoomLayerStore* store = room->layerStore;
    CLayerElement* found = nullptr;
    if (store->lastFound && store->lastFound->id == elementId) {
        found = store->lastFound;
    } else {
        CLayerElement** it = store->elementMap.Find(elementId);
        if (!it) return nullptr;
        found = *it;
        store->lastFound = found;
    }
    if (layer) *layer = found->layer;
    return found;
}

CLayerElement* Layer_FindElementInLayer(CLayer* layer, int elementId) {
    if (!layer) return nullptr;
    for (auto& e : layer->elements)
        if (e->id == elementId) return e.get();
    return nullptr;
}

// As for layers, an element without a name is never found.
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name) {
    if (!layer || !name || !*name) return nullptr;
    for (auto& e : layer->elements)
        if (strcasecmp(e->name.c_str(), name) == 0) return e.get();
    return nullptr;
}

void Layer_DropInstanceLink(CLayerElement* element) {
    if (element->instance && element->instance->layerElement == element) element->instance->layerElement = nullptr;
}

void Layer_BindElementTo(RoomLayerStore* store, const CLayer* layer, CLayerElement* element, CInstance* instance) {
    store->unboundElements.EraseIf(element->instanceId, element);
    element->instance = instance;
    element->built = true;
    instance->layerElement = element;
    instance->instanceFlags |= kInstanceFlagOnLayer;
    instance->layer = layer->id;
}

CLayerElement* Layer_FindInstanceElement(RoomModel* room, int instanceId) {
    if (!room || !room->layerStore) return nullptr;
    RoomLayerStore* store = room->layerStore;
    // The link counts only when its element is on a layer of this room.
    CInstance* instance = Instance_FindById(instanceId);
    if (instance)
        if (CLayerElement* e = instance->layerElement; e && e->layer)
            if (CLayer** found = store->layerMap.Find(e->layer->id); found && *found == e->layer) return e;
    if (CLayerElement** found = store->unboundElements.Find(instanceId)) return *found;
    if (instance) return nullptr;
    // An instance outside the id table (made but not yet in a room) is found
    // only on the layers themselves.
    for (const LayerRef& ref : store->layers)
        for (const auto& e : ref->elements)
            if (e->type == kElementInstance && e->instance && e->instanceId == instanceId) return e.get();
    return nullptr;
}

// Elements whose deletion waits on their clean-up event: a deletion that the
// event starts of the same element (destroying its layer) only takes it out
// of its layer and leaves it to the deletion that waits.
struct LayerModel_PendingDelete {
    CLayerElement* element;
    std::unique_ptr<CLayerElement> taken;
};
static std::vector<LayerModel_PendingDelete>& LayerModel_Deleting() {
    static auto* deleting = new std::vector<LayerModel_PendingDelete>();
    return *deleting;
}

void Layer_DeleteElement(RoomModel* room, CLayer* layer, CLayerElement* element, bool destroyInstance) {
    if (!room || !layer || !element) return;
    for (LayerModel_PendingDelete& pending : LayerModel_Deleting())
        if (pending.element == element) {
            element->layer = layer;
            if (!pending.taken) pending.taken = LayerModel_Unlink(element);
            return;
        }
    RoomLayerStore* store = Layer_Store(room);
    LayerModel_ForgetElement(store, element);
    int destroyId = -1;
    if (element->type == kElementInstance) {
        LayerModel_ForgetInstanceElement(store, element);
        if (destroyInstance && element->instance) destroyId = element->instanceId;
        LayerModel_Unbind(element);
    }
    element->layer = layer;
    LayerModel_Deleting().push_back({element, nullptr});
    Layer_ReleaseSequenceInstance(room, element);
    std::unique_ptr<CLayerElement> owned;
    auto& deleting = LayerModel_Deleting();
    for (auto it = deleting.begin(); it != deleting.end(); ++it)
        if (it->element == element) {
            owned = std::move(it->taken);
            deleting.erase(it);
            break;
        }
    // Still in a layer (the event may have moved it to another) unless the
    // event's deletion took it out.
    if (!owned) owned = LayerModel_Unlink(element);
    element->built = false;
    Layer_RecycleElement(std::move(owned));
    // After the element is gone: the destroy events may reach the layers.
    if (destroyId >= 0)
        if (CInstance* instance = Instance_FindById(destroyId);
            instance && !(instance->instanceFlags & kInstanceFlagDeactivated))
            Instance_DestroyByTarget(instance, instance, destroyId, true);
}

void Layer_RemoveElement(RoomModel* room, int elementId, bool destroyEmptyDynamic, bool destroyInstance) {
    CLayer* layer = nullptr;
    CLayerElement* element = Layer_FindElement(room, elementId, &layer);
    if (!element || !layer) return;
    const int layerId = layer->id;
    Layer_DeleteElement(room, layer, element, destroyInstance);
    // The element's clean-up event may have destroyed the layer.
    CLayer** still = room->layerStore ? room->layerStore->layerMap.Find(layerId) : nullptr;
    if (destroyEmptyDynamic && still && *still == layer && layer->dynamic && layer->elements.empty())
        Layer_Destroy(room, layerId);
}

void Layer_MoveElement(RoomModel* room, CLayerElement* element, CLayer* newLayer) {
    if (!room || !element || !newLayer || element->layer == newLayer) return;
    std::unique_ptr<CLayerElement> owned = LayerModel_Unlink(element);
    if (!owned) return;
    if (element->type == kElementInstance && element->instance) {
        element->instance->layer = newLayer->id;
        element->instance->instanceFlags |= kInstanceFlagOnLayer;
    }
    Layer_LinkElement(room, newLayer, std::move(owned), false);
    if (element->type == kElementInstance && element->instance)
        Layer_RepositionInstanceElement(room, element->instance);
}

bool Layer_ResizeTilemap(CLayerElement* tilemap, int width, int height) {
    if (!tilemap) return false;
    if (width == tilemap->width && height == tilemap->height) return true;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    if (int64_t(width) * int64_t(height) > s_tilemapCellCap) return false;
    std::vector<uint32_t> cells(size_t(int64_t(width) * int64_t(height)), 0u);
    const int64_t oldWidth = std::max(tilemap->width, 0), oldHeight = std::max(tilemap->height, 0);
    const int64_t keepWidth = std::min<int64_t>(width, oldWidth),
                  keepHeight = std::min<int64_t>(height, oldHeight);
    for (int64_t row = 0; row < keepHeight; ++row)
        for (int64_t column = 0; column < keepWidth; ++column) {
            const size_t from = size_t(row * oldWidth + column);
            if (from < tilemap->cells.size()) cells[size_t(row * width + column)] = tilemap->cells[from];
        }
    tilemap->cells = std::move(cells);
    tilemap->width = width;
    tilemap->height = height;
    return true;
}

// Records given back are kept for the next element made: the pool never
// shrinks, so a room's churn of instances reuses the same records. Never
// destroyed: rooms still alive when the process exits (an error ending the
// game) give their records back after static destruction has begun.
static std::vector<std::unique_ptr<CLayerElement>>& LayerModel_Pool() {
    static auto* pool = new std::vector<std::unique_ptr<CLayerElement>>();
    return *pool;
}

// How many takes ahead a pooled record is fetched: about a memory latency
// of placements.
constexpr size_t kLayerModel_PrefetchAhead = 8;

std::unique_ptr<CLayerElement> Layer_NewElement(int type) {
    auto& pool = LayerModel_Pool();
    std::unique_ptr<CLayerElement> e;
    if (pool.empty()) {
        e = std::make_unique<CLayerElement>();
    } else {
        e = std::move(pool.back());
        pool.pop_back();
        // Records come back a room ago and are cold by now: fetch one a few
        // takes ahead so that its line is in when it is linked.
        if (pool.size() > kLayerModel_PrefetchAhead)
            __builtin_prefetch(pool[pool.size() - 1 - kLayerModel_PrefetchAhead].get(), 1);
    }
    e->type = type;
    return e;
}

void Layer_RecycleElement(std::unique_ptr<CLayerElement> element) {
    if (!element) return;
    Layer_DropInstanceLink(element.get());
    if (MemoryQuarantine_On()) return;
    *element = CLayerElement{};
    LayerModel_Pool().push_back(std::move(element));
}

size_t Layer_ElementPoolSize() {
    return LayerModel_Pool().size();
}

// --- Element list blocks --------------------------------------------------------------------

namespace {

// The one block size kept: a list's storage block (the standard deque's
// 512 bytes). Its map and other sizes come from the heap.
constexpr size_t kLayerList_BlockBytes = 512;

struct LayerList_FreeBlock {
    LayerList_FreeBlock* next;
};

struct LayerList_Kept {
    LayerList_FreeBlock* head = nullptr;
    size_t count = 0;
};

// Never destroyed: lists of pooled layers give their blocks back at exit.
LayerList_Kept& LayerList_KeptState() {
    static LayerList_Kept* kept = new LayerList_Kept();
    return *kept;
}

} // namespace

void* LayerList_TakeBlock(size_t bytes) {
    LayerList_Kept& kept = LayerList_KeptState();
    if (bytes == kLayerList_BlockBytes && kept.head) {
        LayerList_FreeBlock* block = kept.head;
        kept.head = block->next;
        --kept.count;
        return block;
    }
    return ::operator new(bytes);
}

void LayerList_GiveBlock(void* block, size_t bytes) {
    if (!block) return;
    if (bytes != kLayerList_BlockBytes || MemoryQuarantine_On()) {
        ::operator delete(block);
        return;
    }
    LayerList_Kept& kept = LayerList_KeptState();
    kept.head = new (block) LayerList_FreeBlock{kept.head};
    ++kept.count;
}

size_t LayerList_KeptBlocks() {
    return LayerList_KeptState().count;
}

// --- Layer list ------------------------------------------------------------------------------

void LayerRefList::MoveGap(size_t i) {
    LayerRef* base = m_slots.data();
    if (i < m_gap) {
        // The entries from i to the gap go to its far side.
        const size_t count = m_gap - i;
        std::move_backward(base + i, base + m_gap, base + m_gapEnd);
        m_gap = i;
        m_gapEnd -= count;
    } else if (i > m_gap) {
        const size_t count = i - m_gap;
        std::move(base + m_gapEnd, base + m_gapEnd + count, base + m_gap);
        m_gap = i;
        m_gapEnd += count;
    }
}

LayerRefList::iterator LayerRefList::insert(const_iterator at, LayerRef ref) {
    const size_t i = at.Index();
    if (m_gap == m_gapEnd) {
        // Full: a block twice the size, its gap where the entry goes.
        const size_t count = m_slots.size();
        std::vector<LayerRef> grown(std::max<size_t>(16, 2 * count));
        std::copy(m_slots.begin(), m_slots.begin() + ptrdiff_t(i), grown.begin());
        std::copy(m_slots.begin() + ptrdiff_t(i), m_slots.end(), grown.end() - ptrdiff_t(count - i));
        m_slots = std::move(grown);
        m_gap = i;
        m_gapEnd = m_slots.size() - (count - i);
    } else {
        MoveGap(i);
    }
    m_slots[m_gap++] = ref;
    return {this, i};
}

LayerRefList::iterator LayerRefList::erase(const_iterator at) {
    const size_t i = at.Index();
    MoveGap(i);
    m_slots[m_gapEnd++] = LayerRef();
    return {this, i};
}

void LayerRefList::Move(size_t from, size_t to) {
    if (from == to) return;
    const LayerRef ref = (*this)[from];
    erase(begin() + ptrdiff_t(from));
    insert(begin() + ptrdiff_t(to), ref);
}

// --- Drawing and built-in state ------------------------------------------------------------

void Layer_SetDrawDepth(float depth) {
    if (Game_Header().newMode || s_depthDrawing)
        s_drawDepth = std::clamp(depth, -kLayerMaxDrawDepth, kLayerMaxDrawDepth);
    else
        s_drawDepth = 0.0f;
    Graphics_SetDrawDepth(s_drawDepth);
}

float Layer_DrawDepth() {
    return s_drawDepth;
}

void Layer_SetDepthDrawing(bool on) {
    if (on == s_depthDrawing) return;
    // Vertices already batched were meant for the old depth test.
    VertexBuilder_Flush();
    s_depthDrawing = on;
    RenderState_SetDepthTest(on);
}

bool Layer_DepthDrawing() {
    return s_depthDrawing;
}

int& Layer_TargetRoomIndex() {
    return s_targetRoom;
}

RoomModel* Layer_GetTargetRoom() {
    if (s_targetRoom != -1) {
        if (s_targetRoom == Run_State().currentRoomIndex && Room_Current()) return Room_Current();
        if (RoomModel* running = Room_Running(s_targetRoom)) return running;
        if (RoomModel* asset = Room_Get(s_targetRoom)) return asset;
    }
    return Room_Current();
}

bool& Layer_ForceDrawDepth() {
    return s_forceDrawDepth;
}

float& Layer_ForcedDepth() {
    return s_forcedDepth;
}

uint32_t& Layer_GlobalTilemapMask() {
    return s_globalTilemapMask;
}

int64_t& Layer_TilemapCellCap() {
    return s_tilemapCellCap;
}
