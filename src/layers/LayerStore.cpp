#include "layers/LayerStore.h"

#include "assets/background/Background.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/save/SaveLayers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <strings.h>

namespace {

int s_nextLayerId = 0;
int s_nextElementId = 0;

const std::vector<std::unique_ptr<CLayer>> kNoLayers;

// An 8192 x 8192 grid over all of a room's tilemaps: beyond any room, yet a
// bounded write.
constexpr int64_t kMaxTilemapCells = int64_t(1) << 26;

RoomLayerStore* Store(RoomModel* room) {
    if (!room->layerStore) room->layerStore = new RoomLayerStore();
    return room->layerStore;
}

// A read id of INT_MAX leaves the next id there: ids never wrap negative
// (-1 is no layer), though the highest one may then be given twice.
void RaiseLayerId(int id) {
    if (id >= s_nextLayerId) s_nextLayerId = id < INT_MAX ? id + 1 : INT_MAX;
}

int TakeLayerId() {
    const int id = s_nextLayerId;
    RaiseLayerId(id);
    return id;
}

// After every layer of the same depth: equal depths keep their order.
CLayer* InsertByDepth(RoomLayerStore* store, std::unique_ptr<CLayer> layer) {
    auto at = store->layers.begin();
    while (at != store->layers.end() && (*at)->depth <= layer->depth)
        ++at;
    return store->layers.insert(at, std::move(layer))->get();
}

// The order InsertByDepth gives each layer appended since the store was in
// order, in one sort rather than a walk per layer.
void SortByDepth(RoomLayerStore* store) {
    std::stable_sort(store->layers.begin(), store->layers.end(),
                     [](const auto& a, const auto& b) { return a->depth < b->depth; });
}

CLayerElement* PlaceElement(CLayer* layer, CLayerElement&& from, bool atTail) {
    auto element = std::make_unique<CLayerElement>(std::move(from));
    element->id = s_nextElementId++;
    element->layer = layer;
    CLayerElement* raw = element.get();
    if (atTail)
        layer->elements.push_back(std::move(element));
    else
        layer->elements.insert(layer->elements.begin(), std::move(element));
    return raw;
}

CLayerElement* NewElement(CLayer* layer, int type, bool atTail) {
    CLayerElement element;
    element.type = type;
    return PlaceElement(layer, std::move(element), atTail);
}

// The element out of its layer's list, still owned by the caller.
std::unique_ptr<CLayerElement> TakeElement(CLayerElement* element) {
    auto& list = element->layer->elements;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == element) {
            std::unique_ptr<CLayerElement> out = std::move(*it);
            list.erase(it);
            return out;
        }
    return nullptr;
}

void DestroyLayer(RoomLayerStore* store, CLayer* layer) {
    for (auto& element : layer->elements)
        if (element->type == kElementInstance) {
            auto found = store->instanceElements.find(element->instanceId);
            if (found != store->instanceElements.end() && found->second == element.get())
                store->instanceElements.erase(found);
        }
    for (auto it = store->layers.begin(); it != store->layers.end(); ++it)
        if (it->get() == layer) {
            store->layers.erase(it);
            return;
        }
}

// Bounded reads of one layer record of the data image.
struct RecordReader {
    DataView image;
    uint32_t at;
    bool ok = true;

    int32_t I32(uint32_t offset) {
        int32_t v = 0;
        if (!image.I32(uint64_t(at) + offset, &v)) ok = false;
        return v;
    }
    float F32(uint32_t offset) {
        float v = 0.0f;
        if (!image.F32(uint64_t(at) + offset, &v)) ok = false;
        return std::isfinite(v) ? v : 0.0f;
    }
    std::string Text(uint32_t offset) {
        const char* text = nullptr;
        const uint32_t textAt = uint32_t(I32(offset));
        if (!ok || !image.Text(textAt, &text)) {
            ok = false;
            return "";
        }
        return text ? text : "";
    }
};

void ColourInto(CLayerElement* e, uint32_t colour) {
    e->blend = colour & 0xFFFFFF;
    e->alpha = float(colour >> 24) / 255.0f;
}

// Every element read has at least one word of its own in a sound file; slots
// naming one record, or records naming one sprite list, over and over would
// otherwise multiply the elements made beyond any bound of the file.
struct ElementBudget {
    uint64_t left;
    bool Take() {
        if (left == 0) {
            if (!warned) g_DebugConsole->Output("Layer records name more elements than the file holds\n");
            warned = true;
            return false;
        }
        --left;
        return true;
    }
    bool warned = false;
};

