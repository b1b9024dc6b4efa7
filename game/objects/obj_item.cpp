// The events of obj_item.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_item_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_item_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_item_Collision_obj_Player(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                                 RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_Collision_obj_Player", self, result);
    return result;
}

RValue* qvl_Object_obj_item_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_item_PreCreate_0", self, result);
    return result;
}
