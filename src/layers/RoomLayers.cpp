// Room layers: building a room asset's layers from the data file, copying
// them into the running room, instances on layers, the per-step update and
// saved layers.
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"

#include "assets/background/Background.h"
#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/DataCursor.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/Instance.h"
#include "layers/LayerBuiltins.h"
#include "layers/LayerScripts.h"
#include "layers/draw/LayerDrawing.h"
#include "shell/services/ShellHooks.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/save/SaveLayers.h"
#include "world/save/SaveStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t kRoomLayers_Chunk = ChunkId("ROOM");
// How many placements ahead the element map's slot is fetched.
constexpr unsigned kRoomLayers_SlotAhead = 6;

// Bounded reads of one record of the data image; a read outside it fails
// the load, naming the record.
struct RoomLayers_Record {
    RoomLayers_Record(const DataView& image, uint32_t at, const char* what)
        : file(image, kRoomLayers_Chunk, "%s"), at(at), what(what) {}
    DataCursor file;
    uint32_t at;
    const char* what;

    const uint8_t* Field(uint32_t offset) const {
        const uint64_t where = uint64_t(at) + offset;
        if (!file.Has(where, 4)) file.Refuse(at, "%s at %u runs past the file", what, at);
        return file.View().base + where;
    }
    int32_t I32(uint32_t offset) const { return int32_t(Data_ReadLE32(Field(offset))); }
    uint32_t U32(uint32_t offset) const { return uint32_t(I32(offset)); }
    float F32(uint32_t offset) const {
        const float v = Data_ReadLEFloat(Field(offset));
        return std::isfinite(v) ? v : 0.0f;
    }
    std::string Text(uint32_t offset) const {
        const char* text = nullptr;
        if (!file.Texts().Text(U32(offset), &text))
            file.Refuse(at, "the name of %s at %u lies outside the file", what, at);
        return text ? text : "";
    }
};

// A list {count, count offsets} of the data image; every offset checked.
std::vector<uint32_t> RoomLayers_List(DataView image, uint32_t listAt, const char* what) {
    std::vector<uint32_t> out;
    if (listAt == 0) return out;
    uint32_t count = 0;
    if (!image.U32(listAt, &count) || uint64_t(count) * 4 > image.size)
        DataFile_Refuse(kRoomLayers_Chunk, listAt, "%s list at %u runs past the file", what, listAt);
    if (!image.Contains(uint64_t(listAt) + 4, uint64_t(count) * 4))
        DataFile_Refuse(kRoomLayers_Chunk, listAt, "%s list at %u holds more entries than the file", what,
                        listAt);
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        image.U32(uint64_t(listAt) + 4 + uint64_t(i) * 4, &entry);
        out.push_back(entry);
    }
    return out;
}

void RoomLayers_Colour(CLayerElement* e, uint32_t colour) {
    e->blend = colour & 0xFFFFFF;
    e->alpha = float(colour >> 24) / 255.0f;
}

// Every element read has at least one word of its own in a sound file; slots
// naming one record, or records naming one list, over and over would
// otherwise multiply the elements made beyond any bound of the file.
struct RoomLayers_Budget {
    uint64_t left;
    bool warned = false;
    bool Take() {
        if (left == 0) {
            if (!warned) g_DebugConsole->Output("Layer records name more elements than the file holds\n");
            warned = true;
            return false;
        }
        --left;
        return true;
    }
};

std::unique_ptr<CLayerElement> RoomLayers_Element(int type) {
    return Layer_NewElement(type);
}

// The instance's element: its link, else one waiting for its id (looked up
// only while the room has any).
CLayerElement* RoomLayers_ElementOf(RoomLayerStore* store, const CInstance* instance) {
    if (instance->layerElement) return instance->layerElement;
    if (store->unboundElements.Size() == 0) return nullptr;
    CLayerElement** found = store->unboundElements.Find(instance->id);
    return found ? *found : nullptr;
}