void ReadSprites(CLayer* layer, DataView image, uint32_t listAt, ElementBudget& budget) {
    uint32_t count = 0;
    if (listAt == 0 || !image.ListCount(listAt, &count)) return;
    for (uint32_t i = 0; i < count && budget.Take(); ++i) {
        uint32_t entry = 0;
        image.U32(uint64_t(listAt) + 4 + uint64_t(i) * 4, &entry);
        if (entry == 0) continue;
        RecordReader r{image, entry};
        CLayerElement e;
        e.type = kElementSprite;
        e.name = r.Text(0);
        e.spriteIndex = r.I32(4);
        e.x = float(r.I32(8));
        e.y = float(r.I32(12));
        e.xscale = r.F32(16);
        e.yscale = r.F32(20);
        ColourInto(&e, uint32_t(r.I32(24)));
        e.imageSpeed = r.F32(28);
        e.speedType = r.I32(32);
        e.imageIndex = r.F32(36);
        e.angle = r.F32(40);
        if (!r.ok) {
            g_DebugConsole->Output("Layer sprite %u lies outside the file\n", i);
            continue;
        }
        PlaceElement(layer, std::move(e), true);
    }
}

void BuildLayers(RoomModel* room, const RoomRecordList& list) {
    RoomLayerStore* store = Store(room);
    const DataView image = list.image;
    ElementBudget budget{image.size / 4};
    int64_t cellsLeft = kMaxTilemapCells;
    for (uint32_t at : list.records) {
        if (at == 0) continue;
        RecordReader r{image, at};
        auto layer = std::make_unique<CLayer>();
        layer->name = r.Text(0);
        layer->id = r.I32(4);
        const int type = r.I32(8);
        layer->depth = r.I32(12);
        layer->x = r.F32(16);
        layer->y = r.F32(20);
        layer->hspeed = r.F32(24);
        layer->vspeed = r.F32(28);
        layer->visible = r.I32(32) != 0;
        if (!r.ok) {
            // A hostile record is passed over, never read past the file.
            g_DebugConsole->Output("Layer record at %u lies outside the file\n", at);
            continue;
        }
        CLayer* l = layer.get();
        if (type == kLayerTypeBackground) {
            CLayerElement e;
            e.type = kElementBackground;
            e.name = l->name;
            e.visible = r.I32(36) != 0;
            e.foreground = r.I32(40) != 0;
            e.spriteIndex = r.I32(44);
            e.htiled = r.I32(48) != 0;
            e.vtiled = r.I32(52) != 0;
            e.stretch = r.I32(56) != 0;
            ColourInto(&e, uint32_t(r.I32(60)));
            e.imageIndex = r.F32(64);
            e.imageSpeed = r.F32(68);
            e.speedType = r.I32(72);
            if (r.ok && budget.Take()) PlaceElement(l, std::move(e), true);
        } else if (type == kLayerTypeInstances) {
            uint32_t count = 0;
            if (image.ListCount(uint64_t(at) + 36, &count))
                for (uint32_t i = 0; i < count && budget.Take(); ++i) {
                    int32_t id = -1;
                    image.I32(uint64_t(at) + 40 + uint64_t(i) * 4, &id);
                    CLayerElement* element = NewElement(l, kElementInstance, true);
                    element->instanceId = id;
                    store->instanceElements[id] = element;
                }
        } else if (type == kLayerTypeAssets) {
            ReadSprites(l, image, uint32_t(r.I32(40)), budget);
        } else if (type == kLayerTypeTiles) {
            const int tileset = r.I32(36), width = r.I32(40), height = r.I32(44);
            // A saved game writes every cell: a grid no room could hold is
            // refused here rather than written out endlessly.
            const bool fits = width >= 0 && height >= 0 && int64_t(width) * height <= cellsLeft;
            if (r.ok && !fits)
                g_DebugConsole->Output("Tilemap of layer %d is too large (%d x %d)\n", l->id, width, height);
            if (r.ok && fits && budget.Take()) {
                cellsLeft -= int64_t(width) * height;
                CLayerElement* element = NewElement(l, kElementTilemap, true);
                element->tilesetIndex = tileset;
                element->width = width;
                element->height = height;
                element->name = l->name;
            }
        }
        RaiseLayerId(l->id);
        store->layers.push_back(std::move(layer));
    }
    SortByDepth(store);
}

