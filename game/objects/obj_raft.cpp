// The events of obj_raft.

#include "module/GameFunctions.h"
#include "support/GameSupport.h"

RValue* qvl_Object_obj_raft_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Create_0", self, result);
    return result;
}

RValue* qvl_Object_obj_raft_Alarm_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Alarm_0", self, result);
    return result;
}

RValue* qvl_Object_obj_raft_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Step_0", self, result);
    return result;
}

RValue* qvl_Object_obj_raft_Draw_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_Draw_0", self, result);
    return result;
}

RValue* qvl_Object_obj_raft_PreCreate_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_raft_PreCreate_0", self, result);
    return result;
}
