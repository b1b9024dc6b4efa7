// The stamp counter and the rows found from the object table, until the
// per-event object lists keep them.
#include "world/step/ListedWalk_StandIn.h"

#include "world/objects/Objects.h"
#include "world/services/CollisionEvents.h"

namespace {
uint64_t s_passStamp = 0;
}

uint64_t EventPass_TakeStamp() {
    // Answers the value before adding: from 5, the pass gets 5 and the counter becomes 6, so an
    // instance stamped 6 is newer and ObjectLists_Walk skips it.
    return s_passStamp++;
}

void EventPass_SetCounter(uint64_t value) {
    s_passStamp = value;
}

uint64_t EventPass_CurrentStamp() {
    return s_passStamp;
}

// Replaces what out held. Counting upwards keeps the row ascending, and indexes without an object
// are passed over.
void ObjectLists_Row(int type, int subtype, std::vector<int>& out) {
    out.clear();
    const int count = Object_Count();
    for (int index = 0; index < count; ++index) {
        const CObject* object = Object_FindByIndex(index);
        if (object && object->HasEvent(type, subtype)) out.push_back(index);
    }
}

// Uses the same test as ObjectLists_Row, so it equals that row's size without filling a vector.
int ObjectLists_RowCount(int type, int subtype) {
    int count = 0;
    const int objects = Object_Count();
    for (int index = 0; index < objects; ++index) {
        const CObject* object = Object_FindByIndex(index);
        if (object && object->HasEvent(type, subtype)) ++count;
    }
    return count;
}
