/*
 * Creates, changes, destroys, finds and counts instances of the current room. The creation
 * functions check the object index, let the room make the instance, then share one finishing step
 * that links an owner and runs the creation events. The position commands walk the active list and
 * hand each instance that contains the point to the change or destroy command. Destroying runs the
 * events, flags the instance and marks the room's lists dirty, without unlinking or freeing
 * anything here. Counting has to reconcile an object's instance list with the pending change and
 * activation lists.
 */
#include "world/instance/InstanceCommands.h"

#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceActivation.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/room/RoomRun.h"
#include "world/services/Layers.h"

#include <cfloat>
#include <unordered_set>

namespace {

// Steps shared by every creation once the room made the instance.
CInstance* FinishCreation(CInstance* instance, KXObjectBase* owner) {
    // A null from the room passes straight through, so callers may hand over the result of a
    // failed creation without testing it.
    if (!instance) return nullptr;
    // The owner is linked before the events run, so creation code already finds owningSequence
    // set. The write barrier follows the store because the collector must learn of the new
    // reference from instance to owner.
    if (owner) {
        instance->instanceFlags |= int(kInstanceFlagBySequence | kInstanceFlagInSequence);
        instance->owningSequence = owner;
        GC_WriteBarrier(instance, owner);
    }
    // Pre-create runs before create, and the created flag is set after both, so code running
    // inside those events still sees the instance without the flag being set here.
    PerformEventCatch(instance, instance, kEventPreCreate, 0);
    PerformEventCatch(instance, instance, kEventCreate, 0);
    instance->instanceFlags |= int(kInstanceFlagCreated);
    return instance;
}

// True means the caller must give up; the error has then been reported already.
bool ObjectMissing(int objectIndex) {
    if (Object_Exists(objectIndex)) return false;
    Error_Report("Creating instance for non-existing object: %d", objectIndex);
    return true;
}

// Shared search behind nearest and furthest. It compares squared distances, which order the same
// way as real ones and need no root: offsets 3 and 4 give 25. The start value must lose to the
// first acceptable distance, and better must be strict so that the first instance met wins a tie.
template <class Better> CInstance* Extreme(float x, float y, int target, float start, Better better) {
    RoomModel* room = Room_Current();
    if (!room) return nullptr;
    // An instance id names one instance: it is the nearest and the furthest
    // of itself, as it is of its object when it is that object's only one.
    if (target >= kInstanceFirstId) {
        CInstance* named = Instance_FindById(target);
        return named && Instance_IsLive(named) ? named : nullptr;
    }
    CInstance* best = nullptr;
    float measure = start;
    auto consider = [&](CInstance* i) {
        if (!Instance_IsLive(i)) return;
        const float dy = i->y - y, dx = i->x - x;
        const float d = dy * dy + dx * dx;
        if (better(d, measure)) {
            measure = d;
            best = i;
        }
    };
    // The walk over everything follows the active list, so an instance that has been moved off it
    // is not considered. An unknown object index leaves best null.
    if (target == -3) {
        for (CInstance* i = room->activeFirst; i; i = i->nextActive)
            consider(i);
    } else if (CObject* object = target >= 0 ? Object_FindByIndex(target) : nullptr) {
        for (CObjectInstanceNode* node = object->instances; node && node->instance; node = node->next)
            consider(node->instance);
    }
    return best;
}

// The running room's active instances, not destroyed, that contain the
// point by the precise test.
template <class Act> void EachActiveAtPoint(float x, float y, Act act) {
    // The successor is read before act runs, and destroyed instances are passed over before the
    // point test, so one flagged by an earlier event in the same walk is not acted on.
    RoomModel* room = Room_Current();
    if (!room) return;
    for (CInstance* i = room->activeFirst; i;) {
        CInstance* next = i->nextActive; // events may take i out
        if (!(i->instanceFlags & kInstanceFlagDestroyed) && Instance_CollisionPoint(i, x, y, true)) act(i);
        i = next;
    }
}

} // namespace

// The room and the object are checked before the room is asked for anything, so a missing object
// makes no instance and runs no events.
CInstance* Instance_CreateDepth(int objectIndex, float x, float y, int depth, KXObjectBase* owner) {
    RoomModel* room = Room_Current();
    if (!room || ObjectMissing(objectIndex)) return nullptr;
    return FinishCreation(Room_CreateInstance(room, x, y, depth, objectIndex), owner);
}

CInstance* Instance_CreateLayer(int objectIndex, float x, float y, int layerId, KXObjectBase* owner) {
    RoomModel* room = Room_Current();
    if (!room || ObjectMissing(objectIndex)) return nullptr;
    CInstance* instance = Room_CreateInstanceOnLayer(room, x, y, layerId, objectIndex);
    if (!instance) {
        // The game's own console, where show_debug_message writes; no line end.
        g_DebugConsole->Output("Specified layer does not exist");
        return nullptr;
    }
    return FinishCreation(instance, owner);
}

CInstance* Instance_CreateDepthOwned(int objectIndex, float x, float y, int depth, KXObjectBase* owner) {
    return Instance_CreateDepth(objectIndex, x, y, depth, owner);
}

CInstance* Instance_CreateLayerOwned(int objectIndex, float x, float y, int layerId, KXObjectBase* owner) {
    return Instance_CreateLayer(objectIndex, x, y, layerId, owner);
}

