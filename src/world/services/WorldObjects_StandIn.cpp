// Stand-in for the object properties and event maps: a side table keyed by
// object index.
#include "world/services/WorldObjects.h"

#include "core/services/Instance.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// Built at the first call, so it exists even when another file's static initialiser asks for it.
std::map<int, ObjectProperties>& Table() {
    static std::map<int, ObjectProperties> table;
    return table;
}

// Pairs are ordered, own index first: (3, 5) does not imply (5, 3).
std::set<std::pair<int, int>>& Events() {
    static std::set<std::pair<int, int>> events;
    return events;
}

} // namespace

ObjectProperties* Object_GetProperties(const CObject* object) {
    if (!object) return nullptr;
    auto it = Table().find(object->index);
    // Asking creates a default entry, which also makes the object visible to Object_ForEach. Map
    // entries do not move, so the pointer holds until Object_ClearProperties.
    if (it == Table().end()) it = Table().emplace(object->index, ObjectProperties{}).first;
    return &it->second;
}

bool Object_HasCollisionEvent(const CObject* object, int otherObjectIndex) {
    // Matches the object's own index only; parents are not consulted.
    return object && Events().count({object->index, otherObjectIndex}) != 0;
}

void Object_MarkTracked(CObject* object) {
    if (!object) return;
    Object_GetProperties(object)->flags |= kObjectFlagTracked;
    // Descendants: every object whose parent chain reaches this one.
    for (auto& [index, properties] : Table()) {
        CObject* walk = Object_FindByIndex(index);
        // The guard ends the walk after 1000 steps if parents form a loop.
        for (int guard = 0; walk && guard < 1000; ++guard) {
            if (walk == object) {
                properties.flags |= kObjectFlagTracked;
                break;
            }
            // A negative parent or the object itself as parent marks a root. Marking 2 with the
            // chain 7, 4, 2 flags entry 7 on the third turn.
            if (walk->parentIndex < 0 || walk->parentIndex == walk->index) break;
            walk = Object_FindByIndex(walk->parentIndex);
        }
    }
}

// Indexes are gathered first, so fn may add or clear entries during the walk; added ones are not
// visited, and indexes without an object are skipped.
void Object_ForEach(void (*fn)(CObject* object, void* user), void* user) {
    std::vector<int> indexes;
    for (auto& entry : Table())
        indexes.push_back(entry.first);
    for (int index : indexes)
        if (CObject* object = Object_FindByIndex(index)) fn(object, user);
}

void Object_ClearTrackedFlags() {
    for (auto& entry : Table())
        entry.second.flags &= ~kObjectFlagTracked;
}

int Object_InstanceCount(const CObject* object) {
    int count = 0;
    for (CObjectInstanceNode* node = object ? object->instances : nullptr; node; node = node->next)
        ++count;
    return count;
}

void Object_SetProperties(int objectIndex, const ObjectProperties& properties) {
    // Replaces the flags too, so call it before Object_AddCollisionEvent or the collides flag set
    // there is lost.
    Table()[objectIndex] = properties;
}

void Object_AddCollisionEvent(int objectIndex, int otherObjectIndex) {
    Events().insert({objectIndex, otherObjectIndex});
    // The event is stored one way, but both objects get the flag; missing entries are created.
    Table()[objectIndex].flags |= kObjectFlagCollides;
    Table()[otherObjectIndex].flags |= kObjectFlagCollides;
}

void Object_ClearProperties() {
    Table().clear();
    Events().clear();
}
