/*
 * Switches instances of the current room between active and deactivated, one by one, by target, by
 * region or all at once, and also destroys and looks up instances by target. A change sets the
 * instance's flag at once and puts it on the pending activation list, while its place in the
 * room's lists can lag behind. The walks therefore test flags and, while changes are pending,
 * visit both the active and the inactive list. Two cached lists with stale flags spare repeated
 * walks; the bulk calls on all instances or on an object force a rebuild first.
 */
#include "world/instance/InstanceActivation.h"

#include "assets/sprite/SpriteRegistry.h"
#include "core/code/WithIterator.h"
#include "core/services/EventContext.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceTargets.h"
#include "world/room/RoomRun.h"

#include <unordered_set>
#include <vector>

namespace {

List<CInstance> s_active;
List<CInstance> s_deactivated;
bool s_activeStale = true;
bool s_deactivatedStale = true;
// Shared by SetRegion and the two region tests, so it must be set before the walk that uses them
// begins.
ActivationRegion s_region;

bool Destroyed(const CInstance* i) {
    return (i->instanceFlags & kInstanceFlagDestroyed) != 0;
}

bool Deactivated(const CInstance* i) {
    return (i->instanceFlags & kInstanceFlagDeactivated) != 0;
}

// Appends to the pending activation list, each instance once, without a
// quadratic scan when many are listed in one call.
class ChangeAppender {
public:
    // Copying the list costs one pass, so a bulk call builds one appender and keeps it. Entries
    // added by other means while it lives are unknown to it and could be listed twice.
    ChangeAppender() {
        List<CInstance>& list = Run_PendingActivationList();
        for (int k = 0; k < list.Count(); ++k)
            m_listed.insert(list.Get(k));
    }
    void Change(CInstance* instance, bool deactivated) {
        // Only the listing is skipped for a known instance; the flag is set each time, so the last
        // change wins.
        if (m_listed.insert(instance).second) Run_PendingActivationList().Add(instance);
        Instance_SetDeactivated(instance, deactivated);
    }

private:
    std::unordered_set<CInstance*> m_listed;
};

bool Outside(const ActivationRegion& r, CInstance* i) {
    // The box is refreshed first so that the test does not use a position from before a move. The
    // comparisons are strict: a box starting at 100 still touches a region ending at 100, and
    // partial overlap counts as not outside.
    Instance_RefreshBoundingBox(i);
    return r.bottom < float(i->bboxTop) || r.top > float(i->bboxBottom) || r.right < float(i->bboxLeft) ||
           r.left > float(i->bboxRight);
}

void SetRegion(float left, float top, float width, float height, bool inside) {
    s_region = ActivationRegion{left, top, left + width, top + height, inside};
}

// Whether a region call changes the instance.
bool DeactivatesInRegion(CInstance* instance) {
    // With inside true, an instance that is not outside gives false != true and is chosen; with
    // inside false, only those fully outside are. The live test comes first and spares the others
    // a box refresh.
    return Instance_IsLive(instance) && Outside(s_region, instance) != s_region.inside;
}

bool ActivatesInRegion(CInstance* instance) {
    const ActivationRegion& r = s_region;
    bool outside;
    // Without a sprite or mask there is no box to test, so the instance's x and y stand in for it.
    // A point on the border counts as within the region.
    if (Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex))
        outside = Outside(r, instance);
    else
        outside =
            r.left > instance->x || instance->x > r.right || r.top > instance->y || instance->y > r.bottom;
    return outside != r.inside && !Destroyed(instance) && Deactivated(instance);
}

// A room list from first through nextActive; the next is taken before the
// visit, which may change the instance.
template <class Visit> void EachInList(CInstance* first, Visit visit) {
    for (CInstance* i = first; i;) {
        CInstance* next = i->nextActive;
        visit(i);
        i = next;
    }
}

