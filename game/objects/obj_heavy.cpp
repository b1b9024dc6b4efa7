// The events of obj_heavy: a raider with no pose of its own; everything it
// does comes from obj_EnemyParent.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

RValue* qvl_Object_obj_heavy_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_heavy_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_heavy_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_heavy_PreCreate_0", self, result);
    frame.SetLine(1);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
