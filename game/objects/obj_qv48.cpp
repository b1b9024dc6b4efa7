// The events of obj_qv48.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_qv48_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Create_0", self, result);
    // Nobody is signed in to the jam site when the game starts.
    frame.SetLine(1);
    game::SetGlobalReal(game::kVar_loggedin, 0.0);
    return result;
}

RValue* qvl_Object_obj_qv48_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_qv48_Other_62(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Other_62", self, result);
    return result;
}

RValue* qvl_Object_obj_qv48_Other_68(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_Other_68", self, result);
    return result;
}

RValue* qvl_Object_obj_qv48_KeyPress_115(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_KeyPress_115", self, result);
    return result;
}

RValue* qvl_Object_obj_qv48_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_qv48_PreCreate_0", self, result);
    return result;
}
