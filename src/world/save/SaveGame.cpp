/*
 * Writes the running game into a byte buffer and brings it back. The stream carries no field
 * names, so every writer and its reader must agree field by field; its sections are the header,
 * globals, cameras, rooms and virtual buttons, in that order. Loading has two phases: the stream
 * is read into a StagedLoad and checked, then Apply replaces the game's state, rooms and
 * instances. A requested load is only queued as a buffer id, and SaveGame_ApplyPendingLoad carries
 * it out later; a file load also owns a temporary buffer until then.
 */
#include "world/save/SaveGame.h"

#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/ObjectContainer.h"
#include "core/services/ShellServices.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/GlobalVariableSave.h"
#include "data/file/LoadSave.h"
#include "data/misc/MiscServices.h"
#include "world/camera/Camera.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveLayers.h"
#include "world/save/SaveRoomTable.h"
#include "world/save/SaveStream.h"
#include "world/save/VirtualButtons.h"

#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr int kSaveBufferSize = 131072;
constexpr int kDebugMessageType = 2;

// Flags that say where an instance was, not what it is: a loaded instance
// earns them again where it lands.
constexpr uint32_t kTransientFlags = kInstanceFlagDestroying | kInstanceFlagOnLayer | kInstanceFlagInTree |
                                     kInstanceFlagObjectChangePending | kInstanceFlagInactiveList |
                                     kInstanceFlagInSequence;

// This table has both a commit and a discard entry, which makes SaveGame_LoadBytes treat the
// camera store as one that stages what it reads.
constexpr SaveCameraHooks kStoreCameraHooks{Camera_WriteAll, Camera_ReadStaged, Camera_CommitStaged,
                                            Camera_DiscardStaged};
SaveCameraHooks g_cameraHooks = kStoreCameraHooks;
// The buffer id waiting to be loaded, or -1. The buffer may belong to the caller, so it is not
// deleted through this variable.
int g_pendingBuffer = -1;
// The buffer made for a queued file load, or -1. It is owned here and must be deleted once; while
// it is set, further loads are turned away.
int g_temporaryBuffer = -1;

bool DebugMessagesWanted() {
    return Game_Header().newMode && Game_Header().debugByte == 0;
}

// Cuts towards zero, so 320.75 gives 320 and -1.5 gives -1. Converting a NaN or an out-of-range
// float to an integer is undefined in C++, so those cases are answered first.
int32_t Truncate(float v) {
    if (!(v == v)) return 0;
    // INT32_MAX has no exact float: the literal rounds up to 2147483648, so this catches precisely
    // the values too large for the cast below.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// --- Writing ----------------------------------------------------------------------

void WriteHeader(SaveStreamWriter& out) {
    // The order here is the order ReadHeader expects; a field added or moved must change in both.
    const RunState& s = Run_State();
    out.S32(kSaveFormatWord);
    out.S32(s.gameId);
    out.S32(s.currentRoomIndex);
    out.S32(Run_PendingRoom());
    out.S32(s.transitionKind);
    out.S32(s.score);
    out.Flag(s.showScore);
    out.Flag(s.showScoreSet);
    out.String(s.captionScore.c_str());
    out.S32(s.lives);
    out.Flag(s.showLives);
    out.String(s.captionLives.c_str());
    out.F64(s.health);
    out.Flag(s.showHealth);
    out.String(s.captionHealth.c_str());
    out.S32(s.cursorSprite);
    out.S32(int32_t(s.stepCount));
    out.Flag(s.drawingEnabled);
}

// The layout is read in two more places, CheckInstance and Instance_ReadFromStream, so all three
// have to change together.
void WriteInstance(SaveStreamWriter& out, CInstance* i, bool current) {
    // The box edges are part of the record, so a box marked out of date is computed before
    // anything is written.
    if (uint32_t(i->instanceFlags) & kInstanceFlagBoxDirty) Instance_ComputeBoundingBox(i, current);
    out.S32(i->id);
    out.U32(uint32_t(i->instanceFlags));
    out.S32(i->objectIndex);
    out.S32(i->spriteIndex);
    for (float f :
         {i->imageIndex, i->imageSpeed, i->imageXScale, i->imageYScale, i->imageAngle, i->imageAlpha})
        out.F32(f);
    out.U32(i->imageBlend);
    out.S32(i->maskIndex);
    out.F32(i->depth);
    for (float f : {i->x, i->y, i->xstart, i->ystart, i->xprevious, i->yprevious, i->direction, i->speed,
                    i->friction, i->gravityDirection, i->gravity, i->hspeed, i->vspeed})
        out.F32(f);
    for (int b : {i->bboxLeft, i->bboxRight, i->bboxTop, i->bboxBottom})
        out.S32(b);
    out.Flag(i->instanceFlags & kInstanceFlagPersistent);
    for (int alarm : i->alarms)
        out.S32(alarm);
    // A word of 1 announces the 13 path and timeline words that follow; 0 means none do.
    // CheckInstance counts on exactly that number.
    if (const InstancePathTimelineState* p = i->pathTimeline) {
        out.S32(1);
        out.S32(p->pathIndex);
        for (float f :
             {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale, p->pathOrientation})
            out.F32(f);
        out.S32(p->pathEndAction);
        out.F32(p->pathXStart);
        out.F32(p->pathYStart);
        out.S32(p->timelineIndex);
        for (float f : {p->timelinePreviousPosition, p->timelinePosition, p->timelineSpeed})
            out.F32(f);
    } else {
        out.S32(0);
    }
    out.S32(i->layer);
    // Variables in fixed slots first (id order), then the map's in slot
    // order; unset slots hold nothing worth keeping.
    int count = 0;
    // The count goes out ahead of the pairs, so this loop must skip the same slots as the writing
    // loop below. With slots 0 and 2 set, slot 1 unset and three map entries, the count is 5.
    for (int k = 0; i->fixedSlots && k < i->fixedSlotCount; ++k)
        if (i->fixedSlots[k].Kind() != RValueKind::Unset) ++count;
    if (i->variables) count += i->variables->Count();
    out.S32(count);
    for (int k = 0; i->fixedSlots && k < i->fixedSlotCount; ++k) {
        if (i->fixedSlots[k].Kind() == RValueKind::Unset) continue;
        out.S32(k);
        out.Value(&i->fixedSlots[k]);
    }
    if (i->variables) {
        int cursor = 0;
        int32_t id;
        while (auto* entry = i->variables->NextEntry(&cursor, &id)) {
            out.S32(id);
            out.Value(entry->value);
        }
    }
}

void WriteBackground(SaveStreamWriter& out, const RoomBackground& b) {
    out.Flag(b.visible);
    out.Flag(b.foreground);
    out.S32(b.index);
    out.F32(b.x);
    out.F32(b.y);
    out.Flag(b.tileX);
    out.Flag(b.tileY);
    out.F32(b.hspeed);
    out.F32(b.vspeed);
    out.F32(b.xscale);
    out.F32(b.yscale);
    out.S32(b.blend);
    out.F32(b.alpha);
}

void WriteView(SaveStreamWriter& out, const RoomView& v) {
    out.Flag(v.visible);
    for (float f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight})
        out.S32(Truncate(f));
    for (int n : {v.portX, v.portY, v.portWidth, v.portHeight})
        out.S32(n);
    out.F32(v.angle);
    for (int n : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surface, v.camera})
        out.S32(n);
}

