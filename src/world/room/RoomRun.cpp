#include "world/room/RoomRun.h"

#include "assets/header/GameHeader.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/CodeTable.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/profiler/Profiler.h"
#include "core/services/EventContext.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "data/misc/DebugMessages.h"
#include "world/camera/Camera.h"
#include "world/collision/Collision.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceTargets.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/run/RunState.h"
#include "world/services/Layers.h"
#include "world/services/RoomServices.h"
#include "world/step/ObjectLists.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kEventOtherGameStart = 2;
constexpr int kEventOtherGameEnd = 3;
constexpr int kEventOtherRoomStart = 4;
constexpr int kEventOtherRoomEnd = 5;

RoomModel* s_current = nullptr;
// Owned, by room index. The list itself is never destroyed: an error nothing
// catches ends the process from inside a step, and the rooms kept by
// persistence stay owned until then as the current one does (the game's end
// frees them all).
std::vector<RoomModel*>& s_running = *new std::vector<RoomModel*>();
int s_pendingDestroy = 0;

struct CarriedInstance {
    CInstance* instance;
    std::string layerName;
    bool hadLayer;
};
std::vector<CarriedInstance> s_carried;
RoomRunHooks s_roomRunHooks{};
// The listeners of each RoomRunEvent, in calling order.
std::vector<RoomRunListener> s_roomRunListeners[kRoomRunEventCount];
// Particle systems whose depth changed since the last application.
std::vector<int> s_particleDepths;

void RoomRun_Call(void (*hook)()) {
    if (hook) hook();
}

CInstance* CurrentInactiveHead() {
    return s_current ? s_current->inactiveFirst : nullptr;
}

// The core's active-list fields seen as the world's depth-sorted list.
void InsertActiveByDepth(RoomModel* room, CInstance* instance) {
    CInstanceList list{room->activeFirst, room->activeLast, room->activeCount};
    list.InsertByDepth(instance);
    room->activeFirst = list.head;
    room->activeLast = list.tail;
    room->activeCount = list.count;
}

// Off whichever of the room's lists holds it (the list flag says which, so
// an instance deactivated but not yet moved is still found).
void Unlink(RoomModel* room, CInstance* instance) {
    if (instance->instanceFlags & kInstanceFlagInactiveList)
        room->RemoveInactive(instance);
    else
        room->RemoveActive(instance);
}

void LeaveIdTable(CInstance* instance) {
    Hash<CInstance>& table = Instance_Table();
    if (table.Find(instance->id) == instance) table.Delete(instance->id);
}

void EnterIdTable(CInstance* instance) {
    Hash<CInstance>& table = Instance_Table();
    if (table.Find(instance->id) != instance) table.Insert(instance->id, instance);
}

// An object that neither collides nor is tracked, under an ancestor that
// is, is tracked too so that queries for the ancestor find it in the tree.
void InheritTracking(CObject* object) {
    if (!object || (object->flags & (kObjectFlagCollides | kObjectFlagTracked))) return;
    int guard = 0;
    for (CObject* up = object->parentIndex >= 0 && object->parentIndex != object->index
                           ? Object_FindByIndex(object->parentIndex)
                           : nullptr;
         up && guard < kObjectParentLimit; ++guard) {
        if (up->flags & (kObjectFlagCollides | kObjectFlagTracked)) {
            object->MarkTracked();
            return;
        }
        if (up->parentIndex < 0 || up->parentIndex == up->index) break;
        up = Object_FindByIndex(up->parentIndex);
    }
}

CPhysicsWorld* BodyWorld(RoomModel* room) {
    return room->physicsWorld;
}

// The collector, the active list by depth and the id table.
void JoinRoom(RoomModel* room, CInstance* instance) {
    ObjectContainer_Add(instance);
    InsertActiveByDepth(room, instance);
    EnterIdTable(instance);
}

// A new member of the running room: joined, put on the layer (the given
// one, else the one its depth picks), tracked as its ancestors are and put
// in the collision tree.
void EnterRoom(RoomModel* room, CInstance* instance, CLayer* layer) {
    JoinRoom(room, instance);
    if (layer)
        Layer_AddInstanceToLayer(room, layer, instance);
    else
        Layer_AddInstance(room, instance);
    InheritTracking(instance->object);
    Collision_InsertInstance(instance);
}

void RunCode(KXObjectBase* self, KXObjectBase* other, CCode* code) {
    if (!code) return;
    RValue result;
    RValue_MakeUndefined(&result);
    Code_ExecuteOrError(self, other, code, &result, 0);
    result.Free();
}

// The pending changes, then the destroyed instances: the clean-up after
// every stage of the room start.
void Settle(RoomModel* room) {
    UpdateActiveLists();
    Room_RemoveDestroyedInstances(room);
}

bool NewMode() {
    return Game_Header().newMode;
}

