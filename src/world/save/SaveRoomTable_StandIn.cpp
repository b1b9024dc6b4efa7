// Stand-in for the running-room table until room entry keeps it: a table of
// its own, the active list through the core's CRoom links and the inactive
// list beside it.
#include "world/save/SaveRoomTable.h"

#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The table is built on the first call, so code that runs during static initialisation can already
// use it. Slots own their rooms, and an empty slot is null.
std::vector<RoomModel*>& Table() {
    static std::vector<RoomModel*> table;
    return table;
}

// Keyed by the room's address, so an entry must be erased before its room is deleted. Otherwise a
// later room allocated at the same address would inherit the old list.
std::map<const RoomModel*, std::vector<CInstance*>>& Inactive() {
    static std::map<const RoomModel*, std::vector<CInstance*>> lists;
    return lists;
}

// Drops every reference this table keeps to the room before freeing it: the current-room pointer,
// the inactive entry and the head of the active list. The instances themselves are not deleted,
// since they belong to the caller. Null is accepted, so empty slots can be passed in.
void DeleteRoom(RoomModel* room) {
    if (!room) return;
    if (Room_Current() == room) Room_SetCurrent(nullptr);
    Inactive().erase(room);
    room->activeFirst = nullptr;
    room->activeCount = 0;
    delete room;
}

} // namespace

int SaveRooms_TableLength() {
    return int(Table().size());
}

RoomModel* SaveRooms_Get(int index) {
    if (index < 0 || index >= SaveRooms_TableLength()) return nullptr;
    return Table()[size_t(index)];
}

void SaveRooms_Set(int index, RoomModel* room) {
    if (index < 0) {
        delete room;
        return;
    }
    // Setting index 5 in a table of 2 grows it to 6 and leaves slots 2 to 4 null.
    if (size_t(index) >= Table().size()) Table().resize(size_t(index) + 1, nullptr);
    // The reference is taken after the resize, because growing may move the storage.
    RoomModel*& slot = Table()[size_t(index)];
    // Putting a room back into the slot it already holds must not delete it.
    if (slot != room) DeleteRoom(slot);
    slot = room;
}

void SaveRooms_ReplaceAll(std::vector<RoomModel*> rooms) {
    // Rooms that also appear in the new list survive, so a load may hand back a room that is
    // already running.
    for (RoomModel* room : Table())
        if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) DeleteRoom(room);
    Table() = std::move(rooms);
}

std::vector<CInstance*> SaveRooms_ActiveList(RoomModel* room) {
    std::vector<CInstance*> list;
    if (!room) return list;
    // The count only sizes the reservation; the walk ends at the null link. A negative count would
    // turn into a huge size_t, hence the clamp.
    list.reserve(size_t(room->activeCount > 0 ? room->activeCount : 0));
    for (CInstance* i = room->activeFirst; i; i = i->nextActive)
        list.push_back(i);
    return list;
}

std::vector<CInstance*> SaveRooms_InactiveList(RoomModel* room) {
    // Uses find rather than [], so asking about a room adds no entry.
    auto found = Inactive().find(room);
    return found == Inactive().end() ? std::vector<CInstance*>{} : found->second;
}

void SaveRooms_SetLists(RoomModel* room, const std::vector<CInstance*>& active,
                        const std::vector<CInstance*>& inactive) {
    if (!room) return;
    std::vector<CInstance*> sorted = active;
    // A NaN depth (a hostile save) sorts last rather than breaking the order.
    auto key = [](const CInstance* i) { return std::isnan(i->depth) ? INFINITY : i->depth; };
    // Depths 5, NaN, 5, -2 come out as -2, 5, 5, NaN, with the two fives in their given order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const CInstance* a, const CInstance* b) { return key(a) < key(b); });
    CInstance* previous = nullptr;
    room->activeFirst = nullptr;
    for (CInstance* i : sorted) {
        // Both links are overwritten because an instance may still carry those of an earlier list.
        // The last one keeps its null nextActive, which ends the list.
        i->prevActive = previous;
        i->nextActive = nullptr;
        if (previous)
            previous->nextActive = i;
        else
            room->activeFirst = i;
        previous = i;
    }
    room->activeCount = int(sorted.size());
    if (inactive.empty())
        Inactive().erase(room);
    else
        Inactive()[room] = inactive;
}
