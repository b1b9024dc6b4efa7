/*
 * Draws a room's contents, either layer by layer or, in a room without layers, by merging
 * instances, tiles and particle systems by depth. DrawTheRoom clears the target, raises draw event
 * 72, draws the contents, then raises event 73; LayerDraw_Event delivers such events to the
 * instances and runs each visited layer's begin and end scripts around them. Scripts and events
 * may change layers, elements and instances during a walk, so the walks keep ids, marks or a saved
 * next pointer and look things up again afterwards. LayerDrawing_Install hands the entry points to
 * the draw pipeline.
 */
#include "layers/draw/LayerDrawing.h"

#include "assets/background/Background.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteDrawInstance.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ScriptRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"
#include "layers/LayerScripts.h"
#include "layers/LayerStore.h"
#include "layers/draw/ParticleDrawing.h"
#include "layers/draw/SequenceElementDrawing.h"
#include "platform/Skeleton.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"
#include "render/gpu/VertexBuilder.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/pipeline/TextureAccess.h"
#include "render/shader/Shaders.h"
#include "shell/WindowGeometry.h"
#include "world/camera/Camera.h"
#include "world/events/EventDispatch.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr int kLayerDraw_EvDraw = 8;
// An instance carrying this flag is passed over by the element walk in LayerDraw_Layer, but the
// event passes do not test for it.
constexpr int kLayerDraw_SequenceInstanceFlag = 0x10000;
constexpr int kLayerDraw_SimpleDrawFlag = 0x4000;
constexpr int kLayerDraw_ScriptSelfFlag = 0x400;

RoomModel* LayerDraw_Room() {
    return Room_Current();
}

// A forced depth, while one is in effect, overrides whatever depth the caller asks for. The value
// set here is what Layer_DrawTilemap later reads back as its z for a layer's tilemap.
void LayerDraw_SetDepth(float depth) {
    Layer_SetDrawDepth(Layer_ForceDrawDepth() ? Layer_ForcedDepth() : depth);
}

// A shader of -1 means the layer has none. Set and reset have to be called with the same value, so
// callers copy layer.shader to a local before any script or event can change it.
void Layer_SetShader(int shader) {
    if (shader != -1) Shader_Set(shader);
}

void Layer_ResetShader(int shader) {
    if (shader != -1) Shader_Reset();
}

// rect overlaps the box (x0, y0)-(x1, y1): its minimum corner is not beyond
// rect's right and bottom and its maximum corner not before rect's left and top.
// A tilemap's position as a whole number for the cell range: truncated,
// held within +-1e15 (a NaN goes to -1e15, which leaves no cell in view).
int64_t LayerDraw_Whole(float v) {
    // Both range tests are written negated so that a NaN, which fails every comparison, is caught
    // by the first one. Converting a NaN or an out-of-range float to int64_t is undefined in C++,
    // so neither may reach the cast. The cast truncates towards zero: -3.7 becomes -3.
    if (!(v > -1e15f)) return -1000000000000000;
    if (!(v < 1e15f)) return 1000000000000000;
    return int64_t(v);
}

// The corners may come in either order, as a negative scale puts the second one left of or above
// the first: x 100, width 32 and scale -1 give the box 68 to 100. Boxes that merely touch an edge
// of rect count as overlapping.
bool LayerDraw_Overlaps(const ViewRect& rect, float x0, float y0, float x1, float y1) {
    const float minX = std::min(x0, x1), maxX = std::max(x0, x1);
    const float minY = std::min(y0, y1), maxY = std::max(y0, y1);
    return minX <= float(rect.right) && minY <= float(rect.bottom) && maxX >= float(rect.left) &&
           maxY >= float(rect.top);
}

// Fills the whole current view with one colour, whatever the camera shows. With all three matrices
// set to identity, the corners at -1 and 1 are already the limits of clip space, so no room or
// view size is needed. The matrices and render states in force before are put back at the end.
void LayerDraw_BackgroundFill(uint32_t colour, float alpha) {
    Matrix world, view, projection, identity;
    GR_GetMatrix(MATRIX_WORLD, &world);
    GR_GetMatrix(MATRIX_VIEW, &view);
    GR_GetMatrix(MATRIX_PROJECTION, &projection);
    Matrix_SetIdentity(&identity);
    GR_SetMatrices(&identity, &identity, &identity);
    RenderStates().PushState();
    RenderStates().SetRenderState(RS_CullMode, 0);
    int alphaByte = int(alpha * 255.0f);
    // The clamp keeps an alpha outside 0 to 1 from spilling out of its byte. An alpha of 0.5 gives
    // int(127.5) = 127, so the word's top byte is 0x7F; the colour's own top byte is masked off
    // first.
    alphaByte = std::clamp(alphaByte, 0, 255);
    const uint32_t word = (colour & 0xFFFFFFu) | (uint32_t(alphaByte) << 24);
    GR_Texture* white = GR_WhiteTexture();
    if (Shader_Current() && white) {
        // A game shader reads texture coordinates: the textured layout, white.
        if (auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, white, 24, 4))) {
            v[0] = {0, 0, word, -1, -1, 1};
            v[1] = {0, 1, word, -1, 1, 1};
            v[2] = {1, 0, word, 1, -1, 1};
            v[3] = {1, 1, word, 1, 1, 1};
        }
    } else {
        struct FillVertex {
            float x, y, z;
            uint32_t colour;
        };
        // This layout is position and colour only, 16 bytes per vertex, against 24 for the
        // textured one above. The stride passed must match the struct, and a failed reservation
        // simply leaves the fill out.
        if (auto* v = static_cast<FillVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, nullptr, 16, 4))) {
            v[0] = {-1, -1, 1, word};
            v[1] = {-1, 1, 1, word};
            v[2] = {1, -1, 1, word};
            v[3] = {1, 1, 1, word};
        }
    }
    // The quad has to be submitted while the identity matrices and the cull setting still apply.
    // Left in the queue, it would be drawn later with the restored camera matrices and land in the
    // wrong place.
    VertexBuilder_Submit();
    GR_SetMatrices(&world, &view, &projection);
    RenderStates().PopState();
}