void DestroyRoomCameras(RoomModel* room) {
    for (RoomView& view : room->views) {
        CCamera* camera = Camera_Get(view.camera);
        if (camera && camera->roomCopy) Camera_Destroy(view.camera);
        view.camera = -1;
    }
}

// The source's stored records as the destination's own copies, replacing
// the destination's list.
void OwnRecords(std::vector<uint8_t*>& stored, std::vector<std::vector<uint8_t>>& store,
                const std::vector<uint8_t*>& source, uint32_t size) {
    store.clear();
    stored.clear();
    for (const uint8_t* record : source) {
        store.emplace_back(record, record + size);
        stored.push_back(store.back().data());
    }
}

void CreateFromRecord(RoomModel* room, const RoomInstanceRecord& r) {
    CInstance* instance = Instance_Create(float(r.x), float(r.y), r.id, r.object, true);
    instance->creationCode = Code_GetEntry(r.creationCode);
    instance->preCreationCode = Code_GetEntry(r.preCreateCode);
    Instance_SetImageXScale(instance, r.xscale);
    Instance_SetImageYScale(instance, r.yscale);
    instance->imageSpeed = r.imageSpeed;
    instance->imageIndex = float(r.imageIndex);
    instance->sequenceFramePosition = float(r.imageIndex);
    instance->imageBlend = r.colour & 0xFFFFFF;
    instance->imageAlpha = float(r.colour >> 24) / 255.0f;
    Instance_UpdateSimpleDrawFlag(instance);
    Instance_SetImageAngle(instance, r.rotation);
    // A body's errors name the instance's object; the object is not left
    // behind for errors raised later outside any event.
    EventContext& context = Event_Context();
    const int outside = context.eventObject;
    context.eventObject = r.object;
    Instance_CreatePhysicsBody(instance, BodyWorld(room));
    context.eventObject = outside;
    const int layerId = Layer_InstanceLayerId(room, r.id);
    if (CLayer* layer = Layer_GetById(room, layerId)) Layer_AddInstanceToLayer(room, layer, instance);
    JoinRoom(room, instance);
    Collision_InsertInstance(instance);
    room->creationOrder.push_back(r.id);
}

bool IsCarriedId(int id) {
    for (const CarriedInstance& c : s_carried)
        if (c.instance->id == id) return true;
    return false;
}

void ReleaseInstance(RoomModel* room, CInstance* instance) {
    Layer_RemoveInstance(room, instance);
    LeaveIdTable(instance);
    Instance_Detach(instance);
    ObjectContainer_Remove(instance);
}

} // namespace

// --- The current room and the running-room table ------------------------------

RoomModel* Room_Current() {
    return s_current;
}

void Room_SetCurrent(RoomModel* room) {
    s_current = room;
    Run_SetCurrentRoom(room);
    WithTargets_SetInactiveListProvider(CurrentInactiveHead);
    // The caches hold the previous room's instances.
    Instance_MarkActivationCachesStale();
}

RoomModel* Room_Running(int index) {
    if (index < 0 || size_t(index) >= s_running.size()) return nullptr;
    return s_running[size_t(index)];
}

void Room_SetRunning(int index, RoomModel* room) {
    if (index < 0) {
        if (room) {
            Room_Clear(room);
            delete room;
        }
        return;
    }
    if (size_t(index) >= s_running.size()) s_running.resize(size_t(index) + 1, nullptr);
    RoomModel*& slot = s_running[size_t(index)];
    if (slot && slot != room) {
        if (s_current == slot) Room_SetCurrent(nullptr);
        Room_Clear(slot);
        delete slot;
    }
    slot = room;
}

void Room_ClearRunningRooms() {
    for (RoomModel*& room : s_running) {
        if (!room) continue;
        if (s_current == room) Room_SetCurrent(nullptr);
        Room_Clear(room);
        delete room;
        room = nullptr;
    }
    s_running.clear();
}

int Room_RunningCount() {
    return int(s_running.size());
}

std::vector<RoomModel*> Room_TakeAllRunning() {
    std::vector<RoomModel*> rooms;
    rooms.swap(s_running);
    return rooms;
}

int& Room_PendingDestroyCount() {
    return s_pendingDestroy;
}

int Room_CarriedCount() {
    return int(s_carried.size());
}

CInstance* Room_Carried(int i) {
    return i >= 0 && size_t(i) < s_carried.size() ? s_carried[size_t(i)].instance : nullptr;
}

// --- Building a room -----------------------------------------------------------

