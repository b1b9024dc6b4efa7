// The events of obj_projectile.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_projectile_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_projectile_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_projectile_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_Draw_0", self, result);
    return result;
}

RValue* qvl_Object_obj_projectile_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                              RValue**) {
    CompiledFrame frame("qvl_Object_obj_projectile_PreCreate_0", self, result);
    return result;
}