void RoomLayers_ReadAssets(RoomModel* room, CLayer* layer, const RoomLayers_Record& r,
                           RoomLayers_Budget& budget) {
    const DataView image = r.file.View();
    for (uint32_t entry : RoomLayers_List(image, r.U32(36), "old tile")) {
        if (entry == 0 || !budget.Take()) continue;
        const RoomLayers_Record t{image, entry, "old tile"};
        auto e = RoomLayers_Element(kElementTile);
        e->x = float(t.I32(0));
        e->y = float(t.I32(4));
        e->tilesetIndex = t.I32(8);
        e->sourceLeft = t.I32(12);
        e->sourceTop = t.I32(16);
        e->width = t.I32(20);
        e->height = t.I32(24);
        e->xscale = t.F32(36);
        e->yscale = t.F32(40);
        RoomLayers_Colour(e.get(), t.U32(44));
        e->angle = 0.0f;
        e->visible = true;
        Layer_AddElement(room, layer, std::move(e), false);
    }
    for (uint32_t entry : RoomLayers_List(image, r.U32(40), "layer sprite")) {
        if (entry == 0 || !budget.Take()) continue;
        const RoomLayers_Record s{image, entry, "layer sprite"};
        auto e = RoomLayers_Element(kElementSprite);
        e->name = s.Text(0);
        e->spriteIndex = s.I32(4);
        e->x = float(s.I32(8));
        e->y = float(s.I32(12));
        e->xscale = s.F32(16);
        e->yscale = s.F32(20);
        RoomLayers_Colour(e.get(), s.U32(24));
        e->imageSpeed = s.F32(28);
        e->speedType = s.I32(32);
        e->imageIndex = s.F32(36);
        e->headPosition = e->imageIndex;
        e->angle = s.F32(40);
        Layer_AddElement(room, layer, std::move(e), false);
    }
    for (uint32_t entry : RoomLayers_List(image, r.U32(44), "layer sequence")) {
        if (entry == 0 || !budget.Take()) continue;
        const RoomLayers_Record s{image, entry, "layer sequence"};
        auto e = RoomLayers_Element(kElementSequence);
        e->name = s.Text(0);
        e->sequenceIndex = s.I32(4);
        e->x = float(s.I32(8));
        e->y = float(s.I32(12));
        e->xscale = s.F32(16);
        e->yscale = s.F32(20);
        RoomLayers_Colour(e.get(), s.U32(24));
        e->speedScale = s.F32(28);
        e->speedType = s.I32(32);
        e->headPosition = s.F32(36);
        e->angle = s.F32(40);
        Layer_AddElement(room, layer, std::move(e), false);
    }
}