void WriteTile(SaveStreamWriter& out, const RoomTile& t) {
    out.F32(t.x);
    out.F32(t.y);
    out.S32(t.background);
    for (int n : {t.left, t.top, t.width, t.height})
        out.S32(n);
    out.F32(t.depth);
    out.S32(t.id);
    out.F32(t.xscale);
    out.F32(t.yscale);
    out.S32(t.blend);
    out.F32(t.alpha);
    out.Flag(t.visible);
}

void WriteRoom(SaveStreamWriter& out, RoomModel* room) {
    // Worked out once per room and handed to each instance, whose bounding box computation depends
    // on whether its room is the current one.
    const bool current = room == Room_Current();
    out.String(room->hasCaption ? room->caption.c_str() : nullptr);
    out.S32(room->width);
    out.S32(room->height);
    out.S32(room->speed);
    out.Flag(room->persistent);
    out.U32(room->colour);
    out.Flag(room->showColour);
    // The creation code is compiled; its text is not kept.
    out.String(room->hasCreationCodeText ? "" : nullptr);
    for (const RoomBackground& b : room->backgrounds)
        WriteBackground(out, b);
    out.Flag(room->viewsEnabled);
    for (const RoomView& v : room->views)
        WriteView(out, v);
    out.S32(int32_t(room->tiles.size()));
    for (const RoomTile& t : room->tiles)
        WriteTile(out, t);
    // The layers come through a hook as plain SavedLayer values, so the room writer needs no
    // knowledge of how the layer area stores them.
    const std::vector<SavedLayer> layers = SaveLayers_Hooks().collect(room);
    out.S32(int32_t(layers.size()));
    for (const SavedLayer& layer : layers)
        SaveLayer_Write(out, layer);
    // Active and inactive instances go into two separate lists. The list a record is in decides
    // its inactive flag on loading, not the flag word saved with it.
    const std::vector<CInstance*> active = SaveRooms_ActiveList(room);
    out.S32(int32_t(active.size()));
    for (CInstance* i : active)
        WriteInstance(out, i, current);
    const std::vector<CInstance*> inactive = SaveRooms_InactiveList(room);
    out.S32(int32_t(inactive.size()));
    for (CInstance* i : inactive)
        WriteInstance(out, i, current);
}

// --- Reading into the staging area ------------------------------------------------

struct StagedInstance {
    size_t offset = 0; // where the record starts: it is read again when applied
    // Passed to Instance_Create when the instance is made, ahead of the second reading of the
    // record.
    int32_t id = 0;
    int32_t objectIndex = -1;
    // The stream position of the object index, so a refusal for an unknown object can name the
    // exact byte.
    size_t objectAt = 0;
};

