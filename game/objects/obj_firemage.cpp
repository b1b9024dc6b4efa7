// The events of obj_firemage.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_firemage_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_firemage_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_firemage_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_firemage_PreCreate_0", self, result);
    return result;
}