void CopyLayers(RoomModel* destination, const RoomModel* source) {
    Layer_FreeRoomLayers(destination);
    if (!source->layerStore) return;
    RoomLayerStore* store = Store(destination);
    for (const auto& from : source->layerStore->layers) {
        auto layer = std::make_unique<CLayer>();
        layer->id = from->id;
        layer->depth = from->depth;
        layer->x = from->x;
        layer->y = from->y;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        layer->dynamic = from->dynamic;
        layer->name = from->name;
        layer->beginScript = from->beginScript;
        layer->endScript = from->endScript;
        layer->shader = from->shader;
        for (const auto& e : from->elements) {
            auto copy = std::make_unique<CLayerElement>(*e);
            copy->layer = layer.get();
            copy->instance = nullptr;
            if (copy->type == kElementInstance) store->instanceElements[copy->instanceId] = copy.get();
            layer->elements.push_back(std::move(copy));
        }
        store->layers.push_back(std::move(layer));
    }
}

void FreeLayers(RoomModel* room) {
    RoomLayerStore* store = room->layerStore;
    if (!store) return;
    // Instances still bound lose their on-layer mark with the layers.
    for (auto& layer : store->layers)
        for (auto& e : layer->elements)
            if (e->type == kElementInstance && e->instance) {
                e->instance->instanceFlags &= ~kInstanceFlagOnLayer;
                e->instance->layer = -1;
            }
    delete store;
    room->layerStore = nullptr;
}

CLayer* GetById(RoomModel* room, int id) {
    if (!room->layerStore) return nullptr;
    for (auto& layer : room->layerStore->layers)
        if (layer->id == id) return layer.get();
    return nullptr;
}

CLayer* FindByName(RoomModel* room, const char* name) {
    if (!room->layerStore) return nullptr;
    for (auto& layer : room->layerStore->layers)
        if (strcasecmp(layer->name.c_str(), name) == 0) return layer.get();
    return nullptr;
}

CLayer* Create(RoomModel* room, int depth, const char* name) {
    auto layer = std::make_unique<CLayer>();
    layer->id = TakeLayerId();
    layer->depth = depth;
    layer->name = name ? name : "";
    return InsertByDepth(Store(room), std::move(layer));
}

int LayerId(const CLayer* layer) {
    return layer->id;
}
int LayerDepth(const CLayer* layer) {
    return layer->depth;
}
const char* LayerName(const CLayer* layer) {
    return layer->name.c_str();
}

void AddInstanceToLayer(RoomModel* room, CLayer* layer, CInstance* instance) {
    if (instance->instanceFlags & kInstanceFlagOnLayer) return;
    RoomLayerStore* store = Store(room);
    CLayerElement* element = nullptr;
    auto found = store->instanceElements.find(instance->id);
    if (found != store->instanceElements.end()) {
        element = found->second;
        if (element->instance) {
            g_DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
            return;
        }
    } else {
        const bool inactive = (instance->instanceFlags & kInstanceFlagInactiveList) != 0;
        element = NewElement(layer, kElementInstance, inactive);
        element->instanceId = instance->id;
        store->instanceElements[instance->id] = element;
    }
    element->instance = instance;
    instance->instanceFlags |= kInstanceFlagOnLayer;
    instance->layer = element->layer->id;
    instance->depth = float(element->layer->depth);
}

void AddInstance(RoomModel* room, CInstance* instance) {
    if (!Game_Header().newMode || (instance->instanceFlags & kInstanceFlagOnLayer)) return;
    if (instance->layer != -1)
        if (CLayer* layer = GetById(room, instance->layer)) {
            AddInstanceToLayer(room, layer, instance);
            return;
        }
    const double depth = std::trunc(double(instance->depth));
    const int d = std::isfinite(depth) && depth > -2147483648.0 && depth < 2147483647.0 ? int(depth) : 0;
    CLayer* layer = Layer_FindDynamicAtDepth(room, d);
    if (!layer) {
        layer = Create(room, d, "");
        layer->dynamic = true;
    }
    AddInstanceToLayer(room, layer, instance);
}

void RemoveInstance(RoomModel* room, CInstance* instance) {
    if (!(instance->instanceFlags & kInstanceFlagOnLayer)) return;
    CLayer* layer = GetById(room, instance->layer);
    if (!layer) {
        instance->instanceFlags &= ~kInstanceFlagOnLayer;
        instance->layer = -1;
        return;
    }
    RoomLayerStore* store = Store(room);
    auto found = store->instanceElements.find(instance->id);
    if (found == store->instanceElements.end()) return;
    CLayerElement* element = found->second;
    if (element->layer != layer) {
        g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n",
                               instance->id, layer->id);
        return;
    }
    store->instanceElements.erase(found);
    TakeElement(element);
    instance->instanceFlags &= ~kInstanceFlagOnLayer;
    instance->layer = -1;
    if (layer->dynamic && layer->elements.empty()) DestroyLayer(store, layer);
}