// One saved room as plain values, with its instances known only by their offsets. No live room or
// instance exists until BuildRoom, so a refused load can simply drop this.
struct StagedRoom {
    int index = 0;
    std::string caption;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    std::string creationCodeText;
    RoomBackground backgrounds[kRoomSlotCount];
    bool viewsEnabled = false;
    RoomView views[kRoomSlotCount];
    std::vector<RoomTile> tiles;
    std::vector<SavedLayer> layers;
    std::vector<StagedInstance> active, inactive;
};

struct StagedLoad {
    // The running state with the header's fields read over it.
    RunState run = Run_State();
    int32_t pendingRoom = -1;
    // Where the two room words lie, for the refusal.
    size_t currentRoomAt = 0, pendingRoomAt = 0;
    SavedGlobals globals;
    // The table length counts empty slots too, while rooms below holds the filled ones, each with
    // its slot index.
    int32_t tableLength = 0, lastInstanceId = 0, lastTileId = 0;
    std::vector<StagedRoom> rooms;
    std::vector<VirtualButton> buttons;

    // Not copyable: there is one staged load, passed by reference from the readers to Apply, which
    // moves its contents out.
    StagedLoad() = default;
    StagedLoad(const StagedLoad&) = delete;
    StagedLoad& operator=(const StagedLoad&) = delete;
};

// Every section reader fails with a reason; a refused value says where it
// lies, anything else is refused where the reading stopped.
struct Refusal {
    std::string why;
    size_t at = SIZE_MAX;
    // Returns false so that a reader can give the reason and fail in one expression, either as a
    // return value or after ||.
    bool Set(const char* text) {
        why = text;
        return false;
    }
    bool SetAt(std::string text, size_t offset) {
        why = std::move(text);
        at = offset;
        return false;
    }
};

bool ReadHeader(SaveStreamReader& in, StagedLoad& load, Refusal& r) {
    RunState& h = load.run;
    int32_t word, stepCount;
    if (!in.ReadS32(&word)) return r.Set("the stream is empty");
    if (word != kSaveFormatWord) return r.Set("it does not start with the format word");
    if (!in.ReadS32(&h.gameId) || !in.ReadS32(&h.currentRoomIndex)) return r.Set("the header is cut short");
    // The position has already moved past the word, so 4 is taken off to point at its start: a
    // word ending at byte 12 began at byte 8.
    load.currentRoomAt = in.Position() - 4;
    if (!in.ReadS32(&load.pendingRoom)) return r.Set("the header is cut short");
    load.pendingRoomAt = in.Position() - 4;
    if (!in.ReadS32(&h.transitionKind) || !in.ReadS32(&h.score) || !in.ReadFlag(&h.showScore) ||
        !in.ReadFlag(&h.showScoreSet) || !in.ReadString(&h.captionScore) || !in.ReadS32(&h.lives) ||
        !in.ReadFlag(&h.showLives) || !in.ReadString(&h.captionLives) || !in.ReadF64(&h.health) ||
        !in.ReadFlag(&h.showHealth) || !in.ReadString(&h.captionHealth) || !in.ReadS32(&h.cursorSprite) ||
        !in.ReadS32(&stepCount) || !in.ReadFlag(&h.drawingEnabled))
        return r.Set("the header is cut short");
    // The stream holds the step count as 32 bits; it is read into a local of that width and
    // widened here.
    h.stepCount = stepCount;
    return true;
}

// The globals' own reader; a count other than the game's is reported there.
bool ReadGlobals(SaveStreamReader& in, StagedLoad& load, Refusal& r) {
    // The reader is given the address of this text and may replace it with a more exact reason.
    // The right side of || runs after the lambda has returned, so r.Set sees the replacement.
    const char* why = "the global variables are damaged";
    return in.ThroughBuffer([&](IBuffer* buffer) {
        return Variable_Global_Read(buffer, &load.globals, &why);
    }) || r.Set(why);
}

// Checks one instance record field by field, as Instance_ReadFromStream
// reads it.
bool CheckInstance(SaveStreamReader& in, StagedInstance& s) {
    s.offset = in.Position();
    uint32_t u;
    int32_t n;
    float f;
    if (!in.ReadS32(&s.id) || !in.ReadU32(&u) || !in.ReadS32(&s.objectIndex)) return false;
    s.objectAt = in.Position() - 4;
    if (!in.ReadS32(&n)) return false;
    for (int k = 0; k < 6; ++k)
        if (!in.ReadF32(&f)) return false;
    if (!in.ReadU32(&u) || !in.ReadS32(&n)) return false;
    // Fourteen floats: the depth, then the 13 position and motion values.
    for (int k = 0; k < 14; ++k)
        if (!in.ReadF32(&f)) return false;
    // Four box edges, the persistent flag and the alarms, each one word wide.
    for (int k = 0; k < 4 + 1 + kInstanceAlarmCount; ++k)
        if (!in.ReadS32(&n)) return false;
    int32_t hasPath;
    if (!in.ReadS32(&hasPath)) return false;
    // Only the value 1 is followed by a path block; the 13 words are floats and integers mixed,
    // but here just their width matters.
    if (hasPath == 1)
        for (int k = 0; k < 13; ++k)
            if (!in.ReadS32(&n)) return false;
    int32_t count;
    // The first word is the layer. Each variable needs at least 8 bytes, a word for its id and one
    // for its value, which is the measure ReadCount is given.
    if (!in.ReadS32(&n) || !in.ReadCount(&count, 8)) return false;
    for (int32_t k = 0; k < count; ++k) {
        int32_t variable;
        // A negative id is refused, as it could name neither a fixed slot nor a map entry. The
        // value is stepped over and decoded only when the record is applied.
        if (!in.ReadS32(&variable) || variable < 0 || !in.SkipValue()) return false;
    }
    return true;
}

