/*
 * Holds the game's rooms in a table by index, together with the room order and the last instance
 * and tile ids given out. Room_Load fills all of it: Room_LoadChunk builds a model per record,
 * Room_LoadOrder copies the order from the header, and the id counters are raised past the ids the
 * rooms use. Afterwards lookups go through Room_Get, and rooms made at run time are appended, so
 * existing indexes keep their meaning until the tables are cleared. The order list is separate and
 * does not gain those new rooms.
 */
#include "world/room/RoomRegistry.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "core/error/RuntimeError.h"
#include "core/services/EventContext.h"
#include "world/camera/Camera.h"
#include "world/room/RoomRun.h"
#include "world/services/RoomServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRoomListChunk = ChunkId("ROOM");

// A slot without a room stands for a zero offset in the chunk's list. It stays in the table so
// that the indexes of the later rooms do not shift.
struct Slot {
    std::unique_ptr<RoomModel> room;
    std::unique_ptr<std::string> name; // none for an empty slot
};

std::vector<Slot> s_rooms;
std::vector<int> s_order;
// Both counters hold the last id in use, not the next free one. ClearTables leaves them alone.
int s_lastInstanceId = 0;
int s_lastTileId = 0;

// The names live in the core's room-name table, which the error reports
// read too; the slots keep copies for Room_Find.
void SetSlotName(size_t index, std::unique_ptr<std::string> name) {
    // The core table is served first, while the string is still here; the slot takes it over on
    // the next line. The slot must already exist.
    Room_SetName(int(index), name ? name->c_str() : nullptr);
    s_rooms[index].name = std::move(name);
}

void ClearTables() {
    // The names go first because the loop needs the old table size to reach every entry in the
    // core table.
    for (size_t i = 0; i < s_rooms.size(); ++i)
        Room_SetName(int(i), nullptr);
    s_rooms.clear();
    s_order.clear();
}

} // namespace

void Room_Init() {
    ClearTables();
}

bool Room_LoadChunk(const uint8_t* body, uint32_t size, uint8_t* image, uint64_t imageSize,
                    int bytecodeVersion, bool newMode) {
    Room_Init();
    // The tests build on each other: body is not before image, its offset is within the image, and
    // only then is the remaining room computed, which cannot go below 0. With an image of 1000
    // bytes and a body at 900, a size of 200 exceeds the remaining 100 and is refused.
    if (!image || body < image || uint64_t(body - image) > imageSize ||
        size > imageSize - uint64_t(body - image))
        DataFile_Refuse(kRoomListChunk, 0, "the chunk lies outside the file");
    const uint64_t chunkAt = uint64_t(body - image);
    try {
        const DataView chunk{body, size};
        uint32_t count = 0;
        // The count is checked against the chunk before it sizes the table, and this also covers
        // the offset reads in the loop, where entry i lies at 4 + 4 * i.
        if (!chunk.ListCount(0, &count))
            DataFile_Refuse(kRoomListChunk, chunkAt, "room count %u runs past the chunk", count);
        s_rooms.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            chunk.U32(4 + uint64_t(i) * 4, &offset);
            if (offset == 0) continue;
            // The room is built outside the table and moved in once complete, so a slot holds
            // either nothing or a fully loaded room.
            auto room = std::make_unique<RoomModel>();
            room->LoadFromRecord(image, imageSize, chunkAt, size, offset, bytecodeVersion, newMode);
            s_rooms[i].room = std::move(room);
            if (s_rooms[i].room->hasName)
                SetSlotName(i, std::make_unique<std::string>(s_rooms[i].room->name));
        }
    } catch (...) {
        // One bad record drops all rooms loaded so far; the error then goes on to the caller, who
        // finds an empty registry.
        Room_FreeAll();
        throw;
    }
    // Has to follow the loop, since the views' cameras are created while the records load.
    Camera_MarkRoomCameras();
    return true;
}

bool Room_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const GameHeader& header = Game_Header();
    // Passes the whole data image along with the body because the offsets in the chunk count from
    // the start of the file.
    Room_LoadChunk(body, size, DataFile_Image(), DataFile_ImageLength(), header.bytecodeVersion,
                   header.newMode);
    // The header has been read by now (it comes first in the file).
    Room_LoadOrder();
    // A header whose counters lie below ids its rooms place would hand
    // those ids out again to instances and tiles made at run time.
    int lastInstance = int(header.lastInstanceId), lastTile = int(header.lastTileId);
    // The counters start from the header and can only rise here. If it says 100000 and a room
    // places instance 100007, the next new instance gets 100008.
    for (int r = 0; r < Room_Count(); ++r) {
        const RoomModel* room = Room_Get(r);
        if (!room) continue;
        for (int i = 0; i < room->StoredInstanceCount(); ++i)
            lastInstance = std::max(lastInstance, room->StoredInstance(i).id);
        for (int i = 0; i < room->StoredTileCount(); ++i)
            lastTile = std::max(lastTile, room->StoredTile(i).id);
    }
    Room_SetLastInstanceId(lastInstance);
    Room_SetLastTileId(lastTile);
    return true;
}