// An element whose sprite does not exist is a plain colour fill made from its blend and alpha.
// Otherwise the sprite is tiled over the view rectangle from the layer's position, along the axes
// that htiled and vtiled choose.
void LayerDraw_BackgroundElement(const ViewRect& rect, const CLayer& layer, const CLayerElement& e) {
    if (!e.visible) return;
    CSprite* sprite = Sprite_Exists(e.spriteIndex) ? Sprite_Get(e.spriteIndex) : nullptr;
    if (!sprite) {
        LayerDraw_BackgroundFill(e.blend, e.alpha);
        return;
    }
    float xscale = e.xscale, yscale = e.yscale;
    RoomModel* room = LayerDraw_Room();
    // Stretching replaces the element's own scales, so that one copy of the sprite spans the room:
    // a room 1024 wide and a sprite 256 wide give an xscale of 4.
    if (e.stretch && room) {
        xscale = float(room->width) / float(sprite->Width());
        yscale = float(room->height) / float(sprite->Height());
    }
    const int32_t originX = sprite->OriginX(), originY = sprite->OriginY();
    // The origin belongs to the sprite itself, which other elements and instances may use too. It
    // is zeroed so that tiling starts at the image's top-left corner, and it must be restored
    // after the call or later draws of this sprite would be shifted.
    sprite->SetOrigin(0, 0);
    sprite->DrawTiled(int(e.imageIndex), layer.x, layer.y, xscale, yscale, e.htiled, e.vtiled, float(rect.left),
                      float(rect.top), float(rect.right - rect.left), float(rect.bottom - rect.top), e.blend, e.alpha);
    sprite->SetOrigin(originX, originY);
}

void LayerDraw_TileElement(const ViewRect& rect, const CLayer& layer, const CLayerElement& e) {
    if (!e.visible || !Sprite_Exists(e.tilesetIndex)) return;
    if (!LayerDraw_Overlaps(rect, e.x, e.y, e.x + float(e.width) * e.xscale, e.y + float(e.height) * e.yscale))
        return;
    Sprite_Get(e.tilesetIndex)
        ->DrawPart(0, float(e.sourceLeft), float(e.sourceTop), float(e.width), float(e.height), e.x + layer.x,
                   e.y + layer.y, e.xscale, e.yscale, e.blend, e.alpha);
}

// An element of a walk: its record and its id, as a removed element's
// record may be linked again under a new id while the walk goes on.
struct LayerDraw_Mark {
    const CLayerElement* element = nullptr;
    int id = -1;
};

// Where the element is now, looked for from where it was (an element linked
// or removed meanwhile moves it by a little); npos once it has gone.
size_t LayerDraw_Locate(const CLayer& layer, const LayerDraw_Mark& mark, size_t hint) {
    const auto& list = layer.elements;
    // The pointer is only compared with the list's entries and the id is read from the list's own
    // record. The mark's element is therefore not dereferenced, and a mark may outlive the record
    // it names.
    auto is = [&](size_t i) { return list[i].get() == mark.element && list[i]->id == mark.id; };
    for (size_t i = hint; i < list.size(); ++i)
        if (is(i)) return i;
    // Entries from hint onwards were tried above, so this goes backwards from the one before it.
    // The min covers a list that has shrunk below hint.
    for (size_t i = std::min(hint, list.size()); i-- > 0;)
        if (is(i)) return i;
    return size_t(-1);
}

// Draws one layer: depth, shader, begin script, elements in list order, end script, shader reset.
// The layer reference is read again after scripts and events have run, so the record has to
// outlive them; Graphics_DrawLayers takes a LayerRecordHold for the length of its walk.
void LayerDraw_Layer(const ViewRect& rect, CLayer& layer) {
    LayerDraw_SetDepth(float(layer.depth));
    // The shader set is the one reset, whatever the layer's code does to it.
    const int shader = layer.shader;
    Layer_SetShader(shader);
    Layer_RunScript(layer.id, layer.beginValue, kLayerDraw_EvDraw, 0);
    // Walk by successor: an element a draw event links (an instance goes to
    // the head) is not met in this walk, so a Draw event that creates an
    // instance on its own layer cannot draw its child again and again.
    for (size_t i = 0; i < layer.elements.size();) {
        CLayerElement& e = *layer.elements[i];
        // Both marks are taken before anything is drawn, because a draw event can unlink this
        // element and e must not be relied on afterwards.
        const LayerDraw_Mark self{&e, e.id};
        LayerDraw_Mark successor;
        if (i + 1 < layer.elements.size())
            successor = {layer.elements[i + 1].get(), layer.elements[i + 1]->id};
        bool stop = false;
        switch (e.type) {
        case kElementBackground:
            LayerDraw_BackgroundElement(rect, layer, e);
            break;
        case kElementInstance:
            // A deactivated instance ends the walk of this layer, not just its own turn, so
            // elements after it are not drawn. A break alone would only leave the switch, hence
            // the flag. The end script and the shader reset still run.
            if (e.instance && (e.instance->instanceFlags & kInstanceFlagDeactivated)) {
                stop = true;
                break;
            }
            if (e.instance && LayerDraw_Drawable(e.instance) &&
                !(e.instance->instanceFlags & kLayerDraw_SequenceInstanceFlag))
                LayerDraw_Instance(e.instance);
            break;
        case kElementSprite:
            if (Sprite_Exists(e.spriteIndex))
                Sprite_Get(e.spriteIndex)
                    ->DrawExt(e.imageIndex, e.x + layer.x, e.y + layer.y, e.xscale, e.yscale, e.angle, e.blend,
                              e.alpha);
            break;
        case kElementTilemap:
            // The three zeros are placeholders: given a layer, Layer_DrawTilemap works out x, y
            // and z itself.
            Layer_DrawTilemap(rect, &layer, &e, 0, 0, 0);
            break;
        case kElementParticle:
            ParticleSystem_DrawAuto(e.particleSystem);
            break;
        case kElementTile: // old-style tiles are tile elements here
            LayerDraw_TileElement(rect, layer, e);
            break;
        case kElementSequence:
            LayerDraw_SequenceElement(rect, layer, e);
            break;
        default:
            break;
        }
        if (stop) break;
        // A draw event may have removed this element too: then go on from
        // its successor of before, while that is still in the list.
        const size_t at = LayerDraw_Locate(layer, self, i);
        if (at != size_t(-1)) {
            i = at + 1;
        } else {
            // With no successor the removed element was the last one, so the walk is over. If the
            // successor has gone as well there is no known place to resume from, and the rest of
            // the layer is left out.
            if (!successor.element) break;
            i = LayerDraw_Locate(layer, successor, i);
            if (i == size_t(-1)) break;
        }
    }
    Layer_RunScript(layer.id, layer.endValue, kLayerDraw_EvDraw, 0);
    Layer_ResetShader(shader);
}

