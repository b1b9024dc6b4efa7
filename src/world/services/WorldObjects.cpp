/*
 * Answers questions about objects by reading their event map, the global object table and their
 * instance lists, and clears the tracked flag across that table.
 */
#include "world/services/WorldObjects.h"

#include "core/services/EventContext.h"
#include "core/services/Instance.h"

bool Object_HasCollisionEvent(const CObject* object, int otherObjectIndex) {
    return object && object->HasEvent(kEventCollision, otherObjectIndex);
}

// The node's next link is read after fn returns, so fn must not remove the object it is given from
// the table.
void Object_ForEach(void (*fn)(CObject* object, void* user), void* user) {
    Hash<CObject>& table = Object_Table();
    for (int bucket = 0; bucket < table.BucketCount(); ++bucket)
        for (HashNode<CObject>* node = table.First(bucket); node; node = node->next)
            if (node->value) fn(node->value, user);
}

void Object_ClearTrackedFlags() {
    Object_ForEach([](CObject* object, void*) { object->flags &= ~kObjectFlagTracked; }, nullptr);
}

int Object_InstanceCount(const CObject* object, int limit) {
    int count = 0;
    // A limit of 1 stops at the first node, a cheap test for any instance; 0 or less gives 0.
    for (CObjectInstanceNode* node = object ? object->instances : nullptr; node && count < limit;
         node = node->next)
        ++count;
    return count;
}