void RoomLayers_Build(RoomModel* room, const RoomRecordList& list) {
    const DataView image = list.image;
    RoomLayers_Budget budget{image.size / 4};
    int64_t cellsLeft = Layer_TilemapCellCap();
    // Read in file order, placed by depth once all are read.
    std::vector<std::unique_ptr<CLayer>> read; // from Layer_TakeRecord
    // Layers are linked into the room only after the read: a refused record
    // leaves the room as it was.
    RoomModel staging;
    for (uint32_t at : list.records) {
        if (at == 0) continue;
        const RoomLayers_Record r{image, at, "room layer"};
        std::unique_ptr<CLayer> layer = Layer_TakeRecord();
        layer->name = r.Text(0);
        layer->id = r.I32(4);
        const int type = r.I32(8);
        layer->depth = r.I32(12);
        layer->x = r.F32(16);
        layer->y = r.F32(20);
        layer->hspeed = r.F32(24);
        layer->vspeed = r.F32(28);
        layer->visible = r.I32(32) != 0;
        CLayer* l = layer.get();
        if (type == kLayerTypeBackground) {
            auto e = RoomLayers_Element(kElementBackground);
            e->name = l->name;
            e->visible = r.I32(36) != 0;
            e->foreground = r.I32(40) != 0;
            e->spriteIndex = r.I32(44);
            e->htiled = r.I32(48) != 0;
            e->vtiled = r.I32(52) != 0;
            e->stretch = r.I32(56) != 0;
            RoomLayers_Colour(e.get(), r.U32(60));
            e->imageIndex = r.F32(64);
            e->imageSpeed = r.F32(68);
            e->speedType = r.I32(72);
            if (budget.Take()) Layer_AddElement(&staging, l, std::move(e), false);
        } else if (type == kLayerTypeInstances) {
            const uint32_t count = r.U32(36);
            if (!image.Contains(uint64_t(at) + 40, uint64_t(count) * 4))
                DataFile_Refuse(kRoomLayers_Chunk, at, "room layer %d lists %u instances past the file",
                                l->id, count);
            for (uint32_t i = 0; i < count && budget.Take(); ++i) {
                auto e = RoomLayers_Element(kElementInstance);
                e->instanceId = r.I32(40 + i * 4);
                Layer_AddElement(&staging, l, std::move(e), false);
            }
        } else if (type == kLayerTypeAssets) {
            RoomLayers_ReadAssets(&staging, l, r, budget);
        } else if (type == kLayerTypeTiles) {
            const int tileset = r.I32(36), width = r.I32(40), height = r.I32(44);
            // A saved game writes every cell: a grid no room could hold is
            // refused rather than written out endlessly.
            if (width < 0 || height < 0 || int64_t(width) * height > cellsLeft)
                DataFile_Refuse(kRoomLayers_Chunk, at, "the tilemap of room layer %d is too large (%d x %d)",
                                l->id, width, height);
            const uint64_t cells = uint64_t(width) * uint64_t(height);
            if (!image.Contains(uint64_t(at) + 48, cells * 4))
                DataFile_Refuse(kRoomLayers_Chunk, at, "the tilemap cells of room layer %d run past the file",
                                l->id);
            if (budget.Take()) {
                cellsLeft -= int64_t(cells);
                auto e = RoomLayers_Element(kElementTilemap);
                e->tilesetIndex = tileset;
                e->width = width;
                e->height = height;
                e->name = l->name;
                e->cells.resize(size_t(cells));
                for (uint64_t k = 0; k < cells; ++k)
                    image.U32(uint64_t(at) + 48 + k * 4, &e->cells[size_t(k)]);
                Layer_AddElement(&staging, l, std::move(e), false);
            }
        }
        read.push_back(std::move(layer));
    }
    // The staging room only held the maps; the elements move with their layers.
    if (staging.layerStore) {
        RoomLayerStore* store = Layer_Store(room);
        staging.layerStore->elementMap.ForEach(
            [&](int id, CLayerElement* e) { store->elementMap.Set(id, e); });
        staging.layerStore->unboundElements.ForEach(
            [&](int id, CLayerElement* e) { store->unboundElements.Set(id, e); });
        Layer_ReleaseStore(&staging);
    }
    // The room's layer map holds one layer an id: a later layer with an id
    // read before would be out of reach of every lookup by id, and could
    // never be destroyed. It gets a new id, above every id the room names.
    std::unordered_set<int> ids;
    std::vector<CLayer*> repeated;
    for (const auto& layer : read) {
        if (!ids.insert(layer->id).second) repeated.push_back(layer.get());
        Layer_NoteDataLayerId(layer->id);
    }
    for (CLayer* layer : repeated) {
        const int id = Layer_TakeId();
        g_DebugConsole->Output("Room layer \"%s\" repeats layer id %d: it gets id %d\n", layer->name.c_str(),
                               layer->id, id);
        layer->id = id;
    }
    for (auto& layer : read) {
        const int id = layer->id;
        Layer_InsertByDepth(room, std::move(layer));
        Layer_NoteDataLayerId(id);
    }
}

std::unique_ptr<CLayerElement> RoomLayers_CopyElement(const CLayerElement& from) {
    // From the pool, where the room's end gives it back: a fresh record
    // per copy grew the pool by a room's elements on every room entered.
    auto e = Layer_NewElement(from.type);
    *e = from;
    e->layer = nullptr;
    e->instance = nullptr;
    e->built = false;
    if (from.type == kElementSprite) e->headPosition = from.imageIndex;
    if (from.type == kElementTilemap) e->lastWord = kTilemapLastWordNew;
    return e;
}