void Room_CopyFrom(RoomModel* d, const RoomModel* s, bool reset, bool create) {
    // A room copied onto itself would read what it is clearing.
    if (!d || d == s) return;
    if (reset) Room_Reset(d);
    if (!s) return;
    const bool newMode = NewMode();

    d->caption = s->caption;
    d->hasCaption = s->hasCaption;
    d->hasCreationCodeText = s->hasCreationCodeText;
    d->width = s->width;
    d->height = s->height;
    d->speed = s->speed;
    d->persistent = s->persistent;
    d->colour = s->colour;
    d->showColour = s->showColour;
    if (!d->sharesCreationCode) delete d->creationCode;
    d->creationCode = s->creationCode;
    d->sharesCreationCode = true;
    d->physics = s->physics;
    d->gravityX = s->gravityX;
    d->gravityY = s->gravityY;
    d->pixelsToMetres = s->pixelsToMetres;
    d->recordLevel = s->recordLevel;

    for (int i = 0; i < kRoomSlotCount; ++i)
        d->backgrounds[i] = s->backgrounds[i];
    d->viewsEnabled = s->viewsEnabled;
    d->clearViewBackground = s->clearViewBackground;
    d->clearDisplayBuffer = s->clearDisplayBuffer;
    for (int i = 0; i < kRoomSlotCount; ++i) {
        RoomView& view = d->views[i];
        const int surface = view.surface, camera = view.camera;
        view = s->views[i];
        view.surface = surface;
        view.camera = camera;
        if (newMode) view.camera = s->views[i].camera >= 0 ? Camera_Clone(s->views[i].camera) : -1;
    }

    if (s->physicsWorld) {
        Physics_DestroyWorld(d->physicsWorld);
        d->physicsWorld = Physics_CopyWorld(s->physicsWorld);
    }
    Layer_CopyRoomLayers(d, s);

    // A room that owns copies, or the copy of a room whose record block is
    // in memory (it may be freed before the copy), gets a private record and
    // private copies of every stored record.
    if (d->ownsCopies || (s->record && s->record == s->OwnRecordBlock())) {
        const int speedWord = s->record ? int(Data_ReadLE32(s->record + 16)) : kRoomDefaultSpeed;
        d->CreatePrivateRecord(speedWord);
        OwnRecords(d->storedInstances, d->ownInstanceRecords, s->storedInstances, kRoomInstanceRecord);
        OwnRecords(d->storedTiles, d->ownTileRecords, s->storedTiles, kRoomTileRecord);
        d->hasStoredInstances = !d->storedInstances.empty();
    } else {
        d->record = s->record;
        d->recordBase = s->recordBase;
        d->storedInstances = s->storedInstances;
        d->storedTiles = s->storedTiles;
        d->hasStoredInstances = s->hasStoredInstances;
        // Records the source holds privately (room_instance_add) may be
        // replaced later; the copy keeps its own so it never points at
        // freed ones.
        if (!s->ownInstanceRecords.empty())
            OwnRecords(d->storedInstances, d->ownInstanceRecords, s->storedInstances, kRoomInstanceRecord);
    }

    if (create && s->record) {
        d->tiles.clear();
        d->tiles.reserve(s->storedTiles.size());
        d->creationOrder.clear();
        d->creationOrder.reserve(s->storedInstances.size());
        for (int i = 0; i < s->StoredInstanceCount(); ++i) {
            const RoomInstanceRecord r = s->StoredInstance(i);
            if (r.object < 0 || IsCarriedId(r.id)) continue;
            CreateFromRecord(d, r);
        }
        for (int i = 0; i < s->StoredTileCount(); ++i) {
            const RoomTileRecord r = s->StoredTile(i);
            RoomTile tile;
            tile.x = float(r.x);
            tile.y = float(r.y);
            tile.background = r.background;
            tile.left = r.left;
            tile.top = r.top;
            tile.width = r.width;
            tile.height = r.height;
            tile.depth = float(r.depth);
            tile.id = r.id;
            tile.xscale = r.xscale;
            tile.yscale = r.yscale;
            tile.blend = int(r.colour & 0xFFFFFF);
            tile.alpha = float(r.colour >> 24) / 255.0f;
            tile.visible = true;
            d->tiles.push_back(tile);
        }
    } else if (!d->ownsCopies) {
        d->tiles = s->tiles;
    }

    // Live instances of the source (a room that was given some) are copied
    // with their ids; the copies are on no layer and not in the tree.
    const int internal = Object_InternalIndex();
    for (CInstance* from = s->activeFirst; from; from = from->nextActive) {
        CInstance* copy = new CInstance(internal, 0);
        Instance_CopyFrom(copy, from, true);
        JoinRoom(d, copy);
    }
    for (CInstance* from = s->inactiveFirst; from; from = from->nextActive) {
        CInstance* copy = new CInstance(internal, 0);
        Instance_CopyFrom(copy, from, false);
        ObjectContainer_Add(copy);
        d->AddInactive(copy);
        EnterIdTable(copy);
    }
}

