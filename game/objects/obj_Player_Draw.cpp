// obj_Player's draw and GUI draw events.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_Player_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Draw_0", self, result);
    return result;
}

RValue* qvl_Object_obj_Player_Draw_64(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_Player_Draw_64", self, result);
    return result;
}
