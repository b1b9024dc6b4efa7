#pragma once
// The room layer store: each running or registry room keeps an ordered list
// of layers (ascending depth), each layer an ordered list of elements
// (backgrounds, instances, sprites, tilemaps, tiles, particle systems,
// sequences), and maps from layer id and element id to their records. An
// instance bound to an element links to it (CInstance::layerElement); the
// instance elements not bound yet are kept by instance id. Layers_Install
// (layers/LayersInstall.h) puts the store behind the world's layer hooks.
//
// Element order within a layer: the elements of active instances first,
// then every other element, the elements of deactivated instances last.

#include "core/value/RValue.h"
#include "layers/LayerIdMap.h"
#include "layers/LayerListAllocator.h"
#include "world/services/Layers.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>


constexpr int kLayerTypeBackground = 1;
constexpr int kLayerTypeInstances = 2;
constexpr int kLayerTypeAssets = 3;
constexpr int kLayerTypeTiles = 4;

constexpr int kElementBackground = 1;
constexpr int kElementInstance = 2;
constexpr int kElementOldTiles = 3;
constexpr int kElementSprite = 4;
constexpr int kElementTilemap = 5;
constexpr int kElementParticle = 6;
constexpr int kElementTile = 7;
constexpr int kElementSequence = 8;
// A tilemap's mask before anything set it.
constexpr uint32_t kTilemapLastWordNew = 0x7FFFFFFF;
// The most cells one room's tilemaps hold together (an 8192 x 8192 grid):
// beyond any room, yet a bounded saved game. Also the most one tilemap holds.
constexpr int64_t kLayerMaxTilemapCells = int64_t(1) << 26;
// The cap in force (tests lower it).
int64_t& Layer_TilemapCellCap();
// Draw depths are clamped to this range.
constexpr float kLayerMaxDrawDepth = 16000.0f;

// Three cache lines, aligned: what placing, finding and walking an element
// touches (the first 32 bytes) never straddles two lines, and a record
// given back rewrites no fourth line. Fields are ordered to leave no holes.
struct alignas(64) CLayerElement {
    int type = 0;
    int id = -1;
    CLayer* layer = nullptr;
    // Instance elements.
    int instanceId = -1;
    bool built = false;
    // Background, sprite and tile elements (in the head's padding).
    bool visible = true, foreground = false, htiled = false;
    CInstance* instance = nullptr;
    std::string name;
    // Tilemap elements: width x height once set, row by row.
    std::vector<uint32_t> cells;
    // Background and sprite elements.
    int spriteIndex = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int speedType = 0; // 1: frames per game frame, else frames per second
    float headPosition = 0.0f, headDirection = 1.0f;
    float x = 0.0f, y = 0.0f, xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF; // 24 bits when read from the data file
    float alpha = 1.0f;
    // Tilemap and tile elements (tiles: the sprite in tilesetIndex, width
    // and height in pixels).
    int tilesetIndex = -1;
    int width = 0, height = 0;
    float frame = 0.0f;
    uint32_t lastWord = kTilemapLastWordNew; // the tilemap's mask
    int sourceLeft = 0, sourceTop = 0;       // tile elements
    // Particle and sequence elements.
    int particleSystem = -1;
    int sequenceIndex = -1, sequenceInstance = -1;
    float speedScale = 1.0f;
    uint32_t overrideFlags = 0;
    bool vtiled = false, stretch = false;
};
static_assert(sizeof(CLayerElement) <= 192, "an element record fills three cache lines");

class Layer_GCProxy;
class CSequenceInstance;

struct CLayer {
    CLayer();
    ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    int id = -1;
    int depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool dynamic = false;
    bool destroying = false;
    std::string name;
    int beginScript = -1, endScript = -1; // script indexes; -1 also for a method
    // What the scripts were set to: a script index (real) or a method, which
    // the proxy keeps alive (made with the first method, Layer_SetScript).
    RValue beginValue, endValue;
    Layer_GCProxy* proxy = nullptr;
    int shader = -1;
    // A deque: instance elements are pushed at the head; its blocks are
    // reused from list to list.
    std::deque<std::unique_ptr<CLayerElement>, LayerListAllocator<std::unique_ptr<CLayerElement>>> elements;
    // Where the last element searched for lay (Layer_ElementPosition): only
    // a hint, any value is safe.
    size_t elementNear = 0;
};

