#include "world/instance/InstanceTargets.h"

#include "core/gc/GarbageCollector.h"
#include "world/instance/InstanceModel.h"

namespace {

InactiveListProvider s_inactiveList = nullptr;

CInstance* InactiveHead() {
    return s_inactiveList ? s_inactiveList() : nullptr;
}

// Whether the object's list (with descendants) holds the instance.
bool InObjectList(const CObject* object, const CInstance* instance) {
    for (const CObjectInstanceNode* node = object ? object->instances : nullptr; node; node = node->next)
        if (node->instance == instance) return true;
    return false;
}

// Phase 1: the first entry of exactly the target index from index on. One
// still listed under its old object was given by the object's list already
// when that object is the target or a descendant (changed into an ancestor,
// or back into its own object in the same step).
CInstance* ScanPending(WithTargetState* state, const List<CInstance>& list) {
    for (; state->index < list.Count(); ++state->index) {
        CInstance* instance = list.Get(state->index);
        if (instance && instance->objectIndex == state->target && !InObjectList(state->object, instance))
            return instance;
    }
    return nullptr;
}

bool MatchesObject(const CInstance* instance, int target) {
    if (instance->objectIndex == target) return true;
    return instance->object && instance->object->InheritsFrom(target);
}

// A pending activation that the object list or the change list gave
// already is not given again: an instance is seen once. Instances on the
// room's inactive list have left the object lists.
bool SeenBefore(const WithTargetState* state, const CInstance* instance) {
    // One the walk would leave out anyway needs no search.
    if ((instance->instanceFlags & kInstanceFlagDeactivated) && !state->includeDeactivated) return true;
    if (Run_PendingChangeList().IndexOf(instance) >= 0) return true;
    if (instance->instanceFlags & int(kInstanceFlagInactiveList)) return false;
    return InObjectList(state->object, instance);
}

CInstance* ScanActivations(WithTargetState* state) {
    const List<CInstance>& list = Run_PendingActivationList();
    for (; state->index < list.Count(); ++state->index) {
        CInstance* instance = list.Get(state->index);
        if (instance && instance->objectIndex == state->target && !SeenBefore(state, instance))
            return instance;
    }
    return nullptr;
}

} // namespace

void WithTargets_Start(WithTargetState* state, int target, KXObjectBase* self, KXObjectBase* other,
                       bool includeDeactivated) {
    *state = WithTargetState{};
    state->target = target;
    state->includeDeactivated = includeDeactivated;
    if (target == -1) {
        state->single = self;
    } else if (target == -2) {
        state->single = other;
    } else if (target == -5) {
        state->single = GC_GlobalObject();
    } else if (target > 99999) {
        state->single = Instance_FindById(target);
    } else if (target == -3) {
        if (CRoom* room = Run_CurrentRoom()) {
            state->roomCursor = room->activeFirst;
            state->phase = -2;
        }
    } else if (target >= 0) {
        // Negative values other than the keywords name no object.
        state->phase = 0;
        state->object = Object_FindByIndex(target);
        if (state->object) state->node = state->object->instances;
        if (!state->node || !state->node->instance) state->phase = 1;
    }
}

KXObjectBase* WithTargets_Current(WithTargetState* state) {
    switch (state->phase) {
    case -2:
        return state->roomCursor;
    case -1:
        return state->single;
    case 0:
        return state->node ? state->node->instance : nullptr;
    case 1:
        if (CInstance* found = ScanPending(state, Run_PendingChangeList())) return found;
        state->index = 0;
        state->phase = 2;
        [[fallthrough]];
    case 2:
        if (CInstance* found = ScanActivations(state)) return found;
        state->index = 0;
        state->phase = 3;
        if (!state->includeDeactivated || !Run_CurrentRoom()) return nullptr;
        state->inactiveCursor = InactiveHead();
        [[fallthrough]];
    case 3:
        while (state->inactiveCursor && !MatchesObject(state->inactiveCursor, state->target))
            state->inactiveCursor = state->inactiveCursor->nextActive;
        return state->inactiveCursor;
    default:
        return nullptr;
    }
}

void WithTargets_Next(WithTargetState* state) {
    switch (state->phase) {
    case -2:
        if (state->roomCursor) state->roomCursor = state->roomCursor->nextActive;
        break;
    case -1:
        state->single = nullptr;
        break;
    case 0:
        if (state->node) state->node = state->node->next;
        if (!state->node || !state->node->instance) {
            state->phase = 1;
            state->index = 0;
        }
        break;
    case 1:
    case 2: {
        const List<CInstance>& list =
            state->phase == 1 ? Run_PendingChangeList() : Run_PendingActivationList();
        if (state->index < list.Count()) {
            ++state->index;
        } else {
            ++state->phase;
            state->index = 0;
        }
        break;
    }
    case 3:
        if (state->inactiveCursor) state->inactiveCursor = state->inactiveCursor->nextActive;
        break;
    default:
        break;
    }
}

void WithTargets_Install() {
    static const WithTargetSource source = {WithTargets_Start, WithTargets_Current, WithTargets_Next};
    WithIterator_SetTargetSource(&source);
}

void WithTargets_Uninstall() {
    WithIterator_SetTargetSource(nullptr);
}

void WithTargets_SetInactiveListProvider(InactiveListProvider provider) {
    s_inactiveList = provider;
}

CInstance* WithTargets_InactiveList() {
    return InactiveHead();
}
