#include "core/code/WithStatement.h"

#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueConversion.h"

namespace {

void AppendLive(CInstance* instance) {
    if (instance && Instance_IsLive(instance)) With_ListAppend(instance);
}

// Every live instance on a pending list whose object index is exactly index.
void CollectPending(const List<CInstance>& list, int objectIndex) {
    for (int i = 0; i < list.Count(); ++i) {
        CInstance* instance = list[i];
        if (instance && instance->objectIndex == objectIndex) AppendLive(instance);
    }
}

CInstance** NewArray(int entries) {
    return static_cast<CInstance**>(
        MemoryManager::Alloc(sizeof(CInstance*) * size_t(entries), __FILE__, __LINE__, true));
}

// The number a target value stands for; false when its kind is none of the
// accepted ones. An object value is marked apart: a number that happens to
// equal the object-value code must not have its payload read as an object.
bool TargetNumber(const RValue* target, int* number, bool* isObject) {
    *isObject = false;
    switch (target->Kind()) {
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        *number = RValue_ToInt32(target);
        return true;
    case RValueKind::Object:
        *number = kWithTargetObjectValue;
        *isObject = true;
        return true;
    default:
        return false;
    }
}

// The room's live instances: all but the last into the array, the last
// visited first. Returns the count.
int BeginAll(WithState* state, KXObjectBase** self) {
    CRoom* room = Run_CurrentRoom();
    int count = 0;
    for (CInstance* i = room ? room->activeFirst : nullptr; i; i = i->nextActive)
        if (Instance_IsLive(i)) ++count;
    if (count == 0) return 0;
    CInstance** array = NewArray(count);
    if (!array) {
        Error_Report("Out of memory starting a with statement over %d instances", count);
        return 0;
    }
    // Entry 0 stays the null entry.
    int filled = 1;
    CInstance* last = nullptr;
    for (CInstance* i = room->activeFirst; i; i = i->nextActive) {
        if (!Instance_IsLive(i)) continue;
        if (last) array[filled++] = last;
        last = i;
    }
    state->instances = array;
    state->cursor = array + filled;
    *self = last;
    return count;
}

int BeginObject(WithState* state, KXObjectBase** self, int objectIndex) {
    const int count = With_CollectCandidates(objectIndex);
    if (count == 0) return 0;
    CInstance** array = NewArray(count);
    if (!array) {
        With_ClearList();
        Error_Report("Out of memory starting a with statement over %d instances", count);
        return 0;
    }
    CInstance** end = With_ListDrain(array + 1, count - 1);
    *self = With_List().first;
    With_ClearList();
    state->instances = array;
    state->cursor = end;
    return count;
}

} // namespace

void With_ClearList() {
    while (CInstance* first = With_List().first)
        With_ListRemove(first);
}

int With_CollectCandidates(int objectIndex) {
    CObject* object = Object_FindByIndex(objectIndex);
    if (!object) return 0;
    With_ClearList();
    // The object's list holds its children's instances too; it ends at its
    // end or at a node without instance.
    for (CObjectInstanceNode* node = object->instances; node && node->instance; node = node->next)
        AppendLive(node->instance);
    CollectPending(Run_PendingChangeList(), objectIndex);
    CollectPending(Run_PendingActivationList(), objectIndex);
    return With_ListCount();
}

int With_Begin(WithState* state, KXObjectBase** self, KXObjectBase** other, RValue* target) {
    state->savedSelf = *self;
    state->savedOther = *other;
    state->instances = nullptr;
    state->cursor = nullptr;

    int t = 0;
    bool isObject = false;
    if (!TargetNumber(target, &t, &isObject)) {
        Error_Report("invalid with reference");
        // Only reached under error suppression. The payload of such a value is
        // no object, so the body is skipped rather than run on it.
        return 0;
    }
    if (t >= kInstanceFirstId) {
        CInstance* instance = Instance_FindById(t);
        if (!instance || !Instance_IsLive(instance)) return 0;
        *self = instance;
        *other = state->savedSelf;
        return 1;
    }
    if (t >= 0) {
        const int count = BeginObject(state, self, t);
        if (count > 0) *other = state->savedSelf;
        return count;
    }
    if (isObject) {
        if (!target->obj) return 0; // an object value holding nothing
        *self = target->obj;
        *other = state->savedSelf;
        return 1;
    }
    switch (t) {
    case kWithTargetSelf:
    case -6:
        *other = state->savedSelf;
        return 1;
    case kWithTargetOther:
        *self = state->savedOther;
        *other = state->savedSelf;
        return 1;
    case kWithTargetAll: {
        const int count = BeginAll(state, self);
        if (count > 0) *other = state->savedSelf;
        return count;
    }
    case kWithTargetNoone:
    case kWithTargetGlobal:
    case -7:
        return -1;
    default: // -8, -9 as a number, and below
        return 0;
    }
}

bool With_Next(WithState* state, KXObjectBase** self, KXObjectBase** /*other*/) {
    if (!state->instances) return false;
    while (state->cursor > state->instances) {
        CInstance* instance = *--state->cursor;
        if (!instance) return false;
        // Destroyed by the body of an earlier pass.
        if (instance->instanceFlags & kInstanceFlagDestroyed) continue;
        *self = instance;
        return true;
    }
    return false;
}

void With_End(WithState* state, KXObjectBase** self, KXObjectBase** other) {
    MemoryManager::Free(state->instances);
    state->instances = nullptr;
    state->cursor = nullptr;
    *self = state->savedSelf;
    *other = state->savedOther;
}