// A layer of the room's list, owned by the store. A plain pointer, so that
// inserting into and removing from the list moves words, not owners.
struct LayerRef {
    LayerRef() = default;
    explicit LayerRef(CLayer* l) : layer(l), depth(l ? l->depth : 0) {}
    CLayer* layer = nullptr;
    // The layer's depth beside the pointer: searching the list by depth
    // reads no layer record. Layer_SetDepth keeps the two equal.
    int depth = 0;
    CLayer* get() const { return layer; }
    CLayer* operator->() const { return layer; }
    CLayer& operator*() const { return *layer; }
};

class LayerRefList;

// A position in the room's layer list, read through the list by index.
template <class List, class Ref> class LayerRefIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = LayerRef;
    using difference_type = ptrdiff_t;
    using pointer = Ref*;
    using reference = Ref&;

    LayerRefIterator() = default;
    LayerRefIterator(List* list, size_t i) : m_list(list), m_i(i) {}
    // A position to change reads as one that only reads.
    operator LayerRefIterator<const LayerRefList, const LayerRef>() const { return {m_list, m_i}; }

    size_t Index() const { return m_i; }
    Ref& operator*() const { return (*m_list)[m_i]; }
    Ref* operator->() const { return &(*m_list)[m_i]; }
    Ref& operator[](ptrdiff_t n) const { return (*m_list)[size_t(ptrdiff_t(m_i) + n)]; }
    LayerRefIterator& operator++() { return ++m_i, *this; }
    LayerRefIterator& operator--() { return --m_i, *this; }
    LayerRefIterator operator++(int) { return {m_list, m_i++}; }
    LayerRefIterator operator--(int) { return {m_list, m_i--}; }
    LayerRefIterator& operator+=(ptrdiff_t n) { return m_i = size_t(ptrdiff_t(m_i) + n), *this; }
    LayerRefIterator& operator-=(ptrdiff_t n) { return m_i = size_t(ptrdiff_t(m_i) - n), *this; }
    friend LayerRefIterator operator+(LayerRefIterator it, ptrdiff_t n) { return it += n; }
    friend LayerRefIterator operator+(ptrdiff_t n, LayerRefIterator it) { return it += n; }
    friend LayerRefIterator operator-(LayerRefIterator it, ptrdiff_t n) { return it -= n; }
    friend ptrdiff_t operator-(const LayerRefIterator& a, const LayerRefIterator& b) {
        return ptrdiff_t(a.m_i) - ptrdiff_t(b.m_i);
    }
    friend bool operator==(const LayerRefIterator& a, const LayerRefIterator& b) { return a.m_i == b.m_i; }
    friend auto operator<=>(const LayerRefIterator& a, const LayerRefIterator& b) { return a.m_i <=> b.m_i; }

private:
    List* m_list = nullptr;
    size_t m_i = 0;
};

// The room's layer list: read by index in O(1), held as one block with a gap
// where the last layer was made or dropped. Layers are mostly made and
// dropped near the last one (made in depth order, moved past a neighbour, a
// run of moves down the list), so an edit moves only the entries between it
// and the last edit, not every layer after it.
class LayerRefList {
public:
    using value_type = LayerRef;
    using iterator = LayerRefIterator<LayerRefList, LayerRef>;
    using const_iterator = LayerRefIterator<const LayerRefList, const LayerRef>;

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    size_t size() const { return m_slots.size() - (m_gapEnd - m_gap); }
    bool empty() const { return size() == 0; }
    LayerRef& operator[](size_t i) { return m_slots[Slot(i)]; }
    const LayerRef& operator[](size_t i) const { return m_slots[Slot(i)]; }
    LayerRef& front() { return (*this)[0]; }
    const LayerRef& front() const { return (*this)[0]; }
    LayerRef& back() { return (*this)[size() - 1]; }
    const LayerRef& back() const { return (*this)[size() - 1]; }

    // Returns the inserted entry.
    iterator insert(const_iterator at, LayerRef ref);
    void push_back(LayerRef ref) { insert(end(), ref); }
    // Returns the entry after the erased one.
    iterator erase(const_iterator at);
    // The entry at from taken out and put back so that it lies at to.
    void Move(size_t from, size_t to);
    // Keeps the storage.
    void clear() {
        m_gap = 0;
        m_gapEnd = m_slots.size();
    }

    // Where the last search by depth ended: the next one most often ends at
    // or beside it (layers made in depth order, a layer moved past its
    // neighbour). Only a hint; any value is safe.
    size_t Near() const { return m_near; }
    void SetNear(size_t i) const { m_near = i; }

private:
    // Entries from the gap on lie past it (a select, not a branch: searches
    // read entries on both sides at random).
    size_t Slot(size_t i) const { return i + (i >= m_gap ? m_gapEnd - m_gap : 0); }
    // The gap moved to start before entry i.
    void MoveGap(size_t i);