CInstance* Room_CreateInstance(RoomModel* room, float x, float y, int depth, int objectIndex) {
    if (!room) return nullptr;
    const int id = Room_NewInstanceId();
    if (id < 0) return nullptr;
    CInstance* instance = Instance_Create(x, y, id, objectIndex, true);
    instance->depth = float(depth);
    Instance_CreatePhysicsBody(instance, BodyWorld(room));
    EnterRoom(room, instance, nullptr);
    return instance;
}

CInstance* Room_CreateInstanceOnLayer(RoomModel* room, float x, float y, int layerId, int objectIndex) {
    if (!room) return nullptr;
    CLayer* layer = Layer_GetById(room, layerId);
    if (!layer) return nullptr;
    const int id = Room_NewInstanceId();
    if (id < 0) return nullptr;
    CInstance* instance = Instance_Create(x, y, id, objectIndex, true);
    instance->depth = float(Layer_GetDepth(layer));
    Instance_CreatePhysicsBody(instance, BodyWorld(room));
    EnterRoom(room, instance, layer);
    return instance;
}

void Room_AdoptInstance(RoomModel* room, CInstance* instance) {
    if (!room || !instance) return;
    EnterRoom(room, instance, nullptr);
}

int Room_AddInstance(RoomModel* room, int x, int y, int objectIndex) {
    if (!room) return -1;
    const int id = Room_NewInstanceId();
    if (id < 0) return -1;
    std::vector<uint8_t> added(kRoomInstanceRecord, 0);
    uint8_t* p = added.data();
    Data_WriteLE32(p + 0, uint32_t(x));
    Data_WriteLE32(p + 4, uint32_t(y));
    Data_WriteLE32(p + 8, uint32_t(objectIndex));
    Data_WriteLE32(p + 12, uint32_t(id));
    // No creation or pre-create code: index 0 would name the first entry of
    // the code table, some other instance's code.
    Data_WriteLE32(p + 16, uint32_t(-1));
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    Data_WriteLE32(p + 20, oneBits);
    Data_WriteLE32(p + 24, oneBits);
    Data_WriteLE32(p + 28, oneBits);
    Data_WriteLE32(p + 32, 0);
    Data_WriteLE32(p + 36, 0xFFFFFFFFu);
    Data_WriteLE32(p + 40, 0);
    Data_WriteLE32(p + 44, uint32_t(-1));
    // A room without a record (never loaded) gets the run-time one so that
    // entering it instantiates the records. Making it empties the stored
    // lists and their private copies, so these are moved aside and back
    // (the copies' bytes stay put).
    if (!room->record) {
        std::vector<std::vector<uint8_t>> keepInstanceRecords = std::move(room->ownInstanceRecords);
        std::vector<std::vector<uint8_t>> keepTileRecords = std::move(room->ownTileRecords);
        std::vector<uint8_t*> keepInstances = room->storedInstances;
        std::vector<uint8_t*> keepTiles = room->storedTiles;
        room->CreateEmptyRecord();
        room->ownInstanceRecords = std::move(keepInstanceRecords);
        room->ownTileRecords = std::move(keepTileRecords);
        room->storedInstances = std::move(keepInstances);
        room->storedTiles = std::move(keepTiles);
    }
    // Every record becomes the room's own, so a duplicated room never shares
    // what is added to it. Records that already are stay where they are:
    // adding many instances copies each record once, not once per add.
    std::vector<uint8_t*>& stored = room->storedInstances;
    std::vector<std::vector<uint8_t>>& own = room->ownInstanceRecords;
    bool allOwn = own.size() == stored.size();
    for (size_t i = 0; allOwn && i < stored.size(); ++i)
        allOwn = stored[i] == own[i].data();
    if (!allOwn) {
        std::vector<std::vector<uint8_t>> records;
        records.reserve(stored.size() + 1);
        for (const uint8_t* record : stored)
            records.emplace_back(record, record + kRoomInstanceRecord);
        own = std::move(records);
        stored.clear();
        for (std::vector<uint8_t>& record : own)
            stored.push_back(record.data());
    }
    own.push_back(std::move(added));
    stored.push_back(own.back().data());
    room->hasStoredInstances = true;
    return id;
}

// --- Taking instances out -----------------------------------------------------------

CInstance* Room_DeleteInstance(RoomModel* room, CInstance* instance, bool release) {
    if (!room || !instance) return nullptr;
    CInstance* previous = instance->prevActive;
    Layer_RemoveInstance(room, instance);
    LeaveIdTable(instance);
    Instance_Detach(instance);
    if (release) ObjectContainer_Remove(instance);
    Unlink(room, instance);
    return previous;
}

void Room_ExtractInstance(RoomModel* room, CInstance* instance) {
    if (!room || !instance) return;
    CObject* object = instance->object;
    Room_DeleteInstance(room, instance, false);
    instance->object = object;
}

void Room_DeleteActiveInstances(RoomModel* room) {
    if (!room) return;
    while (CInstance* instance = room->activeFirst) {
        ReleaseInstance(room, instance);
        room->RemoveActive(instance);
    }
}

