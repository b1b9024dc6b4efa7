// The events of obj_island.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_island_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_island_PreCreate_0", self, result);
    return result;
}