void RoomLayers_Copy(RoomModel* destination, const RoomModel* source) {
    Layer_ClearRoom(destination);
    if (!source->layerStore) return;
    RoomLayerStore* store = Layer_Store(destination);
    for (const auto& from : source->layerStore->layers) {
        std::unique_ptr<CLayer> layer = Layer_TakeRecord();
        layer->id = from->id;
        layer->depth = from->depth;
        layer->x = from->x;
        layer->y = from->y;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        layer->name = from->name;
        // Script indexes and methods alike (a method kept alive by the
        // copy's own proxy).
        Layer_SetScript(layer.get(), from->beginValue, true, "layer_script_begin");
        Layer_SetScript(layer.get(), from->endValue, false, "layer_script_end");
        Layer_NoteScripts(layer.get());
        layer->shader = from->shader;
        CLayer* l = layer.release();
        store->layers.push_back(LayerRef(l));
        store->layerMap.Set(l->id, l);
        // Linking reverses the asset's order back into the file's.
        for (const auto& e : from->elements)
            Layer_LinkElement(destination, l, RoomLayers_CopyElement(*e), false);
    }
}

void RoomLayers_Free(RoomModel* room) {
    RoomLayerStore* store = room->layerStore;
    if (!store) return;
    // Instances still bound lose their on-layer mark with the layers; the
    // records go back to the pool.
    for (auto& layer : store->layers)
        for (auto& e : layer->elements) {
            if (e->type == kElementInstance && e->instance) {
                e->instance->instanceFlags &= ~kInstanceFlagOnLayer;
                e->instance->layer = -1;
                Layer_DropInstanceLink(e.get());
                e->instance = nullptr;
            }
            Layer_RecycleElement(std::move(e));
        }
    Layer_ReleaseStore(room);
}

CLayer* RoomLayers_GetById(RoomModel* room, int id) {
    if (!room->layerStore) return nullptr;
    CLayer** found = room->layerStore->layerMap.Find(id);
    return found ? *found : nullptr;
}

// The empty name stands for none, and no name is ever matched.
CLayer* RoomLayers_FindByName(RoomModel* room, const char* name) {
    if (!room->layerStore || !*name) return nullptr;
    for (auto& layer : room->layerStore->layers)
        if (strcasecmp(layer->name.c_str(), name) == 0) return layer.get();
    return nullptr;
}

CLayer* RoomLayers_Create(RoomModel* room, int depth, const char* name) {
    CLayer* made = Layer_CreateDynamic(room, depth);
    made->dynamic = false;
    made->name = name ? name : "";
    return made;
}

int RoomLayers_Id(const CLayer* layer) {
    return layer->id;
}
int RoomLayers_Depth(const CLayer* layer) {
    return layer->depth;
}
const char* RoomLayers_Name(const CLayer* layer) {
    return layer->name.c_str();
}

