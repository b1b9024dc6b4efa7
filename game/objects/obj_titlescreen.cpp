// The events of obj_titlescreen.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_titlescreen_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                            RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_titlescreen_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_titlescreen_Keyboard_32(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Keyboard_32", self, result);
    return result;
}

RValue* qvl_Object_obj_titlescreen_Draw_64(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_Draw_64", self, result);
    return result;
}

RValue* qvl_Object_obj_titlescreen_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int,
                                               RValue**) {
    CompiledFrame frame("qvl_Object_obj_titlescreen_PreCreate_0", self, result);
    return result;
}
