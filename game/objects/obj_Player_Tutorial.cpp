// obj_Player's begin step (wake-up and tutorial dialogue), end step (music),
// debug key and pre-create.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_Player_Step_1(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_1", self, result);
    return result;
}

RValue* qvl_Object_obj_Player_Step_2(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_2", self, result);
    return result;
}

RValue* qvl_Object_obj_Player_KeyPress_113(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_KeyPress_113", self, result);
    return result;
}

RValue* qvl_Object_obj_Player_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_PreCreate_0", self, result);
    return result;
}