void RoomLayers_AddToLayer(RoomModel* room, CLayer* layer, CInstance* instance) {
    if (instance->instanceFlags & kInstanceFlagOnLayer) return;
    RoomLayerStore* store = Layer_Store(room);
    if (CLayerElement* bound = instance->layerElement;
        bound && bound->layer && RoomLayers_GetById(room, bound->layer->id) == bound->layer) {
        g_DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    // An element waiting for the instance (the room's own) is bound.
    if (store->unboundElements.Size() != 0)
        if (CLayerElement** found = store->unboundElements.Find(instance->id)) {
            CLayerElement* element = *found;
            Layer_BindElementTo(store, element->layer, element, instance);
            instance->depth = float(element->layer->depth);
            if (instance->instanceFlags & kInstanceFlagDeactivated) Layer_RepositionInstanceElement(room, instance);
            return;
        }
    // Else one is made, linked as Layer_LinkElement links a bound instance
    // element: the common placement, kept free of its general cases.
    std::unique_ptr<CLayerElement> made = RoomLayers_Element(kElementInstance);
    CLayerElement* element = made.get();
    element->id = Layer_TakeElementId();
    element->layer = layer;
    element->instanceId = instance->id;
    element->built = true;
    element->instance = instance;
    instance->layerElement = element;
    // At the tail exactly when the instance is in the inactive list.
    if (instance->instanceFlags & kInstanceFlagInactiveList)
        layer->elements.push_back(std::move(made));
    else
        layer->elements.push_front(std::move(made));
    store->elementMap.Set(element->id, element);
    // Ids run on: the slot a few placements on is fetched while those are
    // made (the next one's alone came too late to hide a miss).
    store->elementMap.Prefetch(int(unsigned(Layer_NextElementId()) + kRoomLayers_SlotAhead));
    instance->instanceFlags |= kInstanceFlagOnLayer;
    instance->layer = layer->id;
    instance->depth = float(layer->depth);
}

int RoomLayers_TruncatedDepth(float depth) {
    const double d = std::trunc(double(depth));
    return std::isfinite(d) && d > -2147483648.0 && d < 2147483647.0 ? int(d) : 0;
}

void RoomLayers_AddInstance(RoomModel* room, CInstance* instance) {
    if (!Game_Header().newMode || (instance->instanceFlags & kInstanceFlagOnLayer)) return;
    if (instance->layer != -1)
        if (CLayer* layer = RoomLayers_GetById(room, instance->layer)) {
            RoomLayers_AddToLayer(room, layer, instance);
            return;
        }
    const int d = RoomLayers_TruncatedDepth(instance->depth);
    RoomLayers_AddToLayer(room, Layer_FindOrCreateDynamic(room, d), instance);
}

void RoomLayers_RemoveInstance(RoomModel* room, CInstance* instance) {
    if (!(instance->instanceFlags & kInstanceFlagOnLayer)) return;
    CLayer* layer = RoomLayers_GetById(room, instance->layer);
    if (!layer) {
        instance->instanceFlags &= ~kInstanceFlagOnLayer;
        instance->layer = -1;
        return;
    }
    Layer_RemoveInstanceFromLayer(room, layer, instance);
}

int RoomLayers_InstanceLayerId(RoomModel* room, int instanceId) {
    const CLayerElement* found = Layer_FindInstanceElement(room, instanceId);
    return found && found->layer ? found->layer->id : -1;
}

// Advances an image index by its speed and wraps it once against the
// sprite's frame count (a sprite that no longer exists is never wrapped).
void RoomLayers_Animate(CLayerElement* e, double fps) {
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

void RoomLayers_AnimateTilemap(CLayerElement* e, double fps) {
    const CBackground* tileset = Background_Get(e->tilesetIndex);
    if (!tileset || fps == 0.0) return;
    const int64_t frameTime = tileset->FrameTime();
    const int frames = tileset->FramesPerTile();
    // A frame time or frame count of 0 means the tileset does not animate.
    if (frameTime <= 0 || frames <= 0) return;
    const double position = double(e->frame) + (1000000.0 / double(frameTime)) / fps;
    e->frame = float(std::fmod(position, double(frames)));
}

void RoomLayers_Update(RoomModel* room, double fps) {
    if (!room->layerStore) return;
    for (auto& layer : room->layerStore->layers) {
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        for (auto& e : layer->elements) {
            switch (e->type) {
            case kElementBackground:
                RoomLayers_Animate(e.get(), fps);
                break;
            case kElementSprite: {
                const auto step = Layer_SequenceHooks().stepSpriteElement;
                if (!step || !step(e.get(), fps)) RoomLayers_Animate(e.get(), fps);
                break;
            }
            case kElementTilemap:
                RoomLayers_AnimateTilemap(e.get(), fps);
                break;
            default:
                // A deactivated instance's element does not stop the rest of
                // its layer: an element linked behind it still animates.
                break;
            }
        }
    }
}

int RoomLayers_Count(const RoomModel* room) {
    return room->layerStore ? int(room->layerStore->layers.size()) : 0;
}

bool RoomLayers_Dynamic(const CLayer* layer) {
    return layer->dynamic;
}

// --- Saved games ---------------------------------------------------------------

std::vector<SavedLayer> RoomLayers_SaveCollect(RoomModel* room) {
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

int RoomLayers_ScriptOrNone(int32_t index) {
    return index >= 0 && index < Script_Count() ? index : -1;
}

// One saved layer into the room. Elements are linked in the order written
// (backgrounds, tilemaps, sprites, tiles), each kind in its own order, so a
// load does not turn the draw order around.
void RoomLayers_InstallOne(RoomModel* room, SavedLayer& s) {
    std::unique_ptr<CLayer> layer = Layer_TakeRecord();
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
    l->beginScript = RoomLayers_ScriptOrNone(s.beginScript);
    l->endScript = RoomLayers_ScriptOrNone(s.endScript);
    RValue_MakeReal(&l->beginValue, l->beginScript);
    RValue_MakeReal(&l->endValue, l->endScript);
    l->shader = s.shader;
    Layer_NoteScripts(l);
    Layer_InsertByDepth(room, std::move(layer));
    // Ids read stay unique against the ids made later.
    Layer_NoteDataLayerId(l->id);
    const bool current = room == Room_Current();
    auto add = [&](std::unique_ptr<CLayerElement> e) {
        CLayerElement* raw = e.get();
        Layer_AddElement(room, l, std::move(e), false);
        // Layer_AddElement links after the active instances; keep the order read.
        auto& list = l->elements;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == raw) {
                std::rotate(list.begin() + ptrdiff_t(i), list.begin() + ptrdiff_t(i) + 1, list.end());
                break;
            }
        if (current) Layer_BuildElement(room, l, raw);
    };
    for (const SavedBackgroundElement& b : s.backgrounds) {
        auto e = RoomLayers_Element(kElementBackground);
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
        add(std::move(e));
    }
    for (SavedTilemapElement& m : s.tilemaps) {
        auto e = RoomLayers_Element(kElementTilemap);
        e->tilesetIndex = m.tileset;
        e->name = std::move(m.name);
        e->x = m.x;
        e->y = m.y;
        e->width = m.width;
        e->height = m.height;
        e->frame = m.frame;
        e->cells = std::move(m.cells);
        e->lastWord = m.lastWord;
        add(std::move(e));
    }
    for (const SavedSpriteElement& p : s.sprites) {
        auto e = RoomLayers_Element(kElementSprite);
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
        add(std::move(e));
    }
    for (const SavedTileElement& t : s.tiles) {
        auto e = RoomLayers_Element(kElementTile);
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
        add(std::move(e));
    }
}

void RoomLayers_SaveInstall(RoomModel* room, std::vector<SavedLayer>&& layers) {
    RoomLayers_Free(room);
    for (SavedLayer& s : layers)
        RoomLayers_InstallOne(room, s);
}

void RoomLayers_SaveAddInstance(RoomModel* room, CInstance* instance) {
    Layer_AddInstance(room, instance);
}

void RoomLayers_SaveForget(RoomModel* room) {
    RoomLayers_Free(room);
}

} // namespace

// --- Instances -----------------------------------------------------------------------------

void Layer_BindInstanceElement(RoomModel* room, CLayer* layer, CLayerElement* element) {
    if (!room || !layer || !element || element->instanceId < 0) return;
    CInstance* instance = Instance_FindById(element->instanceId);
    if (!instance) return;
    if (instance->layer != -1 && (instance->instanceFlags & kInstanceFlagOnLayer)) {
        // The instance's other element goes: one element per instance.
        if (CLayer* other = RoomLayers_GetById(room, instance->layer))
            for (auto& e : other->elements)
                if (e.get() != element && e->type == kElementInstance && e->instance == instance) {
                    RoomLayerStore* store = Layer_Store(room);
                    store->elementMap.EraseIf(e->id, e.get());
                    if (store->lastFound == e.get()) store->lastFound = nullptr;
                    other->elements.erase(std::find(other->elements.begin(), other->elements.end(), e));
                    break;
                }
    }
    Layer_BindElementTo(Layer_Store(room), layer, element, instance);
}

void Layer_RemoveInstanceFromLayer(RoomModel* room, CLayer* layer, CInstance* instance) {
    if (!room || !layer || !instance || !room->layerStore) return;
    CLayerElement* element = RoomLayers_ElementOf(room->layerStore, instance);
    if (!element || !element->layer) return;
    if (element->layer != layer) {
        g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n",
                               instance->id, layer->id);
        return;
    }
    // The element still names the instance: unbinding it needs no search by id.
    Layer_DeleteElement(room, layer, element, false);
    instance->instanceFlags &= ~kInstanceFlagOnLayer;
    instance->layer = -1;
    if (layer->dynamic && layer->elements.empty()) Layer_Destroy(room, layer->id);
}