void Room_DeleteInactiveInstances(RoomModel* room) {
    if (!room) return;
    while (CInstance* instance = room->inactiveFirst) {
        ReleaseInstance(room, instance);
        room->RemoveInactive(instance);
    }
}

void Room_RemoveDestroyedInstances(RoomModel* room) {
    if (!room) return;
    int left = s_pendingDestroy;
    const bool rebuild = left > kRoomTreeRebuildThreshold;
    if (rebuild) Collision_ResetTree();
    // Each list is walked until the pending count is used up.
    auto sweep = [room, &left](CInstance* instance) {
        while (instance && left > 0) {
            CInstance* next = instance->nextActive;
            if (instance->instanceFlags & kInstanceFlagDestroyed) {
                while (Run_PendingDepthList().Remove(instance)) {
                }
                Room_DeleteInstance(room, instance, true);
                --left;
            }
            instance = next;
        }
    };
    sweep(room->activeFirst);
    sweep(room->inactiveFirst);
    if (rebuild) Collision_RebuildTree(false, room->activeFirst, room->inactiveFirst);
    s_pendingDestroy = 0;
}

void Room_UpdateActivation(RoomModel* room) {
    if (!room) return;
    for (CInstance* instance = room->inactiveFirst; instance;) {
        CInstance* next = instance->nextActive;
        if (!(instance->instanceFlags & kInstanceFlagDeactivated)) {
            room->RemoveInactive(instance);
            InsertActiveByDepth(room, instance);
            Object_AddInstance(instance);
            Layer_SetInstanceElementActive(room, instance);
        }
        instance = next;
    }
    for (CInstance* instance = room->activeFirst; instance;) {
        CInstance* next = instance->nextActive;
        if (instance->instanceFlags & kInstanceFlagDeactivated) {
            room->RemoveActive(instance);
            room->AddInactive(instance);
            Instance_LeaveObjectLists(instance, instance->object);
            Layer_SetInstanceElementActive(room, instance);
        }
        instance = next;
    }
}

void Room_CleanUpPersistent(RoomModel* room) {
    if (!room) return;
    for (CInstance* instance = room->activeFirst; instance;) {
        CInstance* next = instance->nextActive;
        if (instance->instanceFlags & kInstanceFlagPersistent)
            PerformEventCatch(instance, instance, kEventCleanUp, 0);
        instance = next;
    }
}

void Room_Reset(RoomModel* room) {
    if (!room) return;
    Room_DeleteActiveInstances(room);
    Room_DeleteInactiveInstances(room);
    room->creationOrder.clear();
    room->tiles.clear();
    room->lastTileIndex = -1;
    Layer_FreeRoomLayers(room);
    room->Reset();
    if (room == s_current) Collision_RebuildTree(true, room->activeFirst, room->inactiveFirst);
}

void Room_Clear(RoomModel* room) {
    if (!room) return;
    RoomModel* previous = s_current;
    Room_SetCurrent(room);
    if (NewMode()) {
        for (CInstance* instance = room->activeFirst; instance;) {
            CInstance* next = instance->nextActive;
            if (!(instance->instanceFlags &
                  (kInstanceFlagDestroyed | kInstanceFlagDeactivated | kInstanceFlagPersistent)))
                PerformEventCatch(instance, instance, kEventCleanUp, 0);
            instance = next;
        }
    }
    // The carried instances leave with their objects; they must not be
    // deleted with the room they leave (in either mode).
    for (const CarriedInstance& c : s_carried) {
        CInstance* instance = c.instance;
        const bool here = (instance->instanceFlags & kInstanceFlagInactiveList)
                              ? false
                              : (instance->prevActive || room->activeFirst == instance);
        if (here) Room_ExtractInstance(room, instance);
    }
    if (room->ownsCopies) {
        room->ownInstanceRecords.clear();
        room->ownTileRecords.clear();
        room->storedInstances.clear();
        room->storedTiles.clear();
        room->record = nullptr;
        room->recordBase = nullptr;
    }
    Room_Reset(room);
    Physics_DestroyWorld(room->physicsWorld);
    room->physicsWorld = nullptr;
    DestroyRoomCameras(room);
    Room_SetCurrent(previous == room ? nullptr : previous);
}

// --- Per-step upkeep -----------------------------------------------------------------

void Room_UpdateLayers(RoomModel* room) {
    if (!room || !NewMode()) return;
    Layer_UpdateRoom(room, GameSpeedTimer::GetFPS());
}

