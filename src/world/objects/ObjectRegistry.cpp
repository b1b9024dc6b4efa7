// The object registry: load of the OBJT chunk, parent links and inherited
// events, the internal object, look-ups by name, deletion and shutdown.
#include "world/objects/Objects.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "core/base/Console.h"
#include "core/base/DataCursor.h"
#include "core/base/Timing.h"
#include "core/code/CCode.h"
#include "core/memory/MemoryManager.h"
#include "core/services/GameDataInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kObjt = ChunkId("OBJT");

struct EventDeleter {
    void operator()(CEvent* event) const {
        delete event->code;
        delete event;
    }
};
// Owns the events made by Event_New. The event maps hold plain pointers, and descendants share a
// handler with the object it came from, so an event must stay until Object_FreeAll, even if its
// owner is deleted.
std::vector<std::unique_ptr<CEvent, EventDeleter>> s_events;
int s_internalIndex = -1;
uint32_t s_debugMarker = 0;

// Every object in registry order: bucket 0 to 511, each chain head to tail.
template <class F> void ForEachObject(F&& f) {
    // node->next is read after f returns, so f must not remove the object it is given.
    Hash<CObject>& table = Object_Table();
    for (int b = 0; b < table.BucketCount(); ++b)
        for (HashNode<CObject>* node = table.First(b); node; node = node->next)
            if (node->value) f(node->value);
}

// Reads of the object records: every field lies in the file.
struct Reader : DataCursor {
    explicit Reader(const DataView& image) : DataCursor(image, kObjt, "%s lies outside the file") {}

    // A list {count, count offsets} at offset whose words must lie in the file.
    uint32_t List(uint64_t offset, const char* what) const {
        uint32_t count = 0;
        if (!View().ListCount(offset, &count)) Refuse(offset, "%s count %u runs past the file", what, count);
        return count;
    }
};

// Gives null when the game data has neither code entries nor compiled mode; LoadRecord still
// registers the event then, without code.
CCode* CodeForActions(Reader& r, uint64_t actionList) {
    const GameDataInfo& info = GameData_Info();
    if (!info.hasCodeEntries && !info.compiledMode) return nullptr;
    // Only the first action record counts; the action count is not consulted.
    const uint32_t firstAction = r.U32At(actionList + 4, "action list");
    const int32_t codeIndex = r.I32At(uint64_t(firstAction) + 32, "action record");
    return new CCode(codeIndex, false);
}

void LoadRecord(CObject* object, Reader& r, uint64_t at, int version) {
    object->Clear();
    uint32_t sprite = r.U32At(at + 4, "object record");
    // Minus one is kept as it is. Otherwise, when bits 28 to 30 are clear, bit 31 is a marker and
    // not part of the index: 0x80000005 gives sprite 5 and sets the marker.
    if (sprite != 0xFFFFFFFFu && (sprite & 0x70000000u) == 0) {
        s_debugMarker |= sprite & 0x80000000u;
        sprite &= 0x7FFFFFFFu;
    }
    object->spriteIndex = int32_t(sprite);
    // Clears as well as sets, because Clear() has just put the default flags in place.
    auto setFlag = [&](uint32_t bit, uint64_t offset) {
        if (r.U32At(offset, "object record"))
            object->flags |= bit;
        else
            object->flags &= ~bit;
    };
    setFlag(kObjectFlagVisible, at + 8);
    setFlag(kObjectFlagSolid, at + 12);
    object->depth = r.I32At(at + 16, "object record");
    setFlag(kObjectFlagPersistent, at + 20);
    object->parentIndex = r.I32At(at + 24, "object record");
    object->maskIndex = r.I32At(at + 28, "object record");

    object->usesPhysics = false;
    MemoryManager::Free(object->shapePoints);
    object->shapePoints = nullptr;
    object->shapePointCount = 0;
    // The event table moves with the version: at + 32 before 6; with 3 shape points, at + 92 for 6
    // to 8 (68 + 24) and at + 104 from 9 on (80 + 24).
    uint64_t table = at + 32;
    if (version >= 6) {
        object->usesPhysics = r.U32At(at + 32, "physics fields") != 0;
        object->sensor = r.U32At(at + 36, "physics fields") != 0;
        object->shapeKind = r.I32At(at + 40, "physics fields");
        object->density = r.F32At(at + 44, "physics fields");
        object->restitution = r.F32At(at + 48, "physics fields");
        object->collisionGroup = r.I32At(at + 52, "physics fields");
        object->linearDamping = r.F32At(at + 56, "physics fields");
        object->angularDamping = r.F32At(at + 60, "physics fields");
        const uint32_t points = r.U32At(at + 64, "physics fields");
        uint64_t pointsAt = at + 68;
        if (version >= 9) {
            object->friction = r.F32At(at + 68, "physics fields");
            object->awake = r.U32At(at + 72, "physics fields") != 0;
            object->kinematic = r.U32At(at + 76, "physics fields") != 0;
            pointsAt = at + 80;
        } else {
            object->friction = 0.2f;
            object->awake = true;
            object->kinematic = false;
        }
        if (!r.View().Contains(pointsAt, uint64_t(points) * 8))
            r.Refuse(pointsAt, "shape point count %u runs past the file", points);
        if (points > 0) {
            auto* block = static_cast<ObjectShapePoint*>(
                MemoryManager::Alloc(sizeof(ObjectShapePoint) * size_t(points), __FILE__, __LINE__, true));
            if (!block) DataFile_Refuse(kObjt, pointsAt, "no memory for %u shape points", points);
            for (uint32_t i = 0; i < points; ++i) {
                block[i].x = r.F32At(pointsAt + uint64_t(i) * 8, "shape point");
                block[i].y = r.F32At(pointsAt + uint64_t(i) * 8 + 4, "shape point");
            }
            object->shapePoints = block;
            object->shapePointCount = int(points);
        }
        table = pointsAt + uint64_t(points) * 8;
    }

    // Three levels of file offsets: the position in the outer list is the event type, each type
    // list points at event records, and a record holds the subtype followed by its action list.
    const uint32_t types = r.List(table, "event type");
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t typeList = r.U32At(table + 4 + uint64_t(t) * 4, "event type list");
        const uint32_t count = r.List(typeList, "event");
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t record = r.U32At(uint64_t(typeList) + 4 + uint64_t(e) * 4, "event list");
            const int32_t subtype = r.I32At(record, "event record");
            CCode* code = CodeForActions(r, uint64_t(record) + 4);
            CEvent* event = Event_New(object->index, code);
            object->events.Insert(Event_Key(int(t), subtype), event);
        }
    }
}