bool ReadInstances(SaveStreamReader& in, std::vector<StagedInstance>& list) {
    // The fixed part of a record is 47 words.
    return SaveStream_ReadList(in, list, 47 * 4, CheckInstance);
}

bool ReadBackground(SaveStreamReader& in, RoomBackground& b) {
    return in.ReadFlag(&b.visible) && in.ReadFlag(&b.foreground) && in.ReadS32(&b.index) &&
           in.ReadF32(&b.x) && in.ReadF32(&b.y) && in.ReadFlag(&b.tileX) && in.ReadFlag(&b.tileY) &&
           in.ReadF32(&b.hspeed) && in.ReadF32(&b.vspeed) && in.ReadF32(&b.xscale) && in.ReadF32(&b.yscale) &&
           in.ReadS32(&b.blend) && in.ReadF32(&b.alpha);
}

// The rectangle is stored as four integers and turned back into the floats RoomView holds, so it
// needs a local array first.
bool ReadView(SaveStreamReader& in, RoomView& v) {
    int32_t rect[4];
    if (!in.ReadFlag(&v.visible)) return false;
    for (int32_t& n : rect)
        if (!in.ReadS32(&n)) return false;
    v.viewX = float(rect[0]);
    v.viewY = float(rect[1]);
    v.viewWidth = float(rect[2]);
    v.viewHeight = float(rect[3]);
    return in.ReadS32(&v.portX) && in.ReadS32(&v.portY) && in.ReadS32(&v.portWidth) &&
           in.ReadS32(&v.portHeight) && in.ReadF32(&v.angle) && in.ReadS32(&v.hborder) &&
           in.ReadS32(&v.vborder) && in.ReadS32(&v.hspeed) && in.ReadS32(&v.vspeed) &&
           in.ReadS32(&v.object) && in.ReadS32(&v.surface) && in.ReadS32(&v.camera);
}

bool ReadTile(SaveStreamReader& in, RoomTile& t) {
    return in.ReadF32(&t.x) && in.ReadF32(&t.y) && in.ReadS32(&t.background) && in.ReadS32(&t.left) &&
           in.ReadS32(&t.top) && in.ReadS32(&t.width) && in.ReadS32(&t.height) && in.ReadF32(&t.depth) &&
           in.ReadS32(&t.id) && in.ReadF32(&t.xscale) && in.ReadF32(&t.yscale) && in.ReadS32(&t.blend) &&
           in.ReadF32(&t.alpha) && in.ReadFlag(&t.visible);
}

// Reads the fields in the order WriteRoom writes them. On failure the room is left half filled,
// which does no harm because the whole staging area is then discarded.
bool ReadRoom(SaveStreamReader& in, StagedRoom& room, Refusal& r) {
    if (!in.ReadString(&room.caption) || !in.ReadS32(&room.width) || !in.ReadS32(&room.height) ||
        !in.ReadS32(&room.speed) || !in.ReadFlag(&room.persistent) || !in.ReadU32(&room.colour) ||
        !in.ReadFlag(&room.showColour) || !in.ReadString(&room.creationCodeText))
        return r.Set("a room's settings are cut short");
    for (RoomBackground& b : room.backgrounds)
        if (!ReadBackground(in, b)) return r.Set("a room's backgrounds are cut short");
    if (!in.ReadFlag(&room.viewsEnabled)) return r.Set("a room's views are cut short");
    for (RoomView& v : room.views)
        if (!ReadView(in, v)) return r.Set("a room's views are cut short");
    int32_t count;
    // A tile is 14 fields of one word, 56 bytes. Giving that size lets an impossible count be
    // refused before the resize below allocates memory for it.
    if (!in.ReadCount(&count, 14 * 4)) return r.Set("a room's tile count is impossible");
    room.tiles.resize(size_t(count));
    for (RoomTile& t : room.tiles)
        if (!ReadTile(in, t)) return r.Set("a room's tiles are cut short");
    if (!in.ReadCount(&count, kSavedLayerMinBytes)) return r.Set("a room's layer count is impossible");
    room.layers.resize(size_t(count));
    for (SavedLayer& layer : room.layers)
        if (!SaveLayer_Read(in, &layer)) return r.Set("a room's layers are damaged");
    if (!ReadInstances(in, room.active)) return r.Set("a room's instances are damaged");
    if (!ReadInstances(in, room.inactive)) return r.Set("a room's inactive instances are damaged");
    return true;
}