// The layers as they are now, from the list's tail to its head: deepest
// first and, among equal depths, the last to come to that depth first (the
// store keeps them ascending, a newcomer after its equal-depth peers). Draw
// events may add or remove layers, so the walk works on ids.
void LayerDraw_LayerIds(RoomModel* room, std::vector<int>* out) {
    const LayerRefList& layers = Layer_List(room);
    std::vector<int>& ids = *out;
    ids.clear();
    ids.reserve(layers.size());
    for (size_t i = layers.size(); i-- > 0;)
        ids.push_back(layers[i].layer->id);
}

// The layer ids and one layer's instances of a walk over the layers.
struct LayerDraw_Lists {
    std::vector<int> ids;
    std::vector<CInstance*> run;
};

// A walk's lists, kept from frame to frame so that a frame allocates none:
// one pair per nesting level, as an event may walk the layers again. A deque,
// so that a deeper level added leaves the outer ones where they are.
class LayerDraw_ListsLease {
public:
    LayerDraw_ListsLease() {
        if (s_lists.size() <= s_depth) s_lists.resize(s_depth + 1);
        m_lists = &s_lists[s_depth++];
    }
    ~LayerDraw_ListsLease() { --s_depth; }
    LayerDraw_ListsLease(const LayerDraw_ListsLease&) = delete;
    LayerDraw_ListsLease& operator=(const LayerDraw_ListsLease&) = delete;
    LayerDraw_Lists& operator*() const { return *m_lists; }

private:
    static inline std::deque<LayerDraw_Lists> s_lists;
    static inline size_t s_depth = 0;
    LayerDraw_Lists* m_lists;
};

// --- Legacy depth order -------------------------------------------------------------

void LayerDraw_RoomBackgrounds(const ViewRect& rect, const RoomModel& room, bool foreground) {
    // LayerDraw_Legacy calls this twice, first for the backgrounds behind everything and at the
    // end for the foreground ones, so foreground selects which half is drawn.
    for (const RoomBackground& b : room.backgrounds) {
        if (!b.visible || b.foreground != foreground || !Background_Exists(b.index)) continue;
        Background_Get(b.index)->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.tileX, b.tileY, float(rect.left),
                                           float(rect.top), float(rect.right - rect.left),
                                           float(rect.bottom - rect.top), uint32_t(b.blend), b.alpha);
    }
}

void LayerDraw_LegacyTile(const ViewRect& rect, const RoomTile& t) {
    if (!Background_Exists(t.background)) return;
    if (!LayerDraw_Overlaps(rect, t.x, t.y, t.x + float(t.width) * t.xscale, t.y + float(t.height) * t.yscale))
        return;
    Background_Get(t.background)
        ->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale,
                   uint32_t(t.blend), t.alpha);
}

// Merges three sequences from deepest to shallowest: the tiles by index, the instances from
// activeLast through prevActive, and the particle systems through p. Just the front of each
// sequence is compared, so tiles and instances must already be ordered by falling depth. A p of
// -1e8 or less means that no particle systems are left.
void Graphics_DrawDepthMerged(const ViewRect& rect, RoomModel& room, double p) {
    size_t tile = 0;
    CInstance* instance = room.activeLast;
    const std::vector<RoomTile>& tiles = room.tiles;
    while (tile < tiles.size() || instance || p > -1e8) {
        // Hidden fronts are dropped before the comparison, as the depth of something that is not
        // drawn would otherwise hold back the other two sequences.
        if (instance && !LayerDraw_Drawable(instance)) {
            instance = instance->prevActive;
            continue;
        }
        if (tile < tiles.size() && !tiles[tile].visible) {
            ++tile;
            continue;
        }
        const bool tileLeft = tile < tiles.size();
        // Ties are settled by which comparisons are strict. With an instance, a particle system
        // and a tile all at depth 100, p > 100 fails, so the instance goes first; then p >= 100
        // holds against the tile, so the particles follow, and the tile comes last.
        if ((!instance || p > double(instance->depth)) && (!tileLeft || p >= double(tiles[tile].depth)) &&
            p > -1e8) {
            // The cap keeps the depth below the 12000 that LayerDraw_Legacy uses for the rear
            // backgrounds: something at depth 15000 is drawn with 11000. The merge order still
            // follows the uncapped depths.
            Layer_SetDrawDepth(float(std::min(p, 11000.0)));
            Particle_DrawSystemsAtDepth(p);
            // Each step has to move p to a lower depth, or finally to -1e8 or below, for the loop
            // to end.
            p = Particle_GetNextSystemDepth(p);
        } else if (instance && (!tileLeft || !(tiles[tile].depth > instance->depth))) {
            Layer_SetDrawDepth(std::min(instance->depth, 11000.0f));
            // The next link is read before the instance is drawn, because its Draw event may take
            // it out of the active list or move it within the list.
            CInstance* next = instance->prevActive;
            LayerDraw_Instance(instance);
            instance = next;
        } else if (tileLeft) {
            Layer_SetDrawDepth(std::min(tiles[tile].depth, 11000.0f));
            LayerDraw_LegacyTile(rect, tiles[tile]);
            ++tile;
        } else {
            break;
        }
    }
}

// The same merge without tiles. At an equal depth the instance is again drawn before the particle
// systems.
void Graphics_DrawInstancesAndParticles(RoomModel& room, double p) {
    CInstance* instance = room.activeLast;
    while (instance || p > -1e8) {
        if (instance && !LayerDraw_Drawable(instance)) {
            instance = instance->prevActive;
            continue;
        }
        if ((!instance || p > double(instance->depth)) && p > -1e8) {
            Particle_DrawSystemsAtDepth(p);
            p = Particle_GetNextSystemDepth(p);
        } else if (instance) {
            CInstance* next = instance->prevActive;
            LayerDraw_Instance(instance);
            instance = next;
        } else {
            break;
        }
    }
}