void Layer_RemoveInstanceIdFromLayer(RoomModel* room, CLayer* layer, int instanceId) {
    if (!room || !layer || instanceId == -1 || !room->layerStore) return;
    RoomLayerStore* store = room->layerStore;
    CLayerElement* element = Layer_FindInstanceElement(room, instanceId);
    if (!element || !element->layer) return;
    if (element->layer != layer) {
        g_DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n",
                               instanceId, layer->id);
        return;
    }
    // The instance's own fields stay as they are; only its link goes.
    Layer_DropInstanceLink(element);
    element->instance = nullptr;
    element->instanceId = -1;
    store->unboundElements.EraseIf(instanceId, element);
    Layer_DeleteElement(room, layer, element, false);
    if (layer->dynamic && layer->elements.empty()) Layer_Destroy(room, layer->id);
}

static void RoomLayers_DepthChanged(RoomModel* room, CInstance* instance) {
    if (!room || !instance || !(instance->instanceFlags & kInstanceFlagOnLayer)) return;
    CLayer* layer = RoomLayers_GetById(room, instance->layer);
    if (!layer) return;
    const int d = RoomLayers_TruncatedDepth(instance->depth);
    if (d == layer->depth) return;
    CLayerElement* own = RoomLayers_ElementOf(room->layerStore, instance);
    if (layer->dynamic && layer->elements.size() == 1) {
        // Alone on a dynamic layer close by: the layer follows the instance.
        if (layer->elements[0].get() == own &&
            std::fabs(double(instance->depth) - double(layer->depth)) < 20.0) {
            Layer_SetDepth(room, layer, d, true);
            return;
        }
        if (layer->elements[0].get() != own) return;
    }
    RoomLayers_RemoveInstance(room, instance);
    instance->layer = -1;
    RoomLayers_AddInstance(room, instance);
}