// The active cache's walk handed to a visit: the cache is left empty and
// stale.
template <class Visit> void VisitActive(Visit visit) {
    // A visit may change the very flags the cache was built from, so its content is dropped before
    // the walk, not after.
    s_active.Clear();
    s_activeStale = true;
    RoomModel* room = Room_Current();
    if (!room) return;
    auto take = [&](CInstance* i) {
        if (Instance_IsLive(i)) visit(i);
    };
    EachInList(room->activeFirst, take);
    // Instances reactivated during the phase still stand on the inactive list.
    if (Run_PendingActivationList().Count() > 0) EachInList(WithTargets_InactiveList(), take);
}

// The deactivated cache rebuilt, each instance also handed to the visit.
template <class Visit> List<CInstance>& RebuildDeactivated(Visit visit) {
    s_deactivated.Clear();
    s_deactivatedStale = false;
    RoomModel* room = Room_Current();
    if (!room) return s_deactivated;
    auto take = [&](CInstance* i) {
        if (!Deactivated(i) || Destroyed(i)) return;
        visit(i);
        s_deactivated.Add(i);
    };
    // Instances deactivated during the phase still stand on the active list.
    if (Run_PendingActivationList().Count() > 0) EachInList(room->activeFirst, take);
    EachInList(WithTargets_InactiveList(), take);
    return s_deactivated;
}

} // namespace

bool& Instance_ActiveCacheStale() {
    return s_activeStale;
}

bool& Instance_DeactivatedCacheStale() {
    return s_deactivatedStale;
}

void Instance_MarkActivationCachesStale() {
    s_activeStale = true;
    s_deactivatedStale = true;
}

// With a visit the instances go to the callback only and the returned list is empty; without one
// the cache is returned, rebuilt if stale.
List<CInstance>& Instance_GetActiveInstances(InstanceVisit visit) {
    if (visit) {
        VisitActive(visit);
        return s_active;
    }
    if (!s_activeStale) return s_active;
    VisitActive([](CInstance* i) { s_active.Add(i); });
    // Has to follow the walk, because VisitActive marks the cache stale.
    s_activeStale = false;
    return s_active;
}

// A visit forces a rebuild even when the cache is current. Unlike the active version, it fills the
// cache as well.
List<CInstance>& Instance_GetDeactivatedInstances(InstanceVisit visit) {
    if (!s_deactivatedStale && !visit) return s_deactivated;
    return RebuildDeactivated([visit](CInstance* i) {
        if (visit) visit(i);
    });
}

void Instance_ChangeActivation(CInstance* instance, bool deactivated) {
    // AddUnique keeps the list free of duplicates; loops over many instances use ChangeAppender
    // instead, which does not search the list for each one.
    Run_PendingActivationList().AddUnique(instance);
    Instance_SetDeactivated(instance, deactivated);
}

void Instance_DeactivateAll(KXObjectBase* selfObject, bool notme) {
    // The room as it is at the call: instances made since the last rebuild
    // count too.
    s_activeStale = true;
    List<CInstance>& cache = Instance_GetActiveInstances(nullptr);
    ChangeAppender changes;
    for (int k = 0; k < cache.Count(); ++k) {
        CInstance* i = cache.Get(k);
        if (Instance_IsLive(i)) changes.Change(i, true);
    }
    // Self is deactivated along with the rest and then switched back. The second Change only
    // resets the flag, so self stands on the pending list once.
    CInstance* self = Instance_FromObject(selfObject);
    if (self && notme && !Destroyed(self)) changes.Change(self, false);
}

void Instance_DeactivateObject(KXObjectBase* self, KXObjectBase* other, int target) {
    // Flags change only after the iterator has finished, so the walk does not depend on instances
    // it has already passed.
    std::vector<CInstance*> collected;
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next()) {
        CInstance* i = Instance_FromObject(it.Current());
        if (!Instance_IsLive(i)) continue;
        collected.push_back(i);
    }
    ChangeAppender changes;
    for (CInstance* i : collected)
        changes.Change(i, true);
}

void Instance_DeactivateRegion(KXObjectBase* selfObject, float left, float top, float width, float height,
                               bool inside, bool notme) {
    SetRegion(left, top, width, height, inside);
    // One appender for the whole walk: a region may change thousands of
    // instances, each listed once without a scan of the list per instance.
    ChangeAppender changes;
    VisitActive([&](CInstance* i) {
        if (DeactivatesInRegion(i)) changes.Change(i, true);
    });
    CInstance* self = Instance_FromObject(selfObject);
    // Self is restored after the walk, and only if it is deactivated, so an untouched self is not
    // listed for nothing.
    if (self && notme && !Destroyed(self) && Deactivated(self)) Instance_ChangeActivation(self, false);
}