void Graphics_DrawInstancesByDepth(RoomModel& room) {
    for (CInstance* instance = room.activeLast; instance;) {
        CInstance* next = instance->prevActive;
        if (LayerDraw_Drawable(instance)) LayerDraw_Instance(instance);
        instance = next;
    }
}

// Draws a room that has no layers: rear backgrounds, then everything sorted by depth, then
// foreground backgrounds. Depths of 12000 and -12000 are set for the two background passes.
void LayerDraw_Legacy(const ViewRect& rect, RoomModel& room) {
    Layer_SetDrawDepth(12000);
    LayerDraw_RoomBackgrounds(rect, room, false);
    const double p = Particle_GetMaxSystemDepth();
    // Picks the simplest walk that covers what the room holds. Tiles need the full merge;
    // instances alone or with particles have shorter loops; with neither, the full merge is used
    // again and draws just the particle systems, if there are any.
    if (!room.tiles.empty())
        Graphics_DrawDepthMerged(rect, room, p);
    else if (room.activeLast)
        p > -1e9 ? Graphics_DrawInstancesAndParticles(room, p) : Graphics_DrawInstancesByDepth(room);
    else
        Graphics_DrawDepthMerged(rect, room, p);
    Layer_SetDrawDepth(-12000);
    LayerDraw_RoomBackgrounds(rect, room, true);
    Layer_SetDrawDepth(-13000);
}

// --- Draw events ------------------------------------------------------------------

bool LayerDraw_HasEvent(const CInstance* instance, int type, int subtype) {
    return instance->object && instance->object->HasEvent(type, subtype);
}

// Puts off the clear until the first event is about to run. If nobody handles the event the target
// keeps its contents and done stays false, which is how the caller learns that nothing was
// cleared.
struct LayerDraw_ClearState {
    bool wanted = false;
    bool done = false;
    void BeforeEvent() {
        if (!wanted || done) return;
        done = true;
        // Geometry queued earlier is sent first, so that it is wiped by the clear and does not
        // turn up on top of it afterwards.
        VertexBuilder_Submit();
        GR_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 7);
    }
};

// What the event's object list says before any layer is walked: nobody to
// run it, one instance alone, or several (the full walk).
enum class LayerDraw_Audience { None, Single, Several };

LayerDraw_Audience LayerDraw_FindAudience(int type, int subtype, CInstance** single) {
    const int count = ObjectLists_Count(type, subtype);
    const int* objects = ObjectLists_Items(type, subtype);
    for (int i = 0; i < count; ++i) {
        const CObject* object = Object_FindByIndex(objects[i]);
        const CObjectInstanceNode* first = object ? object->instances : nullptr;
        if (!first || !first->instance || (first->instance->instanceFlags & kInstanceFlagDestroyed)) continue;
        // Single needs exactly one object in the list and exactly one instance of it. Several is
        // the cautious answer and may stand for a lone instance too: of two listed objects, one
        // may have no instances. The full walk handles that case just as well, only with more
        // work.
        if (count == 1 && !first->next) {
            *single = first->instance;
            return LayerDraw_Audience::Single;
        }
        return LayerDraw_Audience::Several;
    }
    return LayerDraw_Audience::None;
}

// The one instance with the event: only its own layer is visited.
void LayerDraw_SingleEvent(RoomModel* room, CInstance* instance, int type, int subtype, bool setDepth,
                           LayerDraw_ClearState* clear) {
    const int id = instance->layer;
    CLayer* layer = Layer_GetById(room, id);
    if (!layer || !layer->visible) return;
    const LayerRecordHold hold;
    const int shader = layer->shader;
    Layer_SetShader(shader);
    Layer_RunScript(id, layer->beginValue, type, subtype);
    // The begin script has run by now and may have changed the instance, so the tests are made
    // here and not by the caller.
    if (LayerDraw_Drawable(instance) && LayerDraw_HasEvent(instance, type, subtype)) {
        if (setDepth) LayerDraw_SetDepth(float(layer->depth));
        clear->BeforeEvent();
        PerformEventCatch(instance, instance, type, subtype);
    }
    // The layer is looked up again by id, since the event may have removed it; its end script is
    // then skipped. The shader is reset in either case, to match the set above.
    if ((layer = Layer_GetById(room, id)) != nullptr) Layer_RunScript(id, layer->endValue, type, subtype);
    Layer_ResetShader(shader);
}

// Delivers one draw event to the instances that handle it, by the active list in a room without
// layers and otherwise layer by layer. The result says whether the clear took place, not whether
// an event ran: with clear->wanted unset it is false even after events have run.
bool LayerDraw_Event(const ViewRect& rect, int type, int subtype, bool setDepth, LayerDraw_ClearState* clear) {
    // Each pass culls against its own rectangle, whatever an earlier event
    // left in the view area.
    Graphics_SetViewArea(rect);
    Graphics_InvalidateViewBounds();
    RoomModel* room = LayerDraw_Room();
    if (!room) return false;
    if (Layer_Count(room) == 0) {
        for (CInstance* instance = room->activeLast; instance;) {
            CInstance* next = instance->prevActive;
            if (LayerDraw_Drawable(instance) && LayerDraw_HasEvent(instance, type, subtype)) {
                clear->BeforeEvent();
                PerformEventCatch(instance, instance, type, subtype);
            }
            instance = next;
        }
        return clear->done;
    }
    // Without layer scripts (no script instance yet) the event's object list
    // says whether any layer needs visiting.
    if (!Layer_ScriptInstance()) {
        CInstance* single = nullptr;
        switch (LayerDraw_FindAudience(type, subtype, &single)) {
        case LayerDraw_Audience::None:
            return false;
        case LayerDraw_Audience::Single:
            LayerDraw_SingleEvent(room, single, type, subtype, setDepth, clear);
            return clear->done;
        case LayerDraw_Audience::Several:
            break;
        }
    }
    const LayerDraw_ListsLease lease;
    const LayerRecordHold hold;
    LayerDraw_Lists& mine = *lease;
    LayerDraw_LayerIds(room, &mine.ids);
    for (int id : mine.ids) {
        // Looked up at each layer's turn, as an earlier layer's event may have removed or hidden
        // this one.
        CLayer* layer = Layer_GetById(room, id);
        if (!layer || !layer->visible) continue;
        const int shader = layer->shader;
        Layer_SetShader(shader);
        Layer_RunScript(layer->id, layer->beginValue, type, subtype);
        if (setDepth) LayerDraw_SetDepth(float(layer->depth));
        // The leading run of instance elements; instances gathered first, as
        // events may move them.
        std::vector<CInstance*>& run = mine.run;
        run.clear();
        for (const auto& e : layer->elements) {
            if (e->type != kElementInstance || !e->instance ||
                (e->instance->instanceFlags & kInstanceFlagDeactivated))
                break;
            run.push_back(e->instance);
        }
        for (CInstance* instance : run) {
            // The flags are tested at the instance's turn and not when it was gathered, so a
            // change made by an earlier instance's event counts.
            if (!LayerDraw_Drawable(instance) || !LayerDraw_HasEvent(instance, type, subtype)) continue;
            clear->BeforeEvent();
            PerformEventCatch(instance, instance, type, subtype);
        }
        if ((layer = Layer_GetById(room, id)) != nullptr) Layer_RunScript(layer->id, layer->endValue, type, subtype);
        Layer_ResetShader(shader);
    }
    return clear->done;
}

