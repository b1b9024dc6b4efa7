// The events of obj_Player: create and step. The draw events are in
// obj_Player_Draw.cpp; the begin and end steps, the debug key and pre-create
// in obj_Player_Tutorial.cpp.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_Player_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_Player_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Step_0", self, result);
    return result;
}