void Layer_RepositionInstanceElement(RoomModel* room, CInstance* instance) {
    if (!room || !instance || !Game_Header().newMode || !(instance->instanceFlags & kInstanceFlagOnLayer) ||
        !room->layerStore)
        return;
    CLayerElement* element = RoomLayers_ElementOf(room->layerStore, instance);
    if (!element) return;
    CLayer* layer = element->layer;
    if (!layer) return;
    auto& list = layer->elements;
    const size_t at = Layer_ElementPosition(layer, element);
    if (at == list.size()) return;
    // Deactivated instances sit behind every other element.
    if (instance->instanceFlags & kInstanceFlagDeactivated)
        std::rotate(list.begin() + ptrdiff_t(at), list.begin() + ptrdiff_t(at) + 1, list.end());
    else
        std::rotate(list.begin(), list.begin() + ptrdiff_t(at), list.begin() + ptrdiff_t(at) + 1);
}

// Takes an element that never held its instance out of the room's lists.
static void RoomLayers_DropUnbound(RoomLayerStore* store, CLayer* layer, CLayerElement* element) {
    store->elementMap.EraseIf(element->id, element);
    store->unboundElements.EraseIf(element->instanceId, element);
    if (store->lastFound == element) store->lastFound = nullptr;
    auto& list = layer->elements;
    const size_t at = Layer_ElementPosition(layer, element);
    if (at == list.size()) return;
    Layer_RecycleElement(std::move(list[at]));
    list.erase(list.begin() + ptrdiff_t(at));
}

