// The events of obj_island: land with no behaviour of its own.

#include "module/GameFunctions.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

RValue* qvl_Object_obj_island_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_island_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