// --- Tilemaps -----------------------------------------------------------------------

struct LayerDraw_TileCorners {
    float u[4], v[4]; // top-left, top-right, bottom-left, bottom-right
};

// Finds the tile's cell in the tileset and orders its corners for the cell's mirror, flip and
// rotate bits. With 8 tiles per row, drawn tile 10 is in column 2 of row 1. tilesPerRow must not
// be zero; callers pass at least 1. The coordinates in c are meaningful only when c.batchable is
// set.
LayerDraw_TileCorners LayerDraw_TileUVs(const TilesetTexCoords& c, uint32_t drawn, int tilesPerRow, uint32_t word) {
    const float left = float(int64_t(drawn) % tilesPerRow) * c.uStride + c.uOffset;
    const float top = float(int64_t(drawn) / tilesPerRow) * c.vStride + c.vOffset;
    const float right = left + c.uSize, bottom = top + c.vSize;
    LayerDraw_TileCorners k{{left, right, left, right}, {top, top, bottom, bottom}};
    if (word & kTileMirror) {
        std::swap(k.u[0], k.u[1]);
        std::swap(k.u[2], k.u[3]);
    }
    if (word & kTileFlip) {
        std::swap(k.v[0], k.v[2]);
        std::swap(k.v[1], k.v[3]);
    }
    // The turn has to come after mirror and flip. Take corner images A, B over C, D: mirror then
    // turn gives D, B over C, A, while turn then mirror would give A, C over B, D.
    if (word & kTileRotate) {
        // A quarter turn: top-left takes bottom-left's, top-right top-left's,
        // bottom-right top-right's, bottom-left bottom-right's.
        const LayerDraw_TileCorners was = k;
        k.u[0] = was.u[2], k.v[0] = was.v[2];
        k.u[1] = was.u[0], k.v[1] = was.v[0];
        k.u[3] = was.u[1], k.v[3] = was.v[1];
        k.u[2] = was.u[3], k.v[2] = was.v[3];
    }
    return k;
}

// Writes two triangles that share the diagonal from bottom-left to top-right. v must have room for
// six vertices. The corners are plain white, so tiles keep their texture colours.
void LayerDraw_WriteTile(TriangleVertex* v, const LayerDraw_TileCorners& k, float x0, float y0, float x1, float y1,
                         float z) {
    const TriangleVertex tl{k.u[0], k.v[0], 0xFFFFFFFFu, x0, y0, z};
    const TriangleVertex tr{k.u[1], k.v[1], 0xFFFFFFFFu, x1, y0, z};
    const TriangleVertex bl{k.u[2], k.v[2], 0xFFFFFFFFu, x0, y1, z};
    const TriangleVertex br{k.u[3], k.v[3], 0xFFFFFFFFu, x1, y1, z};
    v[0] = tl, v[1] = tr, v[2] = bl;
    v[3] = bl, v[4] = tr, v[5] = br;
}

// The drawn tile of a cell (0: nothing), the tile index bounded by the
// tileset's tile count.
uint32_t LayerDraw_DrawnTile(const CBackground& tileset, uint32_t index, int64_t frame) {
    if (index == 0 || int64_t(index) >= int64_t(tileset.TileCount()) || tileset.FramesPerTile() <= 0) return 0;
    // The list holds the frames of each tile side by side: index 5 with 4 frames per tile at frame
    // 2 reads entry 22. frame must already lie within the tile's frames, or the entry read belongs
    // to another tile. An entry of 0 also means that nothing is drawn.
    return tileset.TileListEntry(int64_t(index) * tileset.FramesPerTile() + frame);
}

// Draws one tile through DrawGeneral, for a tileset whose image is stored trimmed on its texture
// page, where the uniform steps of LayerDraw_TileUVs are not available.
void LayerDraw_TrimmedTile(const CBackground& tileset, const TilesetTexCoords& c, uint32_t drawn, uint32_t word,
                           float x, float y) {
    const int tilesPerRow = std::max(1, tileset.Columns());
    const float tw = float(tileset.TileWidth()), th = float(tileset.TileHeight());
    const float sx = c.pageScaleX, sy = c.pageScaleY;
    const float bx = float(tileset.BorderX()), by = float(tileset.BorderY());
    // The source position is in scaled page pixels. For column 3, tile width 32, border 2 and page
    // scale 0.5 it is 3 * 36 * 0.5 + 1 = 55. Dividing the draw scale by the same 0.5 brings the
    // 16-pixel source back to 32 on screen.
    const float left = float(int64_t(drawn) % tilesPerRow) * (tw + 2 * bx) * sx + bx * sx;
    const float top = float(int64_t(drawn) / tilesPerRow) * (th + 2 * by) * sy + by * sy;
    const int mirror = (word & kTileMirror) ? 1 : 0, flip = (word & kTileFlip) ? 1 : 0;
    const int rotate = (word & kTileRotate) ? 1 : 0;
    // A negative scale or a turn makes the tile grow away from its cell, so the anchor is moved to
    // the side it grows from. Mirrored at width 32, it starts at x + 32 and extends left. When
    // rotated, the tile's height runs along x, so flip decides the x offset (th, or 0 if flipped)
    // and mirror the y offset.
    float ox = 0, oy = 0;
    if (!rotate) {
        ox = mirror ? tw : 0;
        oy = flip ? th : 0;
    } else {
        ox = th / 2 + th / 2 * float(1 - 2 * flip);
        oy = mirror ? tw : 0;
    }
    tileset.DrawGeneral(left, top, tw * sx, th * sy, x + ox, y + oy, float(1 - 2 * mirror) / sx,
                        float(1 - 2 * flip) / sy, -90.0f * float(rotate), 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                        0xFFFFFFFFu, 1.0f);
}

} // namespace