void SetInstanceElementActive(RoomModel* room, CInstance* instance) {
    if (!Game_Header().newMode || !(instance->instanceFlags & kInstanceFlagOnLayer) || !room->layerStore)
        return;
    auto found = room->layerStore->instanceElements.find(instance->id);
    if (found == room->layerStore->instanceElements.end()) return;
    CLayerElement* element = found->second;
    CLayer* layer = element->layer;
    std::unique_ptr<CLayerElement> owned = TakeElement(element);
    if (!owned) return;
    // Deactivated instances sit behind every other element.
    if (instance->instanceFlags & kInstanceFlagDeactivated)
        layer->elements.push_back(std::move(owned));
    else
        layer->elements.insert(layer->elements.begin(), std::move(owned));
}

int InstanceLayerId(RoomModel* room, int instanceId) {
    if (!room->layerStore) return -1;
    auto found = room->layerStore->instanceElements.find(instanceId);
    return found == room->layerStore->instanceElements.end() ? -1 : found->second->layer->id;
}

// Advances an image index by its speed and wraps it once against the
// sprite's frame count (a sprite that no longer exists is never wrapped).
void Animate(CLayerElement* e, double fps) {
    float step = e->imageSpeed;
    if (e->speedType != 1) {
        if (fps == 0.0) return;
        step = float(double(e->imageSpeed) / fps);
    }
    e->imageIndex += step;
    const int n = Sprite_GetFrameCount(e->spriteIndex);
    if (n <= 0) return;
    if (e->imageIndex >= float(n))
        e->imageIndex -= float(n);
    else if (e->imageIndex < 0.0f)
        e->imageIndex += float(n);
}

void AnimateTilemap(CLayerElement* e, double fps) {
    const CBackground* tileset = Background_Get(e->tilesetIndex);
    if (!tileset || fps == 0.0) return;
    const int64_t frameTime = tileset->FrameTime();
    const int frames = tileset->FramesPerTile();
    // A frame time or frame count of 0 means the tileset does not animate.
    if (frameTime <= 0 || frames <= 0) return;
    const double position = double(e->frame) + (1000000.0 / double(frameTime)) / fps;
    e->frame = float(std::fmod(position, double(frames)));
}

void Update(RoomModel* room, double fps) {
    if (!room->layerStore) return;
    for (auto& layer : room->layerStore->layers) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (auto& e : layer->elements) {
            switch (e->type) {
            case kElementBackground:
            case kElementSprite:
                Animate(e.get(), fps);
                break;
            case kElementTilemap:
                AnimateTilemap(e.get(), fps);
                break;
            default:
                // A deactivated instance's element does not stop the rest of
                // its layer.
                break;
            }
        }
    }
}

int Count(const RoomModel* room) {
    return room->layerStore ? int(room->layerStore->layers.size()) : 0;
}

bool Dynamic(const CLayer* layer) {
    return layer->dynamic;
}

// --- Saved games ---------------------------------------------------------------

std::vector<SavedLayer> SaveCollect(RoomModel* room) {
    std::vector<SavedLayer> out;
    for (const auto& layer : Layer_List(room)) {
        SavedLayer& s = out.emplace_back();
        s.id = layer->id;
        s.name = layer->name;
        s.depth = layer->depth;
        s.xoffset = layer->x;
        s.yoffset = layer->y;
        s.hspeed = layer->hspeed;
        s.vspeed = layer->vspeed;
        s.visible = layer->visible;
        s.dynamic = layer->dynamic;
        s.beginScript = layer->beginScript;
        s.endScript = layer->endScript;
        s.shader = layer->shader;
        for (const auto& e : layer->elements) {
            switch (e->type) {
            case kElementBackground:
                s.backgrounds.push_back({e->visible, e->foreground, e->spriteIndex, e->htiled, e->vtiled,
                                         e->xscale, e->yscale, e->stretch, int32_t(e->blend), e->alpha,
                                         e->imageIndex, e->imageSpeed, e->speedType});
                break;
            case kElementTilemap:
                s.tilemaps.push_back({e->tilesetIndex, e->name, e->x, e->y, e->width, e->height, e->frame,
                                      e->cells, e->lastWord});
                break;
            case kElementSprite:
                s.sprites.push_back({e->spriteIndex, e->imageSpeed, e->speedType, e->xscale, e->yscale,
                                     e->angle, e->blend, e->alpha, e->x, e->y});
                break;
            case kElementTile:
                s.tiles.push_back({e->visible, e->tilesetIndex, e->x, e->y, e->width, e->height, e->xscale,
                                   e->yscale, e->angle, e->blend, e->alpha, e->sourceLeft, e->sourceTop});
                break;
            default:
                // Instances come back through their own records; the other
                // kinds are not kept by a saved game.
                break;
            }
        }
    }
    return out;
}