CInstance* Instance_CreateLayerNamed(int objectIndex, float x, float y, const char* layerName,
                                     KXObjectBase* owner) {
    RoomModel* room = Room_Current();
    if (!room || ObjectMissing(objectIndex)) return nullptr;
    // A null name becomes an empty one, because it goes both to the lookup and to the error's %s.
    // A negative layer id skips creation and ends in the same error as a failed creation.
    const char* name = layerName ? layerName : "";
    const int layerId = Layer_FindIdByName(room, name);
    CInstance* instance =
        layerId < 0 ? nullptr : Room_CreateInstanceOnLayer(room, x, y, layerId, objectIndex);
    if (!instance) {
        Error_Report("instance_create_layer :: specified layer \"%s\" does not exist", name);
        return nullptr;
    }
    return FinishCreation(instance, owner);
}

// Changing to the object the instance already has does nothing, events included. Otherwise destroy
// and clean-up run while it is still the old object, and pre-create and create after the switch;
// that order must stay, or the events would run for the wrong object.
void Instance_Change(KXObjectBase* self, int objectIndex, bool perform) {
    if (!Object_Exists(objectIndex)) {
        Error_Report("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    CInstance* instance = Instance_FromObject(self);
    if (instance && instance->objectIndex == objectIndex) return;
    if (!instance) {
        Error_Report("not an instance");
        return;
    }
    // An instance already being destroyed gets its destroy and clean-up events from
    // Instance_Destroy; running them here too would repeat them.
    if (perform && !(instance->instanceFlags & int(kInstanceFlagDestroying))) {
        PerformEventCatch(instance, instance, kEventDestroy, 0);
        PerformEventCatch(instance, instance, kEventCleanUp, 0);
    }
    Instance_ChangeObject(instance, objectIndex);
    if (perform) {
        PerformEventCatch(instance, instance, kEventPreCreate, 0);
        PerformEventCatch(instance, instance, kEventCreate, 0);
    }
}

void Instance_PositionChange(float x, float y, int objectIndex, bool perform) {
    // Checked once before the walk, so a missing object gives one error instead of one for each
    // instance at the point.
    if (!Object_Exists(objectIndex)) {
        Error_Report("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    EachActiveAtPoint(x, y, [&](CInstance* i) { Instance_Change(i, objectIndex, perform); });
}

void Instance_Destroy(KXObjectBase* object) {
    CInstance* instance = Instance_FromObject(object);
    if (!instance) {
        Error_Report("not an instance");
        return;
    }
    // The destroying flag is set before the events, so a destroy call made from inside them
    // returns here instead of recursing.
    if (instance->instanceFlags & int(kInstanceFlagDestroying)) return;
    instance->instanceFlags |= int(kInstanceFlagDestroying);
    PerformEventCatch(instance, instance, kEventDestroy, 0);
    PerformEventCatch(instance, instance, kEventCleanUp, 0);
    // Set after both events, so during them the instance does not yet carry the destroyed flag
    // from this call. The count and the dirty marks then record that an instance awaits removal.
    instance->instanceFlags |= kInstanceFlagDestroyed;
    ++Room_PendingDestroyCount();
    // The deactivated flag is read after the events, which may have changed it, and selects which
    // list and cache are marked.
    if (instance->instanceFlags & kInstanceFlagDeactivated) {
        Room_InactiveListDirty() = true;
        Instance_DeactivatedCacheStale() = true;
    } else {
        Room_ActiveListDirty() = true;
        Instance_ActiveCacheStale() = true;
    }
}

void Instance_PositionDestroy(float x, float y) {
    EachActiveAtPoint(x, y, Instance_Destroy);
}

CInstance* Instance_Nearest(float x, float y, int target) {
    // The comparison is strict, so a distance has to be below FLT_MAX to be chosen.
    return Extreme(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Instance_Furthest(float x, float y, int target) {
    // A squared distance is at least 0, so starting at -1 lets an instance exactly on the point be
    // chosen.
    return Extreme(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

int Instance_Number(int target) {
    RoomModel* room = Room_Current();
    if (!room) return 0;
    if (target == -3) {
        int n = 0;
        for (CInstance* i = room->activeFirst; i; i = i->nextActive)
            n += Instance_IsLive(i) ? 1 : 0;
        return n;
    }
    if (target >= kInstanceFirstId) return Instance_IsLive(Instance_FindById(target)) ? 1 : 0;
    CObject* object = Object_Exists(target) ? Object_FindByIndex(target) : nullptr;
    if (!object) return 0;
    List<CInstance>& changes = Run_PendingChangeList();
    List<CInstance>& activations = Run_PendingActivationList();
    // An instance stands once in the count whatever lists it is on: a
    // pending activation already in the object lists or the change list is
    // counted there.
    std::unordered_set<CInstance*> waiting;
    for (int k = 0; k < activations.Count(); ++k) {
        CInstance* i = activations.Get(k);
        // Instances on the change list are left out here since the last loop counts them.
        if (i && i->objectIndex == target && Instance_IsLive(i) && changes.IndexOf(i) < 0) waiting.insert(i);
    }
    int n = 0;
    constexpr int kNotCounted =
        kInstanceFlagDestroyed | kInstanceFlagDeactivated | int(kInstanceFlagObjectChangePending);
    // Each listed instance leaves the waiting set even when its flags keep it out of the count.
    // With two plain instances in this list, one on the change list and one waiting for activation
    // alone, the answer is 2 + 1 + 1 = 4.
    for (CObjectInstanceNode* node = object->instances; node; node = node->next) {
        CInstance* i = node->instance;
        if (!i) continue;
        if (!waiting.empty()) waiting.erase(i);
        if (!(i->instanceFlags & kNotCounted)) ++n;
    }
    // An instance whose object change is pending was skipped above and is counted here, under the
    // objectIndex it now has.
    for (int k = 0; k < changes.Count(); ++k) {
        CInstance* i = changes.Get(k);
        if (i && i->objectIndex == target && Instance_IsLive(i)) ++n;
    }
    return n + int(waiting.size());
}