bool ReadRooms(SaveStreamReader& in, StagedLoad& load, Refusal& r) {
    // An empty slot takes one word.
    if (!in.ReadCount(&load.tableLength, 4) || !in.ReadS32(&load.lastInstanceId) ||
        !in.ReadS32(&load.lastTileId))
        return r.Set("the room table is damaged");
    // Empty slots are passed over, but the index still counts them: a table holding rooms in slots
    // 0 and 3 gives two staged rooms with the indices 0 and 3.
    for (int32_t k = 0; k < load.tableLength; ++k) {
        bool present;
        if (!in.ReadFlag(&present)) return r.Set("the room table is cut short");
        if (!present) continue;
        load.rooms.emplace_back();
        load.rooms.back().index = k;
        if (!ReadRoom(in, load.rooms.back(), r)) return false;
    }
    return true;
}

// What the stream names must exist in this game: the current room among the
// saved running rooms and the room registry, a pending room change as a room
// or one of the main loop's codes, and every instance's object.
bool CheckReferences(const StagedLoad& load, Refusal& r) {
    const int current = load.run.currentRoomIndex;
    // The current room has to pass two tests: it must be among the rooms of the stream, because
    // Apply takes it from the new table, and it must be known to the registry.
    bool running = false;
    for (const StagedRoom& room : load.rooms)
        running = running || room.index == current;
    if (!running || !Room_Exists(current))
        return r.SetAt("its current room (" + std::to_string(current) + ") does not exist",
                       load.currentRoomAt);
    const int pending = load.pendingRoom;
    // These codes are not room indices, so they must be let through before the registry is asked.
    const bool code = pending == kRoomNone || pending == kRoomCodeEnd || pending == kRoomCodeRestart ||
                      pending == kRoomCodeLoadGame || pending == kRoomEndGame;
    if (!code && !Room_Exists(pending))
        return r.SetAt("its pending room (" + std::to_string(pending) + ") does not exist",
                       load.pendingRoomAt);
    for (const StagedRoom& room : load.rooms)
        for (const std::vector<StagedInstance>* list : {&room.active, &room.inactive})
            for (const StagedInstance& i : *list)
                if (!Object_Exists(i.objectIndex))
                    return r.SetAt("an instance's object (" + std::to_string(i.objectIndex) +
                                       ") does not exist",
                                   i.objectAt);
    return true;
}

// --- Applying ---------------------------------------------------------------------

// Lets an instance go: out of every list and table, left to the collector.
void ReleaseInstance(CInstance* instance) {
    instance->ReleaseResources();
    ObjectContainer_Remove(instance);
}

// Works in three stages: gather every instance, empty the lists and tables that refer to them,
// then release. Releasing during the walk would change the lists and table being walked.
void ReleaseAllInstances() {
    // An instance can be found in a room list and in the id table. The set makes sure each is
    // released once, however often it turns up.
    std::unordered_set<CInstance*> seen;
    std::vector<CInstance*> all;
    auto take = [&](CInstance* i) {
        if (i && seen.insert(i).second) all.push_back(i);
    };
    // The current room is visited by itself first, so its instances are gathered even if the table
    // does not hold that room.
    if (RoomModel* current = Room_Current()) {
        for (CInstance* i : SaveRooms_ActiveList(current))
            take(i);
        for (CInstance* i : SaveRooms_InactiveList(current))
            take(i);
    }
    for (int k = 0; k < SaveRooms_TableLength(); ++k)
        if (RoomModel* room = SaveRooms_Get(k)) {
            for (CInstance* i : SaveRooms_ActiveList(room))
                take(i);
            for (CInstance* i : SaveRooms_InactiveList(room))
                take(i);
            SaveRooms_SetLists(room, {}, {});
        }
    // The id table may still hold instances that are in no room list, so it is walked too, before
    // Clear removes its nodes.
    Hash<CInstance>& table = Instance_Table();
    for (int bucket = 0; bucket < table.BucketCount(); ++bucket)
        for (HashNode<CInstance>* node = table.First(bucket); node; node = node->next)
            take(node->value);
    table.Clear(0);
    if (RoomModel* current = Room_Current()) SaveRooms_SetLists(current, {}, {});
    Object_ClearAllInstanceLists();
    for (CInstance* i : all)
        ReleaseInstance(i);
}

CInstance* MakeInstance(const uint8_t* bytes, size_t size, int alignment, const StagedInstance& s,
                        bool current, bool inactive) {
    // Created with the saved id, at the origin and with object -1; the record read next supplies
    // the real values.
    CInstance* i = Instance_Create(0.0f, 0.0f, s.id, -1, false);
    // A fresh reader starts at the record's own offset. It needs the same bytes and alignment as
    // the checking pass, or the padding would fall differently.
    SaveStreamReader in(bytes, size, alignment, s.offset);
    // Checked already: the record reads whole.
    Instance_ReadFromStream(i, in, current);
    // The flags came straight from the stream, so those tied to the old lists, layers and
    // collision tree are cleared. Left in, they would claim a membership the new instance does not
    // have.
    i->instanceFlags = int(uint32_t(i->instanceFlags) & ~kTransientFlags);
    if (inactive) i->instanceFlags |= int(kInstanceFlagInactiveList);
    ObjectContainer_Add(i);
    return i;
}