void SaveInstall(RoomModel* room, std::vector<SavedLayer>&& layers) {
    FreeLayers(room);
    if (layers.empty()) return;
    RoomLayerStore* store = Store(room);
    for (SavedLayer& s : layers) {
        auto layer = std::make_unique<CLayer>();
        CLayer* l = layer.get();
        l->id = s.id;
        l->name = std::move(s.name);
        l->depth = s.depth;
        l->x = s.xoffset;
        l->y = s.yoffset;
        l->hspeed = s.hspeed;
        l->vspeed = s.vspeed;
        l->visible = s.visible;
        l->dynamic = s.dynamic;
        l->beginScript = s.beginScript;
        l->endScript = s.endScript;
        l->shader = s.shader;
        // Each kind in the order written: backgrounds, tilemaps, sprites,
        // tiles.
        for (const SavedBackgroundElement& b : s.backgrounds) {
            CLayerElement* e = NewElement(l, kElementBackground, true);
            e->visible = b.visible;
            e->foreground = b.foreground;
            e->spriteIndex = b.sprite;
            e->htiled = b.tileX;
            e->vtiled = b.tileY;
            e->xscale = b.xscale;
            e->yscale = b.yscale;
            e->stretch = b.stretch;
            e->blend = uint32_t(b.blend);
            e->alpha = b.alpha;
            e->imageIndex = b.imageIndex;
            e->imageSpeed = b.imageSpeed;
            e->speedType = b.speedType;
        }
        for (SavedTilemapElement& m : s.tilemaps) {
            CLayerElement* e = NewElement(l, kElementTilemap, true);
            e->tilesetIndex = m.tileset;
            e->name = std::move(m.name);
            e->x = m.x;
            e->y = m.y;
            e->width = m.width;
            e->height = m.height;
            e->frame = m.frame;
            e->cells = std::move(m.cells);
            e->lastWord = m.lastWord;
        }
        for (const SavedSpriteElement& p : s.sprites) {
            CLayerElement* e = NewElement(l, kElementSprite, true);
            e->spriteIndex = p.sprite;
            e->imageSpeed = p.imageSpeed;
            e->speedType = p.speedType;
            e->xscale = p.xscale;
            e->yscale = p.yscale;
            e->angle = p.angle;
            e->blend = p.blend;
            e->alpha = p.alpha;
            e->x = p.x;
            e->y = p.y;
        }
        for (const SavedTileElement& t : s.tiles) {
            CLayerElement* e = NewElement(l, kElementTile, true);
            e->visible = t.visible;
            e->tilesetIndex = t.tileset;
            e->x = t.x;
            e->y = t.y;
            e->width = t.width;
            e->height = t.height;
            e->xscale = t.xscale;
            e->yscale = t.yscale;
            e->angle = t.angle;
            e->blend = t.blend;
            e->alpha = t.alpha;
            e->sourceLeft = t.left;
            e->sourceTop = t.top;
        }
        RaiseLayerId(l->id);
        store->layers.push_back(std::move(layer));
    }
    SortByDepth(store);
}

void SaveAddInstance(RoomModel* room, CInstance* instance) {
    Layer_AddInstance(room, instance);
}

void SaveForget(RoomModel* room) {
    FreeLayers(room);
}

} // namespace

void Layers_Install() {
    static const LayerHooks hooks = {BuildLayers,
                                     CopyLayers,
                                     FreeLayers,
                                     GetById,
                                     FindByName,
                                     Create,
                                     LayerId,
                                     LayerDepth,
                                     LayerName,
                                     AddInstance,
                                     AddInstanceToLayer,
                                     RemoveInstance,
                                     SetInstanceElementActive,
                                     InstanceLayerId,
                                     Update,
                                     Count,
                                     Dynamic};
    Layer_SetHooks(&hooks);
    static const SaveLayerHooks saveHooks = {SaveCollect, SaveInstall, SaveAddInstance, SaveForget};
    SaveLayers_SetHooks(&saveHooks);
}

const std::vector<std::unique_ptr<CLayer>>& Layer_List(const RoomModel* room) {
    return room && room->layerStore ? room->layerStore->layers : kNoLayers;
}

CLayer* Layer_FindDynamicAtDepth(RoomModel* room, int depth) {
    if (!room || !room->layerStore) return nullptr;
    for (auto& layer : room->layerStore->layers)
        if (layer->dynamic && layer->depth == depth) return layer.get();
    return nullptr;
}

int Layer_NextId() {
    return s_nextLayerId;
}
