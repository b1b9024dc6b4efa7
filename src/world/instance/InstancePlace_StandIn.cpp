// Place tests until the instance commands provide the real ones: a test
// hook, free everywhere when none is set.
#include "world/instance/InstanceMotion.h"

namespace {
PlaceTestStandIn s_test = nullptr;
} // namespace

void Instance_SetPlaceTestStandIn(PlaceTestStandIn test) {
    s_test = test;
}

bool Instance_PlaceEmpty(KXObjectBase* self, float x, float y, int target) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return true;
    return s_test ? s_test(instance, x, y, target) : true;
}

bool Instance_PlaceFree(KXObjectBase* self, float x, float y) {
    CInstance* instance = Instance_FromSelf(self);
    if (!instance) return true;
    return s_test ? s_test(instance, x, y, 0) : true;
}