    std::vector<LayerRef> m_slots;
    // Free slots [m_gap, m_gapEnd); entries before and after.
    size_t m_gap = 0, m_gapEnd = 0;
    mutable size_t m_near = 0;
};

// A record for a new layer, from the records given back when there are
// any (their element storage is kept); fields as a new CLayer's.
std::unique_ptr<CLayer> Layer_TakeRecord();
// Resets the layer (its elements are deleted) and keeps it for the next.
// While a LayerRecordHold lives the record waits, emptied, for the last one
// to end.
void Layer_GiveBackRecord(CLayer* layer);

// Held by a walk that keeps a layer record across game code (the draw's
// walks run events and layer scripts): a layer that code destroys leaves
// the room at once, but its record, emptied, stays readable until the last
// hold ends, so the walk finds no elements rather than freed memory.
class LayerRecordHold {
public:
    LayerRecordHold();
    ~LayerRecordHold();
    LayerRecordHold(const LayerRecordHold&) = delete;
    LayerRecordHold& operator=(const LayerRecordHold&) = delete;
};

struct RoomLayerStore {
    RoomLayerStore() = default;
    ~RoomLayerStore();
    RoomLayerStore(const RoomLayerStore&) = delete;
    RoomLayerStore& operator=(const RoomLayerStore&) = delete;

    LayerRefList layers; // ascending depth; the store owns them
    LayerIdMap<CLayer*> layerMap;
    LayerIdMap<CLayerElement*> elementMap;
    CLayerElement* lastFound = nullptr; // the one-entry cache of Layer_FindElement
    // Instance elements bound to no instance (read from the data file, copied
    // from the room asset, unbound when the room was left), by instance id.
    // Bound ones are reached through their instance's link.
    LayerIdMap<CLayerElement*> unboundElements;
    // Ids of the sequence elements whose instances started, in start order.
    std::vector<int> sequenceElements;
};

// The room's layers in list order; empty for none.
const LayerRefList& Layer_List(const RoomModel* room);
// The room's store, made on first use.
RoomLayerStore* Layer_Store(RoomModel* room);
// Gives the room's layers back and keeps its emptied store (with the room
// its maps have grown to) for the next room's.
void Layer_ReleaseStore(RoomModel* room);

// --- Ids -----------------------------------------------------------------------------
// The id the next layer made at run time gets, and taking it.
int Layer_NextId();
int Layer_TakeId();
// A layer id read from the data file (or a saved game): no layer made at
// run time takes it.
void Layer_NoteDataLayerId(int id);
// The id the next element gets, and taking it.
int Layer_NextElementId();
int Layer_TakeElementId();

// --- Layers --------------------------------------------------------------------------
CLayer* Layer_CreateDynamic(RoomModel* room, int depth);
// After every layer of the same depth.
void Layer_InsertByDepth(RoomModel* room, std::unique_ptr<CLayer> layer);
// The first layer at depth (dynamic only when asked); null when none.
CLayer* Layer_FindAtDepth(RoomModel* room, int depth, bool dynamicOnly);
// The first dynamic layer at depth, else a new one after every layer of that
// depth (one search for both); null for no room.
CLayer* Layer_FindOrCreateDynamic(RoomModel* room, int depth);
// Moves the layer in the depth order; merge joins it with a dynamic layer
// already at a greater new depth when both are dynamic. Returns the depth.
int Layer_SetDepth(RoomModel* room, CLayer* layer, int depth, bool merge);
// Deletes the layer's elements (destroying its instances) and the layer.
void Layer_Destroy(RoomModel* room, int layerId);
// Every layer and element of the room, instances kept.
void Layer_ClearRoom(RoomModel* room);
// Moves every element of a deactivated instance to the tail.
void Layer_SinkDeactivatedInstances(CLayer* layer);

// --- Elements ------------------------------------------------------------------------
// Links an element made by the caller (id already set) by the order rule.
CLayerElement* Layer_LinkElement(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element,
                                 bool atTail);
// Issues an element id and links the element; builds it when asked.
// Returns the element id, -1 when any pointer is null.
int Layer_AddElement(RoomModel* room, CLayer* layer, std::unique_ptr<CLayerElement> element, bool buildNow);
// On the first layer at depth; -1 when none and not dynamic only, else a
// dynamic layer is made for it.
int Layer_AddElementAtDepth(RoomModel* room, int depth, std::unique_ptr<CLayerElement> element, bool buildNow,
                            bool dynamicOnly);