bool LayerDraw_Drawable(const CInstance* instance) {
    // Of the three bits tested, 0x10 must be set and 0x01 and 0x02 clear; other flags do not
    // matter. So 0x4010 can be drawn and 0x12 cannot.
    return (instance->instanceFlags & 0x13) == 0x10;
}

void LayerDraw_Instance(CInstance* instance) {
    // A Draw event replaces the default drawing altogether: the sprite then appears only if the
    // event draws it. Without such an event the sprite is drawn from the instance's own position,
    // scale, angle, blend and alpha, and an instance without a valid sprite draws nothing.
    if (LayerDraw_HasEvent(instance, kLayerDraw_EvDraw, 0)) {
        // The instance being drawn while its event runs: a skeleton sprite
        // the event draws shows this instance's own animation state.
        const SkeletonCurrentInstanceScope drawing(instance);
        PerformEventCatch(instance, instance, kLayerDraw_EvDraw, 0);
        return;
    }
    if (!Sprite_Exists(instance->spriteIndex)) return;
    SpriteDrawInstance draw;
    draw.instance = instance;
    draw.imageIndex = instance->imageIndex;
    draw.x = instance->x, draw.y = instance->y;
    draw.xscale = instance->imageXScale, draw.yscale = instance->imageYScale;
    draw.angle = instance->imageAngle;
    draw.blend = instance->imageBlend;
    draw.alpha = instance->imageAlpha;
    CSprite* sprite = Sprite_Get(instance->spriteIndex);
    if (instance->instanceFlags & kLayerDraw_SimpleDrawFlag)
        sprite->DrawInstanceSimple(draw);
    else
        sprite->DrawInstance(draw);
}

void DrawTheRoom(const ViewRect& rect) {
    const ProfileScope profile(kSectionDrawTheRoom);
    Graphics_SetViewArea(rect);
    Graphics_InvalidateViewBounds();
    RoomModel* room = LayerDraw_Room();
    if (room) {
        uint32_t flags = room->clearDisplayBuffer ? 2u : 0u;
        uint32_t colour = 0;
        if (room->showColour) {
            flags |= 1;
            colour = room->colour | 0xFF000000u;
        }
        // With neither setting on, nothing is cleared and the target keeps what it had. Any clear
        // takes in bits 2 and 4 of the mask, while bit 1 is added only when the room shows its
        // colour, so the mask is 6 or 7.
        if (flags) {
            VertexBuilder_Submit();
            GR_Clear(colour, 1.0f, 0, flags | 6);
        }
    }
    Graphics_PerformDrawEvent(rect, kLayerDraw_EvDraw, 72);
    // The layers are counted after event 72 has run, so layers created or removed by that event
    // decide which of the two paths is taken.
    if (room && Layer_Count(room) > 0)
        Graphics_DrawLayers(rect);
    else if (room)
        LayerDraw_Legacy(rect, *room);
    Graphics_PerformDrawEvent(rect, kLayerDraw_EvDraw, 73);
}

void Graphics_DrawLayers(const ViewRect& rect) {
    RoomModel* room = LayerDraw_Room();
    if (!room) return;
    const LayerDraw_ListsLease lease;
    const LayerRecordHold hold;
    LayerDraw_LayerIds(room, &(*lease).ids);
    for (int id : (*lease).ids) {
        CLayer* layer = Layer_GetById(room, id);
        if (layer && layer->visible) LayerDraw_Layer(rect, *layer);
    }
    // Sends what the layers left in the vertex queue, so that none of it is still waiting when the
    // walk ends.
    VertexBuilder_Submit();
}

// Sets each visited layer's depth before its events and does not clear.
// Graphics_PerformDrawEventWithClear does the opposite: it leaves the depth alone, may clear
// before the first event, and reports whether it did.
void Graphics_PerformDrawEvent(const ViewRect& rect, int type, int subtype) {
    LayerDraw_ClearState clear;
    LayerDraw_Event(rect, type, subtype, true, &clear);
}

bool Graphics_PerformDrawEventWithClear(const ViewRect& rect, int type, int subtype, bool clearFirst) {
    LayerDraw_ClearState clear;
    clear.wanted = clearFirst;
    return LayerDraw_Event(rect, type, subtype, false, &clear);
}

// Runs a layer's begin or end script, given either as a method object or as a script number; -1
// and values of other kinds mean no script. During the call the event context carries the event's
// type and number, with the layer id as its object.
void Layer_RunScript(int layerId, const RValue& script, int type, int subtype) {
    const RValueKind kind = script.Kind();
    if (kind != RValueKind::Object && !RValueKind_IsNumber(kind)) return;
    if (kind != RValueKind::Object && RValue_ToInt32(&script) == -1) return;
    EventContext& context = Event_Context();
    // These scripts can run in the middle of another event, so the three fields changed here are
    // put back at the end; otherwise the outer event would go on with this layer's values.
    const EventContext saved = context;
    context.eventType = type;
    context.eventNumber = subtype;
    context.eventObject = layerId;
    RValue result;
    RValue_MakeUndefined(&result);
    if (kind == RValueKind::Object) {
        RValue method = script;
        JS_CallMethod(Camera_Manager().ScriptInstance(), &result, &method, 0, nullptr);
    } else if (Header_ScriptObjects()) {
        KXObjectBase* global = GC_GlobalObject();
        Script_Perform(RValue_ToInt32(&script), global, global, 0, &result, nullptr);
    } else {
        // A shared script instance serves as self and is placed on the calling layer for the
        // length of the call, so that code asking for self's layer gets this one.
        CInstance* self = Layer_EnsureScriptInstance();
        const int savedFlags = self->instanceFlags, savedLayer = self->layer;
        self->instanceFlags |= kLayerDraw_ScriptSelfFlag;
        self->layer = layerId;
        Script_Perform(RValue_ToInt32(&script), self, self, 0, &result, nullptr);
        self->instanceFlags = savedFlags & ~kLayerDraw_ScriptSelfFlag;
        self->layer = savedLayer == layerId ? -1 : savedLayer;
    }
    result.Free();
    context.eventType = saved.eventType;
    context.eventNumber = saved.eventNumber;
    context.eventObject = saved.eventObject;
}

