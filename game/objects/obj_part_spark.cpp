// The events of obj_part_spark: a spark that spins, slides to a halt and fades;
// it stays in the room until the room ends.

#include "module/GameFunctions.h"
#include "objects/SharedBehaviours.h"
#include "support/GameNumbers.h"
#include "support/GameSupport.h"
#include "world/events/EventDispatch.h"

RValue* qvl_Object_obj_part_spark_Create_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_Create_0", self, result);
    game::Fragments_Create(frame, self);
    return result;
}

RValue* qvl_Object_obj_part_spark_Step_0(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_Step_0", self, result);
    game::Fragments_Step(frame, self);
    return result;
}

RValue* qvl_Object_obj_part_spark_PreCreate_0(KXObjectBase* self, KXObjectBase* other, RValue* result, int, RValue**) {
    CompiledFrame frame("qvl_Object_obj_part_spark_PreCreate_0", self, result);
    Event_PerformInherited(static_cast<CInstance*>(self), static_cast<CInstance*>(other));
    return result;
}