void Room_ScrollBackgrounds(RoomModel* room) {
    if (!room) return;
    for (RoomBackground& b : room->backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

int Sprite_GetFrameCount(int spriteIndex) {
    if (!Sprite_Exists(spriteIndex)) return 0;
    const CSprite* sprite = Sprite_Get(spriteIndex);
    // A skeleton sprite's stored count is a placeholder; its frames are
    // those of the animation a fresh state plays.
    if (sprite->Kind() == kSpriteSkeleton)
        return sprite->Skeleton() ? int(sprite->Skeleton()->FirstAnimationFrames(spriteIndex)) : 1;
    return sprite->FrameCount();
}

void Room_SortTiles(RoomModel* room) {
    if (!room) return;
    std::vector<RoomTile>& tiles = room->tiles;
    bool ordered = true;
    for (size_t i = 1; i < tiles.size() && ordered; ++i)
        ordered = tiles[i].depth <= tiles[i - 1].depth;
    if (ordered) return;
    // Insertion: deepest first, equal depths keep their order.
    for (size_t i = 1; i < tiles.size(); ++i) {
        RoomTile tile = tiles[i];
        size_t j = i;
        while (j > 0 && tiles[j - 1].depth < tile.depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = tile;
    }
}

// --- The room change sequence ---------------------------------------------------

void UpdateActiveLists() {
    const ProfileScope profile(kSectionUpdateActiveLists);
    RoomModel* room = s_current;
    if (!room) return;
    List<CInstance>& activation = Run_PendingActivationList();
    if (activation.Count() > 0 || Room_ActiveListDirty() || Room_InactiveListDirty()) {
        Room_UpdateActivation(room);
        Room_ActiveListDirty() = false;
        Room_InactiveListDirty() = false;
    }
    activation.Clear();
    List<CInstance>& changes = Run_PendingChangeList();
    if (changes.Count() > 0) {
        CInstanceList list{room->activeFirst, room->activeLast, room->activeCount};
        for (int i = 0; i < changes.Count(); ++i) {
            CInstance* instance = changes.Get(i);
            if (!instance || !(instance->instanceFlags & kInstanceFlagObjectChangePending)) continue;
            instance->instanceFlags &= ~kInstanceFlagObjectChangePending;
            const bool active = !(instance->instanceFlags & kInstanceFlagInactiveList) &&
                                (instance->prevActive || list.head == instance);
            Instance_RelinkAfterChange(instance, active ? &list : nullptr);
        }
        room->activeFirst = list.head;
        room->activeLast = list.tail;
        room->activeCount = list.count;
        changes.Clear();
    }
    List<CInstance>& depth = Run_PendingDepthList();
    if (depth.Count() > 0) {
        if (NewMode()) {
            // Layers order the drawing; the active list, and with it the
            // order of events, keeps its order.
            for (int i = 0; i < depth.Count(); ++i) {
                CInstance* instance = depth.Get(i);
                if (!instance || (instance->instanceFlags & kInstanceFlagInactiveList)) continue;
                if (instance->instanceFlags & kInstanceFlagOnLayer) Layer_InstanceDepthChanged(room, instance);
            }
        } else {
            // All out first, then each in again by its depth.
            std::vector<CInstance*> moved;
            for (int i = 0; i < depth.Count(); ++i) {
                CInstance* instance = depth.Get(i);
                if (!instance || (instance->instanceFlags & kInstanceFlagInactiveList)) continue;
                if (!instance->prevActive && room->activeFirst != instance) continue;
                room->RemoveActive(instance);
                moved.push_back(instance);
            }
            for (CInstance* instance : moved) InsertActiveByDepth(room, instance);
        }
    }
    depth.Clear();
    if (!s_particleDepths.empty()) {
        // Taken first: a relayer that lists a system again lists it for the
        // next application.
        std::vector<int> systems;
        systems.swap(s_particleDepths);
        if (s_roomRunHooks.particleRelayer)
            for (int system : systems) s_roomRunHooks.particleRelayer(system);
    }
}

void Run_AddPendingParticleDepth(int system) {
    if (std::find(s_particleDepths.begin(), s_particleDepths.end(), system) == s_particleDepths.end())
        s_particleDepths.push_back(system);
}

void Run_DropPendingParticleDepth(int system) {
    s_particleDepths.erase(std::remove(s_particleDepths.begin(), s_particleDepths.end(), system),
                           s_particleDepths.end());
}

int Run_PendingParticleDepthCount() {
    return int(s_particleDepths.size());
}

void Run_InitPendingLists() {
    Run_PendingChangeList().Clear();
    Run_PendingDepthList().Clear();
    s_particleDepths.clear();
}

void Run_ApplyActivationChanges() {
    Room_UpdateActivation(s_current);
    Run_PendingActivationList().Clear();
}

void Run_FreePersistentList() {
    for (const CarriedInstance& c : s_carried) {
        Instance_Detach(c.instance);
        ObjectContainer_Remove(c.instance);
    }
    std::vector<CarriedInstance>().swap(s_carried);
}

void RoomRun_SetHooks(const RoomRunHooks& hooks) {
    s_roomRunHooks = hooks;
}

const RoomRunHooks& RoomRun_Hooks() {
    return s_roomRunHooks;
}

void RoomRun_AddListener(RoomRunEvent event, RoomRunListener listener) {
    std::vector<RoomRunListener>& list = s_roomRunListeners[int(event)];
    if (listener && std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void RoomRun_RemoveListener(RoomRunEvent event, RoomRunListener listener) {
    std::vector<RoomRunListener>& list = s_roomRunListeners[int(event)];
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

const std::vector<RoomRunListener>& RoomRun_Listeners(RoomRunEvent event) {
    return s_roomRunListeners[int(event)];
}

void RoomRun_Notify(RoomRunEvent event) {
    // By index: a listener added while the event runs is called too.
    const std::vector<RoomRunListener>& list = s_roomRunListeners[int(event)];
    for (size_t i = 0; i < list.size(); ++i)
        list[i]();
}

void Run_GotoFirstRoom() {
    RoomRun_Call(s_roomRunHooks.resetGpuStateStack);
    ObjectLists_Rebuild();
    if (s_roomRunHooks.extensionsInit && !s_roomRunHooks.extensionsInit()) return;
    Room_ClearRunningRooms();
    s_carried.clear();
    const int first = Room_First();
    // A game without rooms has nothing to enter.
    if (!Room_Get(first)) return;
    Run_SetPendingRoom(first);
    Run_RoomStart(first, true);
    // A room change asked for while the first room started is followed at
    // once, before the first frame.
    const int code = Run_PendingRoom();
    if (code >= 0) SwitchRoom(code);
    MemoryManager::DumpMemory();
}

namespace {

// What a debugger and the memory trace are told of a room change.
void RoomSwitchNotice(int roomIndex) {
    const GameHeader& header = Game_Header();
    if (header.newMode && header.debugByte == 0)
        Debug_AddMessage(2, "Room switch from %s to %s", Room_GetName(Run_State().currentRoomIndex),
                         Room_GetName(roomIndex));
    MemoryManager::TraceEvent("SwitchRoom to %s", Room_GetName(roomIndex));
}

} // namespace

void SwitchRoom(int roomIndex) {
    RoomSwitchNotice(roomIndex);
    Run_RoomEnd(false);
    Run_RoomStart(roomIndex, false);
}

void Run_RoomStart(int roomIndex, bool firstRoom) {
    // The change is under way: the new room's events must not be refused as
    // if one were still pending.
    Run_SetPendingRoom(kRoomNone);
    if (firstRoom) IO_Clear();
    RoomRun_Call(s_roomRunHooks.roomStarting);
    RoomModel* room = Room_Running(roomIndex);
    bool fresh = false;
    if (room) {
        Room_SetCurrent(room);
        for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
            Object_AddInstance(instance);
            Instance_RebuildPhysicsBody(instance, BodyWorld(room));
            EnterIdTable(instance);
            if (instance->layer >= 0) Layer_AddInstance(room, instance);
        }
        for (CInstance* instance = room->inactiveFirst; instance; instance = instance->nextActive) {
            Instance_RebuildPhysicsBody(instance, BodyWorld(room));
            EnterIdTable(instance);
        }
    } else {
        const RoomModel* source = Room_Get(roomIndex);
        if (!source) {
            Error_Report("Moving to a room that does not exist (%d)", roomIndex);
            return;
        }
        room = new RoomModel();
        Room_SetRunning(roomIndex, room);
        Room_SetCurrent(room);
        Room_CopyFrom(room, source, false, true);
        fresh = true;
    }
    Run_State().currentRoomIndex = roomIndex;
    Event_Context().currentRoom = roomIndex;
    Collision_RebuildTree(true, room->activeFirst, room->inactiveFirst);
    RoomRun_Notify(RoomRunEvent::RoomStarted);

    std::vector<CarriedInstance> carried = std::move(s_carried);
    s_carried.clear();
    for (CarriedInstance& c : carried) {
        CInstance* instance = c.instance;
        instance->instanceFlags |= kInstanceFlagCarriedOver;
        Object_AddInstance(instance);
        JoinRoom(room, instance);
        if (c.hadLayer) {
            CLayer* layer = Layer_FindByName(room, c.layerName.c_str());
            if (!layer) layer = Layer_Create(room, int(instance->depth), c.layerName.c_str());
            if (layer) Layer_AddInstanceToLayer(room, layer, instance);
        } else {
            Layer_AddInstance(room, instance);
        }
        Instance_RebuildPhysicsBody(instance, BodyWorld(room));
        Collision_InsertInstance(instance);
    }
    // Every element gets its run-time part and every instance a layer.
    if (NewMode()) Layer_BuildRoomRuntime(room);

    if (fresh) {
        const std::vector<int> order = std::move(room->creationOrder);
        room->creationOrder.clear();
        for (int id : order) {
            CInstance* instance = Instance_FindById(id);
            if (!instance) continue;
            if (instance->instanceFlags & kInstanceFlagCarriedOver) {
                instance->instanceFlags &= ~kInstanceFlagCarriedOver;
                continue;
            }
            if (instance->instanceFlags & kInstanceFlagDestroyed) continue;
            PerformEventChecked(instance, instance, instance->objectIndex, kEventPreCreate, 0);
            RunCode(instance, instance, static_cast<CCode*>(instance->preCreationCode));
            PerformEventChecked(instance, instance, instance->objectIndex, kEventCreate, 0);
            RunCode(instance, instance, static_cast<CCode*>(instance->creationCode));
            instance->instanceFlags |= kInstanceFlagCreated;
        }
    }
    Settle(room);

    if (firstRoom) {
        PerformEventAll(kEventOther, kEventOtherGameStart);
        Settle(room);
    }

    if (fresh && room->creationCode) {
        EventContext& context = Event_Context();
        const int type = context.eventType, number = context.eventNumber, object = context.eventObject;
        context.eventObject = -1;
        context.eventType = kEventTypeRoomCreationCode;
        context.eventNumber = -1;
        if (Header_ScriptObjects()) {
            RunCode(GC_GlobalObject(), GC_GlobalObject(), room->creationCode);
        } else {
            CInstance* temporary = Instance_Create(0.0f, 0.0f, 0, Object_InternalIndex(), false);
            RunCode(temporary, temporary, room->creationCode);
            delete temporary;
        }
        context.eventType = type;
        context.eventNumber = number;
        context.eventObject = object;
        Settle(room);
    }

    PerformEventAll(kEventOther, kEventOtherRoomStart);
    Settle(room);
}

void Run_RoomEnd(bool gameEnd) {
    RoomModel* room = s_current;
    if (!room) return;
    Settle(room);
    // The end events run as if no change were pending; the code is acted on
    // afterwards.
    const int code = Run_PendingRoom();
    Run_SetPendingRoom(kRoomNone);
    PerformEventAll(kEventOther, kEventOtherRoomEnd);
    Settle(room);
    if (gameEnd) {
        Room_CleanUpPersistent(room);
        PerformEventAll(kEventOther, kEventOtherGameEnd);
        Settle(room);
    }
    Run_SetPendingRoom(code);
    RoomRun_Notify(RoomRunEvent::RoomEnded);
    Run_ApplyActivationChanges();
    s_carried.clear();
    for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
        if (!(instance->instanceFlags & kInstanceFlagPersistent)) continue;
        if (instance->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) continue;
        // A layer the layer system made for a depth has no name to carry:
        // the next room places the instance by its depth, as it did here.
        CLayer* layer = Layer_GetById(room, instance->layer);
        const bool named = layer && !Layer_IsDynamic(layer) && Layer_GetName(layer)[0] != '\0';
        s_carried.push_back({instance, named ? Layer_GetName(layer) : "", named});
    }

    int index = -1;
    for (size_t i = 0; i < s_running.size(); ++i)
        if (s_running[i] == room) index = int(i);

    if (room->persistent)
        for (const CarriedInstance& c : s_carried)
            Room_ExtractInstance(room, c.instance);
    // What the end events destroyed or changed is settled before the room is
    // kept or cleared.
    Settle(room);
    if (room->persistent) {
        for (CInstance* instance = room->activeFirst; instance; instance = instance->nextActive) {
            Instance_LeaveObjectLists(instance, instance->object);
            const int layer = instance->layer;
            Layer_RemoveInstance(room, instance);
            instance->layer = layer;
            LeaveIdTable(instance);
        }
        // Its deactivated instances leave the id table too: activated by id
        // from another room, one would stand on this room's inactive list
        // unflagged, counted nowhere and never stepped.
        for (CInstance* instance = room->inactiveFirst; instance; instance = instance->nextActive)
            LeaveIdTable(instance);
        // What stays bound (deactivated instances) is unbound; the elements
        // keep their instance ids and bind again when the room is re-entered.
        Layer_TeardownRoom(room);
        Room_SetCurrent(nullptr);
    } else {
        Layer_TeardownRoom(room);
        Room_Clear(room);
        Room_SetCurrent(nullptr);
        if (index >= 0) s_running[size_t(index)] = nullptr;
        delete room;
    }
    Collision_ResetTree();
    Run_PendingActivationList().Clear();
}

void Run_GameEnd() {
    Run_RoomEnd(true);
    // The game is over: what was carried goes with the rest.
    Run_FreePersistentList();
    Room_ClearRunningRooms();
    Room_SetCurrent(nullptr);
    if (s_roomRunHooks.extensionsFinal && !s_roomRunHooks.extensionsFinal()) return;
    RoomRun_Notify(RoomRunEvent::GameEnded);
    Collision_ResetTree();
    GC_Collect(4);
}
