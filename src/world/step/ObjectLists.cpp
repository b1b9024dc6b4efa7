#include "world/step/ObjectLists.h"

#include "assets/header/GameHeader.h"
#include "world/objects/Objects.h"

#include <vector>

namespace {

// Rows are plain vectors: a rebuild resets the counts and keeps the storage.
struct Row {
    std::vector<int> items;
};

struct Lists {
    Row rows[kObjectListTypes][kObjectListSubtypes];
    std::vector<CollisionPair> pairs;
    bool anyJoystick = false;
};

Lists& TheLists() {
    static Lists lists;
    return lists;
}

uint64_t s_stamp = 0;

bool InTable(int type, int subtype) {
    return type >= 0 && type < kObjectListTypes && subtype >= 0 && subtype < kObjectListSubtypes;
}

// The last subtype built per type; -1 for types kept empty (collisions use
// the pair list, trigger and clean-up are raised directly). The keyboard
// rows cover every key the keyboard pass reads.
constexpr int kLastSubtype[kObjectListTypes] = {
    0,   // create
    0,   // destroy
    12,  // alarm
    16,  // step
    -1,  // collision
    255, // keyboard
    128, // mouse
    128, // other
    77,  // draw
    255, // key press
    255, // key release
    -1,  // trigger
    -1,  // clean-up
    128, // gesture
    0,   // pre-create
};

bool SumJoystickRows() {
    static constexpr int kRanges[][2] = {{16, 19}, {21, 28}, {31, 34}, {36, 43}};
    int sum = 0;
    for (const auto& range : kRanges)
        for (int s = range[0]; s <= range[1]; ++s)
            sum += ObjectLists_Count(kEventMouse, s);
    return sum > 0;
}

} // namespace

uint64_t EventPass_TakeStamp() {
    return s_stamp++;
}

void EventPass_SetCounter(uint64_t value) {
    s_stamp = value;
}

// New instances record the counter as it stands (instance model).
uint64_t EventPass_CurrentStamp() {
    return s_stamp;
}

void ObjectLists_BuildType(int type, int lastSubtype) {
    if (type < 0 || type >= kObjectListTypes) return;
    Lists& lists = TheLists();
    for (Row& row : lists.rows[type])
        row.items.clear();
    if (lastSubtype >= kObjectListSubtypes) lastSubtype = kObjectListSubtypes - 1;
    // Objects in ascending order, each looked up once: every row stays
    // ascending.
    const int objects = Object_Count();
    for (int i = 0; i < objects; ++i) {
        const CObject* object = Object_FindByIndex(i);
        if (!object) continue;
        for (int s = 0; s <= lastSubtype; ++s)
            if (object->HasEvent(type, s)) lists.rows[type][s].items.push_back(i);
    }
}

void ObjectLists_BuildCollisionPairs() {
    Lists& lists = TheLists();
    lists.pairs.clear();
    const int objects = Object_Count();
    bool physics = false;
    for (int i = 0; i < objects && !physics; ++i)
        if (const CObject* object = Object_FindByIndex(i)) physics = object->usesPhysics;
    const bool keepPairs = physics || (Game_Header().featureFlags & kFeatureCollisionPairs) != 0;
    for (int i = 0; i < objects; ++i) {
        CObject* a = Object_FindByIndex(i);
        if (!a) continue;
        for (int j = 0; j < objects; ++j) {
            if (!a->HasEvent(kEventCollision, j)) continue;
            CObject* b = Object_FindByIndex(j);
            if (keepPairs) {
                const int low = i < j ? i : j;
                const int high = i < j ? j : i;
                bool known = false;
                for (const CollisionPair& pair : lists.pairs)
                    if (pair.a == low && pair.b == high) {
                        known = true;
                        break;
                    }
                if (known) continue;
            }
            a->flags |= kObjectFlagCollides;
            if (b) b->flags |= kObjectFlagCollides;
            if (keepPairs) lists.pairs.push_back(CollisionPair{i, j, a, b, 1});
        }
    }
}

void ObjectLists_Rebuild() {
    for (int type = 0; type < kObjectListTypes; ++type)
        ObjectLists_BuildType(type, kLastSubtype[type]);
    ObjectLists_BuildCollisionPairs();
    TheLists().anyJoystick = SumJoystickRows();
}

void ObjectLists_Free() {
    Lists& lists = TheLists();
    for (auto& rows : lists.rows)
        for (Row& row : rows)
            std::vector<int>().swap(row.items);
    std::vector<CollisionPair>().swap(lists.pairs);
    lists.anyJoystick = false;
}

int ObjectLists_Count(int type, int subtype) {
    return InTable(type, subtype) ? int(TheLists().rows[type][subtype].items.size()) : 0;
}

const int* ObjectLists_Items(int type, int subtype) {
    return InTable(type, subtype) ? TheLists().rows[type][subtype].items.data() : nullptr;
}

bool ObjectLists_AnyJoystickEvent() {
    return TheLists().anyJoystick;
}

int CollisionPairs_Count() {
    return int(TheLists().pairs.size());
}

const CollisionPair* CollisionPairs_Items() {
    return TheLists().pairs.data();
}
