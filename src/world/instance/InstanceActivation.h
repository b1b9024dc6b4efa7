#pragma once
// Deactivating and reactivating instances, and destroying or finding them by
// target. Activation changes only flag the instances and list them on the
// pending activation list; the room moves them between its active and
// inactive lists after the step phase. The list holds an instance at most
// once.

#include "core/base/List.h"
#include "core/services/Instance.h"

// Caches of the room's live instances and of its deactivated ones, rebuilt
// when stale.
bool& Instance_ActiveCacheStale();
bool& Instance_DeactivatedCacheStale();
// Both stale (an instance's deactivated flag changed, the room ended).
void Instance_MarkActivationCachesStale();

using InstanceVisit = void (*)(CInstance* instance);
// With a visit the instances are handed to it (the active cache then stays
// empty and stale); without, the cache is rebuilt when stale.
List<CInstance>& Instance_GetActiveInstances(InstanceVisit visit);
List<CInstance>& Instance_GetDeactivatedInstances(InstanceVisit visit);

struct ActivationRegion {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool inside = false;
};

// Flags the instance and lists it for the room (once).
void Instance_ChangeActivation(CInstance* instance, bool deactivated);

void Instance_DeactivateAll(KXObjectBase* self, bool notme);
void Instance_DeactivateObject(KXObjectBase* self, KXObjectBase* other, int target);
void Instance_DeactivateRegion(KXObjectBase* self, float left, float top, float width, float height,
                               bool inside, bool notme);
void Instance_ActivateAll();
void Instance_ActivateByTarget(KXObjectBase* self, KXObjectBase* other, int target);
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);

// Destroys the live instances the target names: with their destroy event,
// or (execute false) with only their clean-up event.
void Instance_DestroyByTarget(KXObjectBase* self, KXObjectBase* other, int target, bool execute);
// Whether the target names a live instance.
bool Instance_ExistsByTarget(KXObjectBase* self, KXObjectBase* other, int target);