void Layer_BuildElement(RoomModel* room, CLayer* layer, CLayerElement* element);
// A sequence element lets its sequence instance go (nothing for others):
// the instance's clean-up event runs, the element leaves the room's
// sequence list and the instance the registry.
void Layer_ReleaseSequenceInstance(RoomModel* room, CLayerElement* element);

// What the sequence player does for the layers; each may be null.
struct LayerSequenceHooks {
    // Runs a sequence event method (type, subtype) of one instance.
    void (*performInstanceEvent)(CSequenceInstance* instance, int type, int subtype) = nullptr;
    void (*pause)(CSequenceInstance* instance) = nullptr;
    void (*resume)(CSequenceInstance* instance) = nullptr;
    // Steps a sprite element whose sprite plays a sequence of its own; false
    // when it has none (the element then steps through its frames).
    bool (*stepSpriteElement)(CLayerElement* element, double framesPerSecond) = nullptr;
    // Shows a frame on a sprite element whose sprite's sequence starts
    // with a sprite-frames track: the image index and the head move
    // together. False when it has none (only the image index is set).
    bool (*setSpriteElementFrame)(CLayerElement* element, float value) = nullptr;
};
void Layer_SetSequenceHooks(const LayerSequenceHooks& hooks);
const LayerSequenceHooks& Layer_SequenceHooks();
// A fresh element of the type, from the pool of records given back.
std::unique_ptr<CLayerElement> Layer_NewElement(int type);
// Gives a record back to the pool.
void Layer_RecycleElement(std::unique_ptr<CLayerElement> element);
// Records in the pool: at most the most elements ever alive at once.
size_t Layer_ElementPoolSize();
// Where the element lies in the layer's list; the list's size when it is
// not there. Deletes come in runs: from one end (instances destroyed oldest
// or newest first) or beside the last one. The last place found and its
// neighbours are looked at first, then the list from both ends at once, so
// that finding an element costs no more than erasing it from the deque.
size_t Layer_ElementPosition(CLayer* layer, const CLayerElement* element);
// Entries those searches have compared, since the start.
uint64_t Layer_ElementSearchSteps();
// From the one-entry cache or the element map; the owning layer to layer.
CLayerElement* Layer_FindElement(RoomModel* room, int elementId, CLayer** layer);
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int elementId);
CLayerElement* Layer_FindElementByName(CLayer* layer, const char* name);
// Releases the element's run-time part and the element itself.
void Layer_DeleteElement(RoomModel* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_RemoveElement(RoomModel* room, int elementId, bool destroyEmptyDynamic, bool destroyInstance);
void Layer_MoveElement(RoomModel* room, CLayerElement* element, CLayer* newLayer);
// Sizes below 2 become 1; the overlap of the old cells is kept. False (and
// nothing changed) when width x height is over the cell cap.
bool Layer_ResizeTilemap(CLayerElement* tilemap, int width, int height);

// --- Instances -----------------------------------------------------------------------
// The instance's link goes only when it names this element: a later bind
// elsewhere has moved it on.
void Layer_DropInstanceLink(CLayerElement* element);
// Binds the element, on layer, to the instance: it no longer waits by id, the
// instance links to it and is on the layer.
void Layer_BindElementTo(RoomLayerStore* store, const CLayer* layer, CLayerElement* element, CInstance* instance);
// The room's element of the instance id: the one bound to the instance, else
// one waiting for it; null when none.
CLayerElement* Layer_FindInstanceElement(RoomModel* room, int instanceId);
void Layer_BindInstanceElement(RoomModel* room, CLayer* layer, CLayerElement* element);
void Layer_RemoveInstanceFromLayer(RoomModel* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceIdFromLayer(RoomModel* room, CLayer* layer, int instanceId);
// Layer_InstanceDepthChanged, Layer_BuildRoomRuntime and
// Layer_TeardownRoom reach the store through the world's hooks.
void Layer_RepositionInstanceElement(RoomModel* room, CInstance* instance);

// Saved games write and read a room's layers through the hooks Layers_Install
// gives the save stream (RoomLayers_SaveCollect, RoomLayers_SaveInstall).

// --- Drawing -------------------------------------------------------------------------
void Layer_SetDrawDepth(float depth);
float Layer_DrawDepth();
void Layer_SetDepthDrawing(bool on);
bool Layer_DepthDrawing();

// --- Built-in state ------------------------------------------------------------------
int& Layer_TargetRoomIndex();
// The room of the target room index, else the current room.
RoomModel* Layer_GetTargetRoom();
bool& Layer_ForceDrawDepth();
float& Layer_ForcedDepth();
uint32_t& Layer_GlobalTilemapMask();
