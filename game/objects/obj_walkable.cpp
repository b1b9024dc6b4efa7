// The events of obj_walkable.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_walkable_Step_1(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_walkable_Step_1", self, result);
    return result;
}

RValue* qvl_Object_obj_walkable_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_walkable_PreCreate_0", self, result);
    return result;
}