RoomModel* BuildRoom(const uint8_t* bytes, size_t size, int alignment, StagedRoom& s, bool current) {
    auto* room = new RoomModel();
    room->hasCaption = true;
    room->caption = s.caption;
    room->width = s.width;
    room->height = s.height;
    room->speed = s.speed;
    room->persistent = s.persistent;
    // RoomModel and its base CRoom each have a member of this name, so both are set; otherwise the
    // core's part would keep its default.
    room->CRoom::persistent = s.persistent;
    room->colour = s.colour;
    room->showColour = s.showColour;
    // The text itself is not kept (the code is compiled); only whether
    // there was one.
    room->hasCreationCodeText = s.creationCodeText != "\x04";
    for (int k = 0; k < kRoomSlotCount; ++k) {
        room->backgrounds[k] = s.backgrounds[k];
        room->views[k] = s.views[k];
    }
    room->viewsEnabled = s.viewsEnabled;
    // Tiles and layers are moved rather than copied, so a staged room can be built only once.
    room->tiles = std::move(s.tiles);
    SaveLayers_Hooks().install(room, std::move(s.layers));
    // The instances are made in stream order and handed over as two lists, which keeps the saved
    // order within each list.
    std::vector<CInstance*> active, inactive;
    for (const StagedInstance& staged : s.active)
        active.push_back(MakeInstance(bytes, size, alignment, staged, current, false));
    for (const StagedInstance& staged : s.inactive)
        inactive.push_back(MakeInstance(bytes, size, alignment, staged, current, true));
    SaveRooms_SetLists(room, active, inactive);
    return room;
}

// Must be called only after every check has passed: it has no way to fail or go back, and the old
// instances are gone once it has run. The order of its steps matters, as the old contents are
// released before the new rooms are put in place.
void Apply(const uint8_t* bytes, size_t size, int alignment, StagedLoad& load) {
    // Taken out before load.run is moved from.
    const int room = load.run.currentRoomIndex;
    Run_State() = std::move(load.run);
    Run_SetPendingRoom(load.pendingRoom);

    Variable_Global_Apply(&load.globals);

    ReleaseAllInstances();
    // The layer area drops what it holds for each old room while those rooms are still in the
    // table and can be reached.
    for (int k = 0; k < SaveRooms_TableLength(); ++k)
        if (RoomModel* old = SaveRooms_Get(k)) SaveLayers_Hooks().forget(old);
    std::vector<RoomModel*> table(size_t(load.tableLength), nullptr);
    // The index came from counting up to tableLength, so it fits the table; slots without a staged
    // room stay null.
    for (StagedRoom& staged : load.rooms)
        table[size_t(staged.index)] = BuildRoom(bytes, size, alignment, staged, staged.index == room);
    // No room is current while the table is exchanged, so the replaced room cannot be reached
    // through Room_Current.
    Room_SetCurrent(nullptr);
    SaveRooms_ReplaceAll(table);
    Room_SetLastInstanceId(load.lastInstanceId);
    // The next id follows the last one used, so 100005 leads to 100006. At INT32_MAX adding one
    // would overflow, so the next id is left as it was.
    if (load.lastInstanceId < INT32_MAX) Instance_SetNextId(load.lastInstanceId + 1);
    Room_SetLastTileId(load.lastTileId);

    RoomModel* current = SaveRooms_Get(room);
    Room_SetCurrent(current);
    if (current) {
        // Only the current room's instances enter the id table and the collision tree. Those of
        // other rooms stay in their own room's lists.
        std::vector<CInstance*> listed = SaveRooms_ActiveList(current);
        // Active instances come first, so if an active and an inactive one share an id, the active
        // one gets the table entry.
        for (CInstance* i : SaveRooms_InactiveList(current))
            listed.push_back(i);
        Hash<CInstance>& ids = Instance_Table();
        for (CInstance* i : listed) {
            if (ids.Find(i->id)) continue; // a duplicate id stays unlisted
            ids.Insert(i->id, i);
            // An inactive instance can still be found by id and is given to its layer, but does
            // not take part in collisions.
            if (!(uint32_t(i->instanceFlags) & kInstanceFlagInactiveList)) Collision_InsertInstance(i);
            SaveLayers_Hooks().addInstance(current, i);
        }
        Collision_RebuildTree(true, current->activeFirst, nullptr);
    } else {
        Collision_ResetTree();
    }
    VirtualButton_Apply(load.buttons);
}

