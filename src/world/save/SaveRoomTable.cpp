// The saved game's view of the running-room table: the table of room entry,
// with whole rooms replaced by a load whose instances the load itself has
// already released.
#include "world/save/SaveRoomTable.h"

#include "world/room/RoomRun.h"

#include <algorithm>
#include <cmath>

namespace {

// The room's instances belong to the caller: forget the lists so that
// clearing the room releases only what is its own.
void ForgetLists(RoomModel* room) {
    room->activeFirst = room->activeLast = nullptr;
    room->activeCount = 0;
    room->inactiveFirst = room->inactiveLast = nullptr;
    room->inactiveCount = 0;
}

void DeleteRoom(RoomModel* room) {
    if (!room) return;
    if (Room_Current() == room) Room_SetCurrent(nullptr);
    ForgetLists(room);
    Room_Clear(room);
    delete room;
}

} // namespace

int SaveRooms_TableLength() {
    return Room_RunningCount();
}

RoomModel* SaveRooms_Get(int index) {
    return Room_Running(index);
}

void SaveRooms_Set(int index, RoomModel* room) {
    if (index < 0) {
        DeleteRoom(room);
        return;
    }
    RoomModel* old = Room_Running(index);
    if (old && old != room) {
        if (Room_Current() == old) Room_SetCurrent(nullptr);
        ForgetLists(old);
    }
    Room_SetRunning(index, room);
}

void SaveRooms_ReplaceAll(std::vector<RoomModel*> rooms) {
    for (RoomModel* old : Room_TakeAllRunning())
        if (std::find(rooms.begin(), rooms.end(), old) == rooms.end()) DeleteRoom(old);
    for (size_t i = 0; i < rooms.size(); ++i)
        Room_SetRunning(int(i), rooms[i]);
}

std::vector<CInstance*> SaveRooms_ActiveList(RoomModel* room) {
    std::vector<CInstance*> list;
    if (!room) return list;
    for (CInstance* i = room->activeFirst; i; i = i->nextActive)
        list.push_back(i);
    return list;
}

std::vector<CInstance*> SaveRooms_InactiveList(RoomModel* room) {
    std::vector<CInstance*> list;
    if (!room) return list;
    for (CInstance* i = room->inactiveFirst; i; i = i->nextActive)
        list.push_back(i);
    return list;
}

void SaveRooms_SetLists(RoomModel* room, const std::vector<CInstance*>& active,
                        const std::vector<CInstance*>& inactive) {
    if (!room) return;
    std::vector<CInstance*> sorted = active;
    // A NaN depth (a hostile save) sorts last rather than breaking the order.
    auto key = [](const CInstance* i) { return std::isnan(i->depth) ? INFINITY : i->depth; };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const CInstance* a, const CInstance* b) { return key(a) < key(b); });
    ForgetLists(room);
    for (CInstance* i : sorted) {
        i->prevActive = i->nextActive = nullptr;
        room->AddActive(i);
    }
    for (CInstance* i : inactive) {
        i->prevActive = i->nextActive = nullptr;
        room->AddInactive(i);
    }
}