static void RoomLayers_BuildRuntime(RoomModel* room) {
    if (!room || !Game_Header().newMode || !room->layerStore) return;
    RoomLayerStore* store = room->layerStore;
    // An instance listed more than once ends on the last of its elements in
    // layer order (each binding gives back the one before), though it was
    // put on a layer when it was made.
    std::unordered_map<int, int> last;
    for (auto& layer : store->layers)
        for (auto& e : layer->elements)
            if (e->type == kElementInstance && e->instanceId >= 0) last[e->instanceId] = e->id;
    // Binding may drop another element of the same instance: walk by ids.
    // A sequence's create event may destroy a layer: its record is held.
    const LayerRecordHold hold;
    std::vector<std::pair<CLayer*, int>> unbuilt;
    for (auto& layer : store->layers)
        for (auto& e : layer->elements)
            if (!e->built) unbuilt.emplace_back(layer.get(), e->id);
    for (auto [layer, id] : unbuilt) {
        CLayerElement* e = Layer_FindElementInLayer(layer, id);
        if (!e) continue;
        if (e->type == kElementInstance && e->instanceId >= 0 && last[e->instanceId] != id &&
            Instance_FindById(e->instanceId)) {
            RoomLayers_DropUnbound(store, layer, e);
            continue;
        }
        Layer_BuildElement(room, layer, e);
    }
    for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive)
        RoomLayers_AddInstance(room, instance);
    for (CInstance* instance = room->inactiveFirst; instance; instance = instance->nextActive)
        RoomLayers_AddInstance(room, instance);
    for (auto& layer : room->layerStore->layers)
        Layer_SinkDeactivatedInstances(layer.get());
}

static void RoomLayers_Teardown(RoomModel* room) {
    if (!room) return;
    if (room->layerStore) {
        // Sequences get their clean-up events afterwards, whose code may change
        // the layers: they are found again by id.
        std::vector<int> sequences;
        for (auto& layer : room->layerStore->layers)
            for (auto& e : layer->elements) {
                if (!e->built) continue;
                if (e->type == kElementSequence) {
                    sequences.push_back(e->id);
                    continue;
                }
                if (e->type == kElementInstance && e->instance) {
                    e->instance->instanceFlags &= ~kInstanceFlagOnLayer;
                    e->instance->layer = -1;
                    Layer_DropInstanceLink(e.get());
                    e->instance = nullptr;
                    // It waits for its instance id to bind again.
                    room->layerStore->unboundElements.Set(e->instanceId, e.get());
                }
                e->built = false;
            }
        for (int id : sequences)
            if (CLayerElement* e = Layer_FindElement(room, id, nullptr); e && e->built) {
                Layer_ReleaseSequenceInstance(room, e);
                // The event may have deleted it.
                if (Layer_FindElement(room, id, nullptr) == e) e->built = false;
            }
    }
    // The next room's scripts get a fresh one.
    Layer_ReleaseScriptInstance();
}

void Layers_Install() {
    static const LayerHooks hooks = {RoomLayers_Build,
                                     RoomLayers_Copy,
                                     RoomLayers_Free,
                                     RoomLayers_GetById,
                                     RoomLayers_FindByName,
                                     RoomLayers_Create,
                                     RoomLayers_Id,
                                     RoomLayers_Depth,
                                     RoomLayers_Name,
                                     RoomLayers_AddInstance,
                                     RoomLayers_AddToLayer,
                                     RoomLayers_RemoveInstance,
                                     Layer_RepositionInstanceElement,
                                     RoomLayers_InstanceLayerId,
                                     RoomLayers_Update,
                                     RoomLayers_Count,
                                     RoomLayers_Dynamic,
                                     RoomLayers_DepthChanged,
                                     RoomLayers_BuildRuntime,
                                     RoomLayers_Teardown};
    Layer_SetHooks(&hooks);
    static const SaveLayerHooks saveHooks = {RoomLayers_SaveCollect, RoomLayers_SaveInstall,
                                             RoomLayers_SaveAddInstance, RoomLayers_SaveForget};
    SaveLayers_SetHooks(&saveHooks);
    // The layer group of the shell's built-in registration.
    ShellHooks shell = Shell_Hooks();
    shell.registerLayers = LayerBuiltins_Register;
    Shell_SetHooks(shell);
    // The draw pipeline walks the layers through these.
    LayerDrawing_Install();
}