void Instance_ActivateAll() {
    s_deactivatedStale = true;
    List<CInstance>& cache = Instance_GetDeactivatedInstances(nullptr);
    ChangeAppender changes;
    for (int k = 0; k < cache.Count(); ++k) {
        CInstance* i = cache.Get(k);
        if (Deactivated(i) && !Destroyed(i)) changes.Change(i, false);
    }
}

void Instance_ActivateByTarget(KXObjectBase* self, KXObjectBase* other, int target) {
    // Self and other are switched on without asking whether they were deactivated, so an active
    // one is listed too. An id, by contrast, is listed only if its instance is deactivated.
    if (target == -1 || target == -2) {
        CInstance* i = Instance_FromObject(target == -1 ? self : other);
        if (i && !Destroyed(i)) Instance_ChangeActivation(i, false);
        return;
    }
    if (target == -3) {
        Instance_ActivateAll();
        return;
    }
    if (target >= kInstanceFirstId) {
        CInstance* i = Instance_FindById(target);
        if (i && !Destroyed(i) && Deactivated(i)) Instance_ChangeActivation(i, false);
        return;
    }
    // What remains is an object index; other negative targets do nothing.
    if (target < 0) return;
    s_deactivatedStale = true;
    List<CInstance>& cache = Instance_GetDeactivatedInstances(nullptr);
    ChangeAppender changes;
    for (int k = 0; k < cache.Count(); ++k) {
        CInstance* i = cache.Get(k);
        if (!Deactivated(i) || Destroyed(i)) continue;
        // Instances of objects that inherit from the target count as well.
        if (i->objectIndex == target || (i->object && i->object->InheritsFrom(target)))
            changes.Change(i, false);
    }
}

void Instance_ActivateRegion(float left, float top, float width, float height, bool inside) {
    SetRegion(left, top, width, height, inside);
    ChangeAppender changes;
    // Works during the rebuild itself, so the region call needs no second pass. Change touches the
    // flag and the pending list, not the cache being filled.
    RebuildDeactivated([&](CInstance* i) {
        if (ActivatesInRegion(i)) changes.Change(i, false);
    });
}

void Instance_DestroyByTarget(KXObjectBase* self, KXObjectBase* other, int target, bool execute) {
    // Collected first: the events may create and destroy instances.
    std::vector<CInstance*> targets;
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next())
        if (CInstance* i = Instance_FromObject(it.Current()); Instance_IsLive(i)) targets.push_back(i);
    for (CInstance* i : targets) {
        // Tested again because the events of an earlier target may have destroyed or deactivated
        // this one. The collected pointers are read here, so no instance may be freed before the
        // loop ends.
        if (!Instance_IsLive(i)) continue;
        if (execute) {
            Instance_Destroy(i);
            continue;
        }
        // Without execute only the clean-up event runs, and the instance is then marked destroyed
        // by hand.
        PerformEventCatch(i, i, kEventCleanUp, 0);
        if (Destroyed(i)) continue; // its clean-up destroyed it
        // Marked as being destroyed too, so a later destroy runs no events.
        i->instanceFlags |= kInstanceFlagDestroyed | int(kInstanceFlagDestroying);
        // The instance is not unlinked here; it stays on its list with the flag set, and the count
        // and dirty flag record that for the room.
        ++Room_PendingDestroyCount();
        Room_ActiveListDirty() = true;
        s_activeStale = true;
    }
}

bool Instance_ExistsByTarget(KXObjectBase* self, KXObjectBase* other, int target) {
    // Stops at the first live instance; destroyed ones that the iterator still yields do not
    // count.
    for (CWithIterator it(target, self, other, false); it.Current(); it.Next())
        if (Instance_IsLive(Instance_FromObject(it.Current()))) return true;
    return false;
}