// Works out how to turn a tile number into texture coordinates. out is reset first, so nothing
// stale is left on failure. A true result does not mean the coordinates are filled in: for a
// trimmed image only the texture and the page scales are, and callers must look at batchable
// before using the rest.
bool Tileset_GetTexCoords(const CBackground* tileset, TilesetTexCoords* out) {
    *out = TilesetTexCoords{};
    if (!tileset) return false;
    const float w = float(tileset->GetWidth()), h = float(tileset->GetHeight());
    const float tw = float(tileset->TileWidth()), th = float(tileset->TileHeight());
    const float bx = float(tileset->BorderX()), by = float(tileset->BorderY());
    const TexturePageEntry* entry = tileset->PageEntry();
    if (!entry) {
        const int id = tileset->TextureId();
        if (!TextureAccess_Exists(id) || w <= 0 || h <= 0) return false;
        out->texture = TextureAccess_Get(id);
        out->textureId = id;
        out->uSize = tw / w, out->vSize = th / h;
        out->uOffset = bx / w, out->vOffset = by / h;
        // A step spans the tile and the border on both sides of it. For an image 256 wide with
        // tiles of 32 and border 2, column 2 starts at pixel 2 * 36 + 2 = 74, which is u = 74 /
        // 256.
        out->uStride = out->uSize + 2 * bx / w, out->vStride = out->vSize + 2 * by / h;
        out->batchable = true;
    } else {
        if (!TextureAccess_Exists(entry->texture)) return false;
        out->texture = TextureAccess_Get(entry->texture);
        out->textureId = entry->texture;
        // The image may be stored on the page at another size than its frame: a frame of 1024 kept
        // as 512 gives a scale of 0.5. A zero frame size falls back to 1 to avoid dividing by
        // zero.
        const float sx = entry->frameWidth ? float(entry->sourceWidth) / float(entry->frameWidth) : 1.0f;
        const float sy = entry->frameHeight ? float(entry->sourceHeight) / float(entry->frameHeight) : 1.0f;
        out->pageScaleX = sx, out->pageScaleY = sy;
        // Margins cut from the stored image mean that it no longer begins at the frame's corner or
        // fills the frame, so an even grid laid over the stored area would not match the tiles.
        const bool trimmed = entry->targetX != 0 || entry->targetY != 0 || entry->targetWidth != entry->frameWidth ||
                             entry->targetHeight != entry->frameHeight;
        if (trimmed) return out->texture != nullptr;
        const float rw = TextureAccess_UScale(entry->texture), rh = TextureAccess_VScale(entry->texture);
        out->uSize = tw * rw * sx, out->vSize = th * rh * sy;
        // The image's place on the page is added once, not in each cell's step.
        const float borderU = bx * rw * sx, borderV = by * rh * sy;
        out->uOffset = float(entry->sourceX) * rw + borderU;
        out->vOffset = float(entry->sourceY) * rh + borderV;
        out->uStride = out->uSize + 2 * borderU, out->vStride = out->vSize + 2 * borderV;
        out->batchable = true;
    }
    return out->texture != nullptr;
}

