// The events of obj_gold.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_gold_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_gold_Collision_obj_Player(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_Collision_obj_Player", self, result);
    return result;
}

RValue* qvl_Object_obj_gold_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_gold_PreCreate_0", self, result);
    return result;
}