// Runs at scope end: a file load's buffer goes whatever happened.
struct TemporaryBufferRelease {
    ~TemporaryBufferRelease() {
        // Tested because most ways of loading leave no temporary buffer: the id is set only by a
        // file load.
        if (g_temporaryBuffer >= 0) Buffer_Delete(g_temporaryBuffer);
        g_temporaryBuffer = -1;
    }
};

} // namespace

// Writes from the buffer's present position and may stop part way, leaving the bytes written so
// far. Callers therefore give it a buffer they can throw away.
bool SaveGame_WriteStream(IBuffer* buffer) {
    if (!buffer) return false;
    SaveStreamWriter out(buffer);
    WriteHeader(out);
    Variable_Global_Save(buffer);
    g_cameraHooks.write(buffer);
    const int length = SaveRooms_TableLength();
    // The whole table length is written, empty slots included, so that every room returns to the
    // same index.
    out.S32(length);
    out.S32(Room_LastInstanceId());
    out.S32(Room_LastTileId());
    for (int k = 0; k < length; ++k) {
        RoomModel* room = SaveRooms_Get(k);
        if (!room) {
            out.S32(0);
            continue;
        }
        // A physics world has no place in the stream, so one running room that has one, current or
        // not, refuses the whole save.
        if (room->physicsWorld) {
            Error_Report("ERROR: game_save unavailable for rooms using physics");
            return false;
        }
        out.S32(1);
        WriteRoom(out, room);
    }
    VirtualButton_WriteAll(out);
    return out.Ok();
}

// Returns false with the reason in why, which may be null. The bytes must stay valid through the
// whole call, as the instance records are read again in Apply.
bool SaveGame_LoadBytes(const uint8_t* bytes, size_t size, int alignment, std::string* why) {
    Refusal r;
    if (!bytes || size > size_t(kBufferMaxSize)) {
        if (why) *why = "no stream was given";
        return false;
    }
    StagedLoad load;
    SaveStreamReader in(bytes, size, alignment);
    bool ok = ReadHeader(in, load, r) && ReadGlobals(in, load, r);

    // The camera store reads its own section. A store that stages what it
    // reads installs it only once the rest is accepted; any other has what it
    // held kept aside so that a refusal further on can put it back.
    const bool staged = g_cameraHooks.commit && g_cameraHooks.discard;
    Buffer_Standard kept(0, buffer_grow, 1);
    if (ok) {
        // The present cameras are written out before the read replaces them.
        if (!staged) g_cameraHooks.write(&kept);
        ok = in.ThroughBuffer(g_cameraHooks.read) || r.Set("the cameras are damaged");
        if (ok) {
            ok = ReadRooms(in, load, r) &&
                 (VirtualButton_Parse(in, &load.buttons) || r.Set("the virtual buttons are damaged")) &&
                 CheckReferences(load, r);
            // The cameras were read well but something later was refused: staged ones are thrown
            // away, replaced ones are read back from the kept copy.
            if (!ok && staged) {
                g_cameraHooks.discard();
            } else if (!ok) {
                // Writing left the position at the end of the copy, so it goes back to the start
                // for reading.
                kept.seekPosition = 0;
                g_cameraHooks.read(&kept);
            }
        }
    }
    if (!ok) {
        if (why) {
            *why = r.why.empty() ? "it is damaged" : r.why;
            *why += " (at byte " + std::to_string(r.at != SIZE_MAX ? r.at : in.Position()) + ")";
        }
        return false;
    }
    // From here nothing can be refused any more, so the staged cameras become the real ones just
    // before the rest is applied.
    if (staged) g_cameraHooks.commit();
    Apply(bytes, size, alignment, load);
    return true;
}

namespace {

// The save is written apart first, laid out as it would be in place (the
// buffer's alignment, its seek position as the start), and copied in only
// whole: a save refused part way (a value nested too deeply, a room with
// physics) or one a fixed buffer cannot hold leaves the buffer's bytes and
// seek position as they were.
bool WriteWhole(IBuffer* buffer) {
    const int64_t start = buffer->seekPosition > 0 ? buffer->seekPosition : 0;
    // Padding depends only on the position modulo the alignment.
    const int64_t lead = buffer->alignment > 1 ? start % buffer->alignment : 0;
    Buffer_Standard staged(static_cast<int>(lead) + kSaveBufferSize, buffer_grow, buffer->alignment);
    staged.seekPosition = static_cast<int32_t>(lead);
    if (!SaveGame_WriteStream(&staged)) return false;
    // The lead bytes are not part of the save, so they are taken off the count and skipped by the
    // copy.
    const int64_t count = staged.seekPosition - lead;
    const bool wraps = buffer->type == buffer_wrap && buffer->size > 0;
    // A growing buffer makes room and a wrapping one starts over, so only other kinds are
    // measured: 30 bytes from position 90 do not fit a size of 100. A wrapping buffer of size 0 is
    // measured too, which also keeps the modulo below from dividing by zero.
    if (buffer->type != buffer_grow && !wraps && start + count > buffer->size) return false;
    if (IBuffer_CopyFromMemory(buffer, staged.data, staged.size, lead, count, start, buffer->type == buffer_grow,
                               wraps, false) < 0)
        return false;
    // Where the typed writes would have left it: the copy's own answer wraps
    // to 0 at the end of a buffer it fills exactly (a grown one always).
    buffer->seekPosition = static_cast<int32_t>(wraps ? (start + count) % buffer->size : start + count);
    return true;
}

} // namespace