// Draws the cells of a tilemap that fall in rect. With a layer, the position comes from the
// tilemap and the layer and z from the current draw depth; without one, the caller's x, y and z
// are used.
void Layer_DrawTilemap(const ViewRect& rect, const CLayer* layer, const CLayerElement* tilemap, float x, float y,
                       float z) {
    const CBackground* tileset = Background_Exists(tilemap->tilesetIndex) ? Background_Get(tilemap->tilesetIndex)
                                                                           : nullptr;
    TilesetTexCoords c;
    if (!tileset || !Tileset_GetTexCoords(tileset, &c)) return;
    if (layer) {
        x = tilemap->x + layer->x;
        y = tilemap->y + layer->y;
        z = Layer_DrawDepth();
    }
    const int64_t width = tilemap->width, height = tilemap->height;
    // Cells are read at r * width + col, so a list shorter than width * height would be read past
    // its end. The product is taken in 64 bits so that two large dimensions do not overflow.
    if (width <= 0 || height <= 0 || int64_t(tilemap->cells.size()) < width * height) return;
    // A bit missing from either mask is dropped from each cell before it is read, so clearing the
    // mirror bit, for instance, draws all cells unmirrored without changing the stored data.
    const uint32_t mask = tilemap->lastWord & Layer_GlobalTilemapMask();
    const int64_t frame = int64_t(tilemap->frame);
    const int tw = tileset->TileWidth(), th = tileset->TileHeight();
    if (tw <= 0 || th <= 0) return;
    const int64_t X = LayerDraw_Whole(x), Y = LayerDraw_Whole(y);
    if (!c.batchable) {
        // Culled as the batched cells are, with a cell more on each side: a
        // rotated tile that is not square reaches past its cell.
        const int64_t firstCol = std::clamp<int64_t>((int64_t(rect.left) - X) / tw - 1, 0, width);
        const int64_t endCol = std::clamp<int64_t>((int64_t(rect.right) - X + tw) / tw + 1, 0, width);
        const int64_t firstRow = std::clamp<int64_t>((int64_t(rect.top) - Y) / th - 1, 0, height);
        const int64_t endRow = std::clamp<int64_t>((int64_t(rect.bottom) - Y + th) / th + 1, 0, height);
        for (int64_t r = firstRow; r < endRow; ++r)
            for (int64_t col = firstCol; col < endCol; ++col) {
                const uint32_t word = tilemap->cells[size_t(r * width + col)] & mask;
                const uint32_t drawn = LayerDraw_DrawnTile(*tileset, word & kTileIndexMask, frame);
                if (drawn) LayerDraw_TrimmedTile(*tileset, c, drawn, word, float(col * tw) + x, float(r * th) + y);
            }
        return;
    }
    // The first column is rounded down and the end is exclusive. With X at 0, tiles of 32 and a
    // view from 100 to 200, columns 100 / 32 = 3 up to (200 + 32) / 32 = 7 are taken, covering 96
    // to 224. Clamping to the map keeps the cell index valid and leaves an empty range when the
    // map is out of view.
    const int64_t firstCol = std::clamp<int64_t>((int64_t(rect.left) - X) / tw, 0, width);
    const int64_t endCol = std::clamp<int64_t>((int64_t(rect.right) - X + tw) / tw, 0, width);
    const int64_t firstRow = std::clamp<int64_t>((int64_t(rect.top) - Y) / th, 0, height);
    const int64_t endRow = std::clamp<int64_t>((int64_t(rect.bottom) - Y + th) / th, 0, height);
    if (firstCol >= endCol || firstRow >= endRow) return;
    const int tilesPerRow = std::max(1, tileset->Columns());
    constexpr int64_t kQuadsPerReservation = VertexBuilder_MaxVerts() / 6;
    // Counts the cells not yet passed, the current one included. The loop header lowers it, so
    // cells skipped with continue are counted off too.
    int64_t remaining = (endCol - firstCol) * (endRow - firstRow);
    TriangleVertex* v = nullptr;
    int64_t room = 0;
    for (int64_t r = firstRow; r < endRow; ++r)
        for (int64_t col = firstCol; col < endCol; ++col, --remaining) {
            const uint32_t word = tilemap->cells[size_t(r * width + col)] & mask;
            const uint32_t drawn = LayerDraw_DrawnTile(*tileset, word & kTileIndexMask, frame);
            if (!drawn) continue;
            if (room == 0) {
                // Reserves for the most that can still be needed, within one reservation's limit.
                // In a view of 60 cells whose first 5 are empty, the first reservation is for 55
                // quads or 330 vertices, if the limit allows. When it is used up, the next drawn
                // cell makes a new one.
                room = std::min(remaining, kQuadsPerReservation);
                v = static_cast<TriangleVertex*>(
                    VertexBuilder_AllocVerts(PR_TRIANGLELIST, c.texture, 24, int(room * 6)));
                // Leaving at once also skips the give-back below, which would otherwise return
                // vertices that were never reserved.
                if (!v) return;
            }
            const float x0 = float(col * tw) + x, y0 = float(r * th) + y;
            LayerDraw_WriteTile(v, LayerDraw_TileUVs(c, drawn, tilesPerRow, word), x0, y0, x0 + float(tw),
                                y0 + float(th), z);
            v += 6;
            --room;
        }
    // Empty cells write nothing, so the last reservation can have an unused tail. It must be
    // returned, or the queue would hold vertices that were never written. If 40 of 55 reserved
    // quads were drawn, 15 * 6 = 90 vertices go back.
    if (room > 0) VertexBuilder_Unreserve(int(room * 6));
}

void Tilemap_DrawTile(const ViewRect* rect, const CBackground* tileset, uint32_t tileData, int frame, float x,
                      float y, float z) {
    TilesetTexCoords c;
    if (!rect || !tileset || !Tileset_GetTexCoords(tileset, &c)) return;
    const int fpt = tileset->FramesPerTile();
    if (fpt <= 0) return;
    // Wraps any frame number into the tile's frames. The remainder keeps the sign of frame in C++,
    // so with 4 frames -1 gives -1 and the addition makes it 3.
    int64_t f = int64_t(frame) % fpt;
    if (f < 0) f += fpt;
    if (c.batchable) {
        const uint32_t drawn = LayerDraw_DrawnTile(*tileset, tileData & kTileIndexMask, f);
        if (!drawn) return;
        auto* v = static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, c.texture, 24, 6));
        if (!v) return;
        LayerDraw_WriteTile(v, LayerDraw_TileUVs(c, drawn, std::max(1, tileset->Columns()), tileData), x, y,
                            x + float(tileset->TileWidth()), y + float(tileset->TileHeight()), z);
        return;
    }
    // The word's own bits, unmasked, as on the batched branch.
    const uint32_t drawn = LayerDraw_DrawnTile(*tileset, tileData & kTileIndexMask, f);
    if (drawn) LayerDraw_TrimmedTile(*tileset, c, drawn, tileData, x, y);
}

namespace {

// Answers whether a draw event would find an instance to run it, without running anything. It uses
// the same tests as LayerDraw_Event, so the two should be changed together. The instance found is
// not needed here, only the kind of audience.
bool LayerDraw_DrawEventHasAudience(int subtype) {
    RoomModel* room = LayerDraw_Room();
    if (!room) return false;
    if (Layer_Count(room) == 0) {
        for (CInstance* instance = room->activeLast; instance; instance = instance->prevActive)
            if (LayerDraw_Drawable(instance) && LayerDraw_HasEvent(instance, kLayerDraw_EvDraw, subtype)) return true;
        return false;
    }
    CInstance* single = nullptr;
    return LayerDraw_FindAudience(kLayerDraw_EvDraw, subtype, &single) != LayerDraw_Audience::None;
}

} // namespace

void LayerDrawing_Install() {
    // Starts from the hooks already set and replaces only those below, so that the others keep
    // their values when the whole set is written back.
    DrawPipelineHooks hooks = DrawPipeline_Hooks();
    hooks.drawEventHasAudience = &LayerDraw_DrawEventHasAudience;
    hooks.drawTheRoom = &DrawTheRoom;
    hooks.performDrawEvent = &Graphics_PerformDrawEvent;
    hooks.performDrawEventWithClear = &Graphics_PerformDrawEventWithClear;
    hooks.depthDrawing = &Layer_DepthDrawing;
    hooks.setDepthDrawing = &Layer_SetDepthDrawing;
    DrawPipeline_SetHooks(hooks);
    SequenceElementDrawing_Install();
}