// Refuses a parent chain that comes back to an object already on it.
void RefuseParentCycles() {
    ForEachObject([](CObject* start) {
        std::vector<const CObject*> seen;
        for (const CObject* object = start; object; object = object->parent) {
            // For parents 4 -> 7 -> 9 -> 7, seen holds 4, 7 and 9 and the match is at i = 1, so
            // the message names 7 and 9 but not 4, which only leads into the cycle.
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i] == object) {
                    std::string names;
                    for (size_t j = i; j < seen.size(); ++j) {
                        char part[64];
                        std::snprintf(part, sizeof part, "%s%d", names.empty() ? "" : " -> ", seen[j]->index);
                        names += part;
                        names += " \"";
                        names += seen[j]->name ? seen[j]->name : "";
                        names += "\"";
                    }
                    DataFile_Refuse(kObjt, 0, "parent cycle between objects %s", names.c_str());
                }
            seen.push_back(object);
        }
    });
}

} // namespace

// The pool takes ownership, so callers must not delete the event. owner is the object index by
// which own handlers are told from inherited ones.
CEvent* Event_New(int owner, CCode* code) {
    auto* event = new CEvent{code, owner};
    s_events.emplace_back(event);
    return event;
}

void Object_Init() {
    Object_FreeAll();
}

// Replaces the whole registry: old objects go first, then records are read, parents linked, events
// inherited and the internal object added. The offsets in the chunk's list count from the start of
// the file image, not of the chunk.
bool Object_LoadChunk(const uint8_t* body, uint32_t size, DataView image, int bytecodeVersion) {
    Object_Init();
    Reader r(image);
    if (!image.base || body < image.base || uint64_t(body - image.base) > image.size ||
        size > image.size - uint64_t(body - image.base))
        DataFile_Refuse(kObjt, 0, "the chunk lies outside the file");
    const uint64_t chunkAt = uint64_t(body - image.base);
    try {
        DataView chunk{body, size};
        uint32_t count = 0;
        if (!chunk.ListCount(0, &count))
            DataFile_Refuse(kObjt, chunkAt, "object count %u runs past the chunk", count);
        Object_SetCount(int(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            chunk.U32(4 + uint64_t(i) * 4, &offset);
            if (offset == 0) continue;
            auto* object = new CObject(int(i), nullptr, -1);
            // Registered before its record is read, so that the cleanup in the catch block reaches
            // it if the read fails.
            Object_Add(object);
            LoadRecord(object, r, offset, bytecodeVersion);
            const char* name = nullptr;
            if (!image.Text(r.U32At(offset, "object record"), &name))
                DataFile_Refuse(kObjt, offset, "object %u's name lies outside the file", i);
            // The name is set after LoadRecord, which begins with Clear() and would drop it.
            object->SetName(name);
        }
        Object_SetCount(int(count));
        Object_LinkAndInherit();
        // Created after linking, so it has no parent and inherits nothing; with 12 entries in the
        // chunk it gets index 12.
        s_internalIndex = Object_Add();
    } catch (...) {
        Object_FreeAll();
        throw;
    }
    return true;
}

bool Object_Load(const uint8_t* body, uint32_t size, uint8_t* /*base*/) {
    return Object_LoadChunk(body, size, DataFile_ImageView(), Game_Header().bytecodeVersion);
}

// Needs the objects registered and their parentIndex loaded. Links come first, then plain
// inheritance for all objects, then collision handlers. That last pass needs the finished children
// maps and leaves keys already present alone, so a handler inherited directly wins over one
// extended to descendants.
void Object_LinkAndInherit() {
    ForEachObject([](CObject* object) {
        // As unsigned, -1 becomes 4294967295, so one comparison refuses both negative and too
        // large indexes.
        if (uint32_t(object->parentIndex) >= uint32_t(kObjectParentLimit)) return;
        CObject* parent = Object_FindByIndex(object->parentIndex);
        if (!parent) return;
        object->parent = parent;
        parent->children.Insert(object->index, object);
    });
    RefuseParentCycles();
    const int64_t start = Timing_Time();
    ForEachObject([](CObject* object) { object->InheritEvents(); });
    ForEachObject([](CObject* object) { object->InheritCollisionEvents(); });
    const int64_t took = Timing_Time() - start;
    // On the message console, beside the game's own messages.
    g_DebugConsole->Output("Collision Event time(microsecs)=%ld\n", long(int32_t(uint32_t(took))));
}

bool Object_Prepare() {
    g_StartupConsole->Output("Preparing %d objects:\n", Object_Count());
    return true;
}

// The first match in registry order wins, which need not be the lowest index; case counts.
int Object_FindByName(const char* text) {
    if (!text) return -1;
    int found = -1;
    ForEachObject([&](CObject* object) {
        if (found < 0 && object->name && std::strcmp(object->name, text) == 0) found = object->index;
    });
    return found;
}

int Object_Add() {
    const int index = Object_Count();
    auto* object = new CObject(index, nullptr, -1);
    char name[48];
    std::snprintf(name, sizeof name, "%s%d", kInternalObjectPrefix, index);
    object->SetName(name);
    Object_Add(object);
    Object_SetCount(index + 1);
    return index;
}

// parentIndex and parent may name different objects, so both children maps are looked at. The Find
// test keeps another object stored under the same index in place. The object's own parent fields
// stay as they are.
void Object_UnlinkFromParent(CObject* object) {
    if (CObject* parent = Object_FindByIndex(object->parentIndex)) {
        if (parent->children.Find(object->index) == object) parent->children.Erase(object->index);
    }
    if (object->parent && object->parent->index != object->parentIndex)
        object->parent->children.Erase(object->index);
}

// Works from parentIndex, which must name the new parent beforehand, and fills only the children
// map; object->parent is not changed.
void Object_LinkToParent(CObject* object) {
    if (CObject* parent = Object_FindByIndex(object->parentIndex))
        parent->children.Insert(object->index, object);
}

namespace {

// Follows parentIndex upwards, nearest ancestor first. The object itself is never visited, and the
// guard ends a cycle that does not come back to it.
template <class Visit> void EachAncestor(CObject* object, Visit visit) {
    int guard = 0;
    for (CObject* ancestor = Object_FindByIndex(object->parentIndex);
         ancestor && ancestor != object && guard < kObjectParentLimit;
         ancestor = Object_FindByIndex(ancestor->parentIndex), ++guard) {
        visit(ancestor);
        // An ancestor that is its own parent would otherwise be visited again until the guard runs
        // out.
        if (ancestor->parentIndex == ancestor->index) break;
    }
}

} // namespace

// Call this while parentIndex still names the old parent, and Object_JoinAncestorLists once the
// new one is stored; otherwise the wrong ancestors are changed. The object's own list, walked
// here, is not altered.
void Object_LeaveAncestorLists(CObject* object) {
    for (CObjectInstanceNode* node = object->instances; node; node = node->next)
        EachAncestor(object, [&](CObject* ancestor) { ancestor->RemoveInstance(node->instance); });
}

void Object_JoinAncestorLists(CObject* object) {
    for (CObjectInstanceNode* node = object->instances; node; node = node->next)
        EachAncestor(object, [&](CObject* ancestor) { ancestor->AddInstance(node->instance); });
}

// Answers true for an index without an object, as there is nothing to delete, and false while
// instances remain.
bool Object_Delete(int index) {
    CObject* object = Object_FindByIndex(index);
    if (!object) return true;
    if (object->instances) return false;
    // Its children lose their parent, index and record (the handlers they
    // inherited stay theirs).
    int cursor = 0;
    while (ChildMap::Entry* child = object->children.NextEntry(&cursor)) {
        child->value->parent = nullptr;
        child->value->parentIndex = -1;
    }
    // Must come before the delete, or the parent's children map would keep a dangling pointer.
    Object_UnlinkFromParent(object);
    delete Object_Detach(index);
    return true;
}

void Object_ClearAllInstanceLists() {
    ForEachObject([](CObject* object) { object->ClearInstances(); });
}

// Objects go before the events, because their event maps point at what s_events owns.
void Object_FreeAll() {
    if (s_internalIndex >= 0) delete Object_Detach(s_internalIndex);
    s_internalIndex = -1;
    Object_Table().Clear(1);
    Object_SetCount(0);
    s_events.clear();
    s_debugMarker = 0;
}

int Object_InternalIndex() {
    return s_internalIndex;
}

// Either 0 or 0x80000000, since LoadRecord masks out the other bits.
uint32_t Object_DebugMarker() {
    return s_debugMarker;
}