bool Room_LoadOrder() {
    const uint32_t count = Game_Header().roomOrderCount;
    s_order.clear();
    for (uint32_t i = 0; i < count; ++i)
        s_order.push_back(Header_RoomOrder(i));
    return true;
}

void Room_SetOrder(const int* rooms, int count) {
    // A negative count is taken as 0 and leaves the order empty.
    s_order.assign(rooms, rooms + (count > 0 ? count : 0));
}

void Room_SetLastInstanceId(int id) {
    s_lastInstanceId = id;
}

void Room_SetLastTileId(int id) {
    s_lastTileId = id;
}

int Room_NewInstanceId() {
    // The counter comes from the data file or a save; past the largest id a
    // new one would wrap to a negative number, which names a keyword.
    if (s_lastInstanceId >= std::numeric_limits<int>::max()) {
        Error_Report("Cannot create an instance: every instance id up to %d is taken",
                     std::numeric_limits<int>::max());
        return -1;
    }
    // The counter moves before the id is returned, so it always names the last id given out. In
    // the failing case above it stays unchanged.
    return ++s_lastInstanceId;
}

int Room_LastInstanceId() {
    return s_lastInstanceId;
}

int Room_LastTileId() {
    return s_lastTileId;
}

bool Room_Prepare() {
    return true;
}

// The pointer stays good while the table grows, as only the owning pointers move and not the
// rooms. It ends when Room_Assign replaces the slot or the tables are cleared.
RoomModel* Room_Get(int index) {
    if (index < 0 || size_t(index) >= s_rooms.size()) return nullptr;
    return s_rooms[size_t(index)].room.get();
}

bool Room_Exists(int index) {
    return Room_Get(index) != nullptr;
}

int Room_Count() {
    return int(s_rooms.size());
}

int Room_CountExisting() {
    int n = 0;
    for (const Slot& s : s_rooms)
        n += s.room != nullptr;
    return n;
}

// The comparison is exact, including case, and empty slots are skipped. If two rooms share a name,
// the lower index wins.
int Room_Find(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < s_rooms.size(); ++i)
        if (s_rooms[i].name && std::strcmp(s_rooms[i].name->c_str(), name) == 0) return int(i);
    return -1;
}

int Room_First() {
    return s_order.empty() ? -1 : s_order.front();
}

int Room_Last() {
    return s_order.empty() ? -1 : s_order.back();
}

// Searches from the back and leaves out the last entry, which has no successor. For a room listed
// twice the later place counts: in the order 3, 5, 3, 7 the room after 3 is 7.
int Room_Next(int room) {
    const int n = int(s_order.size());
    for (int i = n - 2; i >= 0; --i)
        if (s_order[size_t(i)] == room) return s_order[size_t(i) + 1];
    return -1;
}

// Searches from the front and leaves out the first entry. In the order 3, 5, 3, 7 the room before
// 3 is therefore 5, found at the second 3.
int Room_Previous(int room) {
    const int n = int(s_order.size());
    for (int i = 1; i < n; ++i)
        if (s_order[size_t(i)] == room) return s_order[size_t(i) - 1];
    return -1;
}

int Room_Add() {
    // The table size before the append is the new index and also makes the name: with 12 slots the
    // room becomes 12, "__newroom12".
    const int index = int(s_rooms.size());
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    s_rooms.emplace_back();
    s_rooms.back().room = std::make_unique<RoomModel>();
    s_rooms.back().room->CreateEmptyRecord();
    SetSlotName(size_t(index), std::make_unique<std::string>(name));
    return index;
}

int Room_Duplicate(int index) {
    const RoomModel* source = Room_Get(index);
    if (!source) return -1;
    const int copy = int(s_rooms.size());
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", copy);
    // The append may move the table, but source points to the room itself and remains valid for
    // the copy below.
    s_rooms.emplace_back();
    s_rooms.back().room = std::make_unique<RoomModel>();
    SetSlotName(size_t(copy), std::make_unique<std::string>(name));
    RoomModel* room = s_rooms.back().room.get();
    // Set before the copy is made, so that Room_CopyFrom finds the flag already in place.
    room->ownsCopies = true;
    Room_CopyFrom(room, source, false, false);
    return copy;
}

bool Room_Assign(int destination, int source) {
    if (!Room_Exists(destination) || !Room_Exists(source)) return false;
    // Onto itself the room stays as it is (a copy read after the slot was
    // replaced would lose it).
    if (destination == source) return true;
    auto room = std::make_unique<RoomModel>();
    room->ownsCopies = true;
    Room_CopyFrom(room.get(), Room_Get(source), false, false);
    // The copy is finished before the old room is destroyed. The slot keeps its index and its
    // registered name, but pointers to the old room are no longer valid.
    s_rooms[size_t(destination)].room = std::move(room);
    return true;
}

void Room_FreeAll() {
    ClearTables();
}