bool SaveGame_SaveToBuffer(int bufferId) {
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) return false;
    if (!WriteWhole(buffer)) return false;
    if (DebugMessagesWanted()) Debug_AddMessage(kDebugMessageType, "Save game");
    return true;
}

bool SaveGame_SaveFile(const char* fileName) {
    if (!fileName) return false;
    const int id = Buffer_Create(kSaveBufferSize, buffer_grow, 1);
    if (id < 0) return false;
    // Deletes the buffer on every way out. The destructor runs after the return value is worked
    // out, so the file is written while the data still exists.
    struct Release {
        int id;
        ~Release() { Buffer_Delete(id); }
    } release{id};
    // The buffer is this save's own: written in place, and the file only
    // once it is whole.
    IBuffer* buffer = Buffer_Get(id);
    if (!SaveGame_WriteStream(buffer)) return false;
    if (DebugMessagesWanted()) Debug_AddMessage(kDebugMessageType, "Save game");
    // Only the used bytes go to the file; the buffer itself starts with 131072 bytes whatever the
    // save needs.
    return LoadSave_WriteSaveFile(fileName, buffer->data, size_t(buffer->usedSize));
}

// Nothing is loaded here. A waiting file load blocks a new request, whereas a buffer queued by an
// earlier call is replaced by the later one.
bool SaveGame_QueueLoad(int bufferId) {
    if (g_temporaryBuffer >= 0) {
        g_LogConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (!Buffer_Get(bufferId)) {
        g_LogConsole->Output("WARNING: No buffer available for %d\n", bufferId);
        return false;
    }
    g_pendingBuffer = bufferId;
    if (DebugMessagesWanted()) Debug_AddMessage(kDebugMessageType, "Load game");
    return true;
}

bool SaveGame_LoadFile(const char* fileName) {
    if (!fileName) {
        g_LogConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    std::string path;
    // The save area is searched first, so a saved file hides a bundled one of the same name. If
    // neither has it, the path stays empty.
    if (LoadSave_SaveFileExists(fileName))
        path = LoadSave_SavePath(fileName);
    else if (LoadSave_BundleFileExists(fileName))
        path = LoadSave_BundlePath(fileName);
    size_t size = 0;
    char* block = LoadSave_ReadResolvedFile(path, &size);
    if (!block || size > size_t(kBufferMaxSize)) {
        MemoryManager::Free(block);
        g_LogConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return false;
    }
    // Checked before a buffer is made from the block, which is freed here because nothing has
    // taken it over yet.
    if (g_temporaryBuffer >= 0) {
        MemoryManager::Free(block);
        g_LogConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    const int id = Buffer_CreateFromMemory(block, int(size), true, buffer_grow, 1);
    if (id < 0) return false;
    // A refused request leaves no one else to delete the new buffer, so it is done here.
    if (!SaveGame_QueueLoad(id)) {
        Buffer_Delete(id);
        return false;
    }
    // Set only after queueing, because SaveGame_QueueLoad refuses whenever this id is already set.
    g_temporaryBuffer = id;
    return true;
}

void SaveGame_ApplyPendingLoad() {
    if (g_pendingBuffer < 0) return;
    const int id = g_pendingBuffer;
    // Cleared before the attempt, so a load that fails is not tried again on the next call.
    g_pendingBuffer = -1;
    // Declared before the buffer is looked up, so a file load's buffer is deleted on each return
    // below, but only after its bytes have been used. A buffer queued by its id alone is left to
    // its owner.
    TemporaryBufferRelease release;
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        g_LogConsole->Output("WARNING: No buffer available for %d\n", id);
        return;
    }
    // A buffer just written to stands at its end, so it is moved back to the start.
    if (buffer->seekPosition != 0) buffer->Seek(buffer_seek_start, 0);
    std::string why;
    if (!SaveGame_LoadBytes(buffer->data, size_t(buffer->size > 0 ? buffer->size : 0), buffer->alignment,
                            &why))
        g_LogConsole->Output("WARNING: Game load failed, %s\n", why.c_str());
}

// The table is copied, so the caller's may go away afterwards; null brings the camera store's own
// entries back.
void SaveGame_SetCameraHooks(const SaveCameraHooks* hooks) {
    g_cameraHooks = hooks ? *hooks : kStoreCameraHooks;
}

int SaveGame_TemporaryBuffer() {
    return g_temporaryBuffer;
}

void SaveGame_Reset() {
    // Forgotten together with the temporary buffer, since both may hold the same id and a pending
    // id must not outlive its buffer.
    g_pendingBuffer = -1;
    if (g_temporaryBuffer >= 0) Buffer_Delete(g_temporaryBuffer);
    g_temporaryBuffer = -1;
}
